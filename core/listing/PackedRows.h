#pragma once

// Rows packed into blocks of bytes, no object per row: a row costs its path or name plus a byte or
// two per number. Two layouts share the blocks and the coding of their fields: a side's rows, and
// the file rows of a report that wait for their folders.

#include "core/order/SortedRun.h"
#include "core/text/FileSizes.h"
#include "core/text/Varint.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Cancellation;

// Blocks of bytes that rows are packed into, one after another. A row never spans two blocks, so a
// pointer to it stays good as long as the blocks are kept.
class RowBlocks
{
public:
    // Where a row of up to need bytes goes; kept() with its end takes it in.
    char* room(size_t need)
    {
        if (m_blocks.empty() || m_blocks.back().used + need > m_blocks.back().capacity)
            grow(need);
        return m_blocks.back().bytes.get() + m_blocks.back().used;
    }
    void kept(const char* end) { m_blocks.back().used = size_t(end - m_blocks.back().bytes.get()); }
    // What the blocks take in memory.
    size_t bytes() const { return m_bytes; }
    // Copies entry's first length bytes into a block of its own; returns where they are kept.
    const char* keep(const char* entry, size_t length);

    // Calls read(begin, end) with each block's bytes in order, freeing each once read, so the rows
    // need not sit in memory twice while they are turned into others.
    template<typename Read> void drain(Read read)
    {
        for (Block& block : m_blocks) {
            read(static_cast<const char*>(block.bytes.get()), block.bytes.get() + block.used);
            block.bytes.reset();
        }
        m_blocks.clear();
        m_bytes = 0;
    }

private:
    void grow(size_t need);

    struct Block
    {
        std::unique_ptr<char[]> bytes;
        size_t used;
        size_t capacity;
    };
    std::vector<Block> m_blocks;
    size_t m_bytes = 0;
};

// The fields as the layouts write them: numbers as varints (at most kMaxVarint bytes each), bytes
// after their length.
inline constexpr size_t kMaxVarint = 19;

inline char* PutBytes(char* p, std::string_view bytes)
{
    p = PutVarint(p, bytes.size());
    // An empty view may hold no pointer at all, which memcpy may not be given.
    if (!bytes.empty())
        std::memcpy(p, bytes.data(), bytes.size());
    return p + bytes.size();
}

inline std::string_view GetBytes(const char*& p)
{
    const auto length = GetVarint<size_t>(p);
    const std::string_view bytes(p, length);
    p += length;
    return bytes;
}

// A time as one number: 0 for none, else its zigzag plus one, so times before 1970 stay short too.
inline char* PutTime(char* p, bool hasTime, qint64 modified)
{
    return PutVarint(p, hasTime ? ByteTotal(ZigZag(modified)) + 1 : 0);
}

// Whether there is a time; modified is 0 when there is none.
inline bool GetTime(const char*& p, qint64& modified)
{
    const ByteTotal code = GetVarint(p);
    modified = code != 0 ? UnZigZag(quint64(code - 1)) : 0;
    return code != 0;
}

// An offset in a listing, -1 for none, as one number.
inline char* PutOffset(char* p, qint64 at)
{
    return PutVarint(p, quint64(at) + 1);
}

inline qint64 GetOffset(const char*& p)
{
    return qint64(GetVarint<quint64>(p) - 1);
}

// A file count, -1 for a file row, as one number.
inline char* PutFiles(char* p, qint64 files)
{
    return PutVarint(p, quint64(files) + 1);
}

inline qint64 GetFiles(const char*& p)
{
    return qint64(GetVarint<quint64>(p) - 1);
}

// The folders of a side's rows, each once as its parent and its name's bytes: a row names its folder,
// so a folder costs its name whatever its depth, and a path is put together only where it is compared
// with the other side's or written.
class SideFolders
{
public:
    using Index = quint32;
    static constexpr Index kBase = 0; // the listing's directory: an empty path

    SideFolders();

    // The folder below from that path names, split at each "/" ("x/" is "x" and "" below it), added
    // when new.
    Index below(Index from, std::string_view path);
    // The folder whose path is folderPath ("a/b/", "" for the base). Rows come folder by folder, so
    // only the names past those shared with the folder asked for last are looked up.
    Index find(std::string_view folderPath);

    Index size() const { return Index(m_folders.size()); }
    Index parent(Index folder) const { return m_folders[folder].parent; }
    quint32 depth(Index folder) const { return m_folders[folder].depth; }
    std::string_view name(Index folder) const
    {
        return std::string_view(m_names).substr(m_folders[folder].nameAt, m_folders[folder].nameLength);
    }
    // The path's bytes, each name followed by "/", into out.
    void path(Index folder, std::string& out) const;
    // The byte order of a's path followed by nameA against b's followed by nameB (names without "/").
    int compare(Index a, std::string_view nameA, Index b, std::string_view nameB) const;

private:
    // The subfolder of parent with this name (no "/" in it), added when new.
    Index child(Index parent, std::string_view name);
    void growSlots();
    size_t slotOf(Index parent, std::string_view name) const;

