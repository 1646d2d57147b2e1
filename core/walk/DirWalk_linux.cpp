#include "core/os/KernelFileSystem_linux.h"
#include "core/walk/DirReadAhead_linux.h"
#include "core/walk/DirWalk.h"
#include "core/walk/DirWalkEntries_linux.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

using namespace dirwalk;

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

class Walker
{
public:
    Walker(const QByteArray& native, const QString& base, const NameFilter& filter, const WalkOptions& options,
        FolderTable& folders, WalkVisitor& visitor)
        : m_native(native)
        , m_base(base)
        , m_rules { filter, filter.matchesEverything(), options.recursive, options.times || options.timeBounded(),
            options.links, options.oneFileSystem, options.maxDepth, options.excludeFilter,
            options.excludeFilter && options.excludeFilter->hasFolderOnly() }
        , m_threads(options.threads)
        , m_mostThreads(options.mostThreads)
        , m_pacing(options.pacing)
        , m_folders(folders)
        , m_visitor(visitor)
        , m_buffer(64 * 1024)
        , m_entryPath(folders)
    {
        m_rules.keepFolders = options.folderDescriptors;
        m_rules.allocated = options.allocated();
        m_bounds = options;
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
        if (m_rules.links == LinkPolicy::Inside && !KernelPathOf(fd, m_rules.basePath))
            m_rules.basePath.clear();
        m_baseInKernel = m_kernel.contains(fd, st.st_dev);
        // Only a walk that enters folders has any to read ahead.
        if (m_threads > 1 && m_rules.recursive && m_rules.maxDepth != 0)
            m_reader = std::make_unique<Reader>(m_rules, m_threads, m_mostThreads, m_pacing);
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
    void file(QStringView text, const char* name, qsizetype length, const struct stat* st, Reached reached)
    {
        WalkFile file;
        file.link = reached == Reached::Link;
        file.linkItself = reached == Reached::LinkItself;
        file.special = reached == Reached::Special;
        if (st) {
            file.stated = true;
            file.regular = S_ISREG(st->st_mode);
            file.size = ListedSize(*st, reached, m_rules.allocated);
            file.shared = MaybeShared(*st, reached);
            file.modified = qint64(st->st_mtim.tv_sec);
            file.device = quint64(st->st_dev);
            file.inode = quint64(st->st_ino);
        }
        emitFile(*m_current, text, name, length, file);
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
        if (!top.listed && !m_rules.allocated && top.folder != FolderTable::kBase && top.folder == m_folders.size() - 1)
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
        if (subdir.link && !m_baseInKernel
            && (m_kernel.contains(parent.fd, parent.id.dev) || m_kernel.contains(fd, id.dev))) {
            ::close(fd);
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

    // file comes with what was stat'ed of it; the rest is filled in here.
    void emitFile(Frame& frame, QStringView text, const char* name, qsizetype length, WalkFile& file)
    {
        if (!m_bounds.admits(file.stated, file.size, file.modified))
            return;
        if (!frame.listed) {
            m_visitor.enterDirectory(frame.folder);
            frame.listed = true;
        }
        file.name = text;
        file.native = name;
        file.folder = frame.fd;
        if (!m_exact)
            file.inexactBytes = QByteArrayView(name, length);
        m_visitor.file(file);
    }

    void read(Frame& frame, Ahead* ahead)
    {
        if (m_rules.allocated) {
            // A folder read ahead may be closed again already: its reader stat'ed it.
            struct stat st;
            m_visitor.folderItself(frame.folder,
                ahead                             ? ahead->ownBytes
                    : ::fstat(frame.fd, &st) == 0 ? qint64(st.st_blocks) * 512
                                                  : 0);
        }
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
                    if (IsDotOrDotDot(name))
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
                case AheadEntry::Stated: {
                    WalkFile file;
                    file.link = entry.reached == Reached::Link;
                    file.linkItself = entry.reached == Reached::LinkItself;
                    file.special = entry.reached == Reached::Special;
                    if (entry.kind == AheadEntry::Stated) {
                        file.stated = true;
                        file.regular = entry.regular;
                        file.size = entry.size;
                        file.shared = entry.shared;
                        file.modified = entry.modified;
                        file.device = quint64(entry.device);
                        file.inode = quint64(entry.inode);
                    }
                    emitFile(frame, decoded(name, length), name, length, file);
                    break;
                }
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
    const int m_mostThreads;
    const ReaderPacing m_pacing;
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
    KernelFileSystems m_kernel;
    Selection m_bounds; // the request's bounds of size and time, asked of each file
    bool m_baseInKernel = false; // a walk of /proc or /sys follows their links; one from elsewhere not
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

int MostWalkThreads()
{
    // A cold tree of a million files was walked fastest with 32 reading threads on 2 cores; each holds
    // a few descriptors, well inside the usual limit of 1,024.
    return 32;
}

void WalkTree(const QByteArray& base, const QString& baseText, const NameFilter& filter, const WalkOptions& options,
    FolderTable& folders, WalkVisitor& visitor)
{
    Walker(base, baseText, filter, options, folders, visitor).run();
}
