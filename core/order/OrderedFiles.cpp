#include "core/order/OrderedFiles.h"

#include "core/model/FolderTable.h"
#include "core/model/JobMonitor.h"
#include "core/order/SortedRun.h"
#include "core/os/FileSystem.h"
#include "core/os/ScratchFile.h"
#include "core/text/Collation.h"
#include "core/text/Language.h"
#include "core/text/Varint.h"
#include "core/walk/DirWalk.h"
#include "core/walk/Exclude.h"
#include "core/walk/Wildcard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr size_t kChunkSize = 4096;

QString WalkErrorText(int errorNumber, bool swedish)
{
    if (errorNumber == kFolderReplaced)
        return PickText(swedish, QStringLiteral("ersattes av en annan katalog under genomgången"),
            QStringLiteral("replaced by another folder during the walk"));
    return SystemErrorText(errorNumber);
}

struct FolderSums
{
    qint64 files = 0;
    ByteTotal bytes = 0;
};

struct FileRec
{
    FolderTable::Index folder;
    quint32 nameOffset;
    quint32 nameLength;
    quint32 bytesAt; // 0: the name's UTF-8 is exact; else 1 + where its length and bytes start in inexactNames
    qint64 size;
};

// Room a preparing thread reuses from chunk to chunk.
struct PrepareRoom
{
    QString path;
    std::vector<char> keys; // the chunk's keys in collection order, side by side
    std::vector<quint32> keyEnds;
};

// Up to kChunkSize files in collection order. Once full, a chunk is prepared on its own (keys,
// order, the format's measures), on whichever thread is free, while the walk goes on. Everything a
// chunk holds lies in a few arrays: nothing is allocated per file.
struct Chunk
{
    std::vector<FileRec> files;
    std::vector<char16_t> names;
    std::vector<char> inexactNames; // each a 4-byte length, then the bytes
    std::vector<qint64> times; // one per file when the table shows times
    // The collation keys in sorted order, each as the length it shares with the one before and the
    // rest: neighbours in order mostly share their folder's path, so this takes a fraction of the
    // keys' size. Empty when ordered by code units.
    std::vector<char> keyBytes;
    std::vector<quint16> order; // positions in collation order, equal ones in collection order
    ColumnWidths widths;
    ByteTotal total = 0;

    QStringView name(size_t i) const { return QStringView(names.data() + files[i].nameOffset, files[i].nameLength); }
    // The name's bytes when they are not valid UTF-8; empty otherwise.
    QByteArrayView inexactBytes(size_t i) const
    {
        if (files[i].bytesAt == 0)
            return QByteArrayView();
        const char* at = inexactNames.data() + files[i].bytesAt - 1;
        quint32 length;
        std::memcpy(&length, at, sizeof length);
        return QByteArrayView(at + sizeof length, qsizetype(length));
    }
    // File i's row but its key.
    void record(size_t i, RowRecord& row) const
    {
        row.folder = files[i].folder;
        row.name = name(i);
        row.size = files[i].size;
        row.modified = times.empty() ? kNoTime : times[i];
        row.inexactBytes = inexactBytes(i);
    }
    // What the chunk holds in memory.
    size_t bytes() const
    {
        return sizeof(Chunk) + files.capacity() * sizeof(FileRec) + names.capacity() * sizeof(char16_t)
            + inexactNames.capacity() + times.capacity() * sizeof(qint64) + keyBytes.capacity()
            + order.capacity() * sizeof(quint16);
    }