    struct Folder
    {
        Index parent;
        quint32 depth;
        size_t nameAt;
        size_t nameLength;
    };
    std::vector<Folder> m_folders;
    std::string m_names;
    std::vector<Index> m_slots; // open addressing by parent and name: a folder's index, 0 for none
    std::string m_lastPath; // the folder find() was asked for last
    std::vector<std::pair<size_t, Index>> m_lastChain; // its folders top down: where each ends, its index
};

// One row as the merge sees it.
struct SideRow
{
    SideFolders::Index folder = SideFolders::kBase;
    std::string_view name; // exact bytes, after the folder's path
    ByteTotal size = 0;
    qint64 files = -1; // folder rows only
    qint64 modified = 0;
    bool hasTime = false;
    std::string_view checksum; // the digest's bytes; empty when the row has none
};

// The rows of a side: folder, name, size, file count and time each, so a row costs about its name
// plus a few bytes and a pointer, and a folder its name once. Past a memory budget the rows go to a
// scratch file in sorted runs, as the table's do, and come back merged.
class SideRows
{
public:
    // Bytes the rows may take in memory before a sorted run of them goes to disk; 0: no limit. Set it
    // before the first row.
    void setMemoryBudget(qint64 bytes) { m_budget = bytes; }
    qint64 memoryBudget() const { return m_budget; }

    // path: the exact bytes, names joined with "/". at: where the row starts in its listing, for
    // messages (-1: not from a listing). Throws ScratchFailure (core/order/SortedRun.h) when the rows
    // outgrow the budget and the scratch file cannot take them.
    void add(std::string_view path, ByteTotal size, qint64 files, bool hasTime, qint64 modified, qint64 at = -1,
        std::string_view checksum = {});
    // The same below a folder: the path is folder's path followed by name.
    void add(SideFolders::Index folder, std::string_view name, ByteTotal size, qint64 files, bool hasTime,
        qint64 modified, qint64 at = -1, std::string_view checksum = {});
    // Throws CancelledWork once cancel (may be null) is set, leaving the rows in no useful order.
    void sortByPath(const Cancellation* cancel = nullptr);
    size_t size() const { return m_count; }
    // Whether rows went to disk: then entry() holds only those still in memory.
    bool spilled() const { return !m_runs.empty(); }
    const char* entry(size_t index) const { return m_entries[index]; }
    SideFolders& folders() { return m_folders; }
    const SideFolders& folders() const { return m_folders; }
    static SideRow decode(const char* entry);
    static qint64 offsetOf(const char* entry);
    // How many bytes the entry takes.
    static size_t lengthOf(const char* entry);
    // The entry's path, put together in room.
    std::string_view path(const char* entry, std::string& room) const;
    bool samePath(const char* a, const char* b) const;
    // The first path in order that is there twice, and where its later row starts; false when none is.
    bool findTwice(std::string& path, qint64& at);

    // The rows in order of their bytes, merged from memory and the runs on disk. Sorts those in memory.
    class Cursor
    {
    public:
        explicit Cursor(SideRows& rows, const Cancellation* cancel = nullptr);
        ~Cursor();
        // The next entry, good until the next call; null after the last.
        const char* next();

    private:
        struct Source;
        bool before(size_t a, size_t b) const;
        void advance(size_t k);
        SideRows& m_rows;
        std::vector<Source> m_sources;
        std::vector<size_t> m_heap; // sources with a row, the least first
        size_t m_last = ~size_t(0); // the source of the entry handed out last
        size_t m_next = 0; // without runs: the next entry in memory
    };

private:
    void spill();

    SideFolders m_folders;
    RowBlocks m_blocks;
    std::vector<const char*> m_entries;
    size_t m_count = 0;
    qint64 m_budget = 0;
    std::unique_ptr<ScratchFile> m_scratch;
    std::vector<SortedRun> m_runs;
};

// File rows of a report's compact layout that wait for its folders: folder index, name, size, time and
// where the row starts in the listing.
class PendingRows
{
public:
    void add(quint32 folder, std::string_view name, ByteTotal size, bool hasTime, qint64 modified, qint64 at,
        std::string_view checksum = {});

    // Calls take(folder, name, size, hasTime, modified, at, checksum) for each row in order, freeing
    // them as it goes.
    template<typename Take> void drain(Take take)
    {
        m_blocks.drain([&](const char* p, const char* end) {
            while (p < end) {
                const auto folder = GetVarint<quint32>(p);
                const std::string_view name = GetBytes(p);
                const ByteTotal size = GetVarint(p);
                qint64 modified;
                const bool hasTime = GetTime(p, modified);
                const qint64 at = GetOffset(p);
                const std::string_view checksum = GetBytes(p);
                take(folder, name, size, hasTime, modified, at, checksum);
            }
        });
    }

private:
    RowBlocks m_blocks;
};
