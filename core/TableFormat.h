#pragma once

// How a table's bytes are laid out. The job hands one format its header, every file in order and
// its totals; a new format is one class behind this interface, one value of TableFormatKind and
// its maker below.

#include "core/ByteSink.h"
#include "core/FileSizes.h"
#include "core/FolderTable.h"
#include "core/TableRequest.h"

#include <QString>
#include <QStringView>
#include <algorithm>
#include <memory>

// What a format must know of all files before it writes the first: the widest cells.
struct ColumnWidths
{
    qsizetype path = 0;
    int size = 0;

    void widen(const ColumnWidths& other)
    {
        path = std::max(path, other.path);
        size = std::max(size, other.size);
    }
};

// One file, in table order.
struct FileRow
{
    QStringView folder; // its folder below the base, each name followed by "/"; empty for the base
    QStringView name;
    qint64 size;
};

// What the header and the totals tell.
struct TableSummary
{
    const TableRequest& request;
    QString base; // the folder as the header shows it, ending in "/"
    qint64 files = 0;
    ByteTotal bytes = 0;
    ColumnWidths widths;
};

class TableFormat
{
public:
    virtual ~TableFormat() = default;

    // Sees every file before anything is written, a chunk at a time on the threads that order them,
    // so it must not change the format; widths is the chunk's own.
    virtual void measure(const FolderTable& folders, FolderTable::Index folder, QStringView name, qint64 size,
        ColumnWidths& widths) const
    {
        Q_UNUSED(folders);
        Q_UNUSED(folder);
        Q_UNUSED(name);
        Q_UNUSED(size);
        Q_UNUSED(widths);
    }
    virtual void header(const TableSummary& summary, ByteSink& out) = 0;
    virtual void row(const FileRow& file, ByteSink& out) = 0;
    virtual void totals(const TableSummary& summary, ByteSink& out) = 0;
};

std::unique_ptr<TableFormat> MakeTableFormat(const TableRequest& request);

// One maker per format, each in a file of its own.
std::unique_ptr<TableFormat> MakeFixedWidthTable(const TableRequest& request);
