#include "core/DirWalk.h"
#include "core/Exclude.h"
#include "core/NameFilter.h"
#include "core/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

// Decodes UTF-8 into UTF-16 code units, one U+FFFD for each byte that is not part of a valid
// sequence, and says whether there was one. out must hold at least length units; returns the number
// written.
qsizetype DecodeFileName(const char* bytes, qsizetype length, char16_t* out, bool& exact)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    qsizetype n = 0;
    exact = true;
    for (qsizetype i = 0; i < length;) {
        const Utf8Sequence next = NextUtf8(s + i, length - i);
        if (next.bytes == 1 && next.codePoint == 0xFFFD)
            exact = false;
        char32_t cp = next.codePoint;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out[n++] = char16_t(0xD800 + (cp >> 10));
            out[n++] = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out[n++] = char16_t(cp);
        }
        i += next.bytes;
    }
    return n;
}

struct DirId
{
    dev_t dev;
    ino_t ino;
    bool operator==(const DirId&) const = default;
};

struct DirIdHash
{
    size_t operator()(const DirId& id) const { return std::hash<ino_t>()(id.ino) * 31 + std::hash<dev_t>()(id.dev); }
};

struct Subdir
{
    size_t nameAt; // in Frame::subdirNames
    size_t nameLength;
    DirId id; // {0,0} when not yet known
    bool link;
};

// Directories held open at once; deeper ones are reopened through ".." when the walk returns.
constexpr int kMaxOpenDirs = 64;

// What decides, entry by entry, what is listed and what is entered: the same on every thread.
struct Rules
{
    const NameFilter& filter;
    bool everything;
    bool recursive;
    bool times;
    bool followLinks;
    bool oneFileSystem;
    int maxDepth;
    const PathFilter* excludes;
    bool askFolders; // an entry whose type is not yet known may be excluded once it is a folder
    dev_t baseDevice = 0;

    // Subfolders of a folder depth levels below the base are kept to enter.
    bool descends(size_t depth) const { return recursive && (maxDepth < 0 || depth < size_t(maxDepth)); }
    // Entering it ends at once: on another file system, as its entry already told.
    bool leftOut(const Subdir& subdir) const
    {
        return oneFileSystem && subdir.id != DirId {} && subdir.id.dev != baseDevice;
    }
};

// One entry of a folder: what it is, stat'ed only as far as the rules need, handed to sink as a file
// to list or a subfolder to enter. sink gives decode, excluded, file and subdir.
template<typename Sink>
void Classify(const Rules& rules, bool descend, int fd, const char* name, unsigned char type, Sink& sink)
{
    if (type == DT_DIR) {
        if (descend && !(rules.excludes && sink.excluded(sink.decode(name, qsizetype(std::strlen(name))), true)))
            sink.subdir(name, DirId {}, false);
        return;
    }
    const qsizetype length = qsizetype(std::strlen(name));
    const QStringView text = sink.decode(name, length);
    if (sink.excluded(text, false))
        return;
    const bool matches = rules.everything || rules.filter.matches(text);
    if (type == DT_REG) {
        if (matches) {
            struct stat st;
            const bool known = ::fstatat(fd, name, &st, 0) == 0;
            sink.file(text, name, length, known ? &st : nullptr);
        }
        return;
    }
    if (type == DT_UNKNOWN) {
        if (!matches && !descend)
            return;
        // A link must be told from a real directory before it is followed.
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (matches)
                sink.file(text, name, length, nullptr); // gone since it was read
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            if (descend && !(rules.askFolders && sink.excluded(text, true)))
                sink.subdir(name, DirId { st.st_dev, st.st_ino }, false);
            return;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (matches)
                sink.file(text, name, length, &st);
            return;
        }
        type = DT_LNK;
    }
    if (type == DT_LNK) {
        // Not to be followed, a link matters only as a file to list, never as a folder.
        if (!matches && !(descend && rules.followLinks))
            return;
        struct stat st;
        if (::fstatat(fd, name, &st, 0) == 0) {
            if (S_ISDIR(st.st_mode)) {
                if (descend && rules.followLinks && !(rules.askFolders && sink.excluded(text, true)))
                    sink.subdir(name, DirId { st.st_dev, st.st_ino }, true);
                return;
            }
            if (matches)
                sink.file(text, name, length, &st);
        } else if (matches) {
            sink.file(text, name, length, nullptr); // dangling link, or gone since it was read
        }
        return;
    }
    // FIFOs, sockets and devices are files of no size; only their time needs a stat.
    if (matches) {
        struct stat st;
        const bool known = rules.times && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        sink.file(text, name, length, known ? &st : nullptr);
    }
}

