/*
 * Turns one table request into ordered rows. collect() has to run first: the walk feeds the
 * collector, the preparer sorts and measures its chunks, and a checksum pool, if there is one,
 * fills in digests; totals and widths are added up once those threads are done. The getters read
 * what it left, and visitInOrder() merges runs and chunks or passes on the folder rows. The steps
 * share one Parts object, whose folder table turns folder indexes into paths.
 */
#include "core/order/OrderedFiles.h"

#include "core/model/FolderTable.h"
#include "core/model/JobMonitor.h"
#include "core/order/Chunk.h"
#include "core/order/Collector.h"
#include "core/order/FolderRows.h"
#include "core/order/MemoryBudget.h"
#include "core/order/Merge.h"
#include "core/order/SortedRun.h"
#include "core/os/FileSystem.h"
#include "core/walk/DirWalk.h"
#include "core/walk/Exclude.h"
#include "core/walk/Wildcard.h"

#include <algorithm>

using namespace ordering;

namespace {

// The sorted runs on disk and the chunks in memory, to merge. The runs came first in collection order,
// so they rank before the chunks. Their read buffers share a quarter of the budget.
void AddSources(RowMerge& merge, TableCollector& collector, qint64 budget)
{
    Spill& spill = collector.spilled();
    // No runs would mean a division by zero. A budget of 64 MiB and 8 runs gives 16 MiB / 8 = 2
    // MiB each; 1024 runs would get 16 KiB and are raised to 64 KiB, so many runs can exceed the
    // quarter.
    const size_t perRun
        = spill.runs.empty() ? 0 : std::clamp<size_t>(size_t(budget / 4) / spill.runs.size(), 64u << 10, 4u << 20);
    merge.addRuns(spill.file, spill.runs, perRun);
    for (const auto& chunk : collector.chunks())
        merge.addChunk(*chunk);
}

} // namespace

struct OrderedFiles::Parts
{
    // pool stays null when no checksum is asked for or the rows are folders; collect() tests the
    // pointer, not the request.
    Parts(const TableRequest& r, const QString& b, const RowMeasure& f, JobMonitor* m)
        : request(r)
        , base(b)
        , measure(f)
        , preparer(folders, r.collation, f, m, r.rowOrder())
        , pool(r.checksum == DigestAlgorithm::None || r.folders
                  ? nullptr
                  : std::make_unique<ChecksumPool>(r.checksum, r.threads > 0 ? r.threads : DefaultWalkThreads(), m))
        , collector(base, r, folders, preparer, m, pool.get())
        , monitor(m)
    {
    }
    // The chunks go before the preparer would: it must not be working on one.
    ~Parts()
    {
        pool.reset(); // its threads write into the chunks
        preparer.abandon();
    }

    // A reference, as measure is: the caller's objects must outlive this one.
    const TableRequest& request;
    const QString base;
    const RowMeasure& measure;
    FolderTable folders; // before those that read it
    ChunkPreparer preparer;
    std::unique_ptr<ChecksumPool> pool;
    TableCollector collector;
    JobMonitor* monitor;
    ByteTotal total = 0;
    ColumnWidths widths;
    FolderRows folderRows;
    QList<SkippedFolder> unverified;
};

OrderedFiles::OrderedFiles(
    const TableRequest& request, const QString& base, const RowMeasure& measure, JobMonitor* monitor)
    : m(std::make_unique<Parts>(request, base, measure, monitor))
{
}

OrderedFiles::~OrderedFiles() = default;