    void prepare(
        const FolderTable& folders, const CollationKeyBytes* collation, const RowMeasure& measure, PrepareRoom& room)
    {
        names.shrink_to_fit();
        FolderTable::Index pathFolder = FolderTable::kBase;
        qsizetype folderLength = 0;
        QString& path = room.path;
        path.resize(0);
        room.keys.clear();
        room.keyEnds.clear();
        for (size_t i = 0; i < files.size(); ++i) {
            const FileRec& f = files[i];
            measure.measure(MeasuredRow { folders, f.folder, name(i), ByteTotal(f.size), -1 }, widths);
            total += ByteTotal(f.size);
            if (collation) {
                // A folder's path is built once per run of its files.
                if (f.folder != pathFolder) {
                    folders.path(f.folder, path);
                    pathFolder = f.folder;
                    folderLength = path.size();
                }
                path.resize(folderLength);
                path.append(name(i));
                collation->append(path, room.keys);
                room.keyEnds.push_back(quint32(room.keys.size()));
            }
        }
        order.resize(files.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = quint16(i);
        if (!collation) {
            std::stable_sort(order.begin(), order.end(), [this, &folders](quint16 a, quint16 b) {
                return folders.compare(files[a].folder, name(a), files[b].folder, name(b)) < 0;
            });
            return;
        }
        const auto key = [&room](size_t i) {
            const quint32 from = i == 0 ? 0 : room.keyEnds[i - 1];
            return std::string_view(room.keys.data() + from, room.keyEnds[i] - from);
        };
        std::stable_sort(order.begin(), order.end(), [&key](quint16 a, quint16 b) { return key(a) < key(b); });
        std::vector<char> packed;
        packed.reserve(room.keys.size() / 2);
        std::string_view last;
        for (const quint16 i : order) {
            const std::string_view k = key(i);
            const size_t shared = size_t(
                std::mismatch(k.begin(), k.begin() + std::min(k.size(), last.size()), last.begin()).first - k.begin());
            PutVarint(packed, shared);
            PutVarint(packed, k.size() - shared);
            packed.insert(packed.end(), k.begin() + shared, k.end());
            last = k;
        }
        packed.shrink_to_fit();
        keyBytes = std::move(packed);
    }
};

// Prepares full chunks on a second thread; at the end the calling thread helps with the rest. Memory
// running out on either thread ends the preparing; finish() reports it as std::bad_alloc.
class ChunkPreparer
{
public:
    ChunkPreparer(
        const FolderTable& folders, const QLocale& locale, const RowMeasure& measure, const JobMonitor* monitor)
        : m_folders(folders)
        , m_locale(locale)
        , m_measure(measure)
        , m_monitor(monitor)
    {
        try {
            m_thread = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            // No room for a thread: the calling thread prepares everything in finish().
        }
    }
    ~ChunkPreparer() { abandon(); }

    // Left early (an exception): what is queued is not worth preparing.
    void abandon()
    {
        if (end(true) && m_thread.joinable())
            m_thread.join();
    }

    bool failed() const { return m_failed.load(std::memory_order_relaxed); }

    // Bytes the chunks gained while prepared (their keys and order), since the last call.
    size_t takeGrown()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_grown, 0);
    }

    // Waits until every chunk handed over is prepared, preparing failed or the job was cancelled.
    void waitIdle()
    {
        if (!m_thread.joinable()) {
            work(true);
            return;
        }
        std::unique_lock lock(m_mutex);
        // A cancel ends the preparing thread, and with it all hope of the queue emptying.
        // A cancel is no event to wait for: it is looked at now and then.
        while (!m_idle.wait_for(lock, std::chrono::milliseconds(100),
            [this] { return (m_queue.empty() && m_busy == 0) || failed() || (m_monitor && m_monitor->cancelled()); })) {
        }
    }

    void add(Chunk* chunk)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(chunk);
        }
        m_wake.notify_one();
    }

    void finish()
    {
        if (!end(false))
            return;
        work();
        if (m_thread.joinable())
            m_thread.join();
        if (failed())
            throw std::bad_alloc();
    }

private:
    // Tells the thread that no more chunks come, dropping the queued ones when asked; false when
    // finish() or abandon() ran before.
    bool end(bool dropQueued)
    {
        if (m_finished)
            return false;
        m_finished = true;
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
            if (dropQueued)
                m_queue.clear();
        }
        m_wake.notify_one();
        return true;
    }

    // Prepares queued chunks until none are left and no more come, or until none are left when
    // untilEmpty.
    void work(bool untilEmpty = false)
    {
        try {
            std::optional<CollationKeyBytes> collation;
            if (!OrdersByCodeUnits(m_locale))
                collation.emplace(m_locale);
            PrepareRoom room;
            for (;;) {
                Chunk* chunk;
                {
                    std::unique_lock lock(m_mutex);
                    if (!untilEmpty)
                        m_wake.wait(lock, [this] { return m_done || !m_queue.empty(); });
                    if (m_queue.empty())
                        return;
                    if ((m_monitor && m_monitor->cancelled()) || failed()) {
                        m_queue.clear(); // nothing will be written: the keys are not worth making
                        m_idle.notify_all();
                        return;
                    }
                    chunk = m_queue.front();
                    m_queue.pop_front();
                    ++m_busy;
                }
                const size_t before = chunk->bytes();
                chunk->prepare(m_folders, collation ? &*collation : nullptr, m_measure, room);
                const size_t after = chunk->bytes();
                {
                    std::lock_guard lock(m_mutex);
                    m_grown += after - std::min(before, after);
                    --m_busy;
                }
                m_idle.notify_all();
            }
        } catch (const std::bad_alloc&) {
            // An exception leaving the thread would end the program; the caller hears of it instead.
            m_failed.store(true, std::memory_order_relaxed);
            std::lock_guard lock(m_mutex);
            m_queue.clear();
            m_busy = 0;
            m_idle.notify_all();
        }
    }

    const FolderTable& m_folders;
    const QLocale m_locale;
    const RowMeasure& m_measure;
    const JobMonitor* m_monitor;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Chunk*> m_queue;
    int m_busy = 0; // chunks being prepared
    size_t m_grown = 0;
    bool m_done = false;
    bool m_finished = false; // finish() or abandon() ran
    std::atomic<bool> m_failed { false };
    std::thread m_thread;
};

