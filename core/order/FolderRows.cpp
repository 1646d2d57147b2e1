#include "core/order/FolderRows.h"

#include "core/text/Collation.h"

#include <QByteArray>
#include <QCollator>
#include <QString>
#include <algorithm>
#include <optional>

namespace ordering {

void FolderRows::make(const FolderTable& folders, std::vector<FolderSums>& sums, const QLocale& locale,
    const RowMeasure& measure, ColumnWidths& widths, int maxDepth, bool everyFolder)
{
    sums.resize(folders.size());
    // A folder's index is above its parent's: one pass from the last adds every subtree up.
    for (FolderTable::Index f = folders.size() - 1; f != FolderTable::kBase; --f) {
        sums[folders.parent(f)].files += sums[f].files;
        sums[folders.parent(f)].bytes += sums[f].bytes;
    }
    std::vector<QCollatorSortKey> keys;
    std::optional<CollationKeys> collation;
    if (!OrdersByCodeUnits(locale))
        collation.emplace(locale);
    std::vector<quint32> keyOf(folders.size(), 0);
    QString path;
    for (FolderTable::Index f = 0; f < folders.size(); ++f) {
        if (maxDepth >= 0 && folders.depth(f) > quint32(maxDepth))
            continue;
        if (sums[f].files == 0 && !everyFolder)
            continue;
        if (collation) {
            folders.path(f, path);
            keyOf[f] = quint32(keys.size());
            keys.push_back(collation->key(path));
        }
        m_rows.push_back({ f, sums[f] });
        measure.measure(MeasuredRow { folders, f, QStringView(), sums[f].bytes, sums[f].files }, widths);
    }
    std::vector<FolderSums>().swap(sums);
    // The base sorts first by itself: its path is empty.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Row& a, const Row& b) {
        if (collation)
            return keys[keyOf[a.folder]].compare(keys[keyOf[b.folder]]) < 0;
        return folders.compare(a.folder, QStringView(), b.folder, QStringView()) < 0;
    });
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
            row.exactPath = exact;
        }
        if (!visit(row))
            return false;
    }
    return true;
}

} // namespace ordering
