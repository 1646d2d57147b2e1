/*
 * Answers questions about single paths with one stat, lstat or readlink each, keeping no state
 * between calls. The QString forms encode the path and hand it to the byte forms. Home folders
 * come from the environment or the password database, and a descriptor's path from its link under
 * /proc.
 */
#include "core/os/FileSystem.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An empty path fails here without a system call, so errno is not set; LookUpPath, which reports
// errors, therefore handles that case itself.
bool StatPath(const QByteArray& path, struct stat& st, bool followLinks)
{
    if (path.isEmpty())
        return false;
    return (followLinks ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st)) == 0;
}

} // namespace

bool IsExistingDirectory(const QByteArray& path)
{
    struct stat st;
    return StatPath(path, st, true) && S_ISDIR(st.st_mode);
}

bool IsExistingDirectory(const QString& path)
{
    return IsExistingDirectory(QFile::encodeName(path));
}

bool IsExistingFile(const QByteArray& path)
{
    struct stat st;
    if (StatPath(path, st, true))
        return !S_ISDIR(st.st_mode);
    // The followed lookup failed; a dangling link still has an entry of its own, which lstat
    // finds.
    return StatPath(path, st, false);
}

bool IsExistingFile(const QString& path)
{
    return IsExistingFile(QFile::encodeName(path));
}

bool IsSameFile(const QByteArray& path, const QByteArray& other)
{
    struct stat a;
    struct stat b;
    return StatPath(path, a, true) && StatPath(other, b, true) && !S_ISDIR(a.st_mode) && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino;
}

PathLookup LookUpPath(const QByteArray& path)
{
    PathLookup lookup;
    struct stat st;
    if (path.isEmpty()) {
        lookup.error = ENOENT;
    } else if (::stat(path.constData(), &st) == 0) {
        lookup.found = true;
        lookup.directory = S_ISDIR(st.st_mode);
    } else {
        lookup.error = errno;
    }
    return lookup;
}

QByteArray WithHomeFolder(const QByteArray& path)
{
    if (!path.startsWith('~'))
        return path;
    const qsizetype slash = path.indexOf('/');
    // For "~user/x" slash is 5, so four characters, "user", are taken, and the result is that home
    // plus "/x". Without a slash, -1 takes all the rest.
    const QByteArray user = path.mid(1, slash < 0 ? -1 : slash - 1);
    QByteArray home;
    if (user.isEmpty())
        home = qgetenv("HOME");
    // Only the window's thread asks, so the static entry of the password database is safe here.
    if (home.isEmpty()) {
        const struct passwd* entry = user.isEmpty() ? ::getpwuid(::getuid()) : ::getpwnam(user.constData());
        if (entry && entry->pw_dir)
            home = entry->pw_dir;
    }
    if (home.isEmpty())
        return path;
    return slash < 0 ? home : home + path.mid(slash);
}

QString SystemErrorText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

bool KernelPathOf(int fd, std::string& path)
{
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    path.resize(PATH_MAX);
    const ssize_t length = ::readlink(link, path.data(), path.size());
    // readlink cuts a long target silently, so a full buffer counts as failure. Pipes and sockets
    // read as names like "pipe:[123]", without a leading slash, and are refused.
    if (length <= 0 || size_t(length) >= path.size() || path[0] != '/')
        return false;
    path.resize(size_t(length));
    return true;
}

bool ModifiedTime(const QByteArray& path, qint64& secondsSinceEpoch)
{
    struct stat st;
    if (!StatPath(path, st, true))
        return false;
    secondsSinceEpoch = qint64(st.st_mtim.tv_sec);
    return true;
}