// Progress shows 64 bits; a total past them is shown as the largest it can hold.
qint64 ProgressBytes(ByteTotal bytes)
{
    return bytes > ByteTotal(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(bytes);
}

// Rows in order from one place: a prepared chunk in memory or a sorted run on disk.
class RowSource
{
public:
    virtual ~RowSource() = default;
    // The next row; false after the last.
    virtual bool next(RowRecord& row) = 0;
};

class ChunkSource final : public RowSource
{
public:
    explicit ChunkSource(const Chunk& chunk)
        : m_chunk(chunk)
    {
    }
    bool next(RowRecord& row) override
    {
        if (m_pos == m_chunk.order.size())
            return false;
        m_chunk.record(m_chunk.order[m_pos++], row);
        if (!m_chunk.keyBytes.empty()) {
            const auto shared = GetVarint<size_t>(m_keyAt);
            const auto rest = GetVarint<size_t>(m_keyAt);
            m_key.resize(shared);
            m_key.append(m_keyAt, rest);
            m_keyAt += rest;
            row.key = m_key;
        }
        return true;
    }

private:
    const Chunk& m_chunk;
    size_t m_pos = 0;
    const char* m_keyAt = m_chunk.keyBytes.data(); // the next key's shared length
    std::string m_key; // the key before, then this one
};

class RunSource final : public RowSource
{
public:
    RunSource(ScratchFile& file, const SortedRun& run, size_t bufferBytes)
        : m_reader(file, run, bufferBytes)
    {
    }
    bool next(RowRecord& row) override { return m_reader.next(row); }

private:
    RunReader m_reader;
};

// Visits the rows of all sources in order: a k-way merge, where equal rows keep collection order
// because the earlier source wins a tie. Ends early, false, when visit returns false.
template<typename Visit>
bool MergeSources(const std::vector<RowSource*>& sources, bool keyed, const FolderTable& folders, Visit visit)
{
    struct Cursor
    {
        RowSource* source;
        size_t rank;
        RowRecord row;
    };
    const auto before = [&folders, keyed](const Cursor& a, const Cursor& b) {
        const int c = keyed ? a.row.key.compare(b.row.key)
                            : folders.compare(a.row.folder, a.row.name, b.row.folder, b.row.name);
        return c < 0 || (c == 0 && a.rank < b.rank);
    };
    std::vector<Cursor> heap;
    heap.reserve(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        Cursor cursor { sources[i], i, {} };
        if (cursor.source->next(cursor.row))
            heap.push_back(cursor);
    }
    // A min-heap by hand: the top is replaced and sifted down, one pass per row.
    const auto siftDown = [&](size_t i) {
        const size_t n = heap.size();
        for (;;) {
            size_t least = i;
            const size_t l = 2 * i + 1, r = l + 1;
            if (l < n && before(heap[l], heap[least]))
                least = l;
            if (r < n && before(heap[r], heap[least]))
                least = r;
            if (least == i)
                return;
            std::swap(heap[i], heap[least]);
            i = least;
        }
    };
    for (size_t i = heap.size() / 2; i-- > 0;)
        siftDown(i);
    while (!heap.empty()) {
        Cursor& top = heap.front();
        if (!visit(top.row))
            return false;
        if (!top.source->next(top.row)) {
            top = heap.back();
            heap.pop_back();
        }
        if (!heap.empty())
            siftDown(0);
    }
    return true;
}

// The sorted runs a table spilled to disk, and the chunks still in memory.
struct Spill
{
    ScratchFile file;
    bool opened = false;
    std::vector<SortedRun> runs;
};

class TableCollector : public WalkVisitor
{
public:
    TableCollector(const QString& base, const TableRequest& request, const FolderTable& folders,
        ChunkPreparer& preparer, JobMonitor* monitor)
        : m_base(base)
        , m_swedish(request.swedish)
        , m_times(request.times)
        , m_folderRows(request.folders)
        , m_keyed(!OrdersByCodeUnits(request.collation))
        , m_threshold(ChunkBudget(request.memoryBudget > 0 ? request.memoryBudget : DefaultMemoryBudget()))
        , m_folders(folders)
        , m_preparer(preparer)
        , m_monitor(monitor)
    {
    }

    void reading(FolderTable::Index folder) override
    {
        if (!m_monitor)
            return;
        m_monitor->publish(qint64(m_count), ProgressBytes(m_bytes));
        // A path costs its length to build: a few a second are all a progress line can show.
        const auto now = std::chrono::steady_clock::now();
        if (now < m_nextReading)
            return;
        m_nextReading = now + std::chrono::milliseconds(20);
        m_folders.path(folder, m_path);
        m_monitor->reading(m_base + m_path);
    }
    // The walk ends early when memory ran out preparing chunks: no table can be written.
    bool stopped() const override { return (m_monitor && m_monitor->cancelled()) || m_preparer.failed(); }

    void enterDirectory(FolderTable::Index folder) override { m_folder = folder; }

    void file(const WalkFile& file) override
    {
        m_bytes += ByteTotal(file.size);
        if (m_folderRows) {
            // Folder rows need only each folder's sums: nothing is kept per file.
            if (m_folderTotals.size() <= m_folder)
                m_folderTotals.resize(size_t(m_folder) + 1);
            ++m_folderTotals[m_folder].files;
            m_folderTotals[m_folder].bytes += ByteTotal(file.size);
        } else {
            add(file);
        }
        if (++m_count % 1024 == 0 && m_monitor)
            m_monitor->publish(qint64(m_count), ProgressBytes(m_bytes));
    }

    void unreadable(const QString& path, int errorNumber) override
    {
        m_skipped.append({ path, WalkErrorText(errorNumber, m_swedish) });
    }
    void baseUnreadable(const QString&, int errorNumber) override { m_baseError = errorNumber; }

    // Hands the last chunk over for preparing; called when it is full and when the walk ends. Past
    // the budget, the prepared chunks go to disk as one sorted run.
    void handOver()
    {
        if (m_chunks.empty() || m_handedOver == m_chunks.size())
            return;
        m_held += m_chunks.back()->bytes();
        m_preparer.add(m_chunks.back().get());
        m_handedOver = m_chunks.size();
        m_held += m_preparer.takeGrown();
        if (m_held > m_threshold)
            spill();
    }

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

private:
    // The chunks may hold half the budget; the rest is room for the chunk being filled, the keys of
    // those still queued, and the final merge's read buffers.
    static size_t ChunkBudget(qint64 budget) { return size_t(std::max<qint64>(budget, 1) / 2); }

    void add(const WalkFile& file)
    {
        if (m_chunks.empty() || m_chunks.back()->files.size() == kChunkSize
            || (m_handedOver < m_chunks.size() && m_chunks.back()->bytes() > m_threshold)) {
            handOver();
            m_chunks.push_back(std::make_unique<Chunk>());
            // A tiny budget gets tiny chunks: they grow as they fill.
            if (m_threshold >= 16u << 20) {
                m_chunks.back()->files.reserve(kChunkSize);
                if (m_times)
                    m_chunks.back()->times.reserve(kChunkSize);
            }
        }
        Chunk& chunk = *m_chunks.back();
        const QStringView name = file.name;
        quint32 bytesAt = 0;
        if (!file.inexactBytes.isEmpty()) {
            bytesAt = quint32(chunk.inexactNames.size()) + 1;
            const quint32 length = quint32(file.inexactBytes.size());
            const char* lengthBytes = reinterpret_cast<const char*>(&length);
            chunk.inexactNames.insert(chunk.inexactNames.end(), lengthBytes, lengthBytes + sizeof length);
            chunk.inexactNames.insert(chunk.inexactNames.end(), file.inexactBytes.begin(), file.inexactBytes.end());
        }
        chunk.files.push_back({ m_folder, quint32(chunk.names.size()), quint32(name.size()), bytesAt, file.size });
        chunk.names.insert(chunk.names.end(), name.utf16(), name.utf16() + name.size());
        if (m_times)
            chunk.times.push_back(file.modified);
    }

    // Merges the chunks in memory into one sorted run at the end of the scratch file and lets them go.
    void spill()
    {
        if (stopped())
            return;
        m_preparer.waitIdle();
        if (stopped())
            return;
        if (!m_spill.opened) {
            if (!m_spill.file.open())
                throw ScratchFailure(m_spill.file.error(), m_spill.file.directory());
            m_spill.opened = true;
        }
        std::vector<std::unique_ptr<ChunkSource>> owned;
        std::vector<RowSource*> sources;
        for (const auto& chunk : m_chunks) {
            owned.push_back(std::make_unique<ChunkSource>(*chunk));
            sources.push_back(owned.back().get());
            m_spilledTotal += chunk->total;
            m_spilledWidths.widen(chunk->widths);
        }
        RunWriter writer(m_spill.file);
        MergeSources(sources, m_keyed, m_folders, [&writer](const RowRecord& row) {
            writer.add(row);
            return true;
        });
        m_spill.runs.push_back(writer.finish());
        owned.clear();
        m_chunks.clear();
        m_handedOver = 0;
        m_held = 0;
        m_preparer.takeGrown();
    }

    const QString& m_base;
    const bool m_swedish;
    const bool m_times;
    const bool m_folderRows;
    const bool m_keyed;
    const size_t m_threshold;
    const FolderTable& m_folders;
    ChunkPreparer& m_preparer;
    JobMonitor* m_monitor;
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
};

} // namespace

