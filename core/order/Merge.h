#pragma once

// The k-way merge: rows in order from prepared chunks in memory and sorted runs on disk.

#include "core/model/FolderTable.h"
#include "core/order/Chunk.h"
#include "core/order/SortedRun.h"

#include <memory>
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
    // Rows compare by their keys when keyed, else by their paths' code units.
    RowMerge(bool keyed, const FolderTable& folders);
    ~RowMerge();

    // Each run reads bufferBytes at a time.
    void addRuns(ScratchFile& file, const std::vector<SortedRun>& runs, size_t bufferBytes);
    void addChunk(const Chunk& chunk);

    // Visits every row in order; ends early, false, when visit returns false.
    template<typename Visit> bool visit(Visit visit);

private:
    const bool m_keyed;
    const FolderTable& m_folders;
    std::vector<std::unique_ptr<RowSource>> m_owned;
    std::vector<RowSource*> m_sources;
};

template<typename Visit> bool RowMerge::visit(Visit visit)
{
    struct Cursor
    {
        RowSource* source;
        size_t rank;
        RowRecord row;
    };
    const auto before = [&folders = m_folders, keyed = m_keyed](const Cursor& a, const Cursor& b) {
        const int c = keyed ? a.row.key.compare(b.row.key)
                            : folders.compare(a.row.folder, a.row.name, b.row.folder, b.row.name);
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

} // namespace ordering
