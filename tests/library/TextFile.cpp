/*
 * Narrows text to single bytes and writes them through OutputFile.
 */
#include "tests/library/TextFile.h"

#include "core/os/OutputFile.h"

#include <QFile>

QByteArray ToSingleByteText(const QString& text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        bytes[i] = u > 0xFF ? '?' : char(u);
    }
    return bytes;
}

bool SaveTextFile(const QString& path, const QString& text, QString* error)
{
    OutputFile file;
    const QByteArray bytes = ToSingleByteText(text);
    // The && chain stops at the first failure, so a short write is never committed.
    const bool ok
        = file.prepare(QFile::encodeName(path)) && file.begin() && file.write(bytes) == bytes.size() && file.commit();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}
