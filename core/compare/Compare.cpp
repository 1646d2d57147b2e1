#include "core/compare/Compare.h"

#include "core/model/JobMonitor.h"
#include "core/order/MemoryBudget.h"
#include "core/order/OrderedFiles.h"
#include "core/os/Cancellation.h"
#include "core/os/FileSystem.h"
#include "core/text/Collation.h"
#include "core/text/TimeText.h"
#include "core/text/Toolz.h"
#include "core/text/Utf8Out.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <optional>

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

} // namespace

CompareResult CompareSides(
    CompareSide& oldSide, CompareSide& newSide, const QLocale& collation, const Cancellation* cancel)
{
    CancelPoll poll(cancel);
    CompareResult result;
    result.timesCompared = oldSide.description.times && newSide.description.times;
    result.foldersCompared = oldSide.description.folders && newSide.description.folders;
    result.contentCompared = oldSide.description.checksum != DigestAlgorithm::None
        && oldSide.description.checksum == newSide.description.checksum && !result.foldersCompared;
    SideRows& olds = oldSide.rows;
    SideRows& news = newSide.rows;
    SideRows::Cursor oldRows(olds, cancel);
    SideRows::Cursor newRows(news, cancel);
    PathCursor oldPath(olds);
    PathCursor newPath(news);
    const auto keep = [&rows = *result.rows](const char* entry) { return rows.keep(entry, SideRows::lengthOf(entry)); };
    const char* oldEntry = oldRows.next();
    const char* newEntry = newRows.next();
    while (oldEntry || newEntry) {
        poll();
        const int order = !oldEntry ? 1 : !newEntry ? -1 : oldPath(oldEntry).compare(newPath(newEntry));
        if (order < 0) {
            const SideRow row = SideRows::decode(oldEntry);
            result.differences.push_back({ ChangeKind::Removed, keep(oldEntry), nullptr });
            result.shrunk += row.size;
            ++result.removed;
            oldEntry = oldRows.next();
        } else if (order > 0) {
            const SideRow row = SideRows::decode(newEntry);
            result.differences.push_back({ ChangeKind::Added, nullptr, keep(newEntry) });
            result.grown += row.size;
            ++result.added;
            newEntry = newRows.next();
        } else {
            const SideRow before = SideRows::decode(oldEntry);
            const SideRow after = SideRows::decode(newEntry);
            if (ChangeReasons(before, after, result) != 0) {
                result.differences.push_back({ ChangeKind::Changed, keep(oldEntry), keep(newEntry) });
                if (after.size >= before.size)
                    result.grown += after.size - before.size;
                else
                    result.shrunk += before.size - after.size;
                ++result.changed;
            }
            oldEntry = oldRows.next();
            newEntry = newRows.next();
        }
    }

    // Only the differences are put in collation order, one key each; equal texts (names that
    // differ only in bytes that do not decode) keep the order of their bytes.
    const auto pathOf = [&](const Difference& d) { return d.oldEntry ? oldPath(d.oldEntry) : newPath(d.newEntry); };
    std::vector<size_t> order(result.differences.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    if (OrdersByCodeUnits(collation)) {
        std::vector<QString> texts;
        texts.reserve(order.size());
        for (const Difference& d : result.differences) {
            poll();
            texts.push_back(ShownText(pathOf(d)));
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            poll();
            return texts[a] < texts[b];
        });
    } else {
        const CollationKeys keys(collation);
        std::vector<QCollatorSortKey> sortKeys;
        sortKeys.reserve(order.size());
        for (const Difference& d : result.differences) {
            poll();
            sortKeys.push_back(keys.key(ShownText(pathOf(d))));
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            poll();
            return KeyLess(sortKeys[a], sortKeys[b]);
        });
    }
    std::vector<Difference> ordered;
    ordered.reserve(order.size());
    for (const size_t k : order)
        ordered.push_back(result.differences[k]);
    result.differences = std::move(ordered);
    return result;
}

unsigned ChangeReasons(const SideRow& a, const SideRow& b, const CompareResult& result)
{
    unsigned reasons = 0;
    if (a.size != b.size)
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
    return MemoryBudgetOf(request) / 4;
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
    for (const SkippedFolder& skipped : files.skipped())
        unreadable.append(skipped.path + QStringLiteral(": ") + skipped.reason);
    for (const SkippedFolder& file : files.unverified())
        side.unverified.append(file.path + QStringLiteral(": ") + file.reason);

    SideDescription& d = side.description;
    d.fromFolder = true;
    d.source = request.directory;
    d.directory = base.chopped(1).isEmpty() ? base : base.chopped(1);
    d.filters = request.filters;
    d.recursive = request.recursive;
    d.excludes = request.excludes;
    d.followLinks = request.followLinks;
    d.oneFileSystem = request.oneFileSystem;
    d.maxDepth = request.maxDepth;
    d.folders = request.folders;
    d.times = request.times;
    d.checksum = request.folders ? DigestAlgorithm::None : request.checksum;
    char iso[LocalTimes::kIsoMaxLength];
    LocalTimes localTimes;
    d.created = QString::fromLatin1(iso, localTimes.isoText(iso, now.toSecsSinceEpoch()));

    side.rows.setMemoryBudget(SideMemoryBudget(request));
    std::string path;
    QString folder; // the folder of the file rows before, and its index
    SideFolders::Index folderIndex = SideFolders::kBase;
    qint64 visited = 0;
    const auto toUtf8 = [&path](std::initializer_list<QStringView> parts) {
        qsizetype units = 0;
        for (const QStringView part : parts)
            units += part.size();
        path.resize(size_t(units) * kUtf8PerUnit);
        char* p = path.data();
        for (const QStringView part : parts)
            ForEachCodePoint(part, [&](char32_t c) { p = PutUtf8(p, c); });
        path.resize(size_t(p - path.data()));
    };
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
            toUtf8({ row.folder });
            side.rows.add(path, row.size, row.files, hasTime, row.modified, -1, checksum);
        } else {
            if (row.folder != folder) {
                folder = row.folder.toString();
                toUtf8({ row.folder });
                folderIndex = side.rows.folders().find(path);
            }
            toUtf8({ row.name });
            side.rows.add(folderIndex, path, row.size, row.files, hasTime, row.modified, -1, checksum);
        }
        return true;
    });
    return true;
}
