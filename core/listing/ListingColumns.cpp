// The "columns" layout of a report's data block: blocks of rows, each an object with its row count and
// an array per column ("name" is the names joined by "/", as a name never holds one). A block is read
// whole, then its rows are added one by one as a compact row would be; its columns may come in any
// order, and a column this program does not read is only counted.

#include "core/listing/ListingCompact.h"
#include "core/listing/ListingValues.h"
#include "core/text/Base64.h"

#include <algorithm>

namespace ondemand = simdjson::ondemand;

bool CompactLayout::readColumnBlock(ondemand::value element, const Place& place)
{
    ondemand::object object;
    if (element.get_object().get(object) != simdjson::SUCCESS)
        return failAt(place, { .code = ListingProblem::BlockNotObject });
    const qint64 blockAt = m_rowAt;
    ColumnBlock& b = m_block;
    b.folders.clear();
    b.files.clear();
    b.sizes.clear();
    b.times.clear();
    b.hasTimes.clear();
    b.names.clear();
    b.sums.clear();
    b.paths.clear();
    b.exact.clear();
    b.lengths.assign(m_columns.size(), 0);
    std::vector<bool> seen(m_columns.size(), false);
    std::optional<uint64_t> count;
    bool exactSeen = false;
    bool piece = false; // a piece of a long path, a block of no rows
    std::string pieceBytes;
    const bool fieldsRead
        = readFields(object, place, [&](std::string_view key, ondemand::value& value, ListingError& wrong) {
              simdjson::error_code failure = simdjson::SUCCESS;
              const auto column = std::find(m_columnNames.begin(), m_columnNames.end(), key);
              const bool twice = key == "count"   ? count.has_value()
                  : key == "path_base64"          ? exactSeen
                  : column != m_columnNames.end() ? bool(seen[size_t(column - m_columnNames.begin())])
                                                  : false;
              if (twice) {
                  wrong = { .code = ListingProblem::BlockKeyTwice, .text = std::string(key) };
              } else if (key == "count") {
                  uint64_t rows = 0;
                  failure = value.get_uint64().get(rows);
                  if (!failure && rows > kMaxBlockRows)
                      wrong = { .code = ListingProblem::BlockTooManyRows, .limit = kMaxBlockRows };
                  count = rows;
              } else if (key == "path_base64") {
                  exactSeen = true;
                  // A piece's bytes are one string, a block's rows' an array.
                  ondemand::json_type type;
                  failure = value.type().get(type);
                  std::string_view text;
                  if (!failure && type == ondemand::json_type::string) {
                      if (!(failure = value.get_string().get(text)) && !Base64Decode(text, m_path))
                          wrong = { .code = ListingProblem::PathBytesNotBase64 };
                      pieceBytes = m_path;
                      piece = true;
                  } else if (!failure) {
                      failure = readExactPaths(value, count.value_or(kMaxBlockRows), wrong);
                  }
              } else if (key == "path_piece") {
                  std::string_view text;
                  failure = value.get_string().get(text);
                  if (!failure && !piece)
                      pieceBytes.assign(text);
                  piece = true;
              } else if (column != m_columnNames.end()) {
                  const auto k = size_t(column - m_columnNames.begin());
                  seen[k] = true;
                  failure = readColumn(k, value, wrong);
              }
              return failure;
          });
    if (!fieldsRead)
        return false;
    if (!count)
        return fail(blockAt, { .code = ListingProblem::BlockWithoutCount });
    if (piece) {
        if (*count != 0 || std::find(seen.begin(), seen.end(), true) != seen.end() || !b.exact.empty())
            return fail(blockAt, { .code = ListingProblem::PieceBlockHasRows });
        if (m_pieces.empty())
            m_piecesAt = blockAt;
        m_pieces += pieceBytes;
        return true;
    }
    for (size_t k = 0; k < m_columns.size(); ++k) {
        if (!seen[k] || b.lengths[k] != *count)
            return fail(blockAt,
                { .code = ListingProblem::ColumnLength,
                    .text = m_columnNames[k],
                    .count = seen[k] ? b.lengths[k] : 0,
                    .expected = *count });
    }
    for (const auto& [row, bytes] : b.exact) {
        if (row >= *count)
            return fail(blockAt, { .code = ListingProblem::ExactRowPastBlock, .count = row, .expected = *count });
    }
    return addBlockRows(*count);
}

