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
#include <thread>
#include <vector>

namespace {

constexpr size_t kChunkBits = 12;
constexpr size_t kChunkSize = size_t(1) << kChunkBits;

struct FileRec
{
    const QString* dir; // relative directory, owned by the collector's list of directories
    quint32 nameOffset;
    quint32 nameLength;
    qint64 size;
};

// Files in collection order, in blocks that never move once full, so a second thread can read
// them while the walk goes on.
struct Chunk
{
    std::vector<FileRec> files;
    std::vector<char16_t> names;

    QStringView name(const FileRec& f) const { return QStringView(names.data() + f.nameOffset, f.nameLength); }
};

// Makes the collation keys of full chunks on a second thread while the walk goes on.
class KeyMaker
{
public:
    explicit KeyMaker(SortKeys& keys)
        : m_keys(keys)
        , m_thread([this] { run(); })
    {
    }
    ~KeyMaker() { finish(); }

    void add(const Chunk* chunk)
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
        m_thread.join();
    }

private:
    void run()
    {
        QString path; // reused: one key per file, no other allocation
        for (;;) {
            const Chunk* chunk;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_done || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                chunk = m_queue.front();
                m_queue.pop_front();
            }
            for (const FileRec& f : chunk->files) {
                path.resize(0);
                path.append(*f.dir);
                path.append(chunk->name(f));
                m_keys.add(path);
            }
        }
    }

    SortKeys& m_keys;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<const Chunk*> m_queue;
    bool m_done = false;
    std::thread m_thread;
};

class TableCollector : public WalkVisitor
{
public:
    explicit TableCollector(const QString& base, KeyMaker* keyMaker)
        : m_base(base)
        , m_keyMaker(keyMaker)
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

    // Hands the last chunk to the key maker; called when it is full and when the walk ends.
    void handOver()
    {
        if (!m_chunks.empty() && m_keyMaker) {
            m_chunks.back()->names.shrink_to_fit();
            m_keyMaker->add(m_chunks.back().get());
        }
    }

    const FileRec& at(size_t i) const { return m_chunks[i >> kChunkBits]->files[i & (kChunkSize - 1)]; }
    QStringView nameAt(size_t i) const { return m_chunks[i >> kChunkBits]->name(at(i)); }
    size_t count() const { return m_count; }
    const QStringList& unreadableDirs() const { return m_unreadable; }

private:
    const QString& m_base;
    KeyMaker* m_keyMaker;
    std::deque<QString> m_dirs;
    const QString* m_dir = nullptr;
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    size_t m_count = 0;
    QStringList m_unreadable;
};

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
    SortKeys keys(UserCollateLocale());
    std::unique_ptr<KeyMaker> keyMaker;
    if (!keys.byCodeUnits())
        keyMaker = std::make_unique<KeyMaker>(keys);

    TableCollector files(base, keyMaker.get());
    WalkTree(base, pattern, request.recursive, files);
    files.handOver();
    if (keyMaker)
        keyMaker->finish();

    const size_t n = files.count();
    std::vector<quint32> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = quint32(i);
    if (keys.byCodeUnits()) {
        std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
            return CompareJoined(*files.at(a).dir, files.nameAt(a), *files.at(b).dir, files.nameAt(b)) < 0;
        });
    } else {
        keys.sort(order);
        keys.clear();
    }

    const QString countLabel
        = PickText(request.swedish, QStringLiteral("Totalt - Filer"), QStringLiteral("Total - Files"));
    const QString sizeLabel
        = PickText(request.swedish, QStringLiteral("Totalt - Storlek"), QStringLiteral("Total - Size"));
    const SizeText sizeText { request.sizesInBytes, UserSeparators() };

    qint64 total = 0;
    qsizetype nameWidth = std::max(countLabel.size(), sizeLabel.size());
    int sizeWidth = 0;
    char cell[80];
    for (size_t i = 0; i < n; ++i) {
        const FileRec& f = files.at(i);
        nameWidth = std::max(nameWidth, f.dir->size() + qsizetype(f.nameLength));
        sizeWidth = std::max(sizeWidth, sizeText(cell, f.size));
        total += f.size;
    }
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
        out.spaces(nameWidth - dir.size() - name.size() + 4);
        out.spaces(sizeWidth - sizeLength);
        out.raw(size, size_t(sizeLength));
    };
    if (n == 0)
        out.raw("\r\nN/A");
    for (const quint32 i : order) {
        const FileRec& f = files.at(i);
        row(*f.dir, files.nameAt(i), cell, sizeText(cell, f.size));
    }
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
