// The header is read at the end, from the small document; a report's columns are needed before its
// rows, so there it is read as the rows open, the small document closed for the moment by "]}".
//
// A report's file rows name their folder by an index into "dirs", which comes after the rows. Such
// rows wait, packed, until the dirs are read; then their paths are put together, a block of waiting
// rows freed at a time.

#include "core/compare/ListingSchema.h"

#include "core/text/Base64.h"
#include "core/text/TimeText.h"
#include "core/text/Utf8.h"

#include <QFile>
#include <set>

namespace ondemand = simdjson::ondemand;

namespace {

// NotWhole and TooLarge are kept apart because a size beyond the limit is reported through
// FailLimit, while other bad sizes are ordinary failures; see failAt.
enum class Total { Read, NotWhole, TooLarge };

// A JSON number that is a whole number from 0 up to the largest file size 64 bits hold, as a total:
// a sum of such sizes stays exact in a total.
Total ParseTotal(std::string_view token, ByteTotal& value)
{
    // A raw simdjson token can carry the whitespace up to the next token, so "12 \n" has to be cut
    // to "12" before the digits are checked.
    while (
        !token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
        token.remove_suffix(1);
    // JSON allows no leading zeros: "0" passes, "007" and an empty token do not.
    if (token.empty() || (token.size() > 1 && token[0] == '0'))
        return Total::NotWhole;
    // ByteTotal has to be wider than 64 bits: v can stand at kMax when the next digit is added,
    // and v * 10 + 9 must still fit for the comparison with kMax to mean anything.
    constexpr ByteTotal kMax = std::numeric_limits<quint64>::max();
    ByteTotal v = 0;
    bool tooLarge = false;
    for (const char c : token) {
        if (c < '0' || c > '9')
            return Total::NotWhole;
        v = v * 10 + unsigned(c - '0');
        // The flag stays set and the loop goes on to the last character, so 18446744073709551616
        // ends as TooLarge, but 18446744073709551616.5 as NotWhole. Stopping at the first overflow
        // would call the second a size.
        tooLarge = tooLarge || v > kMax;
        if (tooLarge)
            v = kMax; // keeps v * 10 from overflowing on the digits left
    }
    if (tooLarge)
        return Total::TooLarge;
    // Written only on success; on the other results the caller's value stays as it was.
    value = v;
    return Total::Read;
}

QString SizeProblem(Total total, bool swedish, bool& beyondLimit)
{
    // Set both ways, so the flag describes this size only. The failAt that reports the message
    // reads it and clears it.
    beyondLimit = total == Total::TooLarge;
    return total == Total::TooLarge
        ? ReaderText(swedish, "storleken är större än 18446744073709551615 byte",
            "the size is larger than 18446744073709551615 bytes")
        : ReaderText(swedish, "storleken är inget heltal från 0 och uppåt", "the size is no whole number from 0 up");
}

QString CountProblem(bool swedish)
{
    return ReaderText(
        swedish, "antalet filer är inget heltal från 0 och uppåt", "the file count is no whole number from 0 up");
}

QString FromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString Message(simdjson::error_code code)
{
    return QString::fromUtf8(simdjson::error_message(code));
}

// The offset in the file of p, a pointer into the padded copy of text that starts at start.
qint64 OffsetIn(const char* p, const char* base, qint64 start)
{
    return start + (p - base);
}

// Where the parser stands now, as a file offset. simdjson gives no location once the document is
// used up or broken, and then the caller's fallback is the answer.
qint64 LocationOf(ondemand::document& doc, const char* base, qint64 start, qint64 fallback)
{
    const char* at = nullptr;
    if (doc.current_location().get(at) == simdjson::SUCCESS)
        return OffsetIn(at, base, start);
    return fallback;
}

// Run only after simdjson has refused the text as UTF-8, since that error comes without a
// position.
qint64 FirstInvalidUtf8(const std::string& text, qint64 start)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t at = 0; at < text.size();) {
        const Utf8Sequence sequence = NextUtf8(s + at, qsizetype(text.size() - at));
        // A replacement character one byte long marks a byte that could not be decoded. A genuine
        // U+FFFD is written EF BF BD and is valid text, so those three bytes are ruled out.
        if (sequence.codePoint == 0xFFFD && sequence.bytes == 1
            && !(text.size() - at >= 3 && s[at] == 0xEF && s[at + 1] == 0xBF && s[at + 2] == 0xBD))
            return start + qint64(at);
        at += size_t(sequence.bytes);
    }
    return start;
}

