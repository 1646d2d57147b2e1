#pragma once

// The files of a table, collected by the walk and put in the user's collation order: everything the
// job does before it writes. The stage's parts, in the order the files pass through them:
//
//   TableCollector (Collector.h)  the walk's visitor: files into chunks, or sums per folder
//   ChunkPreparer  (Chunk.h)      each full chunk's keys, order and measures, on a second thread
//   RowMerge       (Merge.h)      the k-way merge of prepared chunks and sorted runs, a batch ahead
//   RunWriter      (SortedRun.h)  past the memory budget, the chunks merged into one sorted run on disk
//   FolderRows     (FolderRows.h) for folder rows: the sums added up the tree and put in order
//
// collect() walks and leaves every file in a prepared chunk or a run; visitInOrder() merges them
// all, the runs first, or hands over the folder rows.

#include "core/model/Rows.h"
#include "core/model/TableRequest.h"
#include "core/text/FileSizes.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class JobMonitor;

class OrderedFiles
{
public:
    // base is the folder as messages and the header show it, ending in "/". The measure sees every
    // file while the walk goes on.
    OrderedFiles(const TableRequest& request, const QString& base, const RowMeasure& measure, JobMonitor* monitor);
    ~OrderedFiles();
    OrderedFiles(const OrderedFiles&) = delete;
    OrderedFiles& operator=(const OrderedFiles&) = delete;

    // Walks and orders; stops early when the monitor is cancelled. Throws std::bad_alloc when memory
    // runs out on any thread, ScratchFailure when the rows outgrow the memory budget and the scratch
    // file cannot take them. visitInOrder may throw ScratchFailure too.
    void collect();

    qint64 count() const; // the files listed
    qint64 rows() const; // the rows visitInOrder gives: files, or folders for folder rows
    int runsOnDisk() const; // sorted runs that went to a scratch file; visitInOrder streams them back
    ByteTotal total() const;
    ColumnWidths widths() const;
    const QList<SkippedFolder>& skipped() const; // the folders below the base that could not be read
    // With checksums: the files listed without one (unreadable, or changed while read), in walk order.
    const QList<SkippedFolder>& unverified() const;
    int baseError() const; // why the base itself could not be read; 0 when it was

    // Hands every row to visit in order, equal ones in the order the walk found them; false when
    // visit returned false and so ended it early.
    bool visitInOrder(const std::function<bool(const FileRow&)>& visit) const;

private:
    struct Parts;
    std::unique_ptr<Parts> m;
};