void SortSubdirs(const std::string& subdirNames, std::vector<Subdir>& subdirs)
{
    // Byte order, so that which link reaches a directory first never depends on the file system.
    const char* names = subdirNames.data();
    std::sort(subdirs.begin(), subdirs.end(), [names](const Subdir& a, const Subdir& b) {
        return std::string_view(names + a.nameAt, a.nameLength) < std::string_view(names + b.nameAt, b.nameLength);
    });
}

void AddSubdir(std::string& subdirNames, std::vector<Subdir>& subdirs, const char* name, DirId id, bool link)
{
    const size_t length = std::strlen(name);
    subdirs.push_back({ subdirNames.size(), length, id, link });
    subdirNames.append(name, length + 1);
}

// One entry of a folder read ahead, in the folder's order.
struct AheadEntry
{
    enum Kind : unsigned char { Skip, File, Stated, Subdir, Raw };
    quint32 nameAt = 0; // in Ahead::names
    quint32 nameLength = 0;
    Kind kind = Skip;
    unsigned char type = DT_UNKNOWN; // Raw: as the folder gave it; Subdir: DT_LNK for a link
    qint64 size = 0; // Stated
    qint64 modified = 0;
    dev_t device = 0; // Subdir
    ino_t inode = 0;
};

struct Ahead;
using AheadList = std::vector<std::unique_ptr<Ahead>>; // beside a folder's sorted subdirs; null: not ahead

// A subfolder opened and read on a reading thread before the walk enters it: the system calls the
// walk would make there, and their results. The descriptor it holds is the walk's own to use and close.
struct Ahead
{
    enum State : unsigned char { Queued, Running, Done, Taken };

    // What to read: set when queued, then read-only.
    std::vector<quint32> key; // the walk's order: the indexes of the subdirs on the way down
    int parentFd = -1;
    std::string name;
    DirId id; // {0,0}: to be stat'ed once open
    size_t depth = 0; // levels below the base

    State state = Queued; // under the reader's lock

    // What was found, written by one thread before Done.
    int fd = -1;
    int error = 0; // errno of the open or the stat of the folder itself
    bool otherDevice = false; // closed again: on another file system
    bool failed = false; // memory ran out
    int readError = 0; // errno of a getdents64 after the entries read before it
    std::string names;
    std::vector<AheadEntry> entries;
    std::vector<quint32> batchEnds; // an entry index after each getdents64 that returned entries
    bool resolved = false; // entries are files and skips, stat'ed; subdirs are the folder's, sorted
    std::string subdirNames;
    std::vector<Subdir> subdirs;
    AheadList ahead;

    ~Ahead()
    {
        ahead.clear(); // read relative to this descriptor
        if (fd >= 0)
            ::close(fd);
    }
};

struct Frame
{
    int fd = -1;
    DirId id {};
    FolderTable::Index folder = FolderTable::kBase;
    std::string name; // own name in the parent, raw bytes
    bool listed = false; // files of its own were listed
    std::string subdirNames; // names of subdirectories to enter, each ended by NUL
    std::vector<Subdir> subdirs;
    size_t nextSubdir = 0;
    std::vector<quint32> key; // as Ahead::key
    AheadList ahead;

    bool hasNext() const { return nextSubdir < subdirs.size(); }
};

// The path of an entry of the folder being read: the folder's part made once per folder, on the
// first ask, the name appended in the same room.
class FolderEntryPath final : public EntryPath
{
public:
    explicit FolderEntryPath(const FolderTable& folders)
        : m_folders(folders)
    {
    }
    void setFolder(FolderTable::Index folder)
    {
        m_folder = folder;
        m_folderLength = -1;
    }
    void setName(QStringView name) { m_name = name; }

