#pragma once

// Reading threads for the walk: they open, read and stat the folders the walk will enter soon, so a
// cold disk has several requests in flight, while the walk still decides everything in its own order.

#include "core/walk/DirWalkEntries_linux.h"
#include "core/walk/ReaderCount.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace dirwalk {

// One entry of a folder read ahead, in the folder's order.
struct AheadEntry
{
    enum Kind : unsigned char { Skip, File, Stated, Subdir, Raw };
    quint32 nameAt = 0; // in Ahead::names
    quint32 nameLength = 0;
    Kind kind = Skip;
    unsigned char type = DT_UNKNOWN; // Raw: as the folder gave it; Subdir: DT_LNK for a link
    bool regular = false; // Stated
    bool shared = false; // Stated: MaybeShared
    Reached reached = Reached::Name; // File and Stated
    qint64 size = 0; // Stated
    qint64 modified = 0;
    dev_t device = 0; // Subdir and Stated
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
    qint64 ownBytes = 0; // sizes allocated: the blocks the folder takes itself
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
    void file(QStringView, const char* name, qsizetype length, const struct stat* st, Reached reached)
    {
        AheadEntry& entry = add(name, length, st ? AheadEntry::Stated : AheadEntry::File);
        entry.reached = reached;
        if (st) {
            entry.regular = S_ISREG(st->st_mode);
            entry.size = ListedSize(*st, reached, m_rules.allocated);
            entry.shared = MaybeShared(*st, reached);
            entry.modified = qint64(st->st_mtim.tv_sec);
            entry.device = st->st_dev;
            entry.inode = st->st_ino;
        }
    }
    void subdir(const char* name, DirId id, bool link)
    {
        AheadEntry& entry = add(name, qsizetype(std::strlen(name)), AheadEntry::Subdir, link ? DT_LNK : DT_DIR);
        entry.device = id.dev;
        entry.inode = id.ino;
        AddSubdir(m_ahead.subdirNames, m_ahead.subdirs, name, id, link);
    }
    static constexpr size_t kAtEnd = ~size_t(0);
    // The entry found next goes to this place among the entries, which already exists; at kAtEnd it
    // is added after the others.
    void placeNextAt(size_t index) { m_place = index; }
    // The name is kept with its NUL, to be stat'ed by the walk.
    AheadEntry& add(const char* name, qsizetype length, AheadEntry::Kind kind, unsigned char type = DT_UNKNOWN)
    {
        AheadEntry& entry = m_place < m_ahead.entries.size() ? m_ahead.entries[std::exchange(m_place, kAtEnd)]
                                                             : m_ahead.entries.emplace_back();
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
    size_t m_place = kAtEnd;
};

// What a thread needs to read folders: the buffer getdents64 fills, and its entries by inode.
struct ReadRoom
{
    std::vector<char> buffer; // taken on the first folder, where running out of memory is caught
    struct Entry
    {
        ino_t inode;
        quint32 offset; // in the buffer
        size_t place; // among the folder's entries
    };
    std::vector<Entry> byInode;
};

// Descriptors folders read ahead may hold: half of what the process may open beside the walk's own,
// the rest left to the files being read, the output and the scratch file. Past the limit a folder
// would be reported unreadable for the walk's own doing.
inline size_t DescriptorsForReaders()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return ~size_t(0);
    const rlim_t spare = limit.rlim_cur > rlim_t(kMaxOpenDirs) ? limit.rlim_cur - rlim_t(kMaxOpenDirs) : 0;
    return std::max<size_t>(1, size_t(spare / 2));
}

// Blocks read from devices by all the threads of the process: what tells a cold walk from a warm one.
inline long BlocksRead()
{
    struct rusage usage;
    return ::getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_inblock : 0;
}