// Appends to out and stops at the first element that is no string, leaving the ones before it in
// out. A caller that needs all or nothing reads into a list of its own.
simdjson::error_code ReadStrings(ondemand::value& value, QStringList& out)
{
    ondemand::array array;
    if (auto e = value.get_array().get(array))
        return e;
    for (auto item : array) {
        std::string_view text;
        if (auto e = item.get_string().get(text))
            return e;
        out.append(FromView(text));
    }
    return simdjson::SUCCESS;
}

} // namespace

ListingSchema::ListingSchema(CompareSide& side, bool swedish, size_t batchBytes, qint64 base)
    : m_side(side)
    , m_swedish(swedish)
    , m_scanner(*this, error, swedish, batchBytes, base)
{
}

// The order matters: the scanner must end before the small document is whole, and the header is
// judged before the rows, so that a foreign JSON file is called no listing rather than a listing
// without rows. Compact listings get their header read a second time here, now with the fields
// that follow the rows.
bool ListingSchema::finish()
{
    if (!m_scanner.finish())
        return false;
    if (!readHeader({}) || !checkHeader())
        return false;
    if (!m_rowsSeen)
        return failSchema(ReaderText(m_swedish, "listningen saknar rader", "the listing has no rows"));
    // Only compact file rows wait for the dirs; folder rows and object rows bring their whole path
    // with them.
    if (m_compact && !m_folderRows && !buildPaths())
        return false;
    // Comes last, as duplicates can be found only when every row, the waiting ones included, is in
    // m_side.rows.
    return checkPathsOnce();
}

// Decides for each array whether its elements are streamed to batch() or stay in the small
// document, and sets m_batches so that batch() knows what the elements are. Small arrays such as
// "filters" and "columns" are kept, for readHeader.
JsonScanner::Receiver::Array ListingSchema::arrayOpens(const std::string& key, qint64 keyAt)
{
    // A second array of what is streamed would go to the small document: it is a key twice.
    if ((m_rowsSeen && key == m_rowsKey) || (m_dirsSeen && key == "dirs" && m_compact)
        || (m_unreadableSeen && key == "unreadable")) {
        failTwice(FromView(key), keyAt);
        return Array::Failed;
    }
    if (!m_rowsSeen && (key == "files" || key == "folders" || key == "rows")) {
        m_batches = Batches::Rows;
        m_rowsSeen = true;
        m_rowsKey = key;
        // Set before the header is checked, because checkHeader takes a different branch for
        // compact rows.
        m_compact = key == "rows";
        // The columns tell how to read a compact row, so the header is read now.
        if (m_compact && !(readHeader("]}") && checkHeader()))
            return Array::Failed;
        return Array::Stream;
    }
    // Streams only once "rows" has opened, since m_compact is false until then.
    if (!m_dirsSeen && key == "dirs" && m_compact) {
        m_batches = Batches::Dirs;
        m_dirsSeen = true;
        return Array::Stream;
    }
    // Not needed, and as long as the folders that could not be read: checked as JSON, not kept.
    if (key == "unreadable") {
        m_batches = Batches::Skipped;
        m_unreadableSeen = true;
        return Array::Stream;
    }
    return Array::Keep;
}

