#include "core/compare/Compare.h"

#include "core/model/JobMonitor.h"
#include "core/order/MemoryBudget.h"
#include "core/order/Merge.h"
#include "core/order/OrderedFiles.h"
#include "core/os/Cancellation.h"
#include "core/os/FileSystem.h"
#include "core/os/ScratchFile.h"
#include "core/text/Collation.h"
#include "core/text/TimeText.h"
#include "core/text/Toolz.h"
#include "core/text/Utf8Out.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <optional>
#include <unordered_map>

struct DifferenceRuns
{
    ScratchFile file;
    std::vector<SortedRun> runs;
    qint64 budget = 0;
    size_t largest = 0; // the longest record's bytes

    // How many runs one merge reads at a time: their read buffers, each of which may have to hold a
    // record, share a quarter of the budget. A path thousands of folders deep makes a key of
    // megabytes, so this may be few.
    size_t fanIn() const { return std::max<size_t>(2, size_t(budget / 4) / std::max<size_t>(1, 2 * largest)); }
    size_t perRun(size_t runCount) const
    {
        return std::clamp<size_t>(
            size_t(budget / 4) / std::max<size_t>(1, runCount), size_t(64) << 10, size_t(1) << 20);
    }
};

namespace {

constexpr qint64 kRowsBetweenCancelChecks = 4096;

QString ShownText(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// A side's paths in turn, put together one at a time: a folder's path again only when the folder
// changes, so rows in one folder cost their names.
class PathCursor
{
public:
    explicit PathCursor(const SideRows& rows)
        : m_rows(rows)
    {
    }

    std::string_view operator()(const char* entry)
    {
        const SideRow row = SideRows::decode(entry);
        if (row.folder != m_folder) {
            m_rows.folders().path(row.folder, m_path);
            m_folderLength = m_path.size();
            m_folder = row.folder;
        }
        m_path.resize(m_folderLength);
        m_path.append(row.name);
        return m_path;
    }

private:
    const SideRows& m_rows;
    SideFolders::Index m_folder = ~SideFolders::Index(0);
    size_t m_folderLength = 0;
    std::string m_path;
};

// A difference as a run keeps it: its kind, which sides it has, their rows, padded to whole UTF-16
// units so that it can go as a record's name.
void PackDifference(const Difference& d, std::string& out)
{
    out.assign(1, char(d.kind));
    out.push_back(char((d.oldEntry ? 1 : 0) | (d.newEntry ? 2 : 0)));
    if (d.oldEntry)
        out.append(d.oldEntry, SideRows::lengthOf(d.oldEntry));
    if (d.newEntry)
        out.append(d.newEntry, SideRows::lengthOf(d.newEntry));
    if (out.size() % 2 != 0)
        out.push_back('\0');
}

Difference UnpackDifference(const char* p)
{
    Difference d { ChangeKind(p[0]), nullptr, nullptr };
    const auto sides = static_cast<unsigned char>(p[1]);
    p += 2;
    if (sides & 1) {
        d.oldEntry = p;
        p += SideRows::lengthOf(p);
    }
    if (sides & 2)
        d.newEntry = p;
    return d;
}

// Puts the differences in collation order by a key each, made as they come: in memory while they
// and their keys fit the budget, else as sorted runs on a scratch file, merged when written. Equal
// keys (names that differ only in bytes that do not decode) keep the order of their bytes.
class DifferenceOrder
{
public:
    DifferenceOrder(CompareResult& result, const QLocale& collation, qint64 budget)
        : m_result(result)
        , m_budget(budget)
    {
        if (!OrdersByCodeUnits(collation))
            m_keyBytes.emplace(collation);
    }

    void add(const Difference& d, std::string_view path)
    {
        const QString text = ShownText(path);
        if (m_keyBytes) {
            m_keyBytes->append(text, m_keys);
        } else {
            // Each code unit high byte first: the bytes order as the units do.
            for (const QChar c : text) {
                m_keys.push_back(char(c.unicode() >> 8));
                m_keys.push_back(char(c.unicode() & 0xFF));
            }
        }
        m_keyEnds.push_back(m_keys.size());
        m_result.differences.push_back(d);
        if (m_budget > 0
            && m_result.rows->bytes() + m_keys.capacity() + m_keyEnds.capacity() * sizeof(size_t)
                    + m_result.differences.capacity() * sizeof(Difference)
                > size_t(m_budget))
            spill();
    }

    void finish(CancelPoll& poll)
    {
        if (m_result.onDisk) {
            spill();
            narrow();
            return;
        }
        const std::vector<size_t> order = sorted(poll);
        std::vector<Difference> ordered;
        ordered.reserve(order.size());
        for (const size_t k : order)
            ordered.push_back(m_result.differences[k]);
        m_result.differences = std::move(ordered);
    }

private:
    std::string_view key(size_t k) const
    {
        const size_t start = k == 0 ? 0 : m_keyEnds[k - 1];
        return std::string_view(m_keys.data() + start, m_keyEnds[k] - start);
    }

    std::vector<size_t> sorted(CancelPoll& poll) const
    {
        std::vector<size_t> order(m_result.differences.size());
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            poll();
            return CompareKeyBytes(key(a), key(b)) < 0;
        });
        return order;
    }

