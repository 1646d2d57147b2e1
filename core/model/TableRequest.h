#pragma once

// The model the stages share: the request (this header) and its selection (Selection.h), the folder table
// (FolderTable.h), the rows and what measures them (Rows.h), and the job's progress and cancel (JobMonitor.h).
//
// What a table lists and how it is written: one value, made by the window or the command line and
// handed through the whole job.

#include "core/model/Rows.h"
#include "core/model/Selection.h"
#include "core/model/Wording.h"
#include "core/os/FileDigest.h"
#include "core/text/FileSizes.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

// How the table's bytes are laid out; each format is one unit behind the TableFormat interface.
enum class TableFormatKind {
    Table, // fixed-width columns, Latin-1, CR LF, no line end after the last: the classic table
    Text, // the same columns in UTF-8, aligned by display cells, LF after every line
    Csv, // RFC 4180, UTF-8, sizes in bytes, no totals
    Json, // one document, written as it streams
    Html, // one self-contained page to browse, its data a compact listing
    Sums, // "sha256sum": the checksums as the sum tools write and check them
    Paths, // one path a line (or NUL-ended), nothing else, for xargs and scripts
    Jsonl, // the JSON listing a line at a time: its header, then one row a line, for bulk loaders
};

// "table", "text", "csv", "json", "html".
QString TableFormatName(TableFormatKind kind);
std::optional<TableFormatKind> TableFormatNamed(QStringView name);
// The names, as a usage message lists them: "table, text, csv, json, html".
QString TableFormatNames();

// The format an output asks for when none is given: text for standard output, where people and pipes
// read UTF-8; ".csv", ".json", ".jsonl", ".ndjson", ".html" and ".htm" (any letter case) by a file's
// extension; else the classic table.
TableFormatKind FormatForOutput(const QByteArray& outputPath, bool standardOutput);

struct TableRequest : Selection
{
    QByteArray directory; // byte for byte as given
    QString directoryText; // the folder as the header shows it; empty: directory decoded
    bool sizesInBytes = false;
    const Wording* words = nullptr; // the user's language: what the table says in words
    TableFormatKind format = TableFormatKind::Table;
    bool byteOrderMark = false; // CSV only: for spreadsheets that need one
    bool nullEnded = false; // paths only: each ended by NUL, as xargs -0 reads them
    // The rows' order; the report keeps its rows by path and opens its list in this order.
    RowOrder order;
    RowOrder rowOrder() const { return format == TableFormatKind::Html ? RowOrder {} : order; }
    // Only the first this many rows are written (-1: all); the totals still count every file listed.
    qint64 top = -1;
    // How the job may use the machine; neither changes a byte of the table.
    qint64 memoryBudget = 0; // bytes the ordered rows may hold before sorted runs go to temporary files; 0: the default
    int threads = 0; // threads that read folders; 0: chosen from the machine
    // Read from the environment once, by whoever makes the request (WithUserLocales); the job never
    // looks at the environment itself.
    QLocale collation = QLocale::c();
    NumberSeparators separators;
};

// The request with the user's collation (LC_ALL, LC_COLLATE, LANG) and number separators (LC_ALL,
// LC_NUMERIC, LANG).
TableRequest WithUserLocales(TableRequest request);

// A rule between options that a request breaks; the command line and the window refuse the same.
enum class RequestConflict : unsigned char {
    BomWithoutCsv, // a byte order mark is for spreadsheets reading CSV
    ChecksumWithFolders, // a checksum is of a file's content: a folder row has none
    ChecksumNotShown, // the classic table keeps its columns, a list of paths has none: no checksum to show
    NullWithoutPaths, // NUL-ended lines are for the list of paths
    SumsWithoutChecksum, // a manifest of checksums needs an algorithm
    FoldersByTime, // a folder row has no time to sort by
    TopOfReport, // the report shows every file: its list sorts and pages itself
};

// Every rule the request breaks, in the order they are told; empty when it may run.
std::vector<RequestConflict> Validate(const TableRequest& request);

enum class InputProblem { None, NoDirectory, NoFilter, NoOutput };

// The inputs a table needs, in the order the window asks for them: an existing folder, a filter and
// somewhere to write.
InputProblem CheckInputs(const QByteArray& directory, const QString& filter, const QByteArray& output);