    QStringView text() override
    {
        if (m_folderLength < 0) {
            m_folders.path(m_folder, m_text);
            m_folderLength = m_text.size();
        }
        m_text.truncate(m_folderLength);
        m_text.append(m_name);
        return m_text;
    }

private:
    const FolderTable& m_folders;
    FolderTable::Index m_folder = FolderTable::kBase;
    qsizetype m_folderLength = -1;
    QStringView m_name;
    QString m_text;
};

// Decoding for the reading threads: only what the filter asks needs the text.
class AheadSink
{
public:
    AheadSink(const Rules& rules, Ahead& ahead)
        : m_rules(rules)
        , m_ahead(ahead)
    {
    }

    QStringView decode(const char* bytes, qsizetype length)
    {
        if (m_rules.everything)
            return {};
        if (qsizetype(m_name.size()) < length)
            m_name.resize(size_t(length));
        bool exact = true;
        return QStringView(m_name.data(), DecodeFileName(bytes, length, m_name.data(), exact));
    }
    static bool excluded(QStringView, bool) { return false; }
    void file(QStringView, const char* name, qsizetype length, const struct stat* st)
    {
        AheadEntry& entry = add(name, length, st ? AheadEntry::Stated : AheadEntry::File);
        if (st) {
            entry.size = S_ISREG(st->st_mode) ? qint64(st->st_size) : 0;
            entry.modified = qint64(st->st_mtim.tv_sec);
        }
    }
    void subdir(const char* name, DirId id, bool link)
    {
        AheadEntry& entry = add(name, qsizetype(std::strlen(name)), AheadEntry::Subdir, link ? DT_LNK : DT_DIR);
        entry.device = id.dev;
        entry.inode = id.ino;
        AddSubdir(m_ahead.subdirNames, m_ahead.subdirs, name, id, link);
    }
    // The name is kept with its NUL, to be stat'ed by the walk.
    AheadEntry& add(const char* name, qsizetype length, AheadEntry::Kind kind, unsigned char type = DT_UNKNOWN)
    {
        AheadEntry& entry = m_ahead.entries.emplace_back();
        entry.nameAt = quint32(m_ahead.names.size());
        entry.nameLength = quint32(length);
        entry.kind = kind;
        entry.type = type;
        m_ahead.names.append(name, size_t(length) + 1);
        return entry;
    }
    void skip() { m_ahead.entries.emplace_back(); }

private:
    const Rules& m_rules;
    Ahead& m_ahead;
    std::vector<char16_t> m_name;
};

// The reading threads and the folders queued for them, soonest first. Folders ahead of the walk are
// bounded twice: in number, so memory stays a few folders per thread, and in open descriptors.
class Reader
{
public:
    Reader(const Rules& rules, int threads)
        : m_rules(rules)
        , m_maxAhead(size_t(threads) * kFoldersPerThread)
        , m_maxOpen(size_t(threads) * kDescriptorsPerThread)
    {
        try {
            for (int i = 0; i < threads; ++i)
                m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads: the walk reads what none takes itself.
        }
    }
    ~Reader()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_quitting.store(true, std::memory_order_relaxed);
        m_work.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Queues the subdirectories the walk may enter, read relative to fd.
    void queue(const std::vector<quint32>& key, size_t depth, int fd, const std::string& subdirNames,
        const std::vector<Subdir>& subdirs, AheadList& ahead)
    {
        plan(key, depth, fd, subdirNames, subdirs, ahead);
        std::lock_guard lock(m_mutex);
        enqueue(ahead);
    }

    // The folder read, by a reading thread or else now on this one.
    void take(Ahead& ahead)
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return ahead.state != Ahead::Running; });
        if (ahead.state == Ahead::Queued) {
            m_queue.erase(&ahead);
            ahead.state = Ahead::Taken;
            lock.unlock();
            read(ahead, m_buffer);
            lock.lock();
            enqueue(ahead.ahead);
            return;
        }
        release(ahead);
        ahead.state = Ahead::Taken;
    }

    // The walk will not enter it: nothing reads it or below it any more; the caller frees it.
    void cancel(Ahead& ahead)
    {
        std::unique_lock lock(m_mutex);
        cancel(ahead, lock);
    }

    // Reading of the folders queued relative to a descriptor about to be closed: those not begun
    // are forgotten, those begun are waited for.
    void forget(AheadList& list, size_t from)
    {
        std::unique_lock lock(m_mutex);
        for (size_t i = from; i < list.size(); ++i) {
            if (!list[i])
                continue;
            m_done.wait(lock, [&] { return list[i]->state != Ahead::Running; });
            if (list[i]->state == Ahead::Queued) {
                m_queue.erase(list[i].get());
                list[i].reset();
            }
        }
    }