// A folder row: a folder with matching files in it or below, and their sums.
struct FolderRow
{
    FolderTable::Index folder;
    FolderSums sums;
};

struct OrderedFiles::Parts
{
    Parts(const TableRequest& r, const QString& b, const RowMeasure& f, JobMonitor* m)
        : request(r)
        , base(b)
        , measure(f)
        , preparer(folders, r.collation, f, m)
        , collector(base, r, folders, preparer, m)
        , monitor(m)
    {
    }
    // The chunks go before the preparer would: it must not be working on one.
    ~Parts() { preparer.abandon(); }

    // Sums each folder's files into its parents, then orders the folders that hold any, the base first.
    void makeFolderRows()
    {
        std::vector<FolderSums>& sums = collector.folderTotals();
        sums.resize(folders.size());
        // A folder's index is above its parent's: one pass from the last adds every subtree up.
        for (FolderTable::Index f = folders.size() - 1; f != FolderTable::kBase; --f) {
            sums[folders.parent(f)].files += sums[f].files;
            sums[folders.parent(f)].bytes += sums[f].bytes;
        }
        std::vector<QCollatorSortKey> keys;
        std::optional<CollationKeys> collation;
        if (!OrdersByCodeUnits(request.collation))
            collation.emplace(request.collation);
        std::vector<quint32> keyOf(folders.size(), 0);
        QString path;
        for (FolderTable::Index f = 0; f < folders.size(); ++f) {
            if (sums[f].files == 0)
                continue;
            if (collation) {
                folders.path(f, path);
                keyOf[f] = quint32(keys.size());
                keys.push_back(collation->key(path));
            }
            folderRows.push_back({ f, sums[f] });
            measure.measure(MeasuredRow { folders, f, QStringView(), sums[f].bytes, sums[f].files }, widths);
        }
        std::vector<FolderSums>().swap(sums);
        // The base sorts first by itself: its path is empty.
        std::stable_sort(folderRows.begin(), folderRows.end(), [&](const FolderRow& a, const FolderRow& b) {
            if (collation)
                return keys[keyOf[a.folder]].compare(keys[keyOf[b.folder]]) < 0;
            return folders.compare(a.folder, QStringView(), b.folder, QStringView()) < 0;
        });
    }

