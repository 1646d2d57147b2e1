/*
 * Makes filled chunks ready to be read in row order, on a background thread where one can be had.
 * Chunks pass from add() through a queue to work(), which has prepare() measure the rows, sort an
 * index over them and pack their collation keys. finish() drains the queue and reports a failure,
 * while abandon() drops what is queued. The queue and its counters are shared under one mutex,
 * which is not held while a chunk is prepared, so a chunk must stay alive and untouched by others
 * until then.
 */
#include "core/order/Chunk.h"

#include "core/model/JobMonitor.h"
#include "core/text/Collation.h"
#include "core/text/Varint.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace ordering {

void Chunk::prepare(const FolderTable& folders, const CollationKeyBytes* collation, const RowMeasure& measure,
    PrepareRoom& room, RowOrder rows)
{
    names.shrink_to_fit();
    // Starts as if the base's path were already built, as an empty prefix, so files directly in
    // the base need no path() call.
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
            // Cuts off the previous file's name and keeps the folder's prefix.
            path.resize(folderLength);
            path.append(name(i));
            collation->append(path, room.keys);
            // Keys lie end to end, and only their ends are kept: with ends 5 and 12, key 1 is the
            // 7 bytes from offset 5. The offsets are 32 bits wide, which bounds a chunk's key
            // bytes.
            room.keyEnds.push_back(quint32(room.keys.size()));
        }
    }
    // Only this index is sorted; files, names and times stay in place. Its 16-bit entries allow at
    // most 65536 files in a chunk.
    order.resize(files.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = quint16(i);
    const auto key = [&room](size_t i) {
        const quint32 from = i == 0 ? 0 : room.keyEnds[i - 1];
        return std::string_view(room.keys.data() + from, room.keyEnds[i] - from);
    };
    if (!rows.byPathAlone()) {
        const auto time = [this](size_t i) { return times.empty() ? kNoTime : times[i]; };
        // Size or time decides first and the path breaks ties. Rows equal in both keep the order
        // they were added in, as the sort is stable.
        std::stable_sort(order.begin(), order.end(), [&](quint16 a, quint16 b) {
            const int c = rows.byKey(files[a].size, time(a), files[b].size, time(b));
            if (c != 0)
                return c < 0;
            return rows.byPath(collation ? key(a).compare(key(b))
                                         : folders.compare(files[a].folder, name(a), files[b].folder, name(b)))
                < 0;
        });
    } else if (!collation) {
        std::stable_sort(order.begin(), order.end(), [this, &folders](quint16 a, quint16 b) {
            return folders.compare(files[a].folder, name(a), files[b].folder, name(b)) < 0;
        });
    } else {
        // string_view compares chars as unsigned bytes, so key bytes above 127 sort after the
        // lower ones.
        std::stable_sort(order.begin(), order.end(), [&key](quint16 a, quint16 b) { return key(a) < key(b); });
    }
    if (!collation)
        return;
    std::vector<char> packed;
    packed.reserve(room.keys.size() / 2);
    std::string_view last;
    // Each key is stored as the length it shares with the one before, the length of the rest, and
    // the rest: "abcd" then "abef" gives 0, 4, "abcd", 2, 2, "ef". The keys can therefore only be
    // read from the start, in sorted order.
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

ChunkPreparer::ChunkPreparer(const FolderTable& folders, const QLocale& locale, const RowMeasure& measure,
    const JobMonitor* monitor, RowOrder rows)
    : m_folders(folders)
    , m_locale(locale)
    , m_measure(measure)
    , m_monitor(monitor)
    , m_rows(rows)
{
}

void ChunkPreparer::abandon()
{
    // After finish() or an earlier abandon() this does nothing. Otherwise the join waits for the
    // chunk in hand, if any.
    if (end(true) && m_thread.joinable())
        m_thread.join();
}

size_t ChunkPreparer::takeGrown()
{
    std::lock_guard lock(m_mutex);
    // Resets the count, so each growth is told once.
    return std::exchange(m_grown, 0);
}

void ChunkPreparer::waitIdle()
{
    if (!m_thread.joinable()) {
        // Without a thread the caller empties the queue here; true makes work() return then
        // instead of waiting for more.
        work(true);
        return;
    }
    std::unique_lock lock(m_mutex);
    // A cancel ends the preparing thread, and with it all hope of the queue emptying.
    // A cancel is no event to wait for: it is looked at now and then.
    while (!m_idle.wait_for(lock, std::chrono::milliseconds(100),
        [this] { return (m_queue.empty() && m_busy == 0) || failed() || (m_monitor && m_monitor->cancelled()); })) { }
}

void ChunkPreparer::add(Chunk* chunk, bool last)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(chunk);
    }
    // Started with the first full chunk: a small listing has only its last, prepared by finish().
    if (!m_started && !last) {
        // Set before the attempt, so a thread that could not be started is not tried again for
        // each chunk.
        m_started = true;
        try {
            m_thread = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            // No room for a thread: the calling thread prepares everything in finish().
        } catch (const std::bad_alloc&) {
            // The same.
        }
    }
    m_wake.notify_one();
}

void ChunkPreparer::finish()
{
    if (!end(false))
        return;
    // The caller helps empty the queue; the join then waits for a chunk the thread still holds.
    // After a cancel this returns normally with chunks left unprepared; only a failure throws.
    work();
    if (m_thread.joinable())
        m_thread.join();
    if (failed())
        throw std::bad_alloc();
}

bool ChunkPreparer::end(bool dropQueued)
{
    if (m_finished)
        return false;
    m_finished = true;
    {
        // Set under the lock, so the thread cannot miss it between testing its condition and
        // falling asleep.
        std::lock_guard lock(m_mutex);
        m_done = true;
        if (dropQueued)
            m_queue.clear();
    }
    m_wake.notify_one();
    return true;
}

void ChunkPreparer::work(bool untilEmpty)
{
    try {
        std::optional<CollationKeyBytes> collation;
        // Made anew in each call, like the room below, so the thread and a caller in finish()
        // share neither.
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
                // Counted under the same lock as the removal, so waitIdle() cannot take an empty
                // queue for finished work.
                ++m_busy;
            }
            const size_t before = chunk->bytes();
            chunk->prepare(m_folders, collation ? &*collation : nullptr, m_measure, room, m_rows);
            const size_t after = chunk->bytes();
            {
                std::lock_guard lock(m_mutex);
                // A chunk that shrank adds 0 rather than wrapping round: 100 to 130 bytes adds 30,
                // 130 to 100 adds nothing.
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

} // namespace ordering