    // The differences held, in order, as a run; their room is used again.
    void spill()
    {
        if (m_result.differences.empty())
            return;
        if (!m_result.onDisk) {
            m_result.onDisk = std::make_shared<DifferenceRuns>();
            m_result.onDisk->budget = m_budget;
            if (!m_result.onDisk->file.open())
                throw ScratchFailure(m_result.onDisk->file.error(), m_result.onDisk->file.directory());
        }
        CancelPoll none(nullptr);
        RunWriter writer(m_result.onDisk->file);
        RowRecord record;
        std::string packed;
        for (const size_t k : sorted(none)) {
            PackDifference(m_result.differences[k], packed);
            record.key = key(k);
            record.name = QStringView(reinterpret_cast<const char16_t*>(packed.data()), qsizetype(packed.size() / 2));
            writer.add(record);
            m_result.onDisk->largest = std::max(m_result.onDisk->largest, 64 + record.key.size() + packed.size());
        }
        m_result.onDisk->runs.push_back(writer.finish());
        // Their room goes back too: held, it would count against the budget from then on.
        std::vector<Difference>().swap(m_result.differences);
        std::vector<char>().swap(m_keys);
        std::vector<size_t>().swap(m_keyEnds);
        m_result.rows = std::make_shared<RowBlocks>();
    }

    // Merges neighbouring runs into longer ones until one merge can read them all within the budget;
    // neighbours keep equal keys in the order they came.
    void narrow()
    {
        DifferenceRuns& disk = *m_result.onDisk;
        const size_t fanIn = disk.fanIn();
        const FolderTable unused;
        while (disk.runs.size() > fanIn) {
            std::vector<SortedRun> merged;
            for (size_t first = 0; first < disk.runs.size(); first += fanIn) {
                const std::vector<SortedRun> group(disk.runs.begin() + qsizetype(first),
                    disk.runs.begin() + qsizetype(std::min(first + fanIn, disk.runs.size())));
                ordering::RowMerge merge(true, unused);
                merge.addRuns(disk.file, group, disk.perRun(group.size()));
                RunWriter writer(disk.file);
                merge.visit([&](const RowRecord& row) {
                    writer.add(row);
                    return true;
                });
                merged.push_back(writer.finish());
            }
            disk.runs = std::move(merged);
        }
    }

    CompareResult& m_result;
    const qint64 m_budget;
    std::optional<CollationKeyBytes> m_keyBytes;
    std::vector<char> m_keys; // the differences' keys side by side
    std::vector<size_t> m_keyEnds;
};

} // namespace

void VisitDifferences(const CompareResult& result, const std::function<void(const Difference&)>& visit)
{
    if (!result.onDisk) {
        for (const Difference& d : result.differences)
            visit(d);
        return;
    }
    DifferenceRuns& disk = *result.onDisk;
    const FolderTable unused; // the runs merge by their keys alone
    ordering::RowMerge merge(true, unused);
    merge.addRuns(disk.file, disk.runs, disk.perRun(disk.runs.size()));
    merge.visit([&](const RowRecord& row) {
        visit(UnpackDifference(reinterpret_cast<const char*>(row.name.utf16())));
        return true;
    });
}

