/*
 * Keeps a side's rows as packed byte entries in large blocks, with their folders in a tree that
 * stores each folder once. A row's path is split into a folder index and a name, packed, and
 * pointed to from a list of entries. When a budget is set and passed, the entries are sorted and
 * written to a scratch file as a run, and their room is given back. A cursor then sorts what is
 * still in memory and merges it with the runs, so rows come out in byte order of their paths.
 * Spilled entries still name folders by index, so the tree stays in memory.
 */
#include "core/listing/PackedRows.h"

#include "core/os/Cancellation.h"
#include "core/os/ScratchFile.h"

#include <algorithm>
#include <functional>

namespace {

constexpr size_t kBlockBytes = size_t(1) << 20;

} // namespace

void RowBlocks::grow(size_t need)
{
    // An entry lies in one piece, so one longer than a block gets a block of its own size. Earlier
    // blocks are not moved, which keeps the pointers to their entries good.
    const size_t capacity = std::max(kBlockBytes, need);
    m_blocks.push_back(Block { std::make_unique<char[]>(capacity), 0, capacity });
    m_bytes += capacity;
}

const char* RowBlocks::keep(const char* entry, size_t length)
{
    char* const at = room(length);
    std::memcpy(at, entry, length);
    kept(at + length);
    return at;
}

SideFolders::SideFolders()
{
    m_folders.push_back(Folder { kBase, 0, 0, 0 });
}

size_t SideFolders::slotOf(Index parent, std::string_view name) const
{
    const size_t mask = m_slots.size() - 1;
    // The parent is mixed in so that one name under many folders does not start at one slot. The
    // high bits are then folded down, because the mask keeps only the low ones.
    size_t s = std::hash<std::string_view>()(name) ^ (size_t(parent) * 0x9E3779B97F4A7C15u);
    s = (s ^ (s >> 29)) & mask;
    return s;
}

void SideFolders::growSlots()
{
    // The size stays a power of two, as the mask needs. Slot value 0 means empty, which works
    // because index 0 is the base and is never entered here.
    m_slots.assign(std::max<size_t>(64, m_slots.size() * 2), 0);
    const size_t mask = m_slots.size() - 1;
    for (Index f = 1; f < size(); ++f) {
        size_t s = slotOf(parent(f), name(f));
        while (m_slots[s] != 0)
            s = (s + 1) & mask;
        m_slots[s] = f;
    }
}

SideFolders::Index SideFolders::child(Index parent, std::string_view name)
{
    // Keeps the table at most half full, so the probe below always meets an empty slot. 64 slots
    // serve until there are 33 folders, the base included; the next call doubles them. The first
    // call makes the table.
    if (m_slots.size() < 2 * m_folders.size())
        growSlots();
    const size_t mask = m_slots.size() - 1;
    for (size_t s = slotOf(parent, name);; s = (s + 1) & mask) {
        const Index at = m_slots[s];
        if (at == 0) {
            m_folders.push_back(Folder { parent, m_folders[parent].depth + 1, m_names.size(), name.size() });
            m_names.append(name);
            m_slots[s] = Index(m_folders.size() - 1);
            return m_slots[s];
        }
        // A slot may hold another folder that hashed nearby, so both parent and name are checked
        // before it is taken as found.
        if (m_folders[at].parent == parent && this->name(at) == name)
            return at;
    }
}

// Walks the path part by part, making the folders that are not there yet. Empty parts count too:
// "a//b" passes through a folder with an empty name, so the path can be given back byte for byte.
SideFolders::Index SideFolders::below(Index from, std::string_view path)
{
    for (size_t start = 0;;) {
        const size_t slash = std::min(path.find('/', start), path.size());
        from = child(from, path.substr(start, slash - start));
        if (slash == path.size())
            return from;
        start = slash + 1;
    }
}

