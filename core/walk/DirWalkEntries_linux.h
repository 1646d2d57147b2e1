#pragma once

// What the walk decides about each entry of a folder, shared by the walk and its reading threads.

#include "core/model/Selection.h"
#include "core/os/FileSystem.h"
#include "core/text/Utf8.h"
#include "core/walk/Exclude.h"
#include "core/walk/NameFilter.h"

#include <QStringView>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace dirwalk {

// Decodes UTF-8 into UTF-16 code units, one U+FFFD for each byte that is not part of a valid
// sequence, and says whether there was one. out must hold at least length units; returns the number
// written.
inline qsizetype DecodeFileName(const char* bytes, qsizetype length, char16_t* out, bool& exact)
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

inline bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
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
    LinkPolicy links;
    bool oneFileSystem;
    int maxDepth;
    const PathFilter* excludes;
    bool askFolders; // an entry whose type is not yet known may be excluded once it is a folder
    dev_t baseDevice = 0;
    bool keepFolders = false; // every folder stays open while its files are handed over
    bool allocated = false; // sizes are the blocks taken, not the bytes
    // The base as the kernel names it, for links followed only inside it; empty: none is inside.
    std::string basePath {};

    // Whether the link name in the folder fd leads, as the kernel resolves it, to the base or below.
    bool leadsInside(int fd, const char* name) const
    {
        if (basePath.empty())
            return false;
        const int target = ::openat(fd, name, O_PATH | O_CLOEXEC);
        if (target < 0)
            return false;
        std::string path;
        const bool named = KernelPathOf(target, path);
        ::close(target);
        return named && path.starts_with(basePath)
            && (path.size() == basePath.size() || basePath == "/" || path[basePath.size()] == '/');
    }

    // Subfolders of a folder depth levels below the base are kept to enter.
    bool descends(size_t depth) const { return recursive && (maxDepth < 0 || depth < size_t(maxDepth)); }
    // Entering it ends at once: on another file system, as its entry already told.
    bool leftOut(const Subdir& subdir) const
    {
        return oneFileSystem && subdir.id != DirId {} && subdir.id.dev != baseDevice;
    }
};

// How the walk came to a file it lists.
enum class Reached : unsigned char {
    Name, // its own name: a regular file, or one the entry did not tell
    Link, // a link followed to it
    Special, // a FIFO, socket or device, as its entry told
    LinkItself, // a link listed as itself, not followed
};

// The size a listed file shows: a regular file's bytes, a link listed as itself its target text's; or,
// allocated, the blocks whatever it is takes, as du counts them.
inline qint64 ListedSize(const struct stat& st, Reached reached, bool allocated)
{
    if (allocated)
        return qint64(st.st_blocks) * 512;
    if (S_ISREG(st.st_mode) || (reached == Reached::LinkItself && S_ISLNK(st.st_mode)))
        return qint64(st.st_size);
    return 0;
}

// Whether the walk may reach this file by another name too: a hard link, or a link followed to it.
inline bool MaybeShared(const struct stat& st, Reached reached)
{
    return st.st_nlink > 1 || reached == Reached::Link;
}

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
            sink.file(text, name, length, known ? &st : nullptr, Reached::Name);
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
                sink.file(text, name, length, nullptr, Reached::Name); // gone since it was read
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            if (descend && !(rules.askFolders && sink.excluded(text, true)))
                sink.subdir(name, DirId { st.st_dev, st.st_ino }, false);
            return;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (matches)
                sink.file(text, name, length, &st, Reached::Name);
            return;
        }
        type = DT_LNK;
    }
    if (type == DT_LNK) {
        const auto itself = [&] {
            if (!matches)
                return;
            struct stat st;
            const bool known = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            sink.file(text, name, length, known ? &st : nullptr, Reached::LinkItself);
        };
        if (rules.links == LinkPolicy::Skip)
            return;
        if (rules.links == LinkPolicy::Self)
            return itself();
        // Followed, a link matters as a file to list or a folder to enter.
        if (!matches && !descend)
            return;
        struct stat st;
        if (::fstatat(fd, name, &st, 0) == 0) {
            if (rules.links == LinkPolicy::Inside && !rules.leadsInside(fd, name))
                return itself();
            if (S_ISDIR(st.st_mode)) {
                if (descend && !(rules.askFolders && sink.excluded(text, true)))
                    sink.subdir(name, DirId { st.st_dev, st.st_ino }, true);
                return;
            }
            if (matches)
                sink.file(text, name, length, &st, Reached::Link);
        } else if (rules.links == LinkPolicy::Inside) {
            itself(); // dangling, or gone since it was read: nothing inside to follow to
        } else if (matches) {
            sink.file(text, name, length, nullptr, Reached::Link); // dangling link, or gone since it was read
        }
        return;
    }
    // FIFOs, sockets and devices are files of no size; only their time needs a stat.
    if (matches) {
        struct stat st;
        const bool known = rules.times && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        sink.file(text, name, length, known ? &st : nullptr, Reached::Special);
    }
}

inline void SortSubdirs(const std::string& subdirNames, std::vector<Subdir>& subdirs)
{
    // Byte order, so that which link reaches a directory first never depends on the file system.
    const char* names = subdirNames.data();
    std::sort(subdirs.begin(), subdirs.end(), [names](const Subdir& a, const Subdir& b) {
        return std::string_view(names + a.nameAt, a.nameLength) < std::string_view(names + b.nameAt, b.nameLength);
    });
}

inline void AddSubdir(std::string& subdirNames, std::vector<Subdir>& subdirs, const char* name, DirId id, bool link)
{
    const size_t length = std::strlen(name);
    subdirs.push_back({ subdirNames.size(), length, id, link });
    subdirNames.append(name, length + 1);
}

} // namespace dirwalk
