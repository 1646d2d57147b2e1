#include "core/TableJob.h"

#include "core/Collation.h"
#include "core/DirWalk.h"
#include "core/FileSizes.h"
#include "core/FileSystem.h"
#include "core/FolderTable.h"
#include "core/JobMonitor.h"
#include "core/Language.h"
#include "core/OutputFile.h"
#include "core/Toolz.h"
#include "core/Wildcard.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr size_t kChunkSize = 4096;

struct FileRec
{
    FolderTable::Index folder;
    quint32 nameOffset;
    quint32 nameLength;
    qint64 size;
};

struct SizeText
{
    bool bytes;
    NumberSeparators separators;

    // A file's size and the total alike: a total that fits in 64 bits reads as a size would.
    int operator()(char* out, ByteTotal size) const
    {
        if (!bytes)
            return FormatTotalSizeTo(out, 0, size, 1024, separators);
        const int n = FormatTotalCountTo(out, size, separators);
        out[n] = ' ';
        out[n + 1] = 'B';
        return n + 2;
    }
};

// Up to kChunkSize files in collection order. Once full, a chunk is prepared on its own (keys,
// order, widths), on whichever thread is free, while the walk goes on.
struct Chunk
{
    std::vector<FileRec> files;
    std::vector<char16_t> names;
    std::vector<QCollatorSortKey> keys; // none when ordered by code units
    std::vector<quint16> order; // positions in collation order, equal ones in collection order
    qsizetype nameWidth = 0;
    int sizeWidth = 0;
    ByteTotal total = 0;

    QStringView name(size_t i) const { return QStringView(names.data() + files[i].nameOffset, files[i].nameLength); }
    int compare(size_t i, const Chunk& other, size_t j, const FolderTable& folders) const
    {
        if (!keys.empty())
            return keys[i].compare(other.keys[j]);
        return folders.compare(files[i].folder, name(i), other.files[j].folder, other.name(j));
    }

    void prepare(const FolderTable& folders, const CollationKeys* collation, const SizeText& sizeText, QString& path)
    {
        names.shrink_to_fit();
        char cell[80];
        FolderTable::Index pathFolder = FolderTable::kBase;
        qsizetype folderLength = 0;
        path.resize(0);
        for (size_t i = 0; i < files.size(); ++i) {
            const FileRec& f = files[i];
            nameWidth = std::max(nameWidth, qsizetype(folders.pathLength(f.folder)) + qsizetype(f.nameLength));
            sizeWidth = std::max(sizeWidth, sizeText(cell, ByteTotal(f.size)));
            total += ByteTotal(f.size);
            if (collation) {
                // Reused: the key is the one allocation per file; a folder's path is built once per run
                // of its files.
                if (f.folder != pathFolder) {
                    folders.path(f.folder, path);
                    pathFolder = f.folder;
                    folderLength = path.size();
                }
                path.resize(folderLength);
                path.append(name(i));
                keys.push_back(collation->key(path));
            }
        }
        order.resize(files.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = quint16(i);
        std::stable_sort(order.begin(), order.end(),
            [this, &folders](quint16 a, quint16 b) { return compare(a, *this, b, folders) < 0; });
    }
};

// Prepares full chunks on a second thread; at the end the calling thread helps with the rest. Memory
// running out on either thread ends the preparing; finish() reports it as std::bad_alloc.
class ChunkPreparer
{
public:
    ChunkPreparer(const FolderTable& folders, const QLocale& locale, SizeText sizeText, const JobMonitor* monitor)
        : m_folders(folders)
        , m_locale(locale)
        , m_sizeText(sizeText)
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

    void work()
    {
        try {
            std::optional<CollationKeys> collation;
            if (!OrdersByCodeUnits(m_locale))
                collation.emplace(m_locale);
            QString path;
            for (;;) {
                Chunk* chunk;
                {
                    std::unique_lock lock(m_mutex);
                    m_wake.wait(lock, [this] { return m_done || !m_queue.empty(); });
                    if (m_queue.empty())
                        return;
                    if ((m_monitor && m_monitor->cancelled()) || failed()) {
                        m_queue.clear(); // nothing will be written: the keys are not worth making
                        return;
                    }
                    chunk = m_queue.front();
                    m_queue.pop_front();
                }
                chunk->prepare(m_folders, collation ? &*collation : nullptr, m_sizeText, path);
            }
        } catch (const std::bad_alloc&) {
            // An exception leaving the thread would end the program; the caller hears of it instead.
            m_failed.store(true, std::memory_order_relaxed);
            std::lock_guard lock(m_mutex);
            m_queue.clear();
        }
    }