namespace {

// A path in a folder the side could not read, or that folder's own row: of the greatest folder not
// after it, as no skipped folder lies in another.
bool InSkippedFolder(const std::vector<std::string>& skipped, std::string_view path)
{
    if (skipped.empty())
        return false;
    const auto after = std::upper_bound(skipped.begin(), skipped.end(), path);
    if (after != skipped.begin() && path.starts_with(*std::prev(after)))
        return true;
    // A folder row has no closing "/".
    return after != skipped.end() && after->size() == path.size() + 1 && after->starts_with(path);
}

// Pairs removed and added files of the same content as moves, then orders the differences again
// with each move in place of its two halves. Memory: a key for each removed or added file with a
// checksum, and the rows of moves whose second half has not come yet.
void PairMoves(CompareResult& result, const CompareSide& oldSide, const CompareSide& newSide, const QLocale& collation,
    qint64 budget, CancelPoll& poll)
{
    if (!result.contentCompared || result.removed == 0 || result.added == 0)
        return;
    const auto contentOf = [&result](const SideRow& row) {
        std::string key(row.checksum);
        if (result.sizesCompared)
            key.append(reinterpret_cast<const char*>(&row.size), sizeof row.size);
        return key;
    };
    // Empty files all share one checksum: one gone and another made are no move.
    const auto candidate = [&result](const SideRow& row) {
        return !row.checksum.empty() && row.files < 0 && !(result.sizesCompared && row.size == 0);
    };
    struct Halves
    {
        std::vector<quint64> removed;
        std::vector<quint64> added;
    };
    std::unordered_map<quint64, quint64> partner;
    {
        std::unordered_map<std::string, Halves> byContent;
        quint64 ordinal = 0;
        VisitDifferences(result, [&](const Difference& d) {
            poll();
            if (d.kind == ChangeKind::Removed || d.kind == ChangeKind::Added) {
                const SideRow row = SideRows::decode(d.kind == ChangeKind::Removed ? d.oldEntry : d.newEntry);
                if (candidate(row)) {
                    Halves& halves = byContent[contentOf(row)];
                    (d.kind == ChangeKind::Removed ? halves.removed : halves.added).push_back(ordinal);
                }
            }
            ++ordinal;
        });
        for (const auto& [content, halves] : byContent) {
            for (size_t k = 0; k < std::min(halves.removed.size(), halves.added.size()); ++k) {
                partner.emplace(halves.removed[k], halves.added[k]);
                partner.emplace(halves.added[k], halves.removed[k]);
            }
        }
    }
    if (partner.empty())
        return;

    // The differences as they are, read once more; the counts and flags go on in the new result.
    CompareResult source;
    source.differences = std::move(result.differences);
    source.rows = std::move(result.rows);
    source.onDisk = std::move(result.onDisk);
    CompareResult moved = result;
    moved.differences = {};
    moved.rows = std::make_shared<RowBlocks>();
    moved.onDisk.reset();
    DifferenceOrder order(moved, collation, budget);
    PathCursor oldPath(oldSide.rows);
    PathCursor newPath(newSide.rows);
    const auto keep = [&moved](const char* entry) { return moved.rows->keep(entry, SideRows::lengthOf(entry)); };
    std::unordered_map<quint64, std::string> waiting; // the half of a move that came first
    quint64 ordinal = 0;
    VisitDifferences(source, [&](const Difference& d) {
        poll();
        const auto pair = partner.find(ordinal++);
        if (pair == partner.end()) {
            const Difference kept { d.kind, d.oldEntry ? keep(d.oldEntry) : nullptr,
                d.newEntry ? keep(d.newEntry) : nullptr };
            order.add(kept, kept.oldEntry ? oldPath(kept.oldEntry) : newPath(kept.newEntry));
            return;
        }
        const char* entry = d.kind == ChangeKind::Removed ? d.oldEntry : d.newEntry;
        const auto first = waiting.find(pair->second);
        if (first == waiting.end()) {
            waiting.emplace(pair->first, std::string(entry, SideRows::lengthOf(entry)));
            return;
        }
        const char* other = first->second.data();
        const char* removed = keep(d.kind == ChangeKind::Removed ? entry : other);
        const char* added = keep(d.kind == ChangeKind::Added ? entry : other);
        waiting.erase(first);
        const ByteTotal size = SideRows::decode(removed).size; // the row may go to disk as it is added
        order.add({ ChangeKind::Moved, removed, added }, oldPath(removed));
        ++moved.moved;
        --moved.removed;
        --moved.added;
        if (result.sizesCompared) {
            moved.shrunk -= size;
            moved.grown -= size;
        }
    });
    order.finish(poll);
    result = std::move(moved);
}

} // namespace

