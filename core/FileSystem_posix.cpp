/*
 * Answers questions about single paths with stat and lstat: QString paths go through StatPath,
 * which encodes them first, and byte paths go to the system as they are. No state is kept between
 * calls. A failed lookup gives false or 0 rather than an error.
 */
#include "FileSizes.h"
#include "FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

bool StatPath(const QString& path, struct stat& st, bool followLinks)
{
    // An empty path fails here without a system call, so errno keeps its earlier value.
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    return (followLinks ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) == 0;
}

} // namespace

qint64 FileSize64(const QString& path)
{
    struct stat st;
    // Directories, devices and failed lookups all give 0, so 0 does not tell an empty file from a
    // missing one.
    if (!StatPath(path, st, true) || !S_ISREG(st.st_mode) || st.st_size < 0)
        return 0;
    return qint64(st.st_size);
}

bool IsExistingDirectory(const QString& path)
{
    struct stat st;
    return StatPath(path, st, true) && S_ISDIR(st.st_mode);
}

bool IsExistingFile(const QString& path)
{
    struct stat st;
    if (StatPath(path, st, true))
        return !S_ISDIR(st.st_mode);
    // The target could not be reached, so lstat asks about the link itself: true for a dangling
    // link, false for a missing name.
    return StatPath(path, st, false);
}

bool IsSpecialFile(const QString& path)
{
    struct stat st;
    return StatPath(path, st, true)
        && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

QString ResolvedLinkTarget(const QString& path)
{
    QString current = path;
    // A bound, so a loop of links ends; the write then fails on the loop with the system's reason.
    for (int hop = 0; hop < 40; ++hop) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        // symLinkTarget gives an absolute path, so a relative link is not resolved against the
        // working directory.
        current = info.symLinkTarget();
    }
    return path;
}

QString SystemErrorText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

bool IsExistingDirectory(const QByteArray& path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsExistingFile(const QByteArray& path)
{
    struct stat st;
    if (path.isEmpty())
        return false;
    if (::stat(path.constData(), &st) == 0)
        return !S_ISDIR(st.st_mode);
    return ::lstat(path.constData(), &st) == 0;
}