private:
    // A few folders per thread keep the device busy while the walk catches up; more would only hold
    // memory and descriptors.
    static constexpr size_t kFoldersPerThread = 32;
    static constexpr size_t kDescriptorsPerThread = 6;

    struct Sooner
    {
        bool operator()(const Ahead* a, const Ahead* b) const { return a->key < b->key; }
    };

    void plan(const std::vector<quint32>& key, size_t depth, int fd, const std::string& subdirNames,
        const std::vector<Subdir>& subdirs, AheadList& ahead) const
    {
        ahead.clear();
        ahead.resize(subdirs.size());
        for (size_t i = 0; i < subdirs.size(); ++i) {
            const Subdir& subdir = subdirs[i];
            // A link is entered or not by what the walk met before: the walk opens it itself.
            if (subdir.link || m_rules.leftOut(subdir))
                continue;
            auto next = std::make_unique<Ahead>();
            next->key.reserve(key.size() + 1);
            next->key = key;
            next->key.push_back(quint32(i));
            next->parentFd = fd;
            next->name.assign(subdirNames, subdir.nameAt, subdir.nameLength);
            next->id = subdir.id;
            next->depth = depth + 1;
            ahead[i] = std::move(next);
        }
    }

    void enqueue(AheadList& list)
    {
        try {
            for (const auto& ahead : list) {
                if (ahead && ahead->state == Ahead::Queued)
                    m_queue.insert(ahead.get());
            }
        } catch (const std::bad_alloc&) {
            // Those left out are read by the walk when it gets there.
        }
        m_work.notify_all();
    }

    // A finished folder leaves the window.
    void release(const Ahead& ahead)
    {
        --m_ahead;
        if (ahead.fd >= 0)
            --m_open;
        m_work.notify_all();
    }

    void cancel(Ahead& ahead, std::unique_lock<std::mutex>& lock)
    {
        m_done.wait(lock, [&] { return ahead.state != Ahead::Running; });
        if (ahead.state == Ahead::Queued)
            m_queue.erase(&ahead);
        else if (ahead.state == Ahead::Done)
            release(ahead);
        ahead.state = Ahead::Taken;
        for (const auto& below : ahead.ahead) {
            if (below)
                cancel(*below, lock);
        }
    }

    void work()
    {
        std::vector<char> buffer(64 * 1024);
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(
                lock, [&] { return m_quit || (!m_queue.empty() && m_ahead < m_maxAhead && m_open < m_maxOpen); });
            if (m_quit)
                return;
            Ahead& ahead = **m_queue.begin();
            m_queue.erase(m_queue.begin());
            ahead.state = Ahead::Running;
            ++m_ahead;
            ++m_open;
            lock.unlock();
            read(ahead, buffer);
            lock.lock();
            if (ahead.fd < 0)
                --m_open;
            ahead.state = Ahead::Done;
            enqueue(ahead.ahead);
            m_done.notify_all();
        }
    }

    // What the walk would do on entering the folder and reading it, but the visitor's calls.
    void read(Ahead& ahead, std::vector<char>& buffer)
    {
        try {
            readFolder(ahead, buffer);
        } catch (const std::bad_alloc&) {
            ahead.failed = true; // thrown again on the walk's thread
        }
    }

    void readFolder(Ahead& ahead, std::vector<char>& buffer)
    {
        ahead.fd = ::openat(ahead.parentFd, ahead.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (ahead.fd < 0) {
            ahead.error = errno;
            return;
        }
        if (ahead.id == DirId {}) {
            struct stat st;
            if (::fstat(ahead.fd, &st) != 0) {
                ahead.error = errno;
                closeFolder(ahead);
                return;
            }
            ahead.id = { st.st_dev, st.st_ino };
            // The stat every entered folder gets anyway; a mount point shows another device.
            if (m_rules.oneFileSystem && ahead.id.dev != m_rules.baseDevice) {
                ahead.otherDevice = true;
                closeFolder(ahead);
                return;
            }
        }
        // Excludes ask for paths only the walk's table has: then the walk stats the entries itself.
        ahead.resolved = !m_rules.excludes;
        const bool descend = m_rules.descends(ahead.depth);
        AheadSink sink(m_rules, ahead);
        for (;;) {
            const long got = ::getdents64(ahead.fd, buffer.data(), buffer.size());
            if (got == 0)
                break;
            if (got < 0) {
                ahead.readError = errno;
                break;
            }
            for (long offset = 0; offset < got;) {
                if (m_quitting.load(std::memory_order_relaxed))
                    return;
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + offset);
                offset += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    sink.skip();
                else if (ahead.resolved)
                    Classify(m_rules, descend, ahead.fd, name, entry->d_type, sink);
                else
                    sink.add(name, qsizetype(std::strlen(name)), AheadEntry::Raw, entry->d_type);
            }
            ahead.batchEnds.push_back(quint32(ahead.entries.size()));
        }
        if (!ahead.resolved)
            return;
        SortSubdirs(ahead.subdirNames, ahead.subdirs);
        plan(ahead.key, ahead.depth, ahead.fd, ahead.subdirNames, ahead.subdirs, ahead.ahead);
        // Nothing will be opened relative to a folder with no subfolders, nor will it be reopened:
        // within the walk's bound of open folders no folder above it is closed while it is entered.
        if (ahead.subdirs.empty() && ahead.depth + 1 <= size_t(kMaxOpenDirs))
            closeFolder(ahead);
    }

    static void closeFolder(Ahead& ahead)
    {
        ::close(ahead.fd);
        ahead.fd = -1;
    }

    const Rules& m_rules;
    const size_t m_maxAhead;
    const size_t m_maxOpen;
    std::mutex m_mutex;
    std::condition_variable m_work; // a folder queued, or room in the window
    std::condition_variable m_done; // a folder read
    std::set<Ahead*, Sooner> m_queue;
    size_t m_ahead = 0; // being read, or read and not yet taken
    size_t m_open = 0; // descriptors of those
    bool m_quit = false;
    std::atomic<bool> m_quitting { false };
    std::vector<char> m_buffer = std::vector<char>(64 * 1024); // for folders the walk reads itself
    std::vector<std::thread> m_threads; // last: started once all above is ready
};