CompareResult CompareSides(
    CompareSide& oldSide, CompareSide& newSide, const QLocale& collation, const Cancellation* cancel)
{
    CancelPoll poll(cancel);
    CompareResult result;
    result.timesCompared = oldSide.description.times && newSide.description.times;
    result.oldSizes = oldSide.description.sizes;
    result.newSizes = newSide.description.sizes;
    result.sizesCompared = result.oldSizes && result.newSizes;
    result.foldersCompared = oldSide.description.folders && newSide.description.folders;
    result.contentCompared = oldSide.description.checksum != DigestAlgorithm::None
        && oldSide.description.checksum == newSide.description.checksum && !result.foldersCompared;
    result.contentNotCompared = !result.contentCompared && !result.foldersCompared
        && (oldSide.description.checksum != DigestAlgorithm::None
            || newSide.description.checksum != DigestAlgorithm::None);
    SideRows& olds = oldSide.rows;
    SideRows& news = newSide.rows;
    SideRows::Cursor oldRows(olds, cancel);
    SideRows::Cursor newRows(news, cancel);
    PathCursor oldPath(olds);
    PathCursor newPath(news);
    const auto keep = [&result](const char* entry) { return result.rows->keep(entry, SideRows::lengthOf(entry)); };
    DifferenceOrder differences(result, collation, std::max(olds.memoryBudget(), news.memoryBudget()));
    const char* oldEntry = oldRows.next();
    const char* newEntry = newRows.next();
    while (oldEntry || newEntry) {
        poll();
        const int order = !oldEntry ? 1 : !newEntry ? -1 : oldPath(oldEntry).compare(newPath(newEntry));
        if (order < 0) {
            const SideRow row = SideRows::decode(oldEntry);
            const std::string_view path = oldPath(oldEntry);
            if (InSkippedFolder(newSide.skippedFolders, path)) {
                // Perhaps still there: the new side could not look.
                differences.add({ ChangeKind::Unverified, keep(oldEntry), nullptr }, path);
                ++result.unverified;
            } else {
                differences.add({ ChangeKind::Removed, keep(oldEntry), nullptr }, path);
                result.shrunk += result.sizesCompared ? row.size : 0;
                ++result.removed;
            }
            oldEntry = oldRows.next();
        } else if (order > 0) {
            const SideRow row = SideRows::decode(newEntry);
            const std::string_view path = newPath(newEntry);
            if (InSkippedFolder(oldSide.skippedFolders, path)) {
                differences.add({ ChangeKind::Unverified, nullptr, keep(newEntry) }, path);
                ++result.unverified;
            } else {
                differences.add({ ChangeKind::Added, nullptr, keep(newEntry) }, path);
                result.grown += result.sizesCompared ? row.size : 0;
                ++result.added;
            }
            newEntry = newRows.next();
        } else {
            const SideRow before = SideRows::decode(oldEntry);
            const SideRow after = SideRows::decode(newEntry);
            if (ChangeReasons(before, after, result) != 0) {
                differences.add({ ChangeKind::Changed, keep(oldEntry), keep(newEntry) }, oldPath(oldEntry));
                if (result.sizesCompared && after.size >= before.size)
                    result.grown += after.size - before.size;
                else if (result.sizesCompared)
                    result.shrunk += before.size - after.size;
                ++result.changed;
            } else if (result.contentCompared && before.checksum.empty() != after.checksum.empty()) {
                differences.add({ ChangeKind::Unverified, keep(oldEntry), keep(newEntry) }, oldPath(oldEntry));
                ++result.unverified;
            }
            oldEntry = oldRows.next();
            newEntry = newRows.next();
        }
    }

    differences.finish(poll);
    PairMoves(result, oldSide, newSide, collation, std::max(olds.memoryBudget(), news.memoryBudget()), poll);
    return result;
}

unsigned ChangeReasons(const SideRow& a, const SideRow& b, const CompareResult& result)
{
    unsigned reasons = 0;
    if (result.sizesCompared && a.size != b.size)
        reasons |= ReasonSize;
    if (result.foldersCompared && a.files != b.files)
        reasons |= ReasonFiles;
    if (result.timesCompared && a.hasTime && b.hasTime && a.modified != b.modified)
        reasons |= ReasonTime;
    // A file without a checksum on one side was not read there: nothing is known of its content.
    if (result.contentCompared && !a.checksum.empty() && !b.checksum.empty() && a.checksum != b.checksum)
        reasons |= ReasonContent;
    return reasons;
}

