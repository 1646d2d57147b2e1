#include "core/DirWalk.h"
#include "core/Exclude.h"
#include "core/NameFilter.h"
#include "core/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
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

    bool hasNext() const { return nextSubdir < subdirs.size(); }
};

// Directories held open at once; deeper ones are reopened through ".." when the walk returns.
constexpr int kMaxOpenDirs = 64;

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
        , m_filter(filter)
        , m_recursive(options.recursive)
        , m_times(options.times)
        , m_followLinks(options.followLinks)
        , m_oneFileSystem(options.oneFileSystem)
        , m_maxDepth(options.maxDepth)
        , m_excludes(options.excludes)
        , m_folders(folders)
        , m_visitor(visitor)
        , m_buffer(64 * 1024)
        , m_entryPath(folders)
    {
    }
    ~Walker()
    {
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
        m_baseDevice = st.st_dev;
        push(std::move(root));

        while (!m_stack.empty() && !m_baseFailed && !m_visitor.stopped()) {
            Frame& top = m_stack.back();
            if (!top.hasNext()) {
                pop();
                continue;
            }
            const Subdir next = top.subdirs[top.nextSubdir++];
            enter(top.subdirNames.c_str() + next.nameAt, next);
        }
    }

private:
    void push(Frame frame)
    {
        m_onPath.insert(frame.id);
        m_stack.push_back(std::move(frame));
        ++m_open;
        if (m_open > kMaxOpenDirs) {
            // Close the oldest open directory but the base, which anchors every reopening.
            for (size_t i = 1; i < m_stack.size(); ++i) {
                if (m_stack[i].fd >= 0) {
                    ::close(m_stack[i].fd);
                    m_stack[i].fd = -1;
                    --m_open;
                    break;
                }
            }
        }
        read(m_stack.back());
    }

    void pop()
    {
        Frame& top = m_stack.back();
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

    void enter(const char* name, const Subdir& subdir)
    {
        DirId id = subdir.id;
        if (m_oneFileSystem && id != DirId {} && id.dev != m_baseDevice)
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
                if (m_oneFileSystem && id.dev != m_baseDevice) {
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
        frame.name.assign(name, subdir.nameLength);
        const QStringView text = decoded(name, qsizetype(subdir.nameLength));
        frame.folder = m_folders.add(
            parent.folder, text, m_exact ? QByteArrayView() : QByteArrayView(name, qsizetype(subdir.nameLength)));
        push(std::move(frame));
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

    void emitFile(Frame& frame, QStringView text, const char* name, qsizetype length, const struct stat* st)
    {
        if (!frame.listed) {
            m_visitor.enterDirectory(frame.folder);
            frame.listed = true;
        }
        WalkFile file;
        file.name = text;
        if (!m_exact)
            file.inexactBytes = QByteArrayView(name, length);
        if (st) {
            file.size = S_ISREG(st->st_mode) ? qint64(st->st_size) : 0;
            file.modified = qint64(st->st_mtim.tv_sec);
        }
        m_visitor.file(file);
    }

    // Whether the entry just decoded is left out; a folder is asked by its own name, a link's included.
    bool excluded(QStringView text, bool folder)
    {
        if (!m_excludes)
            return false;
        m_entryPath.setName(text);
        return m_excludes->excludes(text, folder, m_entryPath);
    }

    void read(Frame& frame)
    {
        m_visitor.reading(frame.folder);
        m_entryPath.setFolder(frame.folder);
        const bool everything = m_filter.matchesEverything();
        // Subfolders are kept to enter only above the deepest level asked for; the frame read is the top.
        const bool descend = m_recursive && (m_maxDepth < 0 || m_stack.size() <= size_t(m_maxDepth));
        // An entry whose type is not yet known may be excluded once it turns out to be a folder.
        const bool askFolders = m_excludes && m_excludes->hasFolderOnly();
        while (!m_visitor.stopped()) {
            const long got = ::getdents64(frame.fd, m_buffer.data(), m_buffer.size());
            if (got == 0)
                break;
            if (got < 0) {
                const int error = errno;
                if (frame.folder == FolderTable::kBase) {
                    m_visitor.baseUnreadable(m_base, error);
                    m_baseFailed = true;
                } else {
                    m_visitor.unreadable(shown(frame.folder), error);
                }
                break;
            }
            for (long offset = 0; offset < got && !m_visitor.stopped();) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(m_buffer.data() + offset);
                offset += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                unsigned char type = entry->d_type;
                if (type == DT_DIR) {
                    if (descend && !(m_excludes && excluded(decoded(name, qsizetype(std::strlen(name))), true)))
                        addSubdir(frame, name, DirId {}, false);
                    continue;
                }
                const qsizetype length = qsizetype(std::strlen(name));
                const QStringView text = decoded(name, length);
                if (excluded(text, false))
                    continue;
                const bool matches = everything || m_filter.matches(text);
                if (type == DT_REG) {
                    if (matches) {
                        struct stat st;
                        const bool known = ::fstatat(frame.fd, name, &st, 0) == 0;
                        emitFile(frame, text, name, length, known ? &st : nullptr);
                    }
                    continue;
                }
                if (type == DT_UNKNOWN) {
                    if (!matches && !descend)
                        continue;
                    // A link must be told from a real directory before it is followed.
                    struct stat st;
                    if (::fstatat(frame.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                        if (matches)
                            emitFile(frame, text, name, length, nullptr); // gone since it was read
                        continue;
                    }
                    if (S_ISDIR(st.st_mode)) {
                        if (descend && !(askFolders && excluded(text, true)))
                            addSubdir(frame, name, DirId { st.st_dev, st.st_ino }, false);
                        continue;
                    }
                    if (!S_ISLNK(st.st_mode)) {
                        if (matches)
                            emitFile(frame, text, name, length, &st);
                        continue;
                    }
                    type = DT_LNK;
                }
                if (type == DT_LNK) {
                    // Not to be followed, a link matters only as a file to list, never as a folder.
                    if (!matches && !(descend && m_followLinks))
                        continue;
                    struct stat st;
                    if (::fstatat(frame.fd, name, &st, 0) == 0) {
                        if (S_ISDIR(st.st_mode)) {
                            if (descend && m_followLinks && !(askFolders && excluded(text, true)))
                                addSubdir(frame, name, DirId { st.st_dev, st.st_ino }, true);
                            continue;
                        }
                        if (matches)
                            emitFile(frame, text, name, length, &st);
                    } else if (matches) {
                        emitFile(frame, text, name, length, nullptr); // dangling link, or gone since it was read
                    }
                    continue;
                }
                // FIFOs, sockets and devices are files of no size; only their time needs a stat.
                if (matches) {
                    struct stat st;
                    const bool known = m_times && ::fstatat(frame.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
                    emitFile(frame, text, name, length, known ? &st : nullptr);
                }
            }
        }
        // Byte order, so that which link reaches a directory first never depends on the file system.
        const char* names = frame.subdirNames.data();
        std::sort(frame.subdirs.begin(), frame.subdirs.end(), [names](const Subdir& a, const Subdir& b) {
            return std::string_view(names + a.nameAt, a.nameLength) < std::string_view(names + b.nameAt, b.nameLength);
        });
    }

    static void addSubdir(Frame& frame, const char* name, DirId id, bool link)
    {
        const size_t length = std::strlen(name);
        frame.subdirs.push_back({ frame.subdirNames.size(), length, id, link });
        frame.subdirNames.append(name, length + 1);
    }

    const QByteArray& m_native;
    const QString& m_base;
    const NameFilter& m_filter;
    const bool m_recursive;
    const bool m_times;
    const bool m_followLinks;
    const bool m_oneFileSystem;
    const int m_maxDepth;
    const PathFilter* const m_excludes;
    FolderTable& m_folders;
    WalkVisitor& m_visitor;
    std::vector<char> m_buffer;
    std::vector<char16_t> m_name;
    FolderEntryPath m_entryPath;
    bool m_exact = true; // the name decoded last was valid UTF-8
    QString m_path;
    std::vector<Frame> m_stack;
    std::unordered_set<DirId, DirIdHash> m_onPath;
    std::unordered_set<DirId, DirIdHash> m_linked; // directories once reached through a link
    int m_open = 0;
    dev_t m_baseDevice = 0;
    bool m_baseFailed = false;
};

} // namespace

int DefaultWalkThreads()
{
    return 1;
}

void WalkTree(const QByteArray& base, const QString& baseText, const NameFilter& filter, const WalkOptions& options,
    FolderTable& folders, WalkVisitor& visitor)
{
    Walker(base, baseText, filter, options, folders, visitor).run();
}