class Walker
{
public:
    Walker(const QByteArray& native, const QString& base, const NameFilter& filter, const WalkOptions& options,
        FolderTable& folders, WalkVisitor& visitor)
        : m_native(native)
        , m_base(base)
        , m_rules { filter, filter.matchesEverything(), options.recursive, options.times, options.followLinks,
            options.oneFileSystem, options.maxDepth, options.excludes,
            options.excludes && options.excludes->hasFolderOnly() }
        , m_threads(options.threads)
        , m_folders(folders)
        , m_visitor(visitor)
        , m_buffer(64 * 1024)
        , m_entryPath(folders)
    {
    }
    ~Walker()
    {
        m_reader.reset(); // nothing reads relative to the descriptors below any more
        // Also when an allocation failed mid-walk.
        for (const Frame& frame : m_stack) {
            if (frame.fd >= 0)
                ::close(frame.fd);
        }
    }

    void run()
    {
        const int fd = ::open(m_native.isEmpty() ? "." : m_native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            m_visitor.baseUnreadable(m_base, errno);
            return;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            m_visitor.baseUnreadable(m_base, errno);
            ::close(fd);
            return;
        }
        Frame root;
        root.fd = fd;
        root.id = { st.st_dev, st.st_ino };
        m_rules.baseDevice = st.st_dev;
        // Only a walk that enters folders has any to read ahead.
        if (m_threads > 1 && m_rules.recursive && m_rules.maxDepth != 0)
            m_reader = std::make_unique<Reader>(m_rules, m_threads);
        push(std::move(root), nullptr);

        while (!m_stack.empty() && !m_baseFailed && !m_visitor.stopped()) {
            Frame& top = m_stack.back();
            if (!top.hasNext()) {
                pop();
                continue;
            }
            const size_t index = top.nextSubdir++;
            const Subdir next = top.subdirs[index];
            std::unique_ptr<Ahead> ahead = index < top.ahead.size() ? std::move(top.ahead[index]) : nullptr;
            enter(top.subdirNames.c_str() + next.nameAt, next, std::move(ahead));
        }
    }

