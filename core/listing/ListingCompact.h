#pragma once

// A report's rows, laid out as its "columns" say, a file row naming its folder by an index into
// "dirs": each row an array (the "compact" layout of older reports, ListingCompact.cpp), or blocks of
// rows, each an object with an array per column (the "columns" layout, ListingColumns.cpp).

#include "core/listing/JsonScanner.h"
#include "core/listing/ListingRows.h"

#include <QStringList>
#include <optional>
#include <vector>

class CompactLayout : public ListingRows
{
protected:
    explicit CompactLayout(CompareSide& side)
        : ListingRows(side)
    {
    }

    // What a report's row holds, in the order its columns say; Other is a column this program does not
    // read (the "columns" layout only).
    enum class Column { Folder, Name, Path, Files, Size, Modified, Checksum, Other };

    // One block of the "columns" layout, column by column; kept from block to block for its room.
    struct ColumnBlock
    {
        std::vector<uint64_t> folders;
        std::vector<int64_t> files;
        std::vector<ByteTotal> sizes;
        std::vector<int64_t> times;
        std::vector<bool> hasTimes;
        std::string names; // joined by "/"
        std::vector<std::string> sums; // the digests' bytes, empty for a file without one
        std::vector<std::string> paths;
        std::vector<std::pair<uint64_t, std::string>> exact; // [row, the path's bytes]
        std::vector<size_t> lengths; // how many values each column held
    };

    // The numbers of a compact row.
    struct CompactRow
    {
        uint64_t folder = 0;
        ByteTotal size = 0;
        int64_t files = -1;
        int64_t modified = 0;
        bool hasTime = false;
    };

    // A folder of the compact layout: its parent's index and its name in m_dirNames.
    struct Dir
    {
        quint32 parent;
        size_t nameAt;
        size_t nameLength;
    };

    // The columns the header names, for the layout in force: which rows they make, and with times.
    bool checkColumns(const std::optional<QStringList>& columnNames);
    bool readCompactRow(simdjson::ondemand::value element, const Place& place);
    bool readColumnBlock(simdjson::ondemand::value element, const Place& place);
    bool readDir(simdjson::ondemand::value element, const Place& place);
    // The file rows that waited for the dirs, each with its folder.
    bool buildPaths();

    bool m_compact = false; // a report: "compact" or "columns"
    bool m_byColumn = false; // "columns"
    bool m_folderRows = false;

private:
    simdjson::error_code readColumn(size_t column, simdjson::ondemand::value& value, ListingError& wrong);
    simdjson::error_code readExactPaths(simdjson::ondemand::value& value, uint64_t count, ListingError& wrong);
    bool addBlockRows(uint64_t count);
    simdjson::error_code readCell(
        Column column, simdjson::ondemand::value& value, CompactRow& row, ListingError& wrong);

    std::vector<std::string> m_columnNames;
    ColumnBlock m_block;
    std::vector<Column> m_columns;
    std::vector<Dir> m_dirs;
    std::string m_dirNames;
    PendingRows m_pending;
    qint64 m_largestFolder = -1;
};