QByteArray ChangeReasonNames(unsigned reasons, const char* separator)
{
    QByteArray names;
    for (const auto& [reason, name] : { std::pair { ReasonSize, "size" }, std::pair { ReasonFiles, "files" },
             std::pair { ReasonTime, "time" }, std::pair { ReasonContent, "content" } }) {
        if (!(reasons & reason))
            continue;
        if (!names.isEmpty())
            names.append(separator);
        names.append(name);
    }
    return names;
}

qint64 SideMemoryBudget(const TableRequest& request)
{
    // Rows are packed a megabyte block at a time: a run of fewer blocks would be a run of few rows.
    constexpr qint64 kLeast = qint64(4) << 20;
    return std::max(MemoryBudgetOf(request) / 4, kLeast);
}

bool ListFolder(
    const TableRequest& request, CompareSide& side, QStringList& unreadable, QString& error, JobMonitor* monitor)
{
    const TableRequest& listed = request;
    const QString base
        = AddPathSeparator(listed.directoryText.isEmpty() ? QFile::decodeName(listed.directory) : listed.directoryText);
    const QDateTime now = QDateTime::currentDateTime();
    const RowMeasure nothing; // a side has no columns to fit
    OrderedFiles files(listed, base, nothing, monitor);
    files.collect();
    if (const int baseError = files.baseError()) {
        error = SystemErrorText(baseError);
        return false;
    }
    std::string path;
    for (const SkippedFolder& skipped : files.skipped()) {
        unreadable.append(skipped.path + QStringLiteral(": ") + skipped.reason);
        if (!skipped.path.startsWith(base))
            continue;
        AssignUtf8(path, { QStringView(skipped.path).mid(base.size()) });
        if (!path.empty() && path.back() != '/')
            path += '/';
        if (path.size() > 1)
            side.skippedFolders.push_back(path);
    }
    std::sort(side.skippedFolders.begin(), side.skippedFolders.end());
    for (const SkippedFolder& file : files.unverified())
        side.unverified.append(file.path + QStringLiteral(": ") + file.reason);

    SideDescription& d = side.description;
    static_cast<Selection&>(d) = request; // the side was listed as asked
    d.fromFolder = true;
    d.source = request.directory;
    d.directory = base.chopped(1).isEmpty() ? base : base.chopped(1);
    if (request.folders)
        d.checksum = DigestAlgorithm::None;
    char iso[LocalTimes::kIsoMaxLength];
    LocalTimes localTimes;
    d.created = QString::fromLatin1(iso, localTimes.isoText(iso, now.toSecsSinceEpoch()));

    side.rows.setMemoryBudget(SideMemoryBudget(request));
    QString folder; // the folder of the file rows before, and its index
    SideFolders::Index folderIndex = SideFolders::kBase;
    qint64 visited = 0;
    // Cancelled, the side is left unfinished: the caller looks at the monitor before using it.
    files.visitInOrder([&](const FileRow& row) {
        if (++visited % kRowsBetweenCancelChecks == 0 && monitor && monitor->cancelled())
            return false;
        const bool hasTime = request.times && row.modified != kNoTime;
        const std::string_view checksum(row.checksum.data(), size_t(row.checksum.size()));
        if (!row.exactPath.isEmpty()) {
            side.rows.add(std::string_view(row.exactPath.data(), size_t(row.exactPath.size())), row.size, row.files,
                hasTime, row.modified, -1, checksum);
        } else if (row.files >= 0) {
            // A folder row's path has no closing "/": its last name is the row's.
            AssignUtf8(path, { row.folder });
            side.rows.add(path, row.size, row.files, hasTime, row.modified, -1, checksum);
        } else {
            if (row.folder != folder) {
                folder = row.folder.toString();
                AssignUtf8(path, { row.folder });
                folderIndex = side.rows.folders().find(path);
            }
            AssignUtf8(path, { row.name });
            side.rows.add(folderIndex, path, row.size, row.files, hasTime, row.modified, -1, checksum);
        }
        return true;
    });
    return true;
}
