/*
 * Packs each row as consecutive bytes in large blocks. SideRows keeps a pointer to the start of
 * each row, so sorting moves pointers and leaves the rows in place. Fields have no index, so a
 * reader must take them in exactly the order add wrote them.
 */
#include "core/compare/PackedRows.h"

#include "core/os/Cancellation.h"

#include <algorithm>

namespace {

constexpr size_t kBlockBytes = size_t(1) << 20;

} // namespace

void RowBlocks::grow(size_t need)
{
    // A row needing more than 1 MiB gets a block of its own size.
    const size_t capacity = std::max(kBlockBytes, need);
    m_blocks.push_back(Block { std::make_unique<char[]>(capacity), 0, capacity });
}

void SideRows::add(std::string_view path, ByteTotal size, qint64 files, bool hasTime, qint64 modified, qint64 at,
    std::string_view checksum)
{
    // Asks for the upper bound first, since the Put calls are given no end to stop at; kept then
    // gets the real end.
    char* const start = m_blocks.room(path.size() + checksum.size() + 6 * kMaxVarint);
    char* p = PutBytes(start, path);
    p = PutVarint(p, size);
    p = PutFiles(p, files);
    p = PutTime(p, hasTime, modified);
    p = PutOffset(p, at);
    p = PutBytes(p, checksum);
    m_blocks.kept(p);
    m_entries.push_back(start);
}

std::string_view SideRows::pathOf(const char* entry)
{
    // The path comes first, so a comparison decodes nothing else.
    return GetBytes(entry);
}

SideRow SideRows::decode(const char* entry)
{
    SideRow row;
    const char* p = entry;
    row.path = GetBytes(p);
    row.size = GetVarint(p);
    row.files = GetFiles(p);
    row.hasTime = GetTime(p, row.modified);
    // The result is dropped, but the call moves p on to the checksum.
    GetOffset(p);
    row.checksum = GetBytes(p);
    return row;
}

qint64 SideRows::offsetOf(const char* entry)
{
    const char* p = entry;
    GetBytes(p);
    GetVarint(p);
    GetFiles(p);
    qint64 modified;
    GetTime(p, modified);
    return GetOffset(p);
}

// Compares paths bytewise; rows with equal paths may end up in any order.
void SideRows::sortByPath(const Cancellation* cancel)
{
    CancelPoll poll(cancel);
    const auto less = [&](const char* a, const char* b) {
        poll();
        return pathOf(a) < pathOf(b);
    };
    // A listing written in the C locale is in this order already.
    if (!std::is_sorted(m_entries.begin(), m_entries.end(), less))
        std::sort(m_entries.begin(), m_entries.end(), less);
}

// Starts with the folder number and has no file count, so the SideRows readers do not fit these
// rows.
void PendingRows::add(quint32 folder, std::string_view name, ByteTotal size, bool hasTime, qint64 modified, qint64 at,
    std::string_view checksum)
{
    char* p = m_blocks.room(name.size() + checksum.size() + 6 * kMaxVarint);
    p = PutVarint(p, folder);
    p = PutBytes(p, name);
    p = PutVarint(p, size);
    p = PutTime(p, hasTime, modified);
    p = PutOffset(p, at);
    p = PutBytes(p, checksum);
    m_blocks.kept(p);
}
