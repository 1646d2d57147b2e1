/*
 * Puts prepared chunks and runs on disk behind the same next() call for the merge. RowMerge owns
 * the sources and lists them as they are added; that position is the rank that settles ties.
 */
#include "core/order/Merge.h"

#include "core/text/Varint.h"

#include <string>

namespace {

class ChunkSource final : public ordering::RowSource
{
public:
    explicit ChunkSource(const ordering::Chunk& chunk)
        : m_chunk(chunk)
    {
    }
    bool next(RowRecord& row) override
    {
        if (m_pos == m_chunk.order.size())
            return false;
        m_chunk.record(m_chunk.order[m_pos++], row);
        if (!m_chunk.keyBytes.empty()) {
            const auto shared = GetVarint<size_t>(m_keyAt);
            const auto rest = GetVarint<size_t>(m_keyAt);
            // Keeps what this key shares with the one before: shared 5 and rest 3 cut the old key
            // to 5 bytes and append 3. So keys can only be read in order.
            m_key.resize(shared);
            m_key.append(m_keyAt, rest);
            m_keyAt += rest;
            // Valid until the next call changes m_key.
            row.key = m_key;
        }
        return true;
    }

private:
    const ordering::Chunk& m_chunk;
    size_t m_pos = 0;
    const char* m_keyAt = m_chunk.keyBytes.data(); // the next key's shared length
    std::string m_key; // the key before, then this one
};

class RunSource final : public ordering::RowSource
{
public:
    RunSource(ScratchFile& file, const SortedRun& run, size_t bufferBytes)
        : m_reader(file, run, bufferBytes)
    {
    }
    bool next(RowRecord& row) override { return m_reader.next(row); }

private:
    RunReader m_reader;
};

} // namespace

namespace ordering {

RowMerge::RowMerge(bool keyed, const FolderTable& folders, RowOrder rows)
    : m_keyed(keyed)
    , m_folders(folders)
    , m_rows(rows)
{
}

RowMerge::~RowMerge() = default;

void RowMerge::addRuns(ScratchFile& file, const std::vector<SortedRun>& runs, size_t bufferBytes)
{
    for (const SortedRun& run : runs) {
        // Makes visitAhead() merge on the calling thread; an empty list leaves it unset.
        m_runs = true;
        m_owned.push_back(std::make_unique<RunSource>(file, run, bufferBytes));
        m_sources.push_back(m_owned.back().get());
    }
}

void RowMerge::addChunk(const Chunk& chunk)
{
    m_owned.push_back(std::make_unique<ChunkSource>(chunk));
    m_sources.push_back(m_owned.back().get());
    // Lets visitAhead() skip the second thread when the rows fit in one batch.
    m_chunkRows += chunk.order.size();
}

} // namespace ordering
