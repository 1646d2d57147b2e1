#pragma once

// The walk's visitor: it puts the files in chunks for the preparer, or sums them per folder for
// folder rows, and past the memory budget merges the chunks it holds into a sorted run on disk.

#include "core/model/FolderTable.h"
#include "core/model/JobMonitor.h"
#include "core/model/Rows.h"
#include "core/model/TableRequest.h"
#include "core/order/Chunk.h"
#include "core/order/FolderRows.h"
#include "core/order/SharedFiles.h"
#include "core/order/SortedRun.h"
#include "core/os/ScratchFile.h"
#include "core/text/FileSizes.h"
#include "core/walk/DirWalk.h"

#include <QList>
#include <QString>
#include <chrono>
#include <limits>
#include <memory>
#include <vector>

namespace ordering {

// Progress shows 64 bits; a total past them is shown as the largest it can hold.
inline qint64 ProgressBytes(ByteTotal bytes)
{
    return bytes > ByteTotal(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(bytes);
}

// The sorted runs a table spilled to disk.
struct Spill
{
    ScratchFile file;
    bool opened = false;
    std::vector<SortedRun> runs;
};

class TableCollector : public WalkVisitor
{
public:
    // pool, when given, reads each file's content while the walk goes on.
    TableCollector(const QString& base, const TableRequest& request, const FolderTable& folders,
        ChunkPreparer& preparer, JobMonitor* monitor, ChecksumPool* pool = nullptr);

    void reading(FolderTable::Index folder) override;
    // The walk ends early when memory ran out preparing chunks: no table can be written.
    bool stopped() const override { return (m_monitor && m_monitor->cancelled()) || m_preparer.failed(); }

    void enterDirectory(FolderTable::Index folder) override { m_folder = folder; }

    void file(const WalkFile& file) override;
    void folderItself(FolderTable::Index folder, qint64 bytes) override;

    void unreadable(const QString& path, int errorNumber) override;
    void baseUnreadable(const QString&, int errorNumber) override { m_baseError = errorNumber; }

    // Hands the last chunk over for preparing once the walk has ended.
    void handOver();

    // Every chunk still in memory, prepared: the sums of the spilled ones are kept apart.
    const std::vector<std::unique_ptr<Chunk>>& chunks() const { return m_chunks; }
    Spill& spilled() { return m_spill; }
    ByteTotal spilledTotal() const { return m_spilledTotal; }
    const ColumnWidths& spilledWidths() const { return m_spilledWidths; }
    bool keyed() const { return m_keyed; }
    size_t count() const { return m_count; }
    const QList<SkippedFolder>& skipped() const { return m_skipped; }
    // Folder rows: the files and bytes in each folder itself, by its index; folders past the end have none.
    std::vector<FolderSums>& folderTotals() { return m_folderTotals; }
    int baseError() const { return m_baseError; } // 0: the base was read
    // Sizes allocated: the files met under several names, the bytes their later names add to the
    // chunks' totals, and in file rows the blocks the folders take themselves.
    SharedFiles& shared() { return m_shared; }
    ByteTotal sharedAgain() const { return m_sharedAgain; }
    ByteTotal folderBlocks() const { return m_folderBlocks; }

private:
    // Hands the last chunk over for preparing: when it is full, and when the walk ends. Past the
    // budget, the prepared chunks go to disk as one sorted run.
    void handOver(bool last);
    // Hands the chunk being filled over and starts the next; the files go in without a call each.
    void startChunk();

    // Merges the chunks in memory into one sorted run at the end of the scratch file and lets them go.
    void spill();

    // Hands the file just added to the reading threads.
    void queueDigest(const WalkFile& file);

    const QString& m_base;
    const Wording& m_words;
    const bool m_times;
    const bool m_folderRows;
    const bool m_allocated;
    const RowOrder m_order;
    const qint64 m_top;
    const bool m_keyed;
    const size_t m_threshold;
    const FolderTable& m_folders;
    ChunkPreparer& m_preparer;
    JobMonitor* m_monitor;
    ChecksumPool* m_pool;
    // The folder of the file handed to the reading threads last; a walk enters each folder's files once.
    FolderTable::Index m_digestFolder = ~FolderTable::Index(0);
    ByteTotal m_bytes = 0;
    FolderTable::Index m_folder = FolderTable::kBase;
    QString m_path;
    std::chrono::steady_clock::time_point m_nextReading;
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    size_t m_handedOver = 0; // chunks given to the preparer
    size_t m_held = 0; // bytes the chunks hold, as far as known
    Spill m_spill;
    ByteTotal m_spilledTotal = 0;
    ColumnWidths m_spilledWidths;
    size_t m_count = 0;
    QList<SkippedFolder> m_skipped;
    std::vector<FolderSums> m_folderTotals;
    int m_baseError = 0;
    SharedFiles m_shared;
    ByteTotal m_sharedAgain = 0;
    ByteTotal m_folderBlocks = 0;
};

} // namespace ordering