// The text is a run of whole elements without their brackets, so it is wrapped in "[" and "]" to
// parse as an array of its own. Views into one batch end with the next, which reuses m_padded and
// m_parser; whatever has to last is copied by the row readers.
bool ListingSchema::batch(const std::string& text, qint64 start)
{
    const auto view = padded("[", text, "]");
    ondemand::document doc;
    auto result = m_parser.iterate(view).get(doc);
    if (result != simdjson::SUCCESS) {
        // For bad UTF-8 the exact byte is searched for; other errors at this stage are placed at
        // the start of the batch.
        fail(result == simdjson::UTF8_ERROR ? FirstInvalidUtf8(text, start) : start, Message(result));
        return false;
    }
    // m_padded.data() + 1: the first byte of the batch.
    const Place place { doc, m_padded.data() + 1, start, start + qint64(text.size()) };
    ondemand::array elements;
    if (doc.get_array().get(elements) != simdjson::SUCCESS) {
        fail(start, ReaderText(m_swedish, "ingen lista med rader", "no array of rows"));
        return false;
    }
    for (auto element : elements) {
        // Taken before the element is read, while the parser still stands at it. The offset is
        // stored with the row, so that checkPathsOnce can later say where a repeated path is; -1
        // if there is no location.
        m_rowAt = LocationOf(doc, place.base, start, -1);
        ondemand::value value;
        if (auto e = element.get(value))
            return failAt(place, e);
        bool ok = true;
        switch (m_batches) {
        case Batches::Rows:
            ok = m_compact ? readCompactRow(value, place) : readObjectRow(value, place);
            break;
        case Batches::Dirs:
            ok = readDir(value, place);
            break;
        case Batches::Skipped:
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

// The small document: the header and totals with the big arrays left empty; suffix closes it when it
// is read before its end.
bool ListingSchema::readHeader(std::string_view suffix)
{
    const std::string& text = m_scanner.smallDocument();
    const auto view = padded({}, text, suffix);
    const char* base = m_padded.data();
    ondemand::document doc;
    auto result = m_parser.iterate(view).get(doc);
    if (result != simdjson::SUCCESS) {
        fail(m_scanner.fileOffset(result == simdjson::UTF8_ERROR ? FirstInvalidUtf8(text, 0) : 0), Message(result));
        return false;
    }
    ondemand::object root;
    if (doc.get_object().get(root) != simdjson::SUCCESS) {
        fail(m_scanner.fileOffset(0), ReaderText(m_swedish, "inget objekt", "no object"));
        return false;
    }
    // Both are emptied because a compact listing's header is read twice, and ReadStrings appends:
    // without this every filter would be there twice. It also clears the folders and times flags,
    // so checkHeader has to follow each reading.
    m_side.description = SideDescription {};
    m_header = Header {};
    // Held back until all fields are read, so that the exact bytes win over "directory" whichever
    // of the two comes first.
    std::optional<QByteArray> directoryBytes;
    std::set<std::string, std::less<>> keys;
    for (auto field : root) {
        ondemand::raw_json_string written;
        std::string_view key;
        // The raw key is fetched first for its pointer into the buffer, which gives the position
        // of a repeated key; the unescaped text lies elsewhere. The pointer is just past the
        // opening quote, hence the - 1 below.
        simdjson::error_code e = field.key().get(written);
        if (!e)
            e = field.unescaped_key().get(key);
        // The key's opening quote.
        if (!e && !keys.emplace(key).second)
            return failTwice(FromView(key), m_scanner.fileOffset(OffsetIn(written.raw() - 1, base, 0)));
        if (!e) {
            ondemand::value value = field.value();
            e = readHeaderField(key, value, directoryBytes);
        }
        if (e) {
            // fileOffset turns a position in the small document into one in the file, as the two
            // differ once an array has been streamed out. Without a location, the end of the small
            // document is used.
            fail(m_scanner.fileOffset(LocationOf(doc, base, 0, qint64(text.size()))), Message(e));
            return false;
        }
    }
    if (directoryBytes)
        m_side.description.directory = QFile::decodeName(*directoryBytes);
    return true;
}

// Stores one field of the header. A wrong JSON type is returned as an error, while an unknown key
// is passed over with SUCCESS. Whether the values make sense is left to checkHeader.
simdjson::error_code ListingSchema::readHeaderField(
    std::string_view key, ondemand::value& value, std::optional<QByteArray>& directoryBytes)
{
    SideDescription& d = m_side.description;
    simdjson::error_code e = simdjson::SUCCESS;
    std::string_view text;
    if (key == "format") {
        if (!(e = value.get_string().get(text)))
            m_header.format = std::string(text);
    } else if (key == "version") {
        int64_t v = 0;
        if (!(e = value.get_int64().get(v)))
            m_header.version = v;
    } else if (key == "directory") {
        if (!(e = value.get_string().get(text)))
            d.directory = FromView(text);
    } else if (key == "directory_base64") {
        std::string bytes;
        // Base64 that does not decode is no error here: directoryBytes stays empty and the text of
        // "directory" stands.
        if (!(e = value.get_string().get(text)) && Base64Decode(text, bytes))
            directoryBytes = QByteArray(bytes.data(), qsizetype(bytes.size()));
    } else if (key == "filters") {
        e = ReadStrings(value, d.filters);
    } else if (key == "excludes") {
        e = ReadStrings(value, d.excludes);
    } else if (key == "recursive") {
        e = value.get_bool().get(d.recursive);
    } else if (key == "follow_links") {
        e = value.get_bool().get(d.followLinks);
    } else if (key == "one_file_system") {
        e = value.get_bool().get(d.oneFileSystem);
    } else if (key == "max_depth") {
        int64_t v = 0;
        // Clamped before the cast, so that a number outside int does not wrap: -5 becomes 0 and
        // 3000000000 becomes 2147483647.
        if (!(e = value.get_int64().get(v)))
            d.maxDepth = int(std::clamp<int64_t>(v, 0, std::numeric_limits<int>::max()));
    } else if (key == "listing") {
        if (!(e = value.get_string().get(text)))
            m_header.listing = std::string(text);
    } else if (key == "created") {
        bool null = false;
        // A null is accepted and leaves the creation time as it was after the reset.
        if (!(e = value.is_null().get(null)) && !null && !(e = value.get_string().get(text)))
            d.created = FromView(text);
    } else if (key == "layout") {
        if (!(e = value.get_string().get(text)))
            m_header.layout = std::string(text);
    } else if (key == "columns") {
        QStringList names;
        // Set only when all names were read, so columnNames holds either the whole list or
        // nothing.
        if (!(e = ReadStrings(value, names)))
            m_header.columnNames = names;
    }
    return e;
}

// Whether the small document names a listing this program knows; for the compact layout, also how its
// rows are laid out.
bool ListingSchema::checkHeader()
{
    // An absent format compares unequal to any string, so a missing and a wrong one end in the
    // same message.
    if (m_header.format != "vindra-listing")
        return failSchema(ReaderText(m_swedish, "ingen vindra-listning (\"format\" är inte \"vindra-listing\")",
            "not a vindra listing (\"format\" is not \"vindra-listing\")"));
    if (m_header.version != 1)
        return failSchema(m_header.version
                ? ReaderText(m_swedish, "listningens version %1 är okänd för detta program",
                    "listing version %1 is unknown to this program")
                      .arg(*m_header.version)
                : ReaderText(m_swedish, "listningen saknar version", "the listing has no version"));
    SideDescription& d = m_side.description;
    if (!m_compact) {
        // Without a "listing" field, the name of the rows' array decides between folders and
        // files.
        d.folders = m_header.listing.empty() ? m_rowsKey == "folders" : m_header.listing == "folders";
        // m_times is complete only after the last object row, which is why this is settled from
        // finish(). Compact rows get it from their columns instead.
        d.times = m_times;
        return true;
    }
    if (m_header.layout != "compact")
        return failSchema(m_header.layout
                ? ReaderText(
                    m_swedish, "layouten \"%1\" är okänd för detta program", "layout \"%1\" is unknown to this program")
                      .arg(FromView(*m_header.layout))
                : ReaderText(m_swedish, "listningen har rader men ingen layout", "the listing has rows but no layout"));
    return checkColumns();
}

// Accepts two sets of three columns, each with or without "modified" as a fourth, in exactly this
// order. The result steers readCompactRow, so it must be there before the first row.
bool ListingSchema::checkColumns()
{
    const std::optional<QStringList>& columnNames = m_header.columnNames;
    const QStringList names = columnNames.value_or(QStringList {});
    const QString shown = u'[' + names.join(u',') + u']';
    const bool times = names.size() == 4 && names[3] == u"modified";
    // For a shorter list mid gives what there is, which then matches neither set of three.
    const QStringList known = names.mid(0, 3);
    m_folderRows = known == QStringList { QStringLiteral("path"), QStringLiteral("files"), QStringLiteral("size") };
    const bool fileRows
        = known == QStringList { QStringLiteral("folder"), QStringLiteral("name"), QStringLiteral("size") };
    // The size test also catches a known start with a strange fourth name: folder, name, size,
    // path matches the file columns but has four names and no time, so it is refused.
    if (!columnNames || (names.size() != 3 && !times) || (!m_folderRows && !fileRows))
        return failSchema(columnNames ? ReaderText(m_swedish, "kolumnerna %1 är okända för detta program",
                              "the columns %1 are unknown to this program")
                                            .arg(shown)
                                      : ReaderText(m_swedish, "listningen anger inga kolumner före raderna",
                                          "the listing gives no columns before its rows"));
    // Assigned anew, not appended to, because finish() comes through here again for a compact
    // listing.
    m_columns = m_folderRows ? std::vector { Column::Path, Column::Files, Column::Size }
                             : std::vector { Column::Folder, Column::Name, Column::Size };
    if (times)
        m_columns.push_back(Column::Modified);
    SideDescription& d = m_side.description;
    d.folders = m_folderRows;
    d.times = times;
    return true;
}

// Reads a row whose fields may come in any order. What is needed is gathered first and checked
// after the loop, and the row is added only when all of it was right.
bool ListingSchema::readObjectRow(ondemand::value element, const Place& place)
{
    ondemand::object row;
    if (element.get_object().get(row) != simdjson::SUCCESS)
        return failAt(place, ReaderText(m_swedish, "en rad är inget objekt", "a row is no object"));
    bool havePath = false;
    // Exact bytes win in either order: path_base64 overwrites a path already read, and a path that
    // comes after it is checked to be a string but not stored.
    bool haveExact = false;
    ByteTotal size = 0;
    bool haveSize = false;
    // -1 stands for no count, the same value that compact file rows are added with.
    qint64 files = -1;
    qint64 modified = 0;
    bool hasTime = false;
    for (auto field : row) {
        std::string_view key;
        if (field.unescaped_key().get(key) != simdjson::SUCCESS)
            return failAt(place, ReaderText(m_swedish, "trasig nyckel", "a broken key"));
        ondemand::value value = field.value();
        // Noted before the value is read, so that a value of the right type but with wrong content
        // is reported where it stands, not where the parser has gone on to.
        const qint64 valueAt = LocationOf(place.doc, place.base, place.start, place.end);
        simdjson::error_code failure = simdjson::SUCCESS;
        QString wrong;
        if (key == "path") {
            std::string_view text;
            failure = value.get_string().get(text);
            if (!failure && !haveExact) {
                m_path.assign(text);
                havePath = true;
            }
        } else if (key == "path_base64") {
            std::string_view text;
            failure = value.get_string().get(text);
            if (!failure && !Base64Decode(text, m_path))
                wrong = ReaderText(m_swedish, "path_base64 är ingen base64", "path_base64 is no base64");
            haveExact = havePath = true;
        } else if (key == "size") {
            // Taken as raw text rather than as a parsed integer, so that a size past 64 bits can
            // be told from something that is no whole number.
            if (const Total total = ParseTotal(value.raw_json_token(), size); total != Total::Read)
                wrong = SizeProblem(total, m_swedish, m_beyondLimit);
            haveSize = true;
        } else if (key == "files") {
            int64_t count = 0;
            failure = value.get_int64().get(count);
            if (!failure && count < 0)
                wrong = CountProblem(m_swedish);
            files = count;
        } else if (key == "modified") {
            bool null = false;
            failure = value.is_null().get(null);
            if (!failure && !null) {
                std::string_view text;
                failure = value.get_string().get(text);
                if (!failure && !ParseIsoTime(text, modified))
                    wrong = ReaderText(m_swedish, "modified är ingen tid", "modified is no time");
                hasTime = !failure && wrong.isEmpty();
            }
            // Set for a null as well: the listing then counts as one with times, though this row
            // has none.
            m_times = true;
        }
        if (failure)
            return failAt(place, failure);
        if (!wrong.isEmpty())
            return failAt(valueAt, wrong);
    }
    if (!havePath || !haveSize)
        return failAt(place, ReaderText(m_swedish, "en rad utan path eller size", "a row without path or size"));
    m_side.rows.add(m_path, size, files, hasTime, modified, m_rowAt);
    return true;
}

// [folder, name, size, modified?, base64?] or [path, files, size, modified?, base64?], as the columns
// say; one element past them is the path's exact bytes.
bool ListingSchema::readCompactRow(ondemand::value element, const Place& place)
{
    ondemand::array items;
    if (element.get_array().get(items) != simdjson::SUCCESS)
        return failAt(place, ReaderText(m_swedish, "en rad är ingen lista", "a row is no array"));
    size_t k = 0;
    CompactRow row;
    bool haveExact = false;
    for (auto item : items) {
        ondemand::value value;
        const qint64 valueAt = LocationOf(place.doc, place.base, place.start, place.end);
        simdjson::error_code failure = item.get(value);
        QString wrong;
        std::string_view text;
        // An element that could not be fetched is not looked at further; the failure is reported
        // below.
        if (failure) {
        } else if (k < m_columns.size()) {
            failure = readCell(m_columns[k], value, row, wrong);
        } else if (k == m_columns.size()) {
            failure = value.get_string().get(text);
            // In a folder row this replaces the path text that its first cell put in m_path.
            if (!failure && !Base64Decode(text, m_path))
                wrong = ReaderText(m_swedish, "sökvägens byte är ingen base64", "the path's bytes are no base64");
            haveExact = true;
        } else {
            wrong = ReaderText(m_swedish, "en rad har fler värden än kolumner", "a row has more values than columns");
        }
        if (failure)
            return failAt(place, failure);
        if (!wrong.isEmpty())
            return failAt(valueAt, wrong);
        ++k;
    }
    // A row such as [3,"a.txt"] ends with k at 2 where three columns are due. Without this check
    // it would be added with a size of 0.
    if (k < m_columns.size())
        return failAt(
            place, ReaderText(m_swedish, "en rad har färre värden än kolumner", "a row has fewer values than columns"));
    if (m_folderRows) {
        m_side.rows.add(m_path, row.size, row.files, row.hasTime, row.modified, m_rowAt);
        return true;
    }
    // The dirs are not known yet, so only the largest index is remembered, and buildPaths checks
    // it once for all rows. Rows with exact bytes count too, though they never look their folder
    // up.
    m_largestFolder = std::max<qint64>(m_largestFolder, qint64(row.folder));
    // The exact bytes are the whole path, so such a row need not wait for the dirs. The cast for
    // the others loses nothing, because readCell has refused indexes above 32 bits.
    if (haveExact)
        m_side.rows.add(m_path, row.size, -1, row.hasTime, row.modified, m_rowAt);
    else
        m_pending.add(quint32(row.folder), m_name, row.size, row.hasTime, row.modified, m_rowAt);
    return true;
}

// Two ways to fail: the returned code is for JSON of the wrong type, and wrong is for a value that
// was read but is out of range. Text goes to m_name or m_path, numbers to row.
simdjson::error_code ListingSchema::readCell(Column column, ondemand::value& value, CompactRow& row, QString& wrong)
{
    simdjson::error_code failure = simdjson::SUCCESS;
    std::string_view text;
    switch (column) {
    case Column::Folder:
        failure = value.get_uint64().get(row.folder);
        // Waiting rows keep their folder in 32 bits; a larger index would be cut and name another
        // folder.
        if (!failure && row.folder > std::numeric_limits<quint32>::max())
            wrong = ReaderText(m_swedish, "mappnumret är för stort", "the folder index is too large");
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
            wrong = CountProblem(m_swedish);
        break;
    case Column::Size:
        if (const Total total = ParseTotal(value.raw_json_token(), row.size); total != Total::Read)
            wrong = SizeProblem(total, m_swedish, m_beyondLimit);
        break;
    case Column::Modified: {
        bool null = false;
        failure = value.is_null().get(null);
        if (!failure && !null) {
            // An integer here, whereas object rows give the time as text.
            failure = value.get_int64().get(row.modified);
            row.hasTime = !failure;
        }
        break;
    }
    }
    return failure;
}

// [parent, name]: the first is the directory itself, [-1, ""]; every other comes after its parent.
bool ListingSchema::readDir(ondemand::value element, const Place& place)
{
    ondemand::array pair;
    if (element.get_array().get(pair) != simdjson::SUCCESS)
        return failAt(place, ReaderText(m_swedish, "en mapp är ingen lista", "a folder is no array"));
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
            return failAt(
                place, ReaderText(m_swedish, "en mapp har fler än två värden", "a folder has more than two values"));
        if (failure)
            return failAt(place, failure);
        ++k;
    }
    const auto index = qint64(m_dirs.size());
    // Every parent must have a smaller index than its child, and the climb in buildPaths relies on
    // it: each step goes down, so it reaches 0 and cannot circle. As folder 2, [1,"b"] fits, but
    // [2,"b"] would be its own parent and is refused. k == 2 rules out lists that are too short.
    const bool fits = index == 0 ? k == 2 && parent == -1 && name.empty() : k == 2 && parent >= 0 && parent < index;
    if (!fits || index > qint64(std::numeric_limits<quint32>::max()))
        return failAt(place,
            ReaderText(m_swedish, "mapp %1 är inte [förälder före den, namn] (den första: [-1, \"\"])",
                "folder %1 is not [a parent before it, name] (the first: [-1, \"\"])")
                .arg(index));
    // Must come before the append, as the length of m_dirNames is at this point where the new name
    // will start. Offsets are stored, not pointers, because the string moves as it grows. The
    // first folder's -1 becomes 0.
    m_dirs.push_back(Dir { quint32(std::max<int64_t>(parent, 0)), m_dirNames.size(), name.size() });
    m_dirNames.append(name);
    return true;
}

// The file rows that waited for the dirs, with their paths put together.
bool ListingSchema::buildPaths()
{
    if (m_dirs.empty())
        return failSchema(
            ReaderText(m_swedish, "listningen saknar mappar (\"dirs\")", "the listing has no folders (\"dirs\")"));
    // The lookups below index m_dirs without a check of their own, so no waiting row may get past
    // this with a folder outside it.
    if (m_largestFolder >= qint64(m_dirs.size()))
        return failSchema(ReaderText(m_swedish, "en rad nämner mapp %1, som \"dirs\" inte har",
            "a row names folder %1, which \"dirs\" does not hold")
                              .arg(m_largestFolder));
    std::vector<quint32> chain;
    std::string folderPath;
    // Folder 0 is the directory itself, whose path is empty, so the empty folderPath is already
    // right for it.
    qint64 built = 0;
    m_pending.drain(
        [&](quint32 folder, std::string_view name, ByteTotal size, bool hasTime, qint64 modified, qint64 rowAt) {
            // Rows of the same folder that follow each other share the path already built; only a
            // change of folder builds a new one.
            if (folder != built) {
                // Up to the directory, then the names down; no recursion, as trees may be very deep.
                chain.clear();
                // If folder 1 is "a" under 0 and folder 2 is "b" under 1, a row in folder 2 gives
                // the chain 2, 1. Read backwards it becomes "a/b/", and with the name "c.txt" the
                // path is "a/b/c.txt".
                for (quint32 at = folder; at != 0; at = m_dirs[at].parent)
                    chain.push_back(at);
                folderPath.clear();
                for (auto k = chain.rbegin(); k != chain.rend(); ++k) {
                    folderPath.append(m_dirNames, m_dirs[*k].nameAt, m_dirs[*k].nameLength);
                    folderPath.push_back('/');
                }
                built = folder;
            }
            m_path.assign(folderPath);
            m_path.append(name);
            m_side.rows.add(m_path, size, -1, hasTime, modified, rowAt);
        });
    return true;
}

// One row per path: the same bytes twice (however the text spells them) would be on both sides of a
// comparison at once. Sorted by their bytes, equal paths lie next to each other.
bool ListingSchema::checkPathsOnce()
{
    SideRows& rows = m_side.rows;
    rows.sortByPath();
    for (size_t k = 1; k < rows.size(); ++k) {
        const std::string_view path = SideRows::pathOf(rows.entry(k));
        if (path != SideRows::pathOf(rows.entry(k - 1)))
            continue;
        // The sort does not tell which of two equal paths came first in the file, so the larger
        // offset is the second time: of 900 and 120 it is 900.
        const qint64 at = std::max(SideRows::offsetOf(rows.entry(k - 1)), SideRows::offsetOf(rows.entry(k)));
        error.offset = at;
        error.message = ReaderText(m_swedish, "sökvägen \"%1\" står två gånger i listningen, andra gången vid byte %2",
            "the path \"%1\" is in the listing twice, the second time at byte %2")
                            .arg(FromView(path))
                            .arg(at);
        return false;
    }
    return true;
}

// Returns false, like the other fail helpers, so that a caller can report and leave in one
// statement.
bool ListingSchema::failTwice(const QString& key, qint64 offset)
{
    error.offset = offset;
    error.message = ReaderText(m_swedish, "nyckeln \"%1\" står två gånger, andra gången vid byte %2",
        "the key \"%1\" is there twice, the second time at byte %2")
                        .arg(key)
                        .arg(offset);
    return false;
}

// The padded copy simdjson reads: prefix, text, suffix.
simdjson::padded_string_view ListingSchema::padded(
    std::string_view prefix, const std::string& text, std::string_view suffix)
{
    m_padded.clear();
    // simdjson reads in blocks and may look past the end of the text, so SIMDJSON_PADDING spare
    // bytes must belong to the buffer. The capacity passed below is how it learns of them.
    m_padded.reserve(prefix.size() + text.size() + suffix.size() + simdjson::SIMDJSON_PADDING);
    m_padded.append(prefix);
    m_padded.append(text);
    m_padded.append(suffix);
    return simdjson::padded_string_view(m_padded.data(), m_padded.size(), m_padded.capacity());
}

// For faults of the listing as a whole, which have no single place: only the message is set, and
// error.offset is left alone.
bool ListingSchema::failSchema(const QString& what)
{
    error.message = what;
    return false;
}

bool ListingSchema::failAt(const Place& place, const QString& what)
{
    return failAt(LocationOf(place.doc, place.base, place.start, place.end), what);
}

bool ListingSchema::failAt(qint64 at, const QString& what)
{
    // Clears the flag as it reads it, so that a size beyond the limit marks this one failure and
    // not a later one.
    if (std::exchange(m_beyondLimit, false))
        FailLimit(error, m_swedish, at, what);
    else
        fail(at, what);
    return false;
}

bool ListingSchema::failAt(const Place& place, simdjson::error_code code)
{
    return failAt(place, Message(code));
}
