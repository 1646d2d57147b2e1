#pragma once

// A scratch directory tree for tests: absolute paths only, removed at the end. Every helper that
// builds something reports a failure to the running test and returns false (or an empty result),
// so a broken fixture never passes for the case it was meant to build.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Reports a failed system call on path with errno's reason; returns false for the caller to pass on.
inline bool FixtureFailed(const char* what, const QByteArray& path)
{
    const int error = errno;
    ADD_FAILURE() << "fixture: " << what << ' ' << path.constData() << ": " << std::strerror(error);
    return false;
}

class TempTree
{
public:
    TempTree()
    {
        m_dir.setAutoRemove(false);
        if (!m_dir.isValid())
            ADD_FAILURE() << "fixture: no temporary folder: " << m_dir.errorString().toStdString();
    }
    ~TempTree()
    {
        for (const QString& rel : m_locked)
            ::chmod(QFile::encodeName(path(rel)).constData(), 0755);
        // By descriptors, not paths: names need not be UTF-8 and trees may be deeper than PATH_MAX.
        const int fd = ::open(QFile::encodeName(m_dir.path()).constData(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            RemoveContents(fd);
            ::close(fd);
        }
        ::rmdir(QFile::encodeName(m_dir.path()).constData());
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // Depth first with two descriptors at most, climbing back through "..", so no limit on open
    // files or path length gets in the way.
    static void RemoveContents(int rootFd)
    {
        int fd = ::dup(rootFd);
        std::vector<std::string> names; // the way down from the root
        while (fd >= 0) {
            std::string child;
            if (DIR* dir = ::fdopendir(::dup(fd))) {
                while (const dirent* entry = ::readdir(dir)) {
                    const char* name = entry->d_name;
                    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                        continue;
                    if (::unlinkat(fd, name, 0) != 0 && ::unlinkat(fd, name, AT_REMOVEDIR) != 0) {
                        child = name;
                        break;
                    }
                }
                ::closedir(dir);
            }
            if (!child.empty()) {
                const int next = ::openat(fd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
                if (next < 0)
                    break;
                ::fchmod(next, 0755);
                ::close(fd);
                fd = next;
                names.push_back(child);
                continue;
            }
            if (names.empty())
                break;
            const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = parent;
            if (fd >= 0)
                ::unlinkat(fd, names.back().c_str(), AT_REMOVEDIR);
            names.pop_back();
        }
        if (fd >= 0)
            ::close(fd);
    }

    QString root() const { return m_dir.path(); }
    QString path(const QString& rel) const { return m_dir.path() + u'/' + rel; }
    QByteArray native(const QString& rel) const { return QFile::encodeName(path(rel)); }

    // Parent folders are made as needed.
    bool file(const QString& rel, const QByteArray& bytes = QByteArray())
    {
        return makeParent(rel) && WriteFile(native(rel), bytes);
    }
    // A file of the given size that takes no room on disk.
    bool sparse(const QString& rel, qint64 size)
    {
        if (!makeParent(rel))
            return false;
        const QByteArray name = native(rel);
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0)
            return FixtureFailed("cannot create", name);
        const bool sized = ::ftruncate(fd, size) == 0 || FixtureFailed("cannot size", name);
        ::close(fd);
        return sized;
    }
    // A file whose name is raw bytes (not necessarily UTF-8), in folder rel.
    bool rawFile(const QString& rel, const QByteArray& name, const QByteArray& bytes = QByteArray())
    {
        return dir(rel) && WriteFile(native(rel) + '/' + name, bytes);
    }
    bool dir(const QString& rel)
    {
        if (QDir().mkpath(path(rel)))
            return true;
        ADD_FAILURE() << "fixture: cannot make the folder " << path(rel).toStdString();
        return false;
    }
    bool symlink(const QString& target, const QString& rel)
    {
        if (!makeParent(rel))
            return false;
        return ::symlink(QFile::encodeName(target).constData(), native(rel).constData()) == 0
            || FixtureFailed("cannot link", native(rel));
    }
    bool fifo(const QString& rel)
    {
        return makeParent(rel)
            && (::mkfifo(native(rel).constData(), 0644) == 0 || FixtureFailed("no FIFO", native(rel)));
    }
    bool chmod(const QString& rel, mode_t mode)
    {
        if (::chmod(native(rel).constData(), mode) != 0)
            return FixtureFailed("cannot change the mode of", native(rel));
        m_locked.append(rel);
        return true;
    }
    QByteArray read(const QString& rel) const
    {
        QFile f(path(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A chain of depth folders, each named name, below folder rel, with an empty file named leaf at its
    // bottom. Returns the leaf's path, or an empty one after reporting a failure. Built through
    // descriptors, so the chain may be far deeper than PATH_MAX.
    QString chain(const QString& rel, const QByteArray& name, int depth, const QByteArray& leaf = "leaf");

    static bool WriteFile(const QByteArray& path, const QByteArray& bytes)
    {
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0)
            return FixtureFailed("cannot create", path);
        bool ok = true;
        for (qsizetype done = 0; ok && done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            ok = n > 0 || (n < 0 && errno == EINTR) || FixtureFailed("cannot write", path);
            done += n > 0 ? n : 0;
        }
        return ::close(fd) == 0 ? ok : FixtureFailed("cannot close", path);
    }

private:
    bool makeParent(const QString& rel)
    {
        const qsizetype slash = rel.lastIndexOf(u'/');
        return slash <= 0 || dir(rel.left(slash));
    }

    QTemporaryDir m_dir;
    QStringList m_locked;
};

// A chain of folders named name, depth deep, below dirFd; returns the deepest one, open, or -1 after
// reporting a failure.
inline int MakeChain(int dirFd, const char* name, int depth)
{
    int fd = ::dup(dirFd);
    if (fd < 0)
        FixtureFailed("no descriptor for the chain", name);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        if (::mkdirat(fd, name, 0755) != 0 && errno != EEXIST)
            FixtureFailed("cannot make a folder of the chain", name);
        const int next = ::openat(fd, name, O_RDONLY | O_DIRECTORY);
        if (next < 0)
            FixtureFailed("cannot open a folder of the chain", name);
        ::close(fd);
        fd = next;
    }
    return fd;
}

inline QString TempTree::chain(const QString& rel, const QByteArray& name, int depth, const QByteArray& leaf)
{
    if (!dir(rel))
        return {};
    const int top = ::open(native(rel).constData(), O_RDONLY | O_DIRECTORY);
    if (top < 0) {
        FixtureFailed("cannot open", native(rel));
        return {};
    }
    const int bottom = MakeChain(top, name.constData(), depth);
    ::close(top);
    if (bottom < 0)
        return {};
    const int fd = ::openat(bottom, leaf.constData(), O_CREAT | O_WRONLY, 0644);
    ::close(bottom);
    if (fd < 0) {
        FixtureFailed("cannot create the chain's leaf", leaf);
        return {};
    }
    ::close(fd);
    return path(rel) + u'/' + QFile::decodeName(name + '/').repeated(depth) + QFile::decodeName(leaf);
}

// count empty files spread over folders of 1,000 below rel, made without Qt for speed; false after
// reporting the first failure.
inline bool MakeManyFiles(TempTree& tree, const QString& rel, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString folder = rel + u"/f" + QString::number(i / 1000);
        if (i % 1000 == 0 && !tree.dir(folder))
            return false;
        const QByteArray path = tree.native(folder) + "/file" + QByteArray::number(i);
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0)
            return FixtureFailed("cannot create", path);
        ::close(fd);
    }
    return true;
}

// A file name a walker and a table must survive, as the file system holds it, as the walk decodes
// it and as a table row shows it (one byte per code unit, "?" for controls and for units above
// U+00FF).
struct OddName
{
    QByteArray bytes;
    QString decoded;
    QByteArray shown;
};

// Line breaks and other controls, bytes that are not UTF-8, units whose low bytes are NUL, LF and
// CR, a character beyond 16 bits, Latin-1, and names that look like options or wildcards.
inline const QList<OddName>& OddNames()
{
    static const QList<OddName> names {
        { "cr\rx", u"cr\rx"_qs, "cr?x" },
        { "lf\nx", u"lf\nx"_qs, "lf?x" },
        { "tab\tx", u"tab\tx"_qs, "tab?x" },
        { "ctl\x01\x7f", u"ctl\x01\x7f"_qs, "ctl??" },
        { "esc\x1b", u"esc\x1b"_qs, "esc?" },
        { "bad\xff\xfe", u"bad\uFFFD\uFFFD"_qs, "bad??" },
        { "units\xc4\x80\xc4\x8a\xc4\x8d", u"units\u0100\u010A\u010D"_qs, "units???" },
        { "emoji\xf0\x9f\x98\x80", u"emoji\U0001F600"_qs, "emoji??" },
        { "latin\xc3\xa5", u"latin\u00E5"_qs, "latin\xe5" },
        { "-rf", u"-rf"_qs, "-rf" },
        { "*", u"*"_qs, "*" },
        { "?", u"?"_qs, "?" },
        { "[abc", u"[abc"_qs, "[abc" },
        { "]", u"]"_qs, "]" },
    };
    return names;
}

// One file of each odd name in folder rel, each holding bytes; false after reporting a failure.
inline bool MakeOddNames(TempTree& tree, const QString& rel, const QByteArray& bytes = QByteArray())
{
    for (const OddName& name : OddNames()) {
        if (!tree.rawFile(rel, name.bytes, bytes))
            return false;
    }
    return true;
}

// File content whose bytes repeat at no power of two, so a block read twice or skipped changes a digest.
inline QByteArray ContentPattern(int length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}
