/*
 * Asks stat for the size; a result of 0 may mean an empty file or a failure.
 */
#include "tests/library/FileSize64.h"

#include <QFile>
#include <sys/stat.h>

qint64 FileSize64(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    struct stat st;
    if (bytes.isEmpty() || ::stat(bytes.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return 0;
    return qint64(st.st_size);
}
