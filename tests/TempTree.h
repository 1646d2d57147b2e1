#pragma once

// A scratch directory tree for tests: absolute paths only, removed at the end.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

class TempTree
{
public:
    TempTree() { m_dir.setAutoRemove(false); }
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
    void file(const QString& rel, const QByteArray& bytes = QByteArray())
    {
        makeParent(rel);
        QFile f(path(rel));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    // A file of the given size that takes no room on disk.
    void sparse(const QString& rel, qint64 size)
    {
        makeParent(rel);
        const int fd = ::open(native(rel).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] const int rc = ::ftruncate(fd, size);
            ::close(fd);
        }
    }
    // A file whose name is raw bytes (not necessarily UTF-8), in folder rel.
    void rawFile(const QString& rel, const QByteArray& name, const QByteArray& bytes = QByteArray())
    {
        dir(rel);
        const QByteArray full = native(rel) + '/' + name;
        const int fd = ::open(full.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] const auto n = ::write(fd, bytes.constData(), size_t(bytes.size()));
            ::close(fd);
        }
    }
    void dir(const QString& rel) { QDir().mkpath(path(rel)); }
    void symlink(const QString& target, const QString& rel)
    {
        makeParent(rel);
        QFile::link(target, path(rel));
    }
    void fifo(const QString& rel)
    {
        makeParent(rel);
        ::mkfifo(native(rel).constData(), 0644);
    }
    void chmod(const QString& rel, mode_t mode)
    {
        ::chmod(native(rel).constData(), mode);
        m_locked.append(rel);
    }
    QByteArray read(const QString& rel) const
    {
        QFile f(path(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    void makeParent(const QString& rel)
    {
        const qsizetype slash = rel.lastIndexOf(u'/');
        if (slash > 0)
            dir(rel.left(slash));
    }

    QTemporaryDir m_dir;
    QStringList m_locked;
};

// count empty files spread over folders of 1,000 below rel, made without Qt for speed.
inline void MakeManyFiles(TempTree& tree, const QString& rel, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i % 1000 == 0)
            tree.dir(rel + u"/f" + QString::number(i / 1000));
        const QByteArray path = tree.native(rel + u"/f" + QString::number(i / 1000)) + "/file" + QByteArray::number(i);
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

// A chain of folders named name, depth deep, below dirFd; returns the deepest one, open.
inline int MakeChain(int dirFd, const char* name, int depth)
{
    int fd = ::dup(dirFd);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        ::mkdirat(fd, name, 0755);
        const int next = ::openat(fd, name, O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    return fd;
}
