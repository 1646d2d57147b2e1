#pragma once

// The walk's files in chunks, and the thread that prepares each full chunk (keys, order, measures)
// while the walk goes on.

#include "core/content/ChecksumPool.h"
#include "core/model/FolderTable.h"
#include "core/model/Rows.h"
#include "core/order/SortedRun.h"
#include "core/text/FileSizes.h"

#include <QLocale>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class CollationKeyBytes;
class JobMonitor;

namespace ordering {

inline constexpr size_t kChunkSize = 4096;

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
    // One per file when the table shows checksums, filled in by the reading threads: a deque, so
    // that adding a file never moves a slot being written.
    std::deque<DigestSlot> digests;
    int digestLength = 0;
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
        row.digest = digests.empty() || digests[i].status != FileDigest::Read
            ? QByteArrayView()
            : QByteArrayView(digests[i].bytes.data(), digestLength);
    }
    // What the chunk holds in memory.
    size_t bytes() const
    {
        return sizeof(Chunk) + files.capacity() * sizeof(FileRec) + names.capacity() * sizeof(char16_t)
            + inexactNames.capacity() + times.capacity() * sizeof(qint64) + keyBytes.capacity()
            + order.capacity() * sizeof(quint16) + digests.size() * sizeof(DigestSlot);
    }

    // Measures the files, makes their keys (with collation) and puts them in order.
    void prepare(const FolderTable& folders, const CollationKeyBytes* collation, const RowMeasure& measure,
        PrepareRoom& room, RowOrder rows = {});
};

// Prepares full chunks on a second thread; at the end the calling thread helps with the rest. Memory
// running out on either thread ends the preparing; finish() reports it as std::bad_alloc.
class ChunkPreparer
{
public:
    ChunkPreparer(const FolderTable& folders, const QLocale& locale, const RowMeasure& measure,
        const JobMonitor* monitor, RowOrder rows = {});
    ~ChunkPreparer() { abandon(); }

    // Left early (an exception): what is queued is not worth preparing.
    void abandon();

    bool failed() const { return m_failed.load(std::memory_order_relaxed); }

    // Bytes the chunks gained while prepared (their keys and order), since the last call.
    size_t takeGrown();

    // Waits until every chunk handed over is prepared, preparing failed or the job was cancelled.
    void waitIdle();

    // last: no more chunks come, so finish() may prepare it on the calling thread.
    void add(Chunk* chunk, bool last = false);

    void finish();

private:
    // Tells the thread that no more chunks come, dropping the queued ones when asked; false when
    // finish() or abandon() ran before.
    bool end(bool dropQueued);

    // Prepares queued chunks until none are left and no more come, or until none are left when
    // untilEmpty.
    void work(bool untilEmpty = false);

    const FolderTable& m_folders;
    const QLocale m_locale;
    const RowMeasure& m_measure;
    const JobMonitor* m_monitor;
    const RowOrder m_rows;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Chunk*> m_queue;
    int m_busy = 0; // chunks being prepared
    size_t m_grown = 0;
    bool m_done = false;
    bool m_finished = false; // finish() or abandon() ran
    std::atomic<bool> m_failed { false };
    bool m_started = false; // the thread, once a chunk came
    std::thread m_thread;
};

} // namespace ordering