    // The walk as the sink of its own entries.
    QStringView decode(const char* bytes, qsizetype length) { return decoded(bytes, length); }
    bool excluded(QStringView text, bool folder)
    {
        if (!m_rules.excludes)
            return false;
        m_entryPath.setName(text);
        return m_rules.excludes->excludes(text, folder, m_entryPath);
    }
    void file(QStringView text, const char* name, qsizetype length, const struct stat* st)
    {
        if (st)
            emitFile(*m_current, text, name, length, true, S_ISREG(st->st_mode) ? qint64(st->st_size) : 0,
                qint64(st->st_mtim.tv_sec));
        else
            emitFile(*m_current, text, name, length, false, 0, 0);
    }
    void subdir(const char* name, DirId id, bool link)
    {
        AddSubdir(m_current->subdirNames, m_current->subdirs, name, id, link);
    }

private:
    void push(Frame frame, Ahead* ahead)
    {
        m_onPath.insert(frame.id);
        m_stack.push_back(std::move(frame));
        if (m_stack.back().fd >= 0)
            ++m_open;
        if (m_open > kMaxOpenDirs) {
            // Close the oldest open directory but the base, which anchors every reopening.
            for (size_t i = 1; i < m_stack.size(); ++i) {
                Frame& old = m_stack[i];
                if (old.fd >= 0) {
                    if (m_reader)
                        m_reader->forget(old.ahead, old.nextSubdir);
                    ::close(old.fd);
                    old.fd = -1;
                    --m_open;
                    break;
                }
            }
        }
        read(m_stack.back(), ahead);
    }

    void pop()
    {
        Frame& top = m_stack.back();
        dropAhead(top);
        if (m_stack.size() >= 2) {
            Frame& parent = m_stack[m_stack.size() - 2];
            if (parent.fd < 0 && parent.hasNext())
                reopen(parent, top);
        }
        if (top.fd >= 0) {
            ::close(top.fd);
            --m_open;
        }
        // Nothing was listed in or below it: nobody holds its index.
        if (!top.listed && top.folder != FolderTable::kBase && top.folder == m_folders.size() - 1)
            m_folders.dropLast();
        m_onPath.erase(top.id);
        m_stack.pop_back();
    }

    // Folders read ahead that the walk did not enter after all.
    void dropAhead(Frame& frame)
    {
        for (std::unique_ptr<Ahead>& ahead : frame.ahead) {
            if (ahead) {
                m_reader->cancel(*ahead);
                ahead.reset();
            }
        }
    }

    // Takes fd as the frame's descriptor when it is the frame's folder; else closes it.
    bool adopt(Frame& frame, int fd)
    {
        if (fd < 0)
            return false;
        struct stat st;
        if (::fstat(fd, &st) == 0 && DirId { st.st_dev, st.st_ino } == frame.id) {
            frame.fd = fd;
            ++m_open;
            return true;
        }
        ::close(fd);
        return false;
    }

