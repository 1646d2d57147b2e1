#include "DirWalk.h"
#include "FileList.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

qsizetype DecodeFileName(const char* bytes, qsizetype length, char16_t* out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    qsizetype i = 0;
    qsizetype n = 0;
    while (i < length) {
        const unsigned c = s[i];
        if (c < 0x80) {
            out[n++] = char16_t(c);
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        char32_t least;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
            least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
            least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
            least = 0x10000;
        } else {
            out[n++] = u'\uFFFD';
            ++i;
            continue;
        }
        bool ok = i + extra < length;
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned next = s[i + k];
            if ((next & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (next & 0x3F);
        }
        if (!ok || cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out[n++] = u'\uFFFD';
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out[n++] = char16_t(0xD800 + (cp >> 10));
            out[n++] = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out[n++] = char16_t(cp);
        }
        i += extra + 1;
    }
    return n;
}

namespace {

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

struct Frame
{
    int fd = -1;
    DirId id {};
    std::string name; // own name in the parent, raw bytes
    QString relative; // below the base, ending in '/'
    std::string subdirs; // names of subdirectories to enter, each ended by NUL
    std::vector<DirId> subdirIds; // known ids of linked subdirectories, {0,0} when not yet known
    size_t nextSubdir = 0;
    size_t nextSubdirIndex = 0;
};

// Directories held open at once; deeper ones are reopened through ".." when the walk returns.
constexpr int kMaxOpenDirs = 64;

class Walker
{
public:
    Walker(const QByteArray& native, const QString& base, const WildcardPattern& filter, bool recursive,
        WalkVisitor& visitor)
        : m_native(native)
        , m_base(base)
        , m_filter(filter)
        , m_recursive(recursive)
        , m_visitor(visitor)
        , m_buffer(64 * 1024)
    {
    }

    void run()
    {
        const int fd = ::open(m_native.isEmpty() ? "." : m_native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            m_visitor.unreadable(m_base, errno);
            return;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            m_visitor.unreadable(m_base, errno);
            ::close(fd);
            return;
        }
        Frame root;
        root.fd = fd;
        root.id = { st.st_dev, st.st_ino };
        push(std::move(root));

        while (!m_stack.empty() && !m_visitor.stopped()) {
            Frame& top = m_stack.back();
            if (top.nextSubdir >= top.subdirs.size()) {
                pop();
                continue;
            }
            const char* name = top.subdirs.c_str() + top.nextSubdir;
            const size_t nameLength = std::strlen(name);
            const DirId known = top.subdirIds[top.nextSubdirIndex];
            top.nextSubdir += nameLength + 1;
            ++top.nextSubdirIndex;
            enter(std::string(name, nameLength), known);
        }
        while (!m_stack.empty()) {
            if (m_stack.back().fd >= 0)
                ::close(m_stack.back().fd);
            m_stack.pop_back();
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
            if (parent.fd < 0 && parent.nextSubdir < parent.subdirs.size())
                reopen(parent, top);
        }
        if (top.fd >= 0) {
            ::close(top.fd);
            --m_open;
        }
        m_onPath.erase(top.id);
        m_stack.pop_back();
    }

    // Opens a closed directory again from its child, or failing that from its parent's chain.
    void reopen(Frame& frame, const Frame& child)
    {
        if (child.fd >= 0) {
            const int fd = ::openat(child.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                struct stat st;
                if (::fstat(fd, &st) == 0 && DirId { st.st_dev, st.st_ino } == frame.id) {
                    frame.fd = fd;
                    ++m_open;
                    return;
                }
                ::close(fd);
            }
        }
        // Reached through a link: walk down again from the nearest open ancestor.
        const size_t index = size_t(&frame - m_stack.data());
        size_t from = index;
        while (m_stack[from].fd < 0)
            --from;
        int fd = m_stack[from].fd;
        for (size_t i = from + 1; i <= index && fd >= 0; ++i) {
            const int next = ::openat(fd, m_stack[i].name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd != m_stack[from].fd)
                ::close(fd);
            fd = next;
        }
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && DirId { st.st_dev, st.st_ino } == frame.id) {
            frame.fd = fd;
            ++m_open;
            return;
        }
        if (fd >= 0)
            ::close(fd);
        // The directory moved away meanwhile: its remaining subdirectories cannot be reached.
        m_visitor.unreadable(m_base + frame.relative, errno ? errno : ENOENT);
        frame.nextSubdir = frame.subdirs.size();
    }

    void enter(const std::string& name, DirId known)
    {
        Frame& parent = m_stack.back();
        const int fd = ::openat(parent.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const QString relative = parent.relative + decoded(name.data(), qsizetype(name.size())) + u'/';
        if (fd < 0) {
            m_visitor.unreadable(m_base + relative, errno);
            return;
        }
        DirId id = known;
        if (id == DirId {}) {
            struct stat st;
            if (::fstat(fd, &st) != 0) {
                m_visitor.unreadable(m_base + relative, errno);
                ::close(fd);
                return;
            }
            id = { st.st_dev, st.st_ino };
        }
        if (m_onPath.contains(id)) {
            ::close(fd); // a link back to a directory on the way down: entering it would never end
            return;
        }
        Frame frame;
        frame.fd = fd;
        frame.id = id;
        frame.name = name;
        frame.relative = relative;
        push(std::move(frame));
    }

    QStringView decoded(const char* bytes, qsizetype length)
    {
        if (qsizetype(m_name.size()) < length)
            m_name.resize(size_t(length));
        return QStringView(m_name.data(), DecodeFileName(bytes, length, m_name.data()));
    }

    void emitFile(Frame& frame, QStringView name, qint64 size)
    {
        if (!m_entered) {
            m_visitor.enterDirectory(frame.relative);
            m_entered = true;
        }
        m_visitor.file(name, size);
    }

    void read(Frame& frame)
    {
        m_entered = false;
        m_visitor.reading(frame.relative);
        const bool everything = m_filter.matchesEverything();
        while (!m_visitor.stopped()) {
            const long got = ::getdents64(frame.fd, m_buffer.data(), m_buffer.size());
            if (got == 0)
                break;
            if (got < 0) {
                m_visitor.unreadable(m_base + frame.relative, errno);
                break;
            }
            for (long offset = 0; offset < got && !m_visitor.stopped();) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(m_buffer.data() + offset);
                offset += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                const unsigned char type = entry->d_type;
                if (type == DT_DIR) {
                    if (m_recursive)
                        addSubdir(frame, name, DirId {});
                    continue;
                }
                const qsizetype length = qsizetype(std::strlen(name));
                const QStringView text = decoded(name, length);
                const bool matches = everything || m_filter.matches(text);
                if (type == DT_REG) {
                    if (matches)
                        emitFile(frame, text, sizeOf(frame.fd, name));
                    continue;
                }
                if (type == DT_LNK || type == DT_UNKNOWN) {
                    if (!matches && !m_recursive)
                        continue;
                    struct stat st;
                    if (::fstatat(frame.fd, name, &st, 0) == 0) {
                        if (S_ISDIR(st.st_mode)) {
                            if (m_recursive)
                                addSubdir(frame, name, DirId { st.st_dev, st.st_ino });
                            continue;
                        }
                        if (matches)
                            emitFile(frame, text, S_ISREG(st.st_mode) ? qint64(st.st_size) : 0);
                    } else if (matches) {
                        emitFile(frame, text, 0); // dangling link, or gone since it was read
                    }
                    continue;
                }
                // FIFOs, sockets and devices are files of no size; stat'ing them tells nothing more.
                if (matches)
                    emitFile(frame, text, 0);
            }
        }
    }

    static qint64 sizeOf(int dirFd, const char* name)
    {
        struct stat st;
        if (::fstatat(dirFd, name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            return 0;
        return qint64(st.st_size);
    }

    static void addSubdir(Frame& frame, const char* name, DirId id)
    {
        frame.subdirs.append(name);
        frame.subdirs.push_back('\0');
        frame.subdirIds.push_back(id);
    }

    const QByteArray& m_native;
    const QString& m_base;
    const WildcardPattern& m_filter;
    const bool m_recursive;
    WalkVisitor& m_visitor;
    std::vector<char> m_buffer;
    std::vector<char16_t> m_name;
    std::vector<Frame> m_stack;
    std::unordered_set<DirId, DirIdHash> m_onPath;
    int m_open = 0;
    bool m_entered = false;
};

} // namespace

void WalkTree(const QByteArray& base, const QString& baseText, const WildcardPattern& filter, bool recursive,
    WalkVisitor& visitor)
{
    Walker(base, baseText, filter, recursive, visitor).run();
}
