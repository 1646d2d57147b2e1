/*
 * Turns the per-folder sums into table rows and hands them out. make() adds every subtree up,
 * picks and orders the folders to show and widens the columns for them; visit() then builds each
 * path again from its folder index, so both need the same folder table.
 */
#include "core/order/FolderRows.h"

#include "core/text/Collation.h"

#include <QByteArray>
#include <QCollator>
#include <QString>
#include <algorithm>
#include <optional>

namespace ordering {

void FolderRows::make(const FolderTable& folders, std::vector<FolderSums>& sums, const QLocale& locale,
    const RowMeasure& measure, ColumnWidths& widths, const FolderRowsWanted& wanted)
{
    sums.resize(folders.size());
    // A folder's index is above its parent's: one pass from the last adds every subtree up.
    for (FolderTable::Index f = folders.size() - 1; f != FolderTable::kBase; --f) {
        // Children come before their parent here, so sums[f] is already complete: with 2 files in
        // a/b and 1 in a, a reaches 3 before it adds them to the base.
        sums[folders.parent(f)].files += sums[f].files;
        sums[folders.parent(f)].bytes += sums[f].bytes;
    }
    std::vector<QCollatorSortKey> keys;
    std::optional<CollationKeys> collation;
    if (!OrdersByCodeUnits(locale))
        collation.emplace(locale);
    // Where each folder's key lies in keys. Folders left out keep 0, but they get no row and are
    // never compared.
    std::vector<quint32> keyOf(folders.size(), 0);
    QString path;
    for (FolderTable::Index f = 0; f < folders.size(); ++f) {
        if (wanted.maxDepth >= 0 && folders.depth(f) > quint32(wanted.maxDepth))
            continue;
        // The sums include the subtree by now, so a folder with files only further down stays, and
        // those past maxDepth still count in their parents.
        if (sums[f].files == 0 && !wanted.everyFolder)
            continue;
        if (collation) {
            folders.path(f, path);
            keyOf[f] = quint32(keys.size());
            keys.push_back(collation->key(path));
        }
        m_rows.push_back({ f, sums[f] });
    }
    // Swapping with an empty vector gives the memory back before the sort; clear() would keep it.
    std::vector<FolderSums>().swap(sums);
    // The base sorts first by itself: its path is empty.
    const RowOrder order = wanted.order;
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Row& a, const Row& b) {
        if (order.by == SortKey::Size && a.sums.bytes != b.sums.bytes)
            return order.reverse ? a.sums.bytes > b.sums.bytes : a.sums.bytes < b.sums.bytes;
        const int c = collation ? keys[keyOf[a.folder]].compare(keys[keyOf[b.folder]])
                                : folders.compare(a.folder, QStringView(), b.folder, QStringView());
        return order.byPath(c) < 0;
    });
    // Cut after sorting and before measuring, so that dropped rows do not widen the columns.
    if (wanted.top >= 0 && m_rows.size() > size_t(wanted.top))
        m_rows.resize(size_t(wanted.top));
    for (const Row& row : m_rows)
        measure.measure(MeasuredRow { folders, row.folder, QStringView(), row.sums.bytes, row.sums.files }, widths);
}

bool FolderRows::visit(const FolderTable& folders, const std::function<bool(const FileRow&)>& visit) const
{
    QByteArray exact; // a path's bytes, for the rare one that is not valid UTF-8
    QString path;
    const QString dot = QStringLiteral(".");
    for (const Row& r : m_rows) {
        FileRow row;
        folders.path(r.folder, path);
        path.chop(1);
        row.folder = r.folder == FolderTable::kBase ? QStringView(dot) : QStringView(path);
        row.size = r.sums.bytes;
        row.files = r.sums.files;
        if (!folders.exact(r.folder)) {
            folders.bytes(r.folder, exact);
            exact.chop(1);
            // Both views point into buffers the next row overwrites: a visitor must copy what it
            // keeps.
            row.exactPath = exact;
        }
        if (!visit(row))
            return false;
    }
    return true;
}

} // namespace ordering