    // Opens a closed directory again from its child, or failing that from its parent's chain.
    void reopen(Frame& frame, const Frame& child)
    {
        if (child.fd >= 0 && adopt(frame, ::openat(child.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC)))
            return;
        // Reached through a link: walk down again from the nearest open ancestor.
        const size_t index = size_t(&frame - m_stack.data());
        size_t from = index;
        while (m_stack[from].fd < 0)
            --from;
        int fd = m_stack[from].fd;
        int error = 0;
        for (size_t i = from + 1; i <= index && fd >= 0; ++i) {
            const int next = ::openat(fd, m_stack[i].name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            error = next < 0 ? errno : 0;
            if (fd != m_stack[from].fd)
                ::close(fd);
            fd = next;
        }
        if (fd >= 0) {
            if (adopt(frame, fd))
                return;
            error = kFolderReplaced;
        }
        // The directory moved away meanwhile: its remaining subdirectories cannot be reached.
        m_visitor.unreadable(shown(frame.folder), error);
        frame.nextSubdir = frame.subdirs.size();
    }

    void enter(const char* name, const Subdir& subdir, std::unique_ptr<Ahead> ahead)
    {
        if (ahead) {
            enterRead(name, subdir, std::move(ahead));
            return;
        }
        DirId id = subdir.id;
        if (m_rules.leftOut(subdir))
            return;
        if (subdir.link) {
            // A directory on the way down would never end; one reached through a link before
            // would repeat itself, doubling the walk with every pair of links to it.
            if (m_onPath.contains(id) || !m_linked.insert(id).second)
                return;
        }
        Frame& parent = m_stack.back();
        const int fd = ::openat(parent.fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            m_visitor.unreadable(shownChild(parent.folder, name, subdir.nameLength), error);
            return;
        }
        if (!subdir.link) {
            if (id == DirId {}) {
                struct stat st;
                if (::fstat(fd, &st) != 0) {
                    const int error = errno;
                    ::close(fd);
                    m_visitor.unreadable(shownChild(parent.folder, name, subdir.nameLength), error);
                    return;
                }
                id = { st.st_dev, st.st_ino };
                // The stat every entered folder gets anyway; a mount point shows another device.
                if (m_rules.oneFileSystem && id.dev != m_rules.baseDevice) {
                    ::close(fd);
                    return;
                }
            }
            if (m_onPath.contains(id)) {
                ::close(fd); // a bind mount of a directory on the way down
                return;
            }
        }
        Frame frame;
        frame.fd = fd;
        frame.id = id;
        if (m_reader) {
            frame.key = parent.key;
            frame.key.push_back(quint32(parent.nextSubdir - 1));
        }
        addFolder(frame, parent, name, subdir);
        push(std::move(frame), nullptr);
    }

    // As enter, with the system calls already made on a reading thread.
    void enterRead(const char* name, const Subdir& subdir, std::unique_ptr<Ahead> ahead)
    {
        m_reader->take(*ahead);
        if (ahead->failed)
            throw std::bad_alloc();
        Frame& parent = m_stack.back();
        if (ahead->error != 0) {
            m_visitor.unreadable(shownChild(parent.folder, name, subdir.nameLength), ahead->error);
            return;
        }
        if (ahead->otherDevice)
            return;
        if (m_onPath.contains(ahead->id)) {
            m_reader->cancel(*ahead); // a bind mount of a directory on the way down
            return;
        }
        Frame frame;
        frame.fd = std::exchange(ahead->fd, -1);
        frame.id = ahead->id;
        frame.key = std::move(ahead->key);
        addFolder(frame, parent, name, subdir);
        push(std::move(frame), ahead.get());
    }

    void addFolder(Frame& frame, const Frame& parent, const char* name, const Subdir& subdir)
    {
        frame.name.assign(name, subdir.nameLength);
        const QStringView text = decoded(name, qsizetype(subdir.nameLength));
        frame.folder = m_folders.add(
            parent.folder, text, m_exact ? QByteArrayView() : QByteArrayView(name, qsizetype(subdir.nameLength)));
    }

    QStringView decoded(const char* bytes, qsizetype length)
    {
        if (qsizetype(m_name.size()) < length)
            m_name.resize(size_t(length));
        return QStringView(m_name.data(), DecodeFileName(bytes, length, m_name.data(), m_exact));
    }

    // A folder's path as messages show it.
    QString shown(FolderTable::Index folder)
    {
        m_folders.path(folder, m_path);
        return m_base + m_path;
    }
    QString shownChild(FolderTable::Index parent, const char* name, size_t length)
    {
        return shown(parent) + decoded(name, qsizetype(length)) + u'/';
    }

    void emitFile(
        Frame& frame, QStringView text, const char* name, qsizetype length, bool known, qint64 size, qint64 modified)
    {
        if (!frame.listed) {
            m_visitor.enterDirectory(frame.folder);
            frame.listed = true;
        }
        WalkFile file;
        file.name = text;
        if (!m_exact)
            file.inexactBytes = QByteArrayView(name, length);
        if (known) {
            file.size = size;
            file.modified = modified;
        }
        m_visitor.file(file);
    }

    void read(Frame& frame, Ahead* ahead)
    {
        m_visitor.reading(frame.folder);
        m_entryPath.setFolder(frame.folder);
        m_current = &frame;
        // Subfolders are kept to enter only above the deepest level asked for; the frame read is the top.
        const bool descend = m_rules.descends(m_stack.size() - 1);
        if (ahead) {
            if (replay(frame, *ahead, descend) && ahead->resolved) {
                frame.subdirNames = std::move(ahead->subdirNames);
                frame.subdirs = std::move(ahead->subdirs);
                frame.ahead = std::move(ahead->ahead);
                return;
            }
            // Stopped part way, the walk knows only the subfolders it saw.
            m_reader->cancel(*ahead);
        } else {
            while (!m_visitor.stopped()) {
                const long got = ::getdents64(frame.fd, m_buffer.data(), m_buffer.size());
                if (got == 0)
                    break;
                if (got < 0) {
                    failed(frame, errno);
                    break;
                }
                for (long offset = 0; offset < got && !m_visitor.stopped();) {
                    const auto* entry = reinterpret_cast<const struct dirent64*>(m_buffer.data() + offset);
                    offset += entry->d_reclen;
                    const char* name = entry->d_name;
                    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                        continue;
                    Classify(m_rules, descend, frame.fd, name, entry->d_type, *this);
                }
            }
        }
        SortSubdirs(frame.subdirNames, frame.subdirs);
        if (m_reader)
            m_reader->queue(frame.key, m_stack.size() - 1, frame.fd, frame.subdirNames, frame.subdirs, frame.ahead);
    }

    // The entries read ahead, with the visitor asked to stop as often as reading them here would;
    // true when all were seen.
    bool replay(Frame& frame, const Ahead& ahead, bool descend)
    {
        bool whole = true;
        size_t at = 0;
        for (size_t batch = 0; !m_visitor.stopped(); ++batch) {
            if (batch == ahead.batchEnds.size()) {
                if (ahead.readError != 0)
                    failed(frame, ahead.readError);
                return whole;
            }
            const size_t end = ahead.batchEnds[batch];
            for (; at < end && !m_visitor.stopped(); ++at) {
                const AheadEntry& entry = ahead.entries[at];
                const char* name = ahead.names.data() + entry.nameAt;
                const qsizetype length = qsizetype(entry.nameLength);
                switch (entry.kind) {
                case AheadEntry::Skip:
                    break;
                case AheadEntry::File:
                case AheadEntry::Stated:
                    emitFile(frame, decoded(name, length), name, length, entry.kind == AheadEntry::Stated, entry.size,
                        entry.modified);
                    break;
                case AheadEntry::Subdir:
                    AddSubdir(frame.subdirNames, frame.subdirs, name, DirId { entry.device, entry.inode },
                        entry.type == DT_LNK);
                    break;
                case AheadEntry::Raw:
                    Classify(m_rules, descend, frame.fd, name, entry.type, *this);
                    break;
                }
            }
            // Asked to stop and then not: the rest of that read is passed over, as it is here.
            if (at < end) {
                whole = false;
                at = end;
            }
        }
        return false;
    }

    void failed(const Frame& frame, int error)
    {
        if (frame.folder == FolderTable::kBase) {
            m_visitor.baseUnreadable(m_base, error);
            m_baseFailed = true;
        } else {
            m_visitor.unreadable(shown(frame.folder), error);
        }
    }

    const QByteArray& m_native;
    const QString& m_base;
    Rules m_rules;
    const int m_threads;
    FolderTable& m_folders;
    WalkVisitor& m_visitor;
    std::vector<char> m_buffer;
    std::vector<char16_t> m_name;
    FolderEntryPath m_entryPath;
    bool m_exact = true; // the name decoded last was valid UTF-8
    QString m_path;
    std::vector<Frame> m_stack;
    Frame* m_current = nullptr; // the frame being read
    std::unordered_set<DirId, DirIdHash> m_onPath;
    std::unordered_set<DirId, DirIdHash> m_linked; // directories once reached through a link
    int m_open = 0;
    bool m_baseFailed = false;
    std::unique_ptr<Reader> m_reader;
};

} // namespace

int DefaultWalkThreads()
{
    // The readers mostly wait on the device: their number is the requests kept in flight, not CPU
    // used. Eight in flight is where a cold SSD stops gaining on metadata reads; with fewer than four
    // cores, four leave the walk's own thread and the collation keys room when the cache is warm.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores >= 4 ? 8 : 4;
}

void WalkTree(const QByteArray& base, const QString& baseText, const NameFilter& filter, const WalkOptions& options,
    FolderTable& folders, WalkVisitor& visitor)
{
    Walker(base, baseText, filter, options, folders, visitor).run();
}