SideFolders::Index SideFolders::find(std::string_view folderPath)
{
    // Must come before the comparison with the last path, which is empty at first, when the chain
    // has no back to read.
    if (folderPath.empty())
        return kBase;
    if (folderPath == m_lastPath)
        return m_lastChain.back().second;
    const size_t limit = std::min(folderPath.size(), m_lastPath.size());
    const size_t same = size_t(
        std::mismatch(folderPath.data(), folderPath.data() + limit, m_lastPath.data()).first - folderPath.data());
    // The chain holds, for each folder of the last path, where the text after its slash starts.
    // After "a/b/" it is 2 and 4; "a/c/" shares 2 bytes, so 4 is dropped and the walk goes on from
    // "a" at 2.
    while (!m_lastChain.empty() && m_lastChain.back().first > same)
        m_lastChain.pop_back();
    size_t start = m_lastChain.empty() ? 0 : m_lastChain.back().first;
    Index index = m_lastChain.empty() ? kBase : m_lastChain.back().second;
    while (start < folderPath.size()) {
        const size_t slash = std::min(folderPath.find('/', start), folderPath.size());
        index = child(index, folderPath.substr(start, slash - start));
        start = slash + 1;
        m_lastChain.emplace_back(start, index);
    }
    m_lastPath.assign(folderPath);
    return index;
}

// Parents are reached from the inside out, so the length is added up first and the text then
// filled in from its end. The result ends in "/", or is empty for the base.
void SideFolders::path(Index folder, std::string& out) const
{
    size_t length = 0;
    for (Index f = folder; f != kBase; f = parent(f))
        length += m_folders[f].nameLength + 1;
    out.resize(length);
    char* end = out.data() + length;
    for (Index f = folder; f != kBase; f = parent(f)) {
        *--end = '/';
        const std::string_view text = name(f);
        end -= text.size();
        std::copy(text.begin(), text.end(), end);
    }
}

int SideFolders::compare(Index a, std::string_view nameA, Index b, std::string_view nameB) const
{
    if (a == b) {
        const int c = nameA.compare(nameB);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    // Below the nearest common ancestor the paths part at the first folder of each side, or where one
    // side's name meets the other's folder.
    constexpr Index kNone = ~Index(0);
    // kNone on a side means its folder is the common ancestor itself, so its file name is what
    // meets the other side there.
    const auto [belowX, belowY] = PartingFolders(*this, a, b, kNone);
    const std::string_view startA = belowX == kNone ? nameA : name(belowX);
    const std::string_view startB = belowY == kNone ? nameB : name(belowY);
    const size_t n = std::min(startA.size(), startB.size());
    if (const int c = startA.substr(0, n).compare(startB.substr(0, n)); c != 0)
        return c < 0 ? -1 : 1;
    // A name ends its path (-1, before every byte); a folder's name goes on with "/". Two folders of
    // one parent never share a name, so the two cannot both go on with "/".
    const auto next = [n](std::string_view text, bool folder) {
        return text.size() > n ? int(static_cast<unsigned char>(text[n])) : folder ? int('/') : -1;
    };
    // "a.txt" against "b" in folder "a": both start with "a", then '.' (46) meets '/' (47), so
    // "a.txt" comes first, just as the whole paths "a.txt" and "a/b" compare.
    const int nextA = next(startA, belowX != kNone);
    const int nextB = next(startB, belowY != kNone);
    return nextA == nextB ? 0 : nextA < nextB ? -1 : 1;
}

void SideRows::add(std::string_view path, ByteTotal size, qint64 files, bool hasTime, qint64 modified, qint64 at,
    std::string_view checksum)
{
    // The folder part keeps its slash: "a/b/c.txt" splits into "a/b/" and "c.txt". Without a slash
    // it is empty, which means the base.
    const size_t slash = path.rfind('/');
    const size_t nameAt = slash == std::string_view::npos ? 0 : slash + 1;
    add(m_folders.find(path.substr(0, nameAt)), path.substr(nameAt), size, files, hasTime, modified, at, checksum);
}

void SideRows::add(SideFolders::Index folder, std::string_view name, ByteTotal size, qint64 files, bool hasTime,
    qint64 modified, qint64 at, std::string_view checksum)
{
    // A name that holds "/" names folders too: each is kept once, and paths compare as their bytes.
    if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) {
        folder = m_folders.below(folder, name.substr(0, slash));
        name.remove_prefix(slash + 1);
    }
    // Room for the widest case: both texts and seven varints, two of them the texts' lengths. The
    // order written here is the one decode, ToOffset, lengthOf and path read by, so they must
    // change together.
    char* const start = m_blocks.room(name.size() + checksum.size() + 7 * kMaxVarint);
    char* p = PutVarint(start, folder);
    p = PutBytes(p, name);
    p = PutVarint(p, size);
    p = PutFiles(p, files);
    p = PutTime(p, hasTime, modified);
    p = PutOffset(p, at);
    p = PutBytes(p, checksum);
    m_blocks.kept(p);
    m_entries.push_back(start);
    ++m_count;
    // A budget of 0 sets no limit. Whole blocks and the list's capacity are counted, not just the
    // bytes in use.
    if (m_budget > 0 && m_blocks.bytes() + m_entries.capacity() * sizeof(const char*) > size_t(m_budget))
        spill();
}

