#include "core/order/Collector.h"

#include "core/order/MemoryBudget.h"
#include "core/order/Merge.h"
#include "core/os/FileSystem.h"
#include "core/text/Collation.h"

#include <algorithm>
#include <utility>

namespace {

QString WalkErrorText(int errorNumber, const Wording& words)
{
    if (errorNumber == kFolderReplaced)
        return words.phrase(Phrase::FolderReplaced);
    return SystemErrorText(errorNumber);
}

// The chunks may hold half the budget; the rest is room for the chunk being filled, the keys of
// those still queued, and the final merge's read buffers.
size_t ChunkBudget(qint64 budget)
{
    return size_t(std::max<qint64>(budget, 1) / 2);
}

// Appends a file the walk found in folder; its time only when the table shows times. Local to this
// file, so that file() takes it inline: it runs once per file.
void AddFile(ordering::Chunk& chunk, FolderTable::Index folder, const WalkFile& file, bool withTime)
{
    const QStringView name = file.name;
    quint32 bytesAt = 0;
    if (!file.inexactBytes.isEmpty()) {
        bytesAt = quint32(chunk.inexactNames.size()) + 1;
        const quint32 length = quint32(file.inexactBytes.size());
        const char* lengthBytes = reinterpret_cast<const char*>(&length);
        chunk.inexactNames.insert(chunk.inexactNames.end(), lengthBytes, lengthBytes + sizeof length);
        chunk.inexactNames.insert(chunk.inexactNames.end(), file.inexactBytes.begin(), file.inexactBytes.end());
    }
    chunk.files.push_back({ folder, quint32(chunk.names.size()), quint32(name.size()), bytesAt, file.size });
    chunk.names.insert(chunk.names.end(), name.utf16(), name.utf16() + name.size());
    if (withTime)
        chunk.times.push_back(file.modified);
}

} // namespace