    const FolderTable& m_folders;
    const QLocale m_locale;
    const SizeText m_sizeText;
    const JobMonitor* m_monitor;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Chunk*> m_queue;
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

class TableCollector : public WalkVisitor
{
public:
    TableCollector(const QString& base, const FolderTable& folders, ChunkPreparer& preparer, JobMonitor* monitor)
        : m_base(base)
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

    void file(QStringView name, qint64 size) override
    {
        if (m_chunks.empty() || m_chunks.back()->files.size() == kChunkSize) {
            handOver();
            m_chunks.push_back(std::make_unique<Chunk>());
            m_chunks.back()->files.reserve(kChunkSize);
        }
        Chunk& chunk = *m_chunks.back();
        chunk.files.push_back({ m_folder, quint32(chunk.names.size()), quint32(name.size()), size });
        chunk.names.insert(chunk.names.end(), name.utf16(), name.utf16() + name.size());
        m_bytes += ByteTotal(size);
        if (++m_count % 1024 == 0 && m_monitor)
            m_monitor->publish(qint64(m_count), ProgressBytes(m_bytes));
    }

    void unreadable(const QString& path, int errorNumber) override
    {
        m_unreadable.append(path + QStringLiteral(": ") + SystemErrorText(errorNumber));
    }
    void baseUnreadable(const QString&, int errorNumber) override { m_baseError = errorNumber; }

    // Hands the last chunk over for preparing; called when it is full and when the walk ends.
    void handOver()
    {
        if (!m_chunks.empty())
            m_preparer.add(m_chunks.back().get());
    }

    const std::vector<std::unique_ptr<Chunk>>& chunks() const { return m_chunks; }
    size_t count() const { return m_count; }
    const QStringList& unreadableDirs() const { return m_unreadable; }
    int baseError() const { return m_baseError; } // 0: the base was read

private:
    const QString& m_base;
    const FolderTable& m_folders;
    ChunkPreparer& m_preparer;
    JobMonitor* m_monitor;
    ByteTotal m_bytes = 0;
    FolderTable::Index m_folder = FolderTable::kBase;
    QString m_path;
    std::chrono::steady_clock::time_point m_nextReading;
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    size_t m_count = 0;
    QStringList m_unreadable;
    int m_baseError = 0;
};

// Visits the files of all chunks in order: a k-way merge of their sorted runs, where equal files
// keep collection order because the earlier chunk wins a tie.
template<typename Visit>
void MergeChunks(const std::vector<std::unique_ptr<Chunk>>& chunks, const FolderTable& folders, Visit visit)
{
    struct Cursor
    {
        const Chunk* chunk;
        size_t pos;
        size_t rank;
        size_t file() const { return chunk->order[pos]; }
    };
    const auto before = [&folders](const Cursor& a, const Cursor& b) {
        const int c = a.chunk->compare(a.file(), *b.chunk, b.file(), folders);
        return c < 0 || (c == 0 && a.rank < b.rank);
    };
    std::vector<Cursor> heap;
    heap.reserve(chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i)
        heap.push_back({ chunks[i].get(), 0, i });
    // A min-heap by hand: the top is replaced and sifted down, one pass per file.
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
        visit(*top.chunk, top.file());
        if (++top.pos == top.chunk->order.size()) {
            top = heap.back();
            heap.pop_back();
        }
        if (!heap.empty())
            siftDown(0);
    }
}

// Buffered output of the table's bytes: names and the typed texts go through here, one byte per
// code unit, "?" for what Latin-1 cannot hold and for control characters.
class TableWriter
{
public:
    explicit TableWriter(QIODevice& device)
        : m_device(device)
    {
        m_buffer.reserve(kCapacity);
    }

    void raw(const char* bytes, size_t length)
    {
        if (m_buffer.size() + length > kCapacity)
            flush();
        m_buffer.insert(m_buffer.end(), bytes, bytes + length);
    }
    void raw(const char* text) { raw(text, std::strlen(text)); }

    void cell(QStringView text)
    {
        if (m_buffer.size() + size_t(text.size()) > kCapacity)
            flush();
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            m_buffer.push_back(u > 0xFF || !IsPrintableUnit(u) ? '?' : char(u));
        }
    }

    void spaces(qsizetype count)
    {
        if (count <= 0)
            return;
        if (m_buffer.size() + size_t(count) > kCapacity)
            flush();
        m_buffer.insert(m_buffer.end(), size_t(count), ' ');
    }

