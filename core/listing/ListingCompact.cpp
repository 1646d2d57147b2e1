// The compact layout of a report's data block: rows as arrays, as the columns say.
//
// A report's file rows name their folder by an index into "dirs", which comes after the rows. Such
// rows wait, packed, until the dirs are read; then each goes to the side with its folder, a block of
// waiting rows freed at a time.

#include "core/listing/ListingCompact.h"

#include "core/listing/ListingValues.h"
#include "core/text/Base64.h"

namespace ondemand = simdjson::ondemand;

// [folder, name, size, modified?, base64?] or [path, files, size, modified?, base64?], as the columns
// say; one element past them is the path's exact bytes.
bool CompactLayout::readCompactRow(ondemand::value element, const Place& place)
{
    ondemand::array items;
    if (element.get_array().get(items) != simdjson::SUCCESS)
        return failAt(place, { .code = ListingProblem::RowNotArray });
    size_t k = 0;
    CompactRow row;
    bool haveExact = false;
    for (auto item : items) {
        ondemand::value value;
        const qint64 valueAt = LocationOf(place.doc, place.base, place.start, place.end);
        simdjson::error_code failure = item.get(value);
        ListingError wrong;
        std::string_view text;
        if (failure) {
        } else if (k < m_columns.size()) {
            failure = readCell(m_columns[k], value, row, wrong);
        } else if (k == m_columns.size()) {
            failure = value.get_string().get(text);
            if (!failure && !Base64Decode(text, m_path))
                wrong = { .code = ListingProblem::PathBytesNotBase64 };
            haveExact = true;
        } else {
            wrong = { .code = ListingProblem::RowTooManyValues };
        }
        if (failure)
            return failAt(place, failure);
        if (wrong.failed())
            return fail(valueAt, std::move(wrong));
        ++k;
    }
    if (k < m_columns.size())
        return failAt(place, { .code = ListingProblem::RowTooFewValues });
    if (m_folderRows) {
        m_side.rows.add(m_path, row.size, row.files, row.hasTime, row.modified, m_rowAt);
        return true;
    }
    m_largestFolder = std::max<qint64>(m_largestFolder, qint64(row.folder));
    if (haveExact)
        m_side.rows.add(m_path, row.size, -1, row.hasTime, row.modified, m_rowAt);
    else
        m_pending.add(quint32(row.folder), m_name, row.size, row.hasTime, row.modified, m_rowAt);
    return true;
}

simdjson::error_code CompactLayout::readCell(
    Column column, ondemand::value& value, CompactRow& row, ListingError& wrong)
{
    simdjson::error_code failure = simdjson::SUCCESS;
    std::string_view text;
    switch (column) {
    case Column::Folder:
        failure = value.get_uint64().get(row.folder);
        if (!failure && row.folder > std::numeric_limits<quint32>::max())
            wrong = { .code = ListingProblem::FolderIndexTooLarge };
        break;
    case Column::Name:
        if (!(failure = value.get_string().get(text)))
            m_name.assign(text);
        break;
    case Column::Path:
        if (!(failure = value.get_string().get(text)))
            m_path.assign(text);
        break;
    case Column::Files:
        failure = value.get_int64().get(row.files);
        if (!failure && row.files < 0)
            wrong = { .code = ListingProblem::FileCountNotWhole };
        break;
    case Column::Size: {
        // The report gives a size above 2^53 - 1 as a string of its digits, so its page keeps them all.
        std::string_view digits;
        if (value.get_string().get(digits) != simdjson::SUCCESS)
            digits = value.raw_json_token();
        if (const Total total = ParseTotal(digits, row.size); total != Total::Read)
            wrong = SizeProblem(total);
        break;
    }
    case Column::Modified: {
        bool null = false;
        failure = value.is_null().get(null);
        if (!failure && !null) {
            failure = value.get_int64().get(row.modified);
            row.hasTime = !failure;
        }
        break;
    }
    case Column::Checksum:
    case Column::Other:
        break;
    }
    return failure;
}