// The values of one column, each read as a compact row's cell would be; never more than a block holds.
simdjson::error_code CompactLayout::readColumn(size_t column, ondemand::value& value, ListingError& wrong)
{
    ColumnBlock& b = m_block;
    size_t& length = b.lengths[column];
    const Column kind = m_columns[column];
    if (kind == Column::Name) {
        // One string; its names are counted here and split as the rows are added.
        std::string_view text;
        if (auto e = value.get_string().get(text))
            return e;
        b.names.assign(text);
        length = b.names.empty() ? 0 : size_t(std::count(b.names.begin(), b.names.end(), '/')) + 1;
        // An empty name is no file, so "" is a block of no rows.
        return simdjson::SUCCESS;
    }
    ondemand::array items;
    if (auto e = value.get_array().get(items))
        return e;
    for (auto item : items) {
        ondemand::value cell;
        if (auto e = item.get(cell))
            return e;
        if (++length > kMaxBlockRows) {
            wrong = { .code = ListingProblem::ColumnTooLong, .limit = kMaxBlockRows };
            return simdjson::SUCCESS;
        }
        if (kind == Column::Other) {
            // Not read; simdjson skips it as the array goes on.
            continue;
        }
        if (kind == Column::Checksum) {
            std::string& bytes = b.sums.emplace_back();
            if (auto e = readChecksum(cell, bytes, wrong); e || wrong.failed())
                return e;
            continue;
        }
        if (kind == Column::Size) {
            // A size above 2^53 - 1 comes as a string of its digits, so the page keeps them all; a
            // folder's adds up its files.
            std::string_view digits;
            if (cell.get_string().get(digits) != simdjson::SUCCESS)
                digits = cell.raw_json_token();
            const ByteTotal max = m_folderRows ? kMaxFolderSize : kMaxFileSize;
            ByteTotal size = 0;
            if (const Total total = ParseTotal(digits, size, max); total != Total::Read)
                wrong = SizeProblem(total, max);
            else if (m_folderRows)
                wrong = addFolderSize(size);
            if (wrong.failed())
                return simdjson::SUCCESS;
            b.sizes.push_back(size);
            continue;
        }
        CompactRow row;
        if (auto e = readCell(kind, cell, row, wrong))
            return e;
        if (wrong.failed())
            return simdjson::SUCCESS;
        switch (kind) {
        case Column::Folder:
            b.folders.push_back(row.folder);
            break;
        case Column::Path:
            b.paths.push_back(m_path);
            break;
        case Column::Files:
            b.files.push_back(row.files);
            break;
        case Column::Modified:
            b.times.push_back(row.modified);
            b.hasTimes.push_back(row.hasTime);
            break;
        case Column::Name:
        case Column::Size:
        case Column::Checksum:
        case Column::Other:
            break;
        }
    }
    return simdjson::SUCCESS;
}

// [[row, base64], ...]: the exact bytes of the paths that are not UTF-8.
simdjson::error_code CompactLayout::readExactPaths(ondemand::value& value, uint64_t count, ListingError& wrong)
{
    ondemand::array pairs;
    if (auto e = value.get_array().get(pairs))
        return e;
    for (auto item : pairs) {
        ondemand::array pair;
        if (auto e = item.get_array().get(pair))
            return e;
        uint64_t row = 0;
        std::string_view text;
        size_t k = 0;
        for (auto part : pair) {
            simdjson::error_code e = k == 0 ? part.get_uint64().get(row)
                : k == 1                    ? part.get_string().get(text)
                                            : simdjson::INCORRECT_TYPE;
            if (e)
                return e;
            ++k;
        }
        if (k != 2 || m_block.exact.size() >= count || m_block.exact.size() >= kMaxBlockRows) {
            wrong = { .code = ListingProblem::ExactPathsMalformed };
            return simdjson::SUCCESS;
        }
        std::string bytes;
        if (!Base64Decode(text, bytes)) {
            wrong = { .code = ListingProblem::PathBytesNotBase64 };
            return simdjson::SUCCESS;
        }
        if (!m_block.exact.empty() && row <= m_block.exact.back().first) {
            wrong = { .code = ListingProblem::ExactPathsMalformed };
            return simdjson::SUCCESS;
        }
        m_block.exact.emplace_back(row, std::move(bytes));
    }
    return simdjson::SUCCESS;
}

// The block's rows, as compact rows would be added; they all start where the block does.
bool CompactLayout::addBlockRows(uint64_t count)
{
    ColumnBlock& b = m_block;
    const bool times = std::find(m_columns.begin(), m_columns.end(), Column::Modified) != m_columns.end();
    const bool sums = std::find(m_columns.begin(), m_columns.end(), Column::Checksum) != m_columns.end();
    size_t nameAt = 0;
    size_t exact = 0;
    for (uint64_t k = 0; k < count; ++k) {
        const bool hasTime = times && b.hasTimes[k];
        const int64_t modified = times ? b.times[k] : 0;
        const bool haveExact = exact < b.exact.size() && b.exact[exact].first == k;
        if (k == 0 && !m_pieces.empty()) {
            // The pieces before the block begin its first row's path; a file row's only when its bytes
            // are given, as its folder and name tell the rest.
            if (!m_folderRows && !haveExact)
                return fail(m_piecesAt, { .code = ListingProblem::PieceWithoutRow });
            m_pieces += haveExact ? b.exact[exact].second : b.paths[k];
            (haveExact ? b.exact[exact].second : b.paths[k]).swap(m_pieces);
            m_pieces.clear();
        }
        const std::string_view checksum = sums ? std::string_view(b.sums[k]) : std::string_view();
        if (m_folderRows) {
            m_side.rows.add(
                haveExact ? b.exact[exact].second : b.paths[k], b.sizes[k], b.files[k], hasTime, modified, m_rowAt);
        } else {
            const size_t end = std::min(b.names.find('/', nameAt), b.names.size());
            const std::string_view name(b.names.data() + nameAt, end - nameAt);
            nameAt = end + 1;
            m_largestFolder = std::max<qint64>(m_largestFolder, qint64(b.folders[k]));
            if (haveExact)
                m_side.rows.add(b.exact[exact].second, b.sizes[k], -1, hasTime, modified, m_rowAt, checksum);
            else
                m_pending.add(quint32(b.folders[k]), name, b.sizes[k], hasTime, modified, m_rowAt, checksum);
        }
        if (haveExact)
            ++exact;
    }
    return true;
}