SideRow SideRows::decode(const char* entry)
{
    SideRow row;
    const char* p = entry;
    row.folder = GetVarint<SideFolders::Index>(p);
    row.name = GetBytes(p);
    row.size = GetVarint(p);
    row.files = GetFiles(p);
    row.hasTime = GetTime(p, row.modified);
    // Read only to get past it to the checksum.
    GetOffset(p);
    row.checksum = GetBytes(p);
    return row;
}

namespace {

// An entry's fields up to its offset, passed over.
const char* ToOffset(const char* p)
{
    GetVarint<SideFolders::Index>(p);
    GetBytes(p);
    GetVarint(p);
    GetFiles(p);
    qint64 modified;
    GetTime(p, modified);
    return p;
}

} // namespace

// The length is not stored; it is found by reading through to the end of the last field.
size_t SideRows::lengthOf(const char* entry)
{
    const char* p = ToOffset(entry);
    GetOffset(p);
    GetBytes(p);
    return size_t(p - entry);
}

qint64 SideRows::offsetOf(const char* entry)
{
    const char* p = ToOffset(entry);
    return GetOffset(p);
}

std::string_view SideRows::path(const char* entry, std::string& room) const
{
    const char* p = entry;
    const auto folder = GetVarint<SideFolders::Index>(p);
    const std::string_view name = GetBytes(p);
    m_folders.path(folder, room);
    room.append(name);
    return room;
}

bool SideRows::samePath(const char* a, const char* b) const
{
    // Equal folders have equal indexes, since the tree keeps each once. The && also matters for
    // order: reading the folders moves a and b on to the names.
    return GetVarint<SideFolders::Index>(a) == GetVarint<SideFolders::Index>(b) && GetBytes(a) == GetBytes(b);
}

void SideRows::sortByPath(const Cancellation* cancel)
{
    CancelPoll poll(cancel);
    const auto less = [&](const char* a, const char* b) {
        poll();
        // Read into variables first: the order in which a call's arguments are evaluated is not
        // fixed, and each name can be read only after its folder.
        const auto folderA = GetVarint<SideFolders::Index>(a);
        const auto folderB = GetVarint<SideFolders::Index>(b);
        return m_folders.compare(folderA, GetBytes(a), folderB, GetBytes(b)) < 0;
    };
    // A listing written in the C locale is in this order already.
    if (!std::is_sorted(m_entries.begin(), m_entries.end(), less))
        std::sort(m_entries.begin(), m_entries.end(), less);
}

// The rows in memory, sorted, as one run on disk; their room is used again.
void SideRows::spill()
{
    if (!m_scratch) {
        auto scratch = std::make_unique<ScratchFile>();
        if (!scratch->open())
            throw ScratchFailure(scratch->error(), scratch->directory());
        // Set only once the file is open, so after a failure the next spill tries again.
        m_scratch = std::move(scratch);
    }
    // The cursor's merge relies on each run being in path order.
    sortByPath();
    RunWriter writer(*m_scratch);
    RowRecord record;
    record.name = QStringView(u""); // the row is all in the key; an empty name, but not a null one, is copied
    for (const char* entry : m_entries) {
        record.key = std::string_view(entry, lengthOf(entry));
        writer.add(record);
    }
    m_runs.push_back(writer.finish());
    // Its room goes back too: held, it would count against the budget from then on.
    std::vector<const char*>().swap(m_entries);
    m_blocks.drain([](const char*, const char*) {});
}

// Path order puts equal paths next to each other, so comparing neighbours is enough. It stops at
// the first pair found; when there is none, path and at are left as they were.
bool SideRows::findTwice(std::string& path, qint64& at)
{
    Cursor cursor(*this);
    std::string before; // the entry before, kept: the cursor's may move on
    for (const char* entry = cursor.next(); entry; entry = cursor.next()) {
        const size_t length = lengthOf(entry);
        if (!before.empty() && samePath(before.data(), entry)) {
            // Rows with equal paths come in no set order of offset, so the later of the two is
            // picked here.
            at = std::max(offsetOf(before.data()), offsetOf(entry));
            this->path(entry, path);
            return true;
        }
        before.assign(entry, length);
    }
    return false;
}