// The reading threads and the folders queued for them, soonest first. Folders ahead of the walk are
// bounded twice: in number, so memory stays a few folders per thread, and in open descriptors. From
// threads to most of them read, by what the walk waits for; the others sleep.
class Reader
{
public:
    Reader(const Rules& rules, int threads, int most, ReaderPacing pacing)
        : m_rules(rules)
        , m_least(threads)
        , m_most(std::max(threads, most))
        , m_pacing(std::move(pacing))
        , m_openCap(DescriptorsForReaders())
        , m_blocks(m_most > m_least && !m_pacing.deviceRead ? BlocksRead() : 0)
        , m_periodEnd(std::chrono::steady_clock::now() + m_pacing.period)
    {
        std::lock_guard lock(m_mutex);
        start(threads);
    }
    ~Reader()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_quitting.store(true, std::memory_order_relaxed);
        m_work.notify_all();
        m_sleep.notify_all();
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
        if (m_most > m_least) {
            m_waited = m_waited || ahead.state != Ahead::Done;
            adapt();
        }
        m_done.wait(lock, [&] { return ahead.state != Ahead::Running; });
        if (ahead.state == Ahead::Queued) {
            m_queue.erase(&ahead);
            ahead.state = Ahead::Taken;
            lock.unlock();
            read(ahead, m_room);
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

    size_t maxAhead() const { return size_t(m_active) * kFoldersPerThread; }
    size_t maxOpen() const { return std::min(size_t(m_active) * kDescriptorsPerThread, m_openCap); }

    // Under the lock.
    void start(int threads)
    {
        try {
            while (int(m_threads.size()) < threads) {
                const int index = int(m_threads.size());
                m_threads.emplace_back([this, index] { work(index); });
            }
        } catch (const std::system_error&) {
            // Fewer threads: the walk reads what none takes itself.
        } catch (const std::bad_alloc&) {
            // The same; a thread already started must not be left unjoined by the unwinding.
        }
        m_active = std::max(1, int(m_threads.size()));
    }

    // Once a period, under the lock: a walk that keeps up with warm folders makes no system call here.
    void adapt()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now < m_periodEnd)
            return;
        m_periodEnd = now + m_pacing.period;
        if (!m_waited && m_active == m_least)
            return;
        const int next = NextReaderCount(m_active, m_least, m_most, { m_waited, deviceRead() });
        m_waited = false;
        if (next > m_active)
            start(next);
        else
            m_active = next;
        m_work.notify_all();
        m_sleep.notify_all();
    }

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

    // A reader is woken for each folder queued, up to all of them.
    void enqueue(AheadList& list)
    {
        int queued = 0;
        try {
            for (const auto& ahead : list) {
                if (ahead && ahead->state == Ahead::Queued) {
                    m_queue.insert(ahead.get());
                    ++queued;
                }
            }
        } catch (const std::bad_alloc&) {
            // Those left out are read by the walk when it gets there.
        }
        if (queued >= m_active)
            m_work.notify_all();
        else
            while (queued-- > 0)
                m_work.notify_one();
    }

    // A finished folder leaves the window. Readers waiting for room are woken once there is a folder
    // for each, not every one of them for each folder.
    void release(const Ahead& ahead)
    {
        --m_ahead;
        if (ahead.fd >= 0)
            --m_open;
        if (m_ahead + size_t(m_active) <= maxAhead())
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

    bool deviceRead()
    {
        if (m_pacing.deviceRead)
            return m_pacing.deviceRead();
        const long blocks = BlocksRead();
        return std::exchange(m_blocks, blocks) < blocks;
    }

    void work(int index)
    {
        ReadRoom room;
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Readers above the count sleep apart, so that the others' wakes do not reach them.
            if (index >= m_active) {
                m_sleep.wait(lock, [&] { return m_quit || index < m_active; });
                if (m_quit)
                    return;
            }
            m_work.wait(lock, [&] {
                return m_quit || index >= m_active || (!m_queue.empty() && m_ahead < maxAhead() && m_open < maxOpen());
            });
            if (m_quit)
                return;
            if (index >= m_active)
                continue;
            Ahead& ahead = **m_queue.begin();
            m_queue.erase(m_queue.begin());
            ahead.state = Ahead::Running;
            ++m_ahead;
            ++m_open;
            lock.unlock();
            read(ahead, room);
            lock.lock();
            if (ahead.fd < 0)
                --m_open;
            ahead.state = Ahead::Done;
            enqueue(ahead.ahead);
            m_done.notify_all();
        }
    }

    // What the walk would do on entering the folder and reading it, but the visitor's calls.
    void read(Ahead& ahead, ReadRoom& room)
    {
        try {
            readFolder(ahead, room);
        } catch (const std::bad_alloc&) {
            ahead.failed = true; // thrown again on the walk's thread
        }
    }

    void readFolder(Ahead& ahead, ReadRoom& room)
    {
        std::vector<char>& buffer = room.buffer;
        if (buffer.empty())
            buffer.resize(64 * 1024);
        ahead.fd = ::openat(ahead.parentFd, ahead.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (ahead.fd < 0) {
            ahead.error = errno;
            return;
        }
        if (ahead.id == DirId {} || m_rules.allocated) {
            struct stat st;
            if (::fstat(ahead.fd, &st) != 0) {
                ahead.error = errno;
                closeFolder(ahead);
                return;
            }
            ahead.id = { st.st_dev, st.st_ino };
            ahead.ownBytes = qint64(st.st_blocks) * 512;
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
            if (ahead.resolved) {
                classifyByInode(ahead, room, got, descend, sink);
                if (m_quitting.load(std::memory_order_relaxed))
                    return;
            } else {
                for (long offset = 0; offset < got;) {
                    const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + offset);
                    offset += entry->d_reclen;
                    const char* name = entry->d_name;
                    if (IsDotOrDotDot(name))
                        sink.skip();
                    else
                        sink.add(name, qsizetype(std::strlen(name)), AheadEntry::Raw, entry->d_type);
                }
            }
            ahead.batchEnds.push_back(quint32(ahead.entries.size()));
        }
        if (!ahead.resolved)
            return;
        SortSubdirs(ahead.subdirNames, ahead.subdirs);
        plan(ahead.key, ahead.depth, ahead.fd, ahead.subdirNames, ahead.subdirs, ahead.ahead);
        // Nothing will be opened relative to a folder with no subfolders, nor will it be reopened:
        // within the walk's bound of open folders no folder above it is closed while it is entered.
        if (ahead.subdirs.empty() && ahead.depth + 1 <= size_t(kMaxOpenDirs) && !m_rules.keepFolders)
            closeFolder(ahead);
    }

    // The entries of one getdents64 keep their places, but are stat'ed in inode order: on a cold disk
    // neighbouring inodes share the blocks the kernel reads for them.
    void classifyByInode(Ahead& ahead, ReadRoom& room, long got, bool descend, AheadSink& sink)
    {
        room.byInode.clear();
        for (long offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(room.buffer.data() + offset);
            if (!IsDotOrDotDot(entry->d_name))
                room.byInode.push_back({ entry->d_ino, quint32(offset), ahead.entries.size() });
            offset += entry->d_reclen;
            ahead.entries.emplace_back(); // a skip, unless classified below
        }
        std::sort(room.byInode.begin(), room.byInode.end(),
            [](const ReadRoom::Entry& a, const ReadRoom::Entry& b) { return a.inode < b.inode; });
        for (const ReadRoom::Entry& found : room.byInode) {
            if (m_quitting.load(std::memory_order_relaxed))
                return;
            const auto* entry = reinterpret_cast<const struct dirent64*>(room.buffer.data() + found.offset);
            sink.placeNextAt(found.place); // Classify adds the entry at most once
            Classify(m_rules, descend, ahead.fd, entry->d_name, entry->d_type, sink);
        }
        sink.placeNextAt(AheadSink::kAtEnd);
    }

    static void closeFolder(Ahead& ahead)
    {
        ::close(ahead.fd);
        ahead.fd = -1;
    }

    const Rules& m_rules;
    const int m_least;
    const int m_most;
    const ReaderPacing m_pacing;
    const size_t m_openCap; // descriptors the process may spare for folders read ahead
    int m_active = 0; // threads that read; those after them sleep
    bool m_waited = false; // in this period the walk needed a folder not yet read
    long m_blocks; // at the last look
    std::chrono::steady_clock::time_point m_periodEnd;
    std::mutex m_mutex;
    std::condition_variable m_work; // a folder queued, or room in the window
    std::condition_variable m_sleep; // for readers above the count: the count grew
    std::condition_variable m_done; // a folder read
    std::set<Ahead*, Sooner> m_queue;
    size_t m_ahead = 0; // being read, or read and not yet taken
    size_t m_open = 0; // descriptors of those
    bool m_quit = false;
    std::atomic<bool> m_quitting { false };
    ReadRoom m_room; // for folders the walk reads itself
    std::vector<std::thread> m_threads; // last: started once all above is ready
};

} // namespace dirwalk
