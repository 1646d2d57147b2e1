#include "TableJob.h"

#include "Collation.h"
#include "DirWalk.h"
#include "FileList.h"
#include "FileSizes.h"
#include "FileSystem.h"
#include "Language.h"
#include "Toolz.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr size_t kChunkSize = 4096;

struct FileRec
{
    const QString* dir; // relative directory, owned by the collector's list of directories
    quint32 nameOffset;
    quint32 nameLength;
    qint64 size;
};

struct SizeText
{
    bool bytes;
    NumberSeparators separators;

    int operator()(char* out, qint64 size) const
    {
        if (!bytes)
            return FormatByteSizeTo(out, 0, size, 1024, separators);
        const int n = FormatCountTo(out, size, separators);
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
    qint64 total = 0;

    QStringView name(size_t i) const { return QStringView(names.data() + files[i].nameOffset, files[i].nameLength); }
    int compare(size_t i, const Chunk& other, size_t j) const
    {
        if (!keys.empty())
            return keys[i].compare(other.keys[j]);
        return CompareJoined(*files[i].dir, name(i), *other.files[j].dir, other.name(j));
    }

    void prepare(const CollationKeys* collation, const SizeText& sizeText, QString& path)
    {
        names.shrink_to_fit();
        char cell[80];
        for (size_t i = 0; i < files.size(); ++i) {
            const FileRec& f = files[i];
            nameWidth = std::max(nameWidth, f.dir->size() + qsizetype(f.nameLength));
            sizeWidth = std::max(sizeWidth, sizeText(cell, f.size));
            total += f.size;
            if (collation) {
                path.resize(0); // reused: the key is the one allocation per file
                path.append(*f.dir);
                path.append(name(i));
                keys.push_back(collation->key(path));
            }
        }
        order.resize(files.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = quint16(i);
        std::stable_sort(order.begin(), order.end(), [this](quint16 a, quint16 b) { return compare(a, *this, b) < 0; });
    }
};

// Prepares full chunks on a second thread; at the end the calling thread helps with the rest.
class ChunkPreparer
{
public:
    ChunkPreparer(const QLocale& locale, SizeText sizeText)
        : m_locale(locale)
        , m_sizeText(sizeText)
        , m_thread([this] { work(); })
    {
    }
    ~ChunkPreparer() { finish(); }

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
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        work();
        m_thread.join();
    }

private:
    void work()
    {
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
                chunk = m_queue.front();
                m_queue.pop_front();
            }
            chunk->prepare(collation ? &*collation : nullptr, m_sizeText, path);
        }
    }

    const QLocale m_locale;
    const SizeText m_sizeText;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Chunk*> m_queue;
    bool m_done = false;
    std::thread m_thread;
};

class TableCollector : public WalkVisitor
{
public:
    explicit TableCollector(ChunkPreparer& preparer)
        : m_preparer(preparer)
    {
    }

    void enterDirectory(const QString& relative) override
    {
        m_dirs.push_back(relative);
        m_dir = &m_dirs.back();
    }

    void file(QStringView name, qint64 size) override
    {
        if (m_chunks.empty() || m_chunks.back()->files.size() == kChunkSize) {
            handOver();
            m_chunks.push_back(std::make_unique<Chunk>());
            m_chunks.back()->files.reserve(kChunkSize);
        }
        Chunk& chunk = *m_chunks.back();
        chunk.files.push_back({ m_dir, quint32(chunk.names.size()), quint32(name.size()), size });
        chunk.names.insert(chunk.names.end(), name.utf16(), name.utf16() + name.size());
        ++m_count;
    }

    void unreadable(const QString& path, int errorNumber) override
    {
        m_unreadable.append(path + QStringLiteral(": ") + SystemErrorText(errorNumber));
    }

    // Hands the last chunk over for preparing; called when it is full and when the walk ends.
    void handOver()
    {
        if (!m_chunks.empty())
            m_preparer.add(m_chunks.back().get());
    }

    const std::vector<std::unique_ptr<Chunk>>& chunks() const { return m_chunks; }
    size_t count() const { return m_count; }
    const QStringList& unreadableDirs() const { return m_unreadable; }

private:
    ChunkPreparer& m_preparer;
    std::deque<QString> m_dirs;
    const QString* m_dir = nullptr;
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    size_t m_count = 0;
    QStringList m_unreadable;
};

