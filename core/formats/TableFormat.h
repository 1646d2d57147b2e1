#pragma once

// How a table's bytes are laid out. The job hands one format its header, every file in order and
// its totals; a new format is one class behind this interface, one value of TableFormatKind and
// its maker below.

#include "core/model/Rows.h"
#include "core/model/TableRequest.h"
#include "core/text/ByteSink.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <limits>
#include <memory>

// What the header and the totals tell.
struct TableSummary
{
    const TableRequest& request;
    QString base; // the folder as the header shows it, ending in "/"
    qint64 files = 0; // files listed, in file and folder rows alike
    ByteTotal bytes = 0;
    qint64 rows = 0; // files, or folders in a folder listing
    ColumnWidths widths;
    QDateTime created; // when the job started, local time
    QList<SkippedFolder> skipped;
    QList<SkippedFolder> unverified; // files listed without the checksum asked for, and why
};

class TableFormat : public RowMeasure
{
public:
    virtual void header(const TableSummary& summary, ByteSink& out) = 0;
    virtual void row(const FileRow& file, ByteSink& out) = 0;
    virtual void totals(const TableSummary& summary, ByteSink& out) = 0;
};

std::unique_ptr<TableFormat> MakeTableFormat(const TableRequest& request);

// One maker per format, each in a file of its own.
std::unique_ptr<TableFormat> MakeFixedWidthTable(const TableRequest& request);
std::unique_ptr<TableFormat> MakeTextTable(const TableRequest& request); // beside the table: same layout
std::unique_ptr<TableFormat> MakeCsvFormat(const TableRequest& request);
std::unique_ptr<TableFormat> MakeJsonFormat(const TableRequest& request);
std::unique_ptr<TableFormat> MakeHtmlFormat(const TableRequest& request);
std::unique_ptr<TableFormat> MakeSumsFormat(const TableRequest& request);
std::unique_ptr<TableFormat> MakePathsFormat(const TableRequest& request);

// The header's line on what was left out or not entered, in the request's language; empty when
// nothing was (excludes, links to folders not followed, one file system, a depth).
QString SelectionText(const TableRequest& request);