    const TableRequest& request;
    const QString base;
    const RowMeasure& measure;
    FolderTable folders; // before those that read it
    ChunkPreparer preparer;
    TableCollector collector;
    JobMonitor* monitor;
    ByteTotal total = 0;
    ColumnWidths widths;
    std::vector<FolderRow> folderRows;
};

OrderedFiles::OrderedFiles(
    const TableRequest& request, const QString& base, const RowMeasure& measure, JobMonitor* monitor)
    : m(std::make_unique<Parts>(request, base, measure, monitor))
{
}

OrderedFiles::~OrderedFiles() = default;

qint64 DefaultMemoryBudget()
{
    const quint64 quarter = PhysicalMemory() / 4;
    constexpr quint64 kLargest = 1ull << 30;
    return qint64(quarter == 0 ? kLargest : std::min(quarter, kLargest));
}

void OrderedFiles::collect()
{
    const std::unique_ptr<NameFilter> filter = MakeNameFilter(m->request.filters);
    const std::unique_ptr<PathFilter> excludes = MakeExcludeFilter(m->request.excludes);
    WalkOptions options;
    options.recursive = m->request.recursive;
    options.times = m->request.times;
    options.followLinks = m->request.followLinks;
    options.oneFileSystem = m->request.oneFileSystem;
    options.maxDepth = m->request.maxDepth;
    options.excludes = excludes.get();
    options.threads = m->request.threads > 0 ? m->request.threads : DefaultWalkThreads();
    WalkTree(m->request.directory, m->base, *filter, options, m->folders, m->collector);
    if (m->monitor)
        m->monitor->ordering();
    m->collector.handOver();
    m->preparer.finish();
    m->total = m->collector.spilledTotal();
    m->widths = m->collector.spilledWidths();
    for (const auto& chunk : m->collector.chunks()) {
        m->total += chunk->total;
        m->widths.widen(chunk->widths);
    }
    if (m->request.folders) {
        for (const FolderSums& sums : m->collector.folderTotals())
            m->total += sums.bytes;
        if (!(m->monitor && m->monitor->cancelled()))
            m->makeFolderRows();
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
    return m->request.folders ? qint64(m->folderRows.size()) : count();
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

int OrderedFiles::baseError() const
{
    return m->collector.baseError();
}

bool OrderedFiles::visitInOrder(const std::function<bool(const FileRow&)>& visit) const
{
    const FolderTable& folders = m->folders;
    QByteArray exact; // a path's bytes, for the rare one that is not valid UTF-8
    if (m->request.folders) {
        QString path;
        const QString dot = QStringLiteral(".");
        for (const FolderRow& r : m->folderRows) {
            FileRow row;
            folders.path(r.folder, path);
            path.chop(1);
            row.folder = r.folder == FolderTable::kBase ? QStringView(dot) : QStringView(path);
            row.size = r.sums.bytes;
            row.files = r.sums.files;
            if (!folders.exact(r.folder)) {
                folders.bytes(r.folder, exact);
                exact.chop(1);
                row.exactPath = exact;
            }
            if (!visit(row))
                return false;
        }
        return true;
    }
    // The runs on disk came first in collection order, so they rank before the chunks in memory. Their
    // read buffers share a quarter of the budget.
    Spill& spill = m->collector.spilled();
    const qint64 budget = m->request.memoryBudget > 0 ? m->request.memoryBudget : DefaultMemoryBudget();
    const size_t perRun
        = spill.runs.empty() ? 0 : std::clamp<size_t>(size_t(budget / 4) / spill.runs.size(), 64u << 10, 4u << 20);
    std::vector<std::unique_ptr<RowSource>> owned;
    std::vector<RowSource*> sources;
    for (const SortedRun& run : spill.runs) {
        owned.push_back(std::make_unique<RunSource>(spill.file, run, perRun));
        sources.push_back(owned.back().get());
    }
    for (const auto& chunk : m->collector.chunks()) {
        owned.push_back(std::make_unique<ChunkSource>(*chunk));
        sources.push_back(owned.back().get());
    }
    QString folder; // the path of rowFolder, built again only when the folder changes
    FolderTable::Index rowFolder = FolderTable::kBase;
    const bool times = m->request.times;
    return MergeSources(sources, m->collector.keyed(), folders, [&](const RowRecord& r) {
        if (r.folder != rowFolder) {
            folders.path(r.folder, folder);
            rowFolder = r.folder;
        }
        FileRow row;
        row.folder = folder;
        row.name = r.name;
        row.size = ByteTotal(r.size);
        if (times)
            row.modified = r.modified;
        if (!r.inexactBytes.isEmpty() || !folders.exact(r.folder)) {
            folders.bytes(r.folder, exact);
            if (r.inexactBytes.isEmpty())
                exact.append(row.name.toUtf8());
            else
                exact.append(r.inexactBytes);
            row.exactPath = exact;
        }
        return visit(row);
    });
}