// Visits the files of all chunks in order: a k-way merge of their sorted runs, where equal files
// keep collection order because the earlier chunk wins a tie.
template<typename Visit> void MergeChunks(const std::vector<std::unique_ptr<Chunk>>& chunks, Visit visit)
{
    struct Cursor
    {
        const Chunk* chunk;
        size_t pos;
        size_t rank;
        size_t file() const { return chunk->order[pos]; }
    };
    const auto before = [](const Cursor& a, const Cursor& b) {
        const int c = a.chunk->compare(a.file(), *b.chunk, b.file());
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
    void fixed(const QString& text) { cell(QStringView(text)); }

    void cell(QStringView text)
    {
        if (m_buffer.size() + size_t(text.size()) > kCapacity)
            flush();
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            m_buffer.push_back(u > 0xFF || u < 0x20 || u == 0x7F ? '?' : char(u));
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
        if (!m_buffer.empty() && m_ok)
            m_ok = m_device.write(m_buffer.data(), qint64(m_buffer.size())) == qint64(m_buffer.size());
        m_buffer.clear();
        return m_ok;
    }

private:
    static constexpr size_t kCapacity = size_t(1) << 20;
    QIODevice& m_device;
    std::vector<char> m_buffer;
    bool m_ok = true;
};

struct Request
{
    QString directory;
    QString filter;
    bool recursive;
    bool sizesInBytes;
    bool swedish;
};

// Collects, orders and measures; then writes the table to device. Returns false when a write
// failed.
bool BuildTable(const Request& request, QIODevice& device, TableResult& result)
{
    const QString base = AddPathSeparator(request.directory);
    const WildcardPattern pattern(request.filter);
    const SizeText sizeText { request.sizesInBytes, UserSeparators() };
    ChunkPreparer preparer(UserCollateLocale(), sizeText);
    TableCollector files(preparer);
    WalkTree(base, pattern, request.recursive, files);
    files.handOver();
    preparer.finish();

    const QString countLabel
        = PickText(request.swedish, QStringLiteral("Totalt - Filer"), QStringLiteral("Total - Files"));
    const QString sizeLabel
        = PickText(request.swedish, QStringLiteral("Totalt - Storlek"), QStringLiteral("Total - Size"));
    qint64 total = 0;
    qsizetype nameWidth = std::max(countLabel.size(), sizeLabel.size());
    int sizeWidth = 0;
    for (const auto& chunk : files.chunks()) {
        nameWidth = std::max(nameWidth, chunk->nameWidth);
        sizeWidth = std::max(sizeWidth, chunk->sizeWidth);
        total += chunk->total;
    }
    const size_t n = files.count();
    char countCell[80];
    int countLength = FormatCountTo(countCell, qint64(n), sizeText.separators);
    countCell[countLength++] = ' ';
    countCell[countLength++] = '#';
    char totalCell[80];
    const int totalLength = sizeText(totalCell, total);
    sizeWidth = std::max({ sizeWidth, countLength, totalLength });

    TableWriter out(device);
    out.raw("VINDRA\r\n\r\n");
    out.cell(base);
    out.cell(request.filter);
    out.raw(" (");
    out.fixed(PickText(request.swedish, QStringLiteral("Rekursivt"), QStringLiteral("Recursive")));
    out.raw(" = ");
    out.fixed(request.recursive ? PickText(request.swedish, QStringLiteral("Ja"), QStringLiteral("Yes"))
                                : PickText(request.swedish, QStringLiteral("Nej"), QStringLiteral("No")));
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
    MergeChunks(files.chunks(), [&](const Chunk& chunk, size_t i) {
        const FileRec& f = chunk.files[i];
        row(*f.dir, chunk.name(i), cell, sizeText(cell, f.size));
    });
    out.raw("\r\n");
    row(countLabel, QStringView(), countCell, countLength);
    row(sizeLabel, QStringView(), totalCell, totalLength);

    result.fileCount = qint64(n);
    result.totalSize = total;
    result.unreadable = files.unreadableDirs();
    return out.flush();
}

} // namespace

TableResult TableJob(const QString& directory, const QString& filter, bool recursive, bool sizesInBytes, bool swedish,
    const QString& outputPath)
{
    TableResult result;
    result.outputPath = outputPath;
    const Request request { directory, filter, recursive, sizesInBytes, swedish };

    if (IsSpecialFile(outputPath)) {
        QFile file(outputPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            result.error = file.errorString();
            return result;
        }
        result.written = BuildTable(request, file, result);
        if (!result.written)
            result.error = file.errorString();
        return result;
    }

    // A link keeps pointing where it did: the file it names is the one replaced.
    QSaveFile file(ResolvedLinkTarget(outputPath));
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return result;
    }
    if (!BuildTable(request, file, result)) {
        result.error = file.errorString();
        file.cancelWriting();
        return result;
    }
    result.written = file.commit();
    if (!result.written)
        result.error = file.errorString();
    return result;
}

TableResult TableJobToDescriptor(
    const QString& directory, const QString& filter, bool recursive, bool sizesInBytes, bool swedish, int fd)
{
    TableResult result;
    result.outputPath = QStringLiteral("-");
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)) {
        result.error = file.errorString();
        return result;
    }
    result.written = BuildTable({ directory, filter, recursive, sizesInBytes, swedish }, file, result);
    if (!result.written)
        result.error = file.errorString();
    return result;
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
    QSaveFile file(ResolvedLinkTarget(path));
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        const QByteArray bytes = ToSingleByteText(text);
        ok = file.write(bytes) == bytes.size() && file.commit();
    }
    if (!ok && error)
        *error = file.errorString();
    return ok;
}
