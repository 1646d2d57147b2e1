#pragma once

// Folder rows: in place of files, each folder with matching files in it or below, with their sums,
// in the user's collation order.

#include "core/model/FolderTable.h"
#include "core/model/Rows.h"
#include "core/text/FileSizes.h"

#include <QLocale>
#include <functional>
#include <vector>

namespace ordering {

struct FolderSums
{
    qint64 files = 0;
    ByteTotal bytes = 0;
};

// Which folders get rows, and in what order.
struct FolderRowsWanted
{
    int maxDepth = -1; // levels below the base (-1: all)
    bool everyFolder = false; // those that hold no file too
    RowOrder order;
    qint64 top = -1; // only the first this many (-1: all)
};

class FolderRows
{
public:
    // sums holds the files and bytes in each folder itself, by its index; folders past its end have
    // none. Sums each folder's into its parents, then orders the folders that hold any (by path, the
    // base first, unless wanted otherwise) and widens widths to fit those kept. sums is let go.
    void make(const FolderTable& folders, std::vector<FolderSums>& sums, const QLocale& locale,
        const RowMeasure& measure, ColumnWidths& widths, const FolderRowsWanted& wanted = {});

    size_t size() const { return m_rows.size(); }

    // Hands every row to visit in order; false when visit returned false and so ended it early.
    bool visit(const FolderTable& folders, const std::function<bool(const FileRow&)>& visit) const;

private:
    struct Row
    {
        FolderTable::Index folder;
        FolderSums sums;
    };

    std::vector<Row> m_rows;
};

} // namespace ordering
