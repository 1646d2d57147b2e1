#pragma once

// Comparing two listings of a folder: each side is a JSON listing read back or a folder listed now,
// kept compact (paths in an arena, no object per row), merged by their exact path bytes.

#include "core/listing/ListingSide.h"
#include "core/listing/PackedRows.h"
#include "core/model/TableRequest.h"
#include "core/text/FileSizes.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class Cancellation;
class JobMonitor;

// Unverified: on both sides with the same size (and time), but its content known on one side only
// (a file that could not be read when it was listed): the audit cannot call it the same.
// Moved: a removed file and an added one with the same size and checksum, one change at the old path.
enum class ChangeKind { Added, Removed, Changed, Unverified, Moved };

struct Difference
{
    ChangeKind kind;
    const char* oldEntry; // null when added
    const char* newEntry; // null when removed
};

// Differences past the memory budget: sorted runs by their collation keys in a scratch file.
struct DifferenceRuns;

struct CompareResult
{
    // In the collation order of their paths; empty when they went to disk (see VisitDifferences).
    std::vector<Difference> differences;
    // The differences' rows, kept here: a side's rows may have been on disk, read back once.
    std::shared_ptr<RowBlocks> rows = std::make_shared<RowBlocks>();
    std::shared_ptr<DifferenceRuns> onDisk;
    qint64 added = 0;
    qint64 removed = 0;
    qint64 changed = 0;
    qint64 unverified = 0;
    qint64 moved = 0;
    ByteTotal grown = 0; // the net change in size is grown - shrunk, kept apart so neither overflows
    ByteTotal shrunk = 0;
    bool timesCompared = false;
    // Both sides give sizes (a list of checksums gives none): else neither a size nor the net change is told.
    bool sizesCompared = true;
    bool oldSizes = true;
    bool newSizes = true;
    bool foldersCompared = false;
    // Both sides carry checksums of one algorithm: a change says why it is one.
    bool contentCompared = false;
    // A side carries checksums the other cannot be held against (another algorithm, or none): only
    // size and time were compared, and the outputs say so.
    bool contentNotCompared = false;
};

// Hands each difference to visit in order, from memory or merged back from disk; the rows it names
// are good until visit returns. Throws ScratchFailure (core/order/SortedRun.h) when the disk fails.
void VisitDifferences(const CompareResult& result, const std::function<void(const Difference&)>& visit);

// Why a row that is on both sides changed: its size, file count, time or content.
enum ChangeReason : unsigned { ReasonSize = 1, ReasonFiles = 2, ReasonTime = 4, ReasonContent = 8 };
unsigned ChangeReasons(const SideRow& before, const SideRow& after, const CompareResult& result);
// "size", "files", "time", "content" in that order, joined by separator.
QByteArray ChangeReasonNames(unsigned reasons, const char* separator);

// Sorts both sides' rows by their bytes, merges them and orders the differences by collation; the
// differences go to disk past the larger of the sides' memory budgets.
// A row changed when its size or file count differs, its time when both sides carry times, or its
// content when both carry checksums of the same algorithm and the row has one on each side. With
// checksums on both sides, a removed and an added file of the same size and content are one move:
// of several such, the first removed in collation order goes with the first added, and so on.
// Throws CancelledWork (core/os/Cancellation.h) soon after cancel, which may be null, is set.
CompareResult CompareSides(
    CompareSide& oldSide, CompareSide& newSide, const QLocale& collation, const Cancellation* cancel = nullptr);

// What a side's rows may hold in memory before sorted runs of them go to disk: a quarter of the
// request's budget, so both sides leave half of it for a folder side's walk and the differences; at
// least 4 MiB.
qint64 SideMemoryBudget(const TableRequest& request);

// Lists a folder as the table would (request's selection, file or folder rows, times when asked).
// False with the reason when the folder cannot be read; folders below it that cannot be read are
// added to unreadable as "path: reason".
bool ListFolder(const TableRequest& request, CompareSide& side, QStringList& unreadable, QString& error,
    JobMonitor* monitor = nullptr);

// How the comparison is written.
struct CompareOutputOptions
{
    TableFormatKind format = TableFormatKind::Text; // Text, Csv or Json
    const Wording* words = nullptr; // the user's language: the text's headings and totals
    bool sizesInBytes = false;
    bool byteOrderMark = false; // CSV only
    NumberSeparators separators;
};

class ByteSink;
// Throws CancelledWork soon after cancel, which may be null, is set.
void WriteComparison(const CompareSide& oldSide, const CompareSide& newSide, const CompareResult& result,
    const CompareOutputOptions& options, ByteSink& out, const Cancellation* cancel = nullptr);
