#pragma once

// Rows as the formats' tests write them, and the loop the job runs over a format.

#include "core/formats/TableFormat.h"

#include <QBuffer>
#include <QList>
#include <QString>
#include <gtest/gtest.h>

// A file in a folder ("a/b/", "" for the base), or with files >= 0 a folder row ("a/b", "." for the
// base).
struct Entry
{
    QString folder;
    QString name;
    qint64 size = 0;
    QByteArray exact; // the path's bytes when they are not UTF-8
    qint64 modified = kNoTime;
    qint64 files = -1;
};

// A row with an awkward name, and the exact relative path a lossless format must give back.
struct Awkward
{
    Entry entry;
    QByteArray path;
};

// An awkward row modified size seconds after a fixed time, so each has a time of its own.
inline Awkward AwkwardRow(
    const char* folder, const QString& name, qint64 size, const QByteArray& path, const QByteArray& exact = {})
{
    return { Entry { QString::fromUtf8(folder), name, size, exact, 1797397509 + size }, path };
}

inline QList<Entry> Entries(const QList<Awkward>& awkward)
{
    QList<Entry> entries;
    for (const Awkward& a : awkward)
        entries.append(a.entry);
    return entries;
}

// Header, every row and the totals into one sink, as the job drives a format.
inline QByteArray WriteRows(TableFormat& format, const TableSummary& summary, const QList<Entry>& entries)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ByteSink sink(buffer);
    format.header(summary, sink);
    for (const Entry& e : entries)
        format.row(FileRow { e.folder, e.name, ByteTotal(e.size), e.files, e.modified, e.exact, {} }, sink);
    format.totals(summary, sink);
    EXPECT_TRUE(sink.flush());
    return buffer.data();
}