    bool flush()
    {
        // A short write is retried: the retry fails with the reason (a full disk) that a short
        // count alone would not tell.
        const char* data = m_buffer.data();
        qint64 left = qint64(m_buffer.size());
        while (left > 0 && m_ok) {
            const qint64 written = m_device.write(data, left);
            m_ok = written > 0;
            data += written;
            left -= written;
        }
        m_buffer.clear();
        return m_ok;
    }

private:
    static constexpr size_t kCapacity = size_t(1) << 20;
    QIODevice& m_device;
    std::vector<char> m_buffer;
    bool m_ok = true;
};

// The table of one request: collected, ordered and measured first, written afterwards, so the
// output file (or its temporary sibling) never appears in its own table.
class Table
{
public:
    Table(const TableRequest& request, JobMonitor* monitor)
        : m_request(request)
        , m_base(AddPathSeparator(
              request.directoryText.isEmpty() ? QFile::decodeName(request.directory) : request.directoryText))
        , m_sizeText { request.sizesInBytes, request.separators }
        , m_preparer(m_folders, request.collation, m_sizeText, monitor)
        , m_files(m_base, m_folders, m_preparer, monitor)
        , m_monitor(monitor)
    {
    }
    // The chunks go before the preparer would: it must not be working on one.
    ~Table() { m_preparer.abandon(); }

    void collect(TableResult& result)
    {
        WalkTree(m_request.directory, m_base, WildcardPattern(m_request.filters.value(0)), m_request.recursive,
            m_folders, m_files);
        m_files.handOver();
        m_preparer.finish();
        for (const auto& chunk : m_files.chunks())
            m_total += chunk->total;
        result.fileCount = qint64(m_files.count());
        result.totalSize = m_total;
        // The last count published may be up to a folder old; a watcher's final line shows the totals.
        if (m_monitor)
            m_monitor->publish(result.fileCount, ProgressBytes(m_total));
        result.unreadable = m_files.unreadableDirs();
        if (const int error = m_files.baseError()) {
            result.folderUnreadable = true;
            result.error = SystemErrorText(error);
        }
    }

    // False when a write failed or the job was cancelled.
    bool write(QIODevice& device) const
    {
        const bool swedish = m_request.swedish;
        const QString countLabel = PickText(swedish, QStringLiteral("Totalt - Filer"), QStringLiteral("Total - Files"));
        const QString sizeLabel = PickText(swedish, QStringLiteral("Totalt - Storlek"), QStringLiteral("Total - Size"));
        qsizetype nameWidth = std::max(countLabel.size(), sizeLabel.size());
        int sizeWidth = 0;
        for (const auto& chunk : m_files.chunks()) {
            nameWidth = std::max(nameWidth, chunk->nameWidth);
            sizeWidth = std::max(sizeWidth, chunk->sizeWidth);
        }
        const size_t n = m_files.count();
        char countCell[80];
        int countLength = FormatCountTo(countCell, qint64(n), m_sizeText.separators);
        countCell[countLength++] = ' ';
        countCell[countLength++] = '#';
        char totalCell[80];
        const int totalLength = m_sizeText(totalCell, m_total);
        sizeWidth = std::max({ sizeWidth, countLength, totalLength });

        TableWriter out(device);
        out.raw("VINDRA\r\n\r\n");
        out.cell(m_base);
        out.cell(m_request.filters.join(u';'));
        out.raw(" (");
        out.cell(PickText(swedish, QStringLiteral("Rekursivt"), QStringLiteral("Recursive")));
        out.raw(" = ");
        out.cell(m_request.recursive ? PickText(swedish, QStringLiteral("Ja"), QStringLiteral("Yes"))
                                     : PickText(swedish, QStringLiteral("Nej"), QStringLiteral("No")));
        out.raw(")\r\n");

        const auto row = [&](QStringView dir, QStringView name, const char* size, int sizeLength) {
            out.raw("\r\n", 2);
            out.cell(dir);
            out.cell(name);
            out.spaces(nameWidth - dir.size() - name.size() + 4 + sizeWidth - sizeLength);
            out.raw(size, size_t(sizeLength));
        };
        if (n == 0)
            out.raw("\r\nN/A");
        char cell[80];
        size_t written = 0;
        bool stopped = false;
        QString dir; // the path of dirFolder, built again only when the folder changes
        FolderTable::Index dirFolder = FolderTable::kBase;
        MergeChunks(m_files.chunks(), m_folders, [&](const Chunk& chunk, size_t i) {
            if (++written % kChunkSize == 0 && m_monitor && m_monitor->cancelled())
                stopped = true;
            if (stopped)
                return;
            const FileRec& f = chunk.files[i];
            if (f.folder != dirFolder) {
                m_folders.path(f.folder, dir);
                dirFolder = f.folder;
            }
            row(dir, chunk.name(i), cell, m_sizeText(cell, ByteTotal(f.size)));
        });
        if (stopped)
            return false;
        out.raw("\r\n");
        row(countLabel, QStringView(), countCell, countLength);
        row(sizeLabel, QStringView(), totalCell, totalLength);
        return out.flush();
    }

private:
    const TableRequest& m_request;
    const QString m_base;
    const SizeText m_sizeText;
    FolderTable m_folders; // before those that read it
    ChunkPreparer m_preparer;
    TableCollector m_files;
    JobMonitor* m_monitor;
    ByteTotal m_total = 0;
};