// [parent, name]: the first is the directory itself, [-1, ""]; every other comes after its parent.
bool CompactLayout::readDir(ondemand::value element, const Place& place)
{
    ondemand::array pair;
    if (element.get_array().get(pair) != simdjson::SUCCESS)
        return failAt(place, { .code = ListingProblem::FolderNotArray });
    size_t k = 0;
    int64_t parent = 0;
    std::string_view name;
    for (auto item : pair) {
        ondemand::value value;
        simdjson::error_code failure = item.get(value);
        if (!failure && k == 0)
            failure = value.get_int64().get(parent);
        else if (!failure && k == 1)
            failure = value.get_string().get(name);
        else if (!failure)
            return failAt(place, { .code = ListingProblem::FolderTooManyValues });
        if (failure)
            return failAt(place, failure);
        ++k;
    }
    const auto index = qint64(m_dirs.size());
    const bool fits = index == 0 ? k == 2 && parent == -1 && name.empty() : k == 2 && parent >= 0 && parent < index;
    if (!fits || index > qint64(std::numeric_limits<quint32>::max()))
        return failAt(place, { .code = ListingProblem::FolderMalformed, .value = index });
    m_dirs.push_back(Dir { quint32(std::max<int64_t>(parent, 0)), m_dirNames.size(), name.size() });
    m_dirNames.append(name);
    return true;
}

// The file rows that waited for the dirs, each with its folder.
bool CompactLayout::buildPaths()
{
    if (m_dirs.empty())
        return failSchema({ .code = ListingProblem::NoFolders });
    if (m_largestFolder >= qint64(m_dirs.size()))
        return failSchema({ .code = ListingProblem::MissingFolder, .value = m_largestFolder });
    // Each dir as the side's folder, parents first: rows keep their folder, and a path is put together
    // only when it is compared or written.
    std::vector<SideFolders::Index> folders(m_dirs.size(), SideFolders::kBase);
    for (size_t d = 1; d < m_dirs.size(); ++d)
        folders[d] = m_side.rows.folders().below(
            folders[m_dirs[d].parent], std::string_view(m_dirNames).substr(m_dirs[d].nameAt, m_dirs[d].nameLength));
    m_pending.drain([&](quint32 folder, std::string_view name, ByteTotal size, bool hasTime, qint64 modified,
                        qint64 rowAt, std::string_view checksum) {
        m_side.rows.add(folders[folder], name, size, -1, hasTime, modified, rowAt, checksum);
    });
    return true;
}

bool CompactLayout::checkColumns(const std::optional<QStringList>& columnNames)
{
    const QStringList names = columnNames.value_or(QStringList {});
    // Blocks by column may hold columns added since, which are skipped; the rows' own come first.
    const qsizetype read = m_byColumn
        ? std::min<qsizetype>(names.size(), names.indexOf(QStringLiteral("modified")) == 3 ? 4 : 3)
        : names.size();
    const bool times = read == 4 && names[3] == u"modified";
    const QStringList known = names.mid(0, 3);
    m_folderRows = known == QStringList { QStringLiteral("path"), QStringLiteral("files"), QStringLiteral("size") };
    const bool fileRows
        = known == QStringList { QStringLiteral("folder"), QStringLiteral("name"), QStringLiteral("size") };
    if (!columnNames || (read != 3 && !times) || (!m_folderRows && !fileRows)
        || QStringList(names).removeDuplicates() != 0 || names.contains(u"count") || names.contains(u"path_base64"))
        return failSchema(columnNames ? ListingError { .code = ListingProblem::UnknownColumns, .columns = names }
                                      : ListingError { .code = ListingProblem::NoColumns });
    m_columns = m_folderRows ? std::vector { Column::Path, Column::Files, Column::Size }
                             : std::vector { Column::Folder, Column::Name, Column::Size };
    if (times)
        m_columns.push_back(Column::Modified);
    m_columnNames.clear();
    for (qsizetype k = 0; k < names.size(); ++k) {
        m_columnNames.push_back(names[k].toStdString());
        // Of the columns after the rows' own, a file's checksum is read; the rest are skipped.
        if (k >= read)
            m_columns.push_back(m_byColumn && fileRows && names[k] == u"checksum" ? Column::Checksum : Column::Other);
    }
    SideDescription& d = m_side.description;
    d.folders = m_folderRows;
    d.times = times;
    return true;
}
