#pragma once

// The k-way merge: rows in order from prepared chunks in memory and sorted runs on disk.

#include "core/model/FolderTable.h"
#include "core/order/Chunk.h"
#include "core/order/SortedRun.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

class ScratchFile;

namespace ordering {

// Rows in order from one place: a prepared chunk in memory or a sorted run on disk.
class RowSource
{
public:
    virtual ~RowSource() = default;
    // The next row; false after the last.
    virtual bool next(RowRecord& row) = 0;
};

// Merges the rows of its sources, which rank in the order they were added: equal rows keep
// collection order because the earlier source wins a tie. A chunk must stay put, and a run's file
// open, until the merge is gone.
class RowMerge
{
public:
    // Rows compare by their keys when keyed, else by their paths' code units; in rows' order, which the
    // chunks and runs added must be sorted by too.
    RowMerge(bool keyed, const FolderTable& folders, RowOrder rows = {});
    ~RowMerge();

    // Each run reads bufferBytes at a time.
    void addRuns(ScratchFile& file, const std::vector<SortedRun>& runs, size_t bufferBytes);
    void addChunk(const Chunk& chunk);

    // Visits every row in order; ends early, false, when visit returns false.
    template<typename Visit> bool visit(Visit visit);
    // As visit, but merges on a thread of its own a batch ahead of the rows being visited, so that the
    // comparisons and the visitor's work each take a core. Only rows that stay put once merged can go
    // ahead: with runs read back from disk, or rows for no more than a batch, it is visit.
    template<typename Visit> bool visitAhead(Visit visit);

private:
    static constexpr size_t kAheadBatch = 1024;

    const bool m_keyed;
    const FolderTable& m_folders;
    const RowOrder m_rows;
    std::vector<std::unique_ptr<RowSource>> m_owned;
    std::vector<RowSource*> m_sources;
    size_t m_chunkRows = 0;
    bool m_runs = false;
};

template<typename Visit> bool RowMerge::visit(Visit visit)
{
    struct Cursor
    {
        RowSource* source;
        size_t rank;
        RowRecord row;
    };
    const auto before = [&folders = m_folders, keyed = m_keyed, rows = m_rows](const Cursor& a, const Cursor& b) {
        int c = rows.byKey(a.row.size, a.row.modified, b.row.size, b.row.modified);
        if (c == 0)
            c = rows.byPath(keyed ? a.row.key.compare(b.row.key)
                                  : folders.compare(a.row.folder, a.row.name, b.row.folder, b.row.name));
        return c < 0 || (c == 0 && a.rank < b.rank);
    };
    std::vector<Cursor> heap;
    heap.reserve(m_sources.size());
    for (size_t i = 0; i < m_sources.size(); ++i) {
        Cursor cursor { m_sources[i], i, {} };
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
    // The listing comes in nearly sorted, so the top mostly stays on top: while its next row is still
    // before the lesser child, one comparison is enough.
    size_t runnerUp = 0; // 0: not known
    while (!heap.empty()) {
        Cursor& top = heap.front();
        if (!visit(top.row))
            return false;
        if (top.source->next(top.row)) {
            if (heap.size() == 1)
                continue;
            if (runnerUp == 0)
                runnerUp = heap.size() > 2 && before(heap[2], heap[1]) ? 2 : 1;
            if (before(top, heap[runnerUp]))
                continue;
        } else {
            top = heap.back();
            heap.pop_back();
        }
        if (!heap.empty())
            siftDown(0);
        runnerUp = 0;
    }
    return true;
}

template<typename Visit> bool RowMerge::visitAhead(Visit visit)
{
    if (m_runs || m_chunkRows <= kAheadBatch)
        return this->visit(visit);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RowRecord> handed; // a full batch, when full
    bool full = false;
    bool ended = false;
    bool stop = false;
    std::exception_ptr failure;
    const auto merging = [&] {
        std::vector<RowRecord> filling;
        const auto handOver = [&] {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !full || stop; });
            if (stop)
                return false;
            filling.swap(handed);
            full = true;
            changed.notify_all();
            filling.clear();
            return true;
        };
        try {
            filling.reserve(kAheadBatch);
            if (this->visit([&](const RowRecord& row) {
                    filling.push_back(row);
                    filling.back().key = {}; // its source's buffer moves on
                    return filling.size() < kAheadBatch || handOver();
                })
                && !filling.empty())
                handOver();
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    };
    std::thread merger;
    try {
        merger = std::thread(merging);
    } catch (const std::system_error&) {
        return this->visit(visit); // no room for a thread: merged as it is written
    }
    const auto finish = [&] {
        {
            const std::lock_guard lock(mutex);
            stop = true;
            changed.notify_all();
        }
        merger.join();
    };
    std::vector<RowRecord> reading;
    try {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return full || ended; });
                if (!full)
                    break;
                reading.swap(handed);
                full = false;
                changed.notify_all();
            }
            for (const RowRecord& row : reading) {
                if (!visit(row)) {
                    finish();
                    return false;
                }
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

} // namespace ordering
