#include "core/order/SortedRun.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kWriteBlock = 1 << 20;

// Each record: this header, the name's UTF-16, the key, the exact bytes, the digest, padded to 8 bytes so the
// next header and name are aligned where they lie in the read buffer.
struct RecordHeader
{
    quint32 folder;
    quint32 nameUnits;
    quint32 keyLength;
    // The name's exact bytes (at most 255: a name's limit) in the low 24 bits, the digest's length in the
    // high 8, so a run without checksums is no larger than before.
    quint32 lengths;
    qint64 size;
    qint64 modified;

    quint32 inexactLength() const { return lengths & 0xFFFFFF; }
    quint32 digestLength() const { return lengths >> 24; }
};
static_assert(sizeof(RecordHeader) == 32);

size_t Padded(size_t n)
{
    return (n + 7) & ~size_t(7);
}

size_t RecordLength(const RecordHeader& h)
{
    return sizeof(RecordHeader) + Padded(size_t(h.nameUnits) * 2 + h.keyLength + h.inexactLength() + h.digestLength());
}

} // namespace

RunWriter::RunWriter(ScratchFile& file)
    : m_file(file)
{
    m_run.offset = file.size();
    m_buffer.reserve(kWriteBlock);
}

void RunWriter::add(const RowRecord& row)
{
    const RecordHeader h { row.folder, quint32(row.name.size()), quint32(row.key.size()),
        quint32(row.inexactBytes.size()) | quint32(row.digest.size()) << 24, row.size, row.modified };
    const size_t length = RecordLength(h);
    if (m_buffer.size() + length > kWriteBlock)
        flush();
    const size_t at = m_buffer.size();
    m_buffer.resize(at + length, 0);
    char* out = m_buffer.data() + at;
    std::memcpy(out, &h, sizeof h);
    out += sizeof h;
    std::memcpy(out, row.name.utf16(), size_t(row.name.size()) * 2);
    out += row.name.size() * 2;
    // An empty key (order by code units) may have no data at all.
    if (!row.key.empty())
        std::memcpy(out, row.key.data(), row.key.size());
    out += row.key.size();
    if (!row.inexactBytes.isEmpty())
        std::memcpy(out, row.inexactBytes.data(), size_t(row.inexactBytes.size()));
    out += row.inexactBytes.size();
    if (!row.digest.isEmpty())
        std::memcpy(out, row.digest.data(), size_t(row.digest.size()));
    ++m_run.rows;
}

void RunWriter::flush()
{
    if (!m_file.append(m_buffer.data(), m_buffer.size()))
        throw ScratchFailure(m_file.error(), m_file.directory());
    m_buffer.clear();
}

SortedRun RunWriter::finish()
{
    flush();
    m_run.length = m_file.size() - m_run.offset;
    return m_run;
}

RunReader::RunReader(ScratchFile& file, const SortedRun& run, size_t bufferBytes)
    : m_file(file)
    , m_fileAt(run.offset)
    , m_fileEnd(run.offset + run.length)
    , m_buffer(std::max<size_t>(1, std::min<quint64>(bufferBytes, run.length) / 8 + 1))
{
}

bool RunReader::fill(size_t want)
{
    if (m_end - m_pos >= want)
        return true;
    char* bytes = reinterpret_cast<char*>(m_buffer.data());
    // What is left moves to the front; both ends are record starts, so 8-byte aligned.
    std::memmove(bytes, bytes + m_pos, m_end - m_pos);
    m_end -= m_pos;
    m_pos = 0;
    if (want > m_buffer.size() * 8) {
        m_buffer.resize(want / 8 + 1);
        bytes = reinterpret_cast<char*>(m_buffer.data());
    }
    const size_t room = m_buffer.size() * 8 - m_end;
    const size_t read = size_t(std::min<quint64>(room, m_fileEnd - m_fileAt));
    if (read > 0) {
        if (!m_file.readAt(m_fileAt, bytes + m_end, read))
            throw ScratchFailure(m_file.error(), m_file.directory());
        m_fileAt += read;
        m_end += read;
    }
    return m_end - m_pos >= want;
}

bool RunReader::next(RowRecord& row)
{
    if (!fill(sizeof(RecordHeader)))
        return false;
    RecordHeader h;
    std::memcpy(&h, reinterpret_cast<const char*>(m_buffer.data()) + m_pos, sizeof h);
    const size_t length = RecordLength(h);
    if (!fill(length))
        throw ScratchFailure(EIO, m_file.directory()); // cut short: not what was written
    const char* at = reinterpret_cast<const char*>(m_buffer.data()) + m_pos + sizeof h;
    row.folder = h.folder;
    row.name = QStringView(reinterpret_cast<const char16_t*>(at), qsizetype(h.nameUnits));
    at += size_t(h.nameUnits) * 2;
    row.key = std::string_view(at, h.keyLength);
    at += h.keyLength;
    row.inexactBytes = QByteArrayView(at, qsizetype(h.inexactLength()));
    at += h.inexactLength();
    row.digest = QByteArrayView(at, qsizetype(h.digestLength()));
    row.size = h.size;
    row.modified = h.modified;
    m_pos += length;
    return true;
}