namespace ordering {

TableCollector::TableCollector(const QString& base, const TableRequest& request, const FolderTable& folders,
    ChunkPreparer& preparer, JobMonitor* monitor, ChecksumPool* pool)
    : m_base(base)
    , m_words(*request.words)
    , m_times(request.times || request.rowOrder().by == SortKey::Time)
    , m_folderRows(request.folders)
    , m_allocated(request.allocated())
    , m_order(request.rowOrder())
    , m_top(request.top)
    , m_keyed(!OrdersByCodeUnits(request.collation))
    , m_threshold(ChunkBudget(MemoryBudgetOf(request)))
    , m_folders(folders)
    , m_preparer(preparer)
    , m_monitor(monitor)
    , m_pool(pool)
{
}

void TableCollector::queueDigest(const WalkFile& file)
{
    Chunk& chunk = *m_chunks.back();
    chunk.digestLength = DigestLength(m_pool->algorithm());
    DigestSlot* slot = &chunk.digests.emplace_back();
    SeenFile seen;
    seen.size = file.size;
    seen.modified = file.modified;
    // A file the walk could not stat is no file to read: whatever is there now was not listed.
    seen.identified = true;
    seen.regular = file.stated ? file.regular : !file.special;
    seen.link = file.link;
    seen.linkItself = file.linkItself;
    seen.device = file.device;
    seen.inode = file.inode;
    if (m_monitor)
        m_monitor->toRead(file.size);
    m_pool->add(file.folder, std::exchange(m_digestFolder, m_folder) == m_folder, file.native, seen, slot,
        quint64(m_count), m_folder, file.name);
}

void TableCollector::reading(FolderTable::Index folder)
{
    if (!m_monitor)
        return;
    m_monitor->publish(qint64(m_count), ProgressBytes(m_bytes));
    // A path costs its length to build: a few a second are all a progress line can show.
    const auto now = std::chrono::steady_clock::now();
    if (now < m_nextReading)
        return;
    m_nextReading = now + std::chrono::milliseconds(20);
    m_folders.path(folder, m_path);
    m_monitor->reading(m_base + m_path);
}

void TableCollector::folderItself(FolderTable::Index folder, qint64 bytes)
{
    m_bytes += ByteTotal(bytes);
    if (m_folderRows) {
        if (m_folderTotals.size() <= folder)
            m_folderTotals.resize(size_t(folder) + 1);
        m_folderTotals[folder].bytes += ByteTotal(bytes);
    } else {
        m_folderBlocks += ByteTotal(bytes);
    }
}

void TableCollector::file(const WalkFile& file)
{
    // Folder rows give a shared file's blocks to the folder the walk met it in first; file rows to the
    // first row of it in table order, so the chunks count it in full and the later names come off.
    const bool again
        = m_allocated && file.shared && m_shared.add(file.device, file.inode, m_folder, file.name, !m_folderRows);
    if (!again)
        m_bytes += ByteTotal(file.size);
    if (m_folderRows) {
        // Folder rows need only each folder's sums: nothing is kept per file.
        if (m_folderTotals.size() <= m_folder)
            m_folderTotals.resize(size_t(m_folder) + 1);
        ++m_folderTotals[m_folder].files;
        if (!again)
            m_folderTotals[m_folder].bytes += ByteTotal(file.size);
    } else {
        if (again)
            m_sharedAgain += ByteTotal(file.size);
        if (m_chunks.empty() || m_chunks.back()->files.size() == kChunkSize
            || (m_handedOver < m_chunks.size() && m_chunks.back()->bytes() > m_threshold))
            startChunk();
        AddFile(*m_chunks.back(), m_folder, file, m_times);
        if (m_pool)
            queueDigest(file);
    }
    if (++m_count % 1024 == 0 && m_monitor)
        m_monitor->publish(qint64(m_count), ProgressBytes(m_bytes));
}

void TableCollector::unreadable(const QString& path, int errorNumber)
{
    m_skipped.append({ path, WalkErrorText(errorNumber, m_words) });
}

void TableCollector::handOver()
{
    handOver(true);
}

void TableCollector::handOver(bool last)
{
    if (m_chunks.empty() || m_handedOver == m_chunks.size())
        return;
    m_held += m_chunks.back()->bytes();
    m_preparer.add(m_chunks.back().get(), last);
    m_handedOver = m_chunks.size();
    m_held += m_preparer.takeGrown();
    // Only the first rows are kept: past a few chunks, or the rows asked for, the rest go.
    if (m_held > m_threshold
        || (m_top >= 0 && m_chunks.size() * kChunkSize > std::max<size_t>(size_t(m_top), 4 * kChunkSize)))
        spill();
}

void TableCollector::startChunk()
{
    handOver(false);
    m_chunks.push_back(std::make_unique<Chunk>());
    // A tiny budget gets tiny chunks: they grow as they fill.
    if (m_threshold >= 16u << 20) {
        m_chunks.back()->files.reserve(kChunkSize);
        if (m_times)
            m_chunks.back()->times.reserve(kChunkSize);
    }
}

void TableCollector::spill()
{
    if (stopped())
        return;
    if (m_pool)
        m_pool->waitIdle();
    m_preparer.waitIdle();
    if (stopped())
        return;
    if (!m_spill.opened) {
        if (!m_spill.file.open())
            throw ScratchFailure(m_spill.file.error(), m_spill.file.directory());
        m_spill.opened = true;
    }
    {
        RowMerge merge(m_keyed, m_folders, m_order);
        // The first rows of everything so far: one run, whatever came before it.
        if (m_top >= 0)
            merge.addRuns(m_spill.file, m_spill.runs, 256u << 10);
        for (const auto& chunk : m_chunks) {
            merge.addChunk(*chunk);
            m_spilledTotal += chunk->total;
            m_spilledWidths.widen(chunk->widths);
        }
        RunWriter writer(m_spill.file);
        qint64 left = m_top;
        merge.visit([&writer, &left](const RowRecord& row) {
            if (left == 0)
                return false;
            writer.add(row);
            --left;
            return true;
        });
        if (m_top >= 0)
            m_spill.runs.clear();
        m_spill.runs.push_back(writer.finish());
    }
    m_chunks.clear();
    m_handedOver = 0;
    m_held = 0;
    m_preparer.takeGrown();
}

} // namespace ordering
