#include "core/os/FileSystem.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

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

QString SystemErrorText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}