void OrderedFiles::collect()
{
    const std::unique_ptr<NameFilter> filter = MakeNameFilter(m->request.filters);
    // options holds only a raw pointer to this filter, so it has to live until WalkTree returns.
    const std::unique_ptr<PathFilter> excludes = MakeExcludeFilter(m->request.excludes);
    WalkOptions options;
    static_cast<Selection&>(options) = m->request;
    options.excludeFilter = excludes.get();
    options.folderDescriptors = m->pool != nullptr;
    options.threads = m->request.threads > 0 ? m->request.threads : DefaultWalkThreads();
    options.mostThreads = m->request.threads > 0 ? m->request.threads : MostWalkThreads();
    WalkTree(m->request.directory, m->base, *filter, options, m->folders, m->collector);
    if (m->pool) {
        // Files may still be read after the walk returns; the unverified list is complete and the
        // chunks' digests final only once the pool is idle.
        m->pool->waitIdle();
        QString folder;
        for (const UnverifiedFile& file : m->pool->takeUnverified()) {
            m->folders.path(file.folder, folder);
            const QString reason = m->request.words->unverified(file.status, file.error);
            m->unverified.append({ m->base + folder + file.name, reason });
        }
    }
    if (m->monitor)
        m->monitor->ordering();
    // The last chunks go to the preparer, which then finishes; only after that can their totals
    // and widths be read without racing its thread.
    m->collector.handOver();
    m->preparer.finish();
    m->total = m->collector.spilledTotal();
    m->widths = m->collector.spilledWidths();
    for (const auto& chunk : m->collector.chunks()) {
        m->total += chunk->total;
        m->widths.widen(chunk->widths);
    }
    m->total += m->collector.folderBlocks();
    // Takes off what a shared file's later names added: 4096 bytes under two names count 8192
    // before this and 4096 after.
    m->total -= m->collector.sharedAgain();
    if (m->request.folders) {
        for (const FolderSums& sums : m->collector.folderTotals())
            m->total += sums.bytes;
        if (!(m->monitor && m->monitor->cancelled()))
            m->folderRows.make(m->folders, m->collector.folderTotals(), m->request.collation, m->measure, m->widths,
                { m->request.folderDepth, m->request.allocated(), m->request.rowOrder(), m->request.top });
    } else if (m->request.top >= 0 && !(m->monitor && m->monitor->cancelled())) {
        // The columns fit the rows shown, not every file counted.
        ColumnWidths widths;
        // This merge only measures: with top 2, left goes 2, 1, 0 and the third row ends it.
        // Asking carries() here would mark files as shown, and visitInOrder() would then give
        // their first rows a size of 0.
        RowMerge merge(m->collector.keyed(), m->folders, m->request.rowOrder());
        AddSources(merge, m->collector, MemoryBudgetOf(m->request));
        qint64 left = m->request.top;
        merge.visit([&](const RowRecord& r) {
            if (left-- == 0)
                return false;
            m->measure.measure(MeasuredRow { m->folders, r.folder, r.name, ByteTotal(r.size), -1 }, widths);
            return true;
        });
        m->widths = widths;
    }
    // The last count published may be up to a folder old; a watcher's final line shows the totals.
    if (m->monitor)
        m->monitor->publish(count(), ProgressBytes(m->total));
}

qint64 OrderedFiles::count() const
{
    return qint64(m->collector.count());
}

qint64 OrderedFiles::rows() const
{
    // A negative top means no limit; a top of 10 over 3 files gives 3.
    return m->request.folders ? qint64(m->folderRows.size())
        : m->request.top >= 0 ? std::min(m->request.top, count())
                              : count();
}

int OrderedFiles::runsOnDisk() const
{
    return int(m->collector.spilled().runs.size());
}

ByteTotal OrderedFiles::total() const
{
    return m->total;
}

ColumnWidths OrderedFiles::widths() const
{
    return m->widths;
}

const QList<SkippedFolder>& OrderedFiles::skipped() const
{
    return m->collector.skipped();
}

const QList<SkippedFolder>& OrderedFiles::unverified() const
{
    return m->unverified;
}

int OrderedFiles::baseError() const
{
    return m->collector.baseError();
}

bool OrderedFiles::visitInOrder(const std::function<bool(const FileRow&)>& visit) const
{
    const FolderTable& folders = m->folders;
    if (m->request.folders)
        return m->folderRows.visit(folders, visit);
    RowMerge merge(m->collector.keyed(), folders, m->request.rowOrder());
    AddSources(merge, m->collector, MemoryBudgetOf(m->request));
    QByteArray exact; // a path's bytes, for the rare one that is not valid UTF-8
    QString folder; // the path of rowFolder, built again only when the folder changes
    // folder starts empty to match the base, so path() is not called for leading rows that lie in
    // the base itself.
    FolderTable::Index rowFolder = FolderTable::kBase;
    const bool times = m->request.times;
    SharedFiles& shared = m->collector.shared();
    qint64 left = m->request.top;
    const auto toRow = [&](const RowRecord& r) {
        // With top 2 of 5 rows, the last three are passed over without calling visit; returning
        // false would report that visit had stopped. A negative top counts down from -1 and never
        // meets 0.
        if (left == 0)
            return true; // the rows past the first are not shown; the merge ends as a whole
        --left;
        if (r.folder != rowFolder) {
            folders.path(r.folder, folder);
            rowFolder = r.folder;
        }
        FileRow row;
        row.folder = folder;
        row.name = r.name;
        // Depends on rows arriving in table order, since the first name asked gets the size: two
        // names of a 4096-byte file show 4096, then 0.
        row.size = shared.empty() || shared.carries(r.folder, r.name) ? ByteTotal(r.size) : 0;
        row.checksum = r.digest;
        if (times)
            row.modified = r.modified;
        // Either part can be inexact; when only the folder is, the name's own UTF-8 completes the
        // path.
        if (!r.inexactBytes.isEmpty() || !folders.exact(r.folder)) {
            folders.bytes(r.folder, exact);
            if (r.inexactBytes.isEmpty())
                exact.append(row.name.toUtf8());
            else
                exact.append(r.inexactBytes);
            row.exactPath = exact;
        }
        return visit(row);
    };
    return merge.visitAhead(toRow);
}