bool Cancelled(const JobMonitor* monitor)
{
    return monitor && monitor->cancelled();
}

// Runs the job into the file at outputPath, or into fd when it is not negative.
TableResult RunUnguarded(const TableRequest& request, const QByteArray& outputPath, int fd, JobMonitor* monitor)
{
    TableResult result;
    result.outputPath = fd >= 0 ? QStringLiteral("-") : QFile::decodeName(outputPath);
    OutputFile output(monitor);
    // A bad output is told at once, not after a long walk; nothing is created until the walk ends,
    // so the table never lists its own temporary file.
    if (fd >= 0) {
        output.useDescriptor(fd);
    } else if (!output.prepare(outputPath)) {
        result.error = output.errorString();
        return result;
    }
    Table table(request, monitor);
    table.collect(result);
    if (Cancelled(monitor)) {
        result.cancelled = true;
        return result;
    }
    // Not even the folder could be read: an empty table would pass for the truth. The output was
    // only looked at, so the old file stays untouched.
    if (result.folderUnreadable)
        return result;

    const bool complete = output.begin() && table.write(output);
    if (Cancelled(monitor)) {
        output.discard(); // the old file stays as it was
        result.cancelled = true;
        return result;
    }
    result.written = complete && output.commit();
    if (!result.written) {
        result.error = output.errorString();
        output.discard();
    }
    return result;
}

// Memory running out anywhere in the job (walk, preparing, merge, write) ends it with the reason;
// nothing was written, and the old file stays, since it is replaced only at the end.
TableResult RunTable(const TableRequest& request, const QByteArray& outputPath, int fd, JobMonitor* monitor)
{
    try {
        return RunUnguarded(request, outputPath, fd, monitor);
    } catch (const std::bad_alloc&) {
        TableResult result;
        result.outputPath = fd >= 0 ? QStringLiteral("-") : QFile::decodeName(outputPath);
        result.error = SystemErrorText(ENOMEM);
        return result;
    }
}

TableRequest RequestOf(const QString& directory, const QString& filter, bool recursive, bool sizesInBytes, bool swedish)
{
    TableRequest request;
    request.directory = QFile::encodeName(directory);
    request.directoryText = directory;
    request.filters = QStringList { filter };
    request.recursive = recursive;
    request.sizesInBytes = sizesInBytes;
    request.swedish = swedish;
    return WithUserLocales(std::move(request));
}

} // namespace

TableResult WriteTable(const TableRequest& request, const QByteArray& outputPath, JobMonitor* monitor)
{
    return RunTable(request, outputPath, -1, monitor);
}

TableResult WriteTableTo(const TableRequest& request, int fd, JobMonitor* monitor)
{
    return RunTable(request, QByteArray(), fd, monitor);
}

TableResult TableJob(const QString& directory, const QString& filter, bool recursive, bool sizesInBytes, bool swedish,
    const QString& outputPath, JobMonitor* monitor)
{
    return WriteTable(
        RequestOf(directory, filter, recursive, sizesInBytes, swedish), QFile::encodeName(outputPath), monitor);
}

TableResult TableJobToDescriptor(const QString& directory, const QString& filter, bool recursive, bool sizesInBytes,
    bool swedish, int fd, JobMonitor* monitor)
{
    return WriteTableTo(RequestOf(directory, filter, recursive, sizesInBytes, swedish), fd, monitor);
}

QByteArray ToSingleByteText(const QString& text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        bytes[i] = u > 0xFF ? '?' : char(u);
    }
    return bytes;
}

bool SaveTextFile(const QString& path, const QString& text, QString* error)
{
    OutputFile file;
    const QByteArray bytes = ToSingleByteText(text);
    const bool ok
        = file.prepare(QFile::encodeName(path)) && file.begin() && file.write(bytes) == bytes.size() && file.commit();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}
