#include "core/os/Cancellation.h"
#include "core/os/FileSystem.h"
#include "core/os/OutputFile.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinks = 40; // the kernel's own bound
// To a pipe or a device a write may wait on a slow reader; a piece this small keeps cancelling prompt.
constexpr qint64 kPiece = 16 * 1024;

bool IsDescriptorNumber(const QByteArray& name)
{
    return !name.isEmpty() && name.size() <= 9
        && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process's own descriptor folder, found by what it is, not by how a path spells it.
bool IsOwnDescriptorFolder(int dir)
{
    struct stat own;
    struct stat st;
    return ::stat("/proc/self/fd", &own) == 0 && ::fstat(dir, &st) == 0 && own.st_dev == st.st_dev
        && own.st_ino == st.st_ino;
}

// Not errnos: a name the protected rules keep this writer from.
constexpr int kForeignLink = -1;
constexpr int kForeignFile = -2;

// As the kernel rules where links are protected, whatever this machine's setting: in a sticky
// folder anyone may write to (/tmp), a link planted by another user is not followed, so it cannot
// turn the table onto a file of the writer's that the planter could not touch.
bool MayFollow(const struct stat& folder, const struct stat& link)
{
    return !(folder.st_mode & S_ISVTX) || !(folder.st_mode & S_IWOTH) || link.st_uid == ::geteuid()
        || link.st_uid == folder.st_uid;
}

// As the kernel rules where regular files and FIFOs are protected: in a sticky folder others may
// write to, one planted by another user is not written, so the planter cannot read what is written.
bool MayWrite(const struct stat& folder, const struct stat& file)
{
    return !(folder.st_mode & S_ISVTX) || !(folder.st_mode & (S_IWOTH | S_IWGRP))
        || !(S_ISREG(file.st_mode) || S_ISFIFO(file.st_mode)) || file.st_uid == ::geteuid()
        || file.st_uid == folder.st_uid;
}

// The target of the link name in dir, followed as the kernel follows links where they are protected:
// counted in hops, and refused when planted by another user. 0, or why it is not followed (EINVAL
// or ENOENT: no link there).
int ReadLink(int dir, const char* name, int& hops, QByteArray& target)
{
    char bytes[PATH_MAX];
    const ssize_t length = ::readlinkat(dir, name, bytes, sizeof bytes);
    if (length < 0)
        return errno;
    if (size_t(length) == sizeof bytes)
        return ENAMETOOLONG;
    if (++hops > kMaxLinks)
        return ELOOP;
    struct stat folder;
    struct stat link;
    if (::fstat(dir, &folder) != 0 || ::fstatat(dir, name, &link, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!MayFollow(folder, link))
        return kForeignLink;
    target = QByteArray(bytes, length);
    return 0;
}

// Opens the folder path names, from base, a name at a time as the kernel walks it, so that every
// link on the way is judged, not only the last. hops counts the links followed, as the kernel does.
int OpenFolder(int base, const QByteArray& path, int& hops, int& out)
{
    int dir = ::openat(base, path.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    const auto done = [&dir](int error) {
        ::close(dir);
        return error;
    };
    for (const QByteArray& name : path.split('/')) {
        if (name.isEmpty() || name == ".")
            continue;
        int next = -1;
        for (int attempt = 0; next < 0 && attempt < 3; ++attempt) {
            QByteArray target;
            const int error = ReadLink(dir, name.constData(), hops, target);
            if (error == EINVAL) {
                next = ::openat(dir, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (next < 0 && errno != ELOOP && errno != ENOTDIR)
                    return done(errno);
                continue; // made a link since: judged as one
            }
            if (error != 0)
                return done(error);
            if (const int opened = OpenFolder(dir, target, hops, next))
                return done(opened);
        }
        if (next < 0)
            return done(ENOTDIR);
        ::close(dir);
        dir = next;
    }
    out = dir;
    return 0;
}

// The folder that path's last name lies in, opened from base as the kernel resolves it, and that
// name. A path ending in "/" names a folder, never a file to write.
int SplitPath(int base, const QByteArray& path, int& hops, int& dir, QByteArray& name)
{
    if (path.isEmpty())
        return ENOENT;
    if (path.endsWith('/')) {
        int fd = -1;
        if (const int error = OpenFolder(base, path, hops, fd))
            return error;
        ::close(fd);
        return EISDIR;
    }
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    if (const int error = OpenFolder(base, folder, hops, dir))
        return error;
    name = path.mid(slash + 1);
    return 0;
}

// A short name beside the file: it fits wherever the file's own name does.
QByteArray TemporaryName()
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name(".vindra-");
    for (int i = 0; i < 6; ++i)
        name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
    return name;
}

QByteArray OwnDescriptorPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// A new file in dir that gets a name only once it is complete, so a writer killed on the way leaves
// nothing behind; -1 where the file system or the kernel has no such files, or it could not be named.
int OpenUnnamed(int dir, mode_t mode)
{
#ifdef O_TMPFILE
    const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    // Only where it can be named at the end: through the descriptor folder, which any process may
    // use, when naming it straight from the descriptor is not allowed.
    struct stat own;
    struct stat st;
    if (::stat(OwnDescriptorPath(fd).constData(), &own) == 0 && ::fstat(fd, &st) == 0 && own.st_dev == st.st_dev
        && own.st_ino == st.st_ino)
        return fd;
    ::close(fd);
#else
    Q_UNUSED(dir);
    Q_UNUSED(mode);
#endif
    return -1;
}

// Gives the unnamed file fd a temporary name in dir, which the caller then renames over the old
// file: a link cannot replace a name, a rename can.
int NameUnnamed(int fd, int dir, QByteArray& name)
{
    const QByteArray own = OwnDescriptorPath(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName();
        if (::linkat(fd, "", dir, name.constData(), AT_EMPTY_PATH) == 0
            || ::linkat(AT_FDCWD, own.constData(), dir, name.constData(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    name.clear();
    return error;
}

} // namespace

OutputFile::OutputFile(const Cancellation* monitor)
    : m_monitor(monitor)
{
}

OutputFile::~OutputFile()
{
    discard();
    if (m_dir >= 0)
        ::close(m_dir);
}

bool OutputFile::fail(int errorNumber)
{
    if (errorNumber == kForeignLink)
        setErrorString(SystemErrorText(EACCES)
            + QStringLiteral(": another user's link in a sticky folder anyone may write to is not followed"));
    else if (errorNumber == kForeignFile)
        setErrorString(SystemErrorText(EACCES)
            + QStringLiteral(": another user's file in a sticky folder others may write to is not written"));
    else
        setErrorString(SystemErrorText(errorNumber));
    return false;
}

bool OutputFile::prepare(const QByteArray& path)
{
    int hops = 0;
    if (const int error = SplitPath(AT_FDCWD, path, hops, m_dir, m_name))
        return fail(error);
    return follow() && check();
}

void OutputFile::useDescriptor(int fd)
{
    m_kind = Kind::Descriptor;
    m_fd = fd;
    m_ownsFd = false;
}

// Follows links from m_dir and m_name until the name is no link, or one of this process's own
// descriptors, which is then written as it stands (appending when it was opened so).
bool OutputFile::follow()
{
    for (int hops = 0;;) {
        if (IsDescriptorNumber(m_name) && IsOwnDescriptorFolder(m_dir)) {
            const int number = m_name.toInt();
            if (number == m_dir || ::fcntl(number, F_GETFD) < 0) // the folder's own is no output
                return fail(ENOENT);
            m_fd = ::fcntl(number, F_DUPFD_CLOEXEC, 0);
            if (m_fd < 0)
                return fail(errno);
            m_ownsFd = true;
            m_kind = Kind::Descriptor;
            return true;
        }
        QByteArray target;
        if (const int error = ReadLink(m_dir, m_name.constData(), hops, target))
            return error == EINVAL || error == ENOENT || fail(error); // no link, or nothing there yet
        int dir = -1;
        if (const int error = SplitPath(m_dir, target, hops, dir, m_name))
            return fail(error);
        ::close(m_dir);
        m_dir = dir;
    }
}

// Whether the table can be made at the name found: a file in a folder this process may write to,
// or a device or FIFO it may write.
bool OutputFile::check()
{
    if (m_kind == Kind::Descriptor)
        return true;
    struct stat st;
    if (::fstatat(m_dir, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return fail(errno);
        m_kind = Kind::NewFile;
    } else if (S_ISDIR(st.st_mode)) {
        return fail(EISDIR);
    } else if (S_ISLNK(st.st_mode)) {
        return fail(ELOOP); // made a link while it was being followed
    } else if (S_ISSOCK(st.st_mode)) {
        return fail(ENXIO); // as opening it would
    } else {
        m_kind = S_ISREG(st.st_mode) ? Kind::Replace : Kind::InPlace;
    }
    struct stat folder;
    if (m_kind != Kind::NewFile) {
        if (::fstat(m_dir, &folder) != 0)
            return fail(errno);
        if (!MayWrite(folder, st))
            return fail(kForeignFile);
    }
    if (m_kind == Kind::InPlace)
        return ::faccessat(m_dir, m_name.constData(), W_OK, AT_EACCESS) == 0 || fail(errno);
    if (::faccessat(m_dir, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return fail(errno);
    // In a sticky folder (/tmp) only the owner of a file, or of the folder, may replace it.
    const uid_t me = ::geteuid();
    if (m_kind == Kind::Replace && (folder.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && folder.st_uid != me)
        return fail(EPERM);
    return true;
}

bool OutputFile::begin()
{
    if (m_kind == Kind::None)
        return fail(EBADF);
    if (m_kind != Kind::Descriptor) {
        // The walk took a while: look again from the folder found, which stays the same.
        if (!follow() || !check())
            return false;
    }
    if (m_kind == Kind::InPlace) {
        // A FIFO without a reader is waited for in short steps, so that a Cancel without a signal
        // (the window's) ends the wait too; once open, writes block again as for any pipe.
        struct stat target;
        const bool fifo
            = ::fstatat(m_dir, m_name.constData(), &target, AT_SYMLINK_NOFOLLOW) == 0 && S_ISFIFO(target.st_mode);
        for (;;) {
            m_fd = ::openat(m_dir, m_name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
            if (m_fd >= 0 || !fifo || (errno != ENXIO && errno != EINTR))
                break;
            if (m_monitor && m_monitor->cancelled())
                return fail(ECANCELED);
            ::usleep(20000);
        }
        if (m_fd < 0)
            return fail(errno);
        m_ownsFd = true;
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            return fail(errno);
    } else if (m_kind == Kind::NewFile || m_kind == Kind::Replace) {
        struct stat old;
        const bool replacing
            = ::fstatat(m_dir, m_name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
        // Planted since the check: its owner must not get the table.
        struct stat folder;
        if (replacing && (::fstat(m_dir, &folder) != 0 || !MayWrite(folder, old)))
            return fail(kForeignFile);
        const mode_t mode = replacing ? 0600 : 0666;
        m_fd = OpenUnnamed(m_dir, mode);
        m_unnamed = m_fd >= 0;
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            const QByteArray name = TemporaryName();
            m_fd = ::openat(m_dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (m_fd >= 0)
                m_temporary = name;
            else if (errno != EEXIST)
                return fail(errno);
        }
        if (m_fd < 0)
            return fail(EEXIST);
        m_ownsFd = true;
        if (replacing) {
            // As editors do: the owner and group where this process may set them, then the mode.
            if (::fchown(m_fd, old.st_uid, old.st_gid) != 0) {
                [[maybe_unused]] const int groupOnly = ::fchown(m_fd, uid_t(-1), old.st_gid);
            }
            if (::fchmod(m_fd, old.st_mode & 07777) != 0)
                return fail(errno);
        }
    }
    struct stat st;
    m_regular = ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered) || fail(EBADF);
}

qint64 OutputFile::writeData(const char* data, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        if (m_monitor && m_monitor->cancelled()) {
            fail(ECANCELED);
            return -1;
        }
        const qint64 piece = m_regular ? length - done : std::min(kPiece, length - done);
        const ssize_t written = ::write(m_fd, data + done, size_t(piece));
        if (written < 0 && errno == EINTR)
            continue; // the loop's check decides whether that was a cancel
        if (written <= 0) {
            fail(written < 0 ? errno : EIO);
            return -1;
        }
        done += written;
    }
    return done;
}

bool OutputFile::commit()
{
    if (!isOpen())
        return fail(EBADF);
    QIODevice::close();
    if (!m_ownsFd)
        return true;
    const bool replacing = m_unnamed || !m_temporary.isEmpty();
    int error = replacing && ::fsync(m_fd) != 0 ? errno : 0;
    if (error == 0 && m_unnamed)
        error = NameUnnamed(m_fd, m_dir, m_temporary);
    m_unnamed = false;
    if (::close(m_fd) != 0 && error == 0)
        error = errno;
    m_fd = -1;
    if (error == 0 && replacing && ::renameat(m_dir, m_temporary.constData(), m_dir, m_name.constData()) != 0)
        error = errno;
    if (error != 0) {
        discard();
        return fail(error);
    }
    m_temporary.clear();
    return true;
}

void OutputFile::discard()
{
    if (isOpen())
        QIODevice::close();
    if (m_fd >= 0 && m_ownsFd)
        ::close(m_fd);
    m_fd = -1;
    m_unnamed = false; // closing it left nothing behind
    if (!m_temporary.isEmpty())
        ::unlinkat(m_dir, m_temporary.constData(), 0);
    m_temporary.clear();
}