struct SideRows::Cursor::Source
{
    std::unique_ptr<RunReader> run; // null for the rows in memory
    size_t next = 0; // in memory: the next entry
    const char* entry = nullptr;
};

SideRows::Cursor::Cursor(SideRows& rows, const Cancellation* cancel)
    : m_rows(rows)
{
    // Sorted once, here: rows added while the cursor is in use would not be in their place.
    rows.sortByPath(cancel);
    if (rows.m_runs.empty())
        return;
    // The runs' read buffers share a quarter of the budget, as the table's do.
    const size_t perRun
        = std::clamp<size_t>(size_t(rows.m_budget / 4) / rows.m_runs.size(), size_t(64) << 10, size_t(1) << 20);
    // With a budget of 64 MiB the runs share 16 MiB: 64 runs get 256 KiB each, while 4 runs would
    // get 4 MiB and are held to 1 MiB.
    for (const SortedRun& run : rows.m_runs)
        m_sources.push_back(Source { std::make_unique<RunReader>(*rows.m_scratch, run, perRun) });
    // The last source has no run and stands for the rows not spilled.
    m_sources.push_back(Source {});
    for (size_t k = 0; k < m_sources.size(); ++k)
        advance(k);
}

// Defined here because Source is complete only in this file.
SideRows::Cursor::~Cursor() = default;

// A min-heap by the entries' paths; equal paths by the order the sources were made.
bool SideRows::Cursor::before(size_t a, size_t b) const
{
    const char* p = m_sources[a].entry;
    const char* q = m_sources[b].entry;
    const auto folderA = GetVarint<SideFolders::Index>(p);
    const auto folderB = GetVarint<SideFolders::Index>(q);
    const int c = m_rows.m_folders.compare(folderA, GetBytes(p), folderB, GetBytes(q));
    return c < 0 || (c == 0 && a < b);
}

// Source k's next entry, into the heap; a source at its end leaves it.
void SideRows::Cursor::advance(size_t k)
{
    Source& source = m_sources[k];
    RowRecord record;
    if (source.run)
        source.entry = source.run->next(record) ? record.key.data() : nullptr;
    else
        source.entry = source.next < m_rows.m_entries.size() ? m_rows.m_entries[source.next++] : nullptr;
    if (source.entry) {
        m_heap.push_back(k);
        // The arguments are swapped because the standard heap keeps the largest on top, and the
        // smallest path is wanted.
        std::push_heap(m_heap.begin(), m_heap.end(), [this](size_t a, size_t b) { return before(b, a); });
    }
}

const char* SideRows::Cursor::next()
{
    // Nothing was spilled, so the sorted list is walked directly, without a heap.
    if (m_sources.empty())
        return m_next < m_rows.m_entries.size() ? m_rows.m_entries[m_next++] : nullptr;
    // The source of the last entry moves on only now, because reading its next row may overwrite
    // the entry the caller was given. An entry is therefore good only until the next call.
    if (m_last != ~size_t(0))
        advance(m_last);
    // Cleared before the heap is looked at, so calls after the end return null again without
    // reading a finished source.
    m_last = ~size_t(0);
    if (m_heap.empty())
        return nullptr;
    std::pop_heap(m_heap.begin(), m_heap.end(), [this](size_t a, size_t b) { return before(b, a); });
    m_last = m_heap.back();
    m_heap.pop_back();
    return m_sources[m_last].entry;
}

void PendingRows::add(quint32 folder, std::string_view name, ByteTotal size, bool hasTime, qint64 modified, qint64 at,
    std::string_view checksum)
{
    // One varint fewer than a side's row, as no file count is stored; SideRows' readers therefore
    // do not fit these entries.
    char* p = m_blocks.room(name.size() + checksum.size() + 6 * kMaxVarint);
    p = PutVarint(p, folder);
    p = PutBytes(p, name);
    p = PutVarint(p, size);
    p = PutTime(p, hasTime, modified);
    p = PutOffset(p, at);
    p = PutBytes(p, checksum);
    m_blocks.kept(p);
}
