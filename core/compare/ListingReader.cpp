// A listing is one JSON document, but nearly all of it is the rows array. A scalar scan follows the
// document's brackets and strings: the rows go to simdjson in batches of whole rows, everything
// else (header, totals) is kept as a small document of its own with the rows array left empty, and
// parsed at the end. Memory is the compact rows, one batch and the small document.
//
// An HTML report holds the same listing in its data block, laid out compactly: a file row names its
// folder by an index into "dirs", which comes after the rows. Such rows wait, packed, until the dirs
// are read; then their paths are put together, a block of waiting rows freed at a time.

#include "core/compare/ListingReader.h"

#include "core/os/FileSystem.h"
#include "core/os/InputFile.h"
#include "core/text/Base64.h"
#include "core/text/Language.h"
#include "core/text/Utf8.h"

#include <QFile>
#include <cstring>
#include <optional>
#include <simdjson.h>

namespace ondemand = simdjson::ondemand;

namespace {

// Used when the caller asks for a batch size of 0. It is a threshold and not a limit: a batch is
// cut at the first comma between rows after reaching it, so one long row can make a batch larger.
constexpr size_t kDefaultBatch = size_t(1) << 18;
constexpr size_t kReadBlock = size_t(1) << 18;

// A JSON number of any length that is a whole number from 0 up, as a total.
bool ParseTotal(std::string_view token, ByteTotal& value)
{
    // The raw token that simdjson hands out can have white space after the number.
    while (
        !token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
        token.remove_suffix(1);
    // JSON allows no leading zeros, so "007" is refused while "0" alone passes.
    if (token.empty() || (token.size() > 1 && token[0] == '0'))
        return false;
    constexpr ByteTotal kMax = ~ByteTotal(0);
    ByteTotal v = 0;
    for (const char c : token) {
        // Signs, fractions, exponents and quotes all end here, so "-1", "1.0" and "1e3" are no
        // totals.
        if (c < '0' || c > '9')
            return false;
        const unsigned digit = unsigned(c - '0');
        // Tests for overflow before multiplying. Were the largest total 255, then after 25 a digit
        // 5 gives (255 - 5) / 10 = 25 and passes, while a digit 6 gives 24 and is refused.
        if (v > (kMax - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    // Set on success alone; a refused token leaves the caller's value as it was.
    value = v;
    return true;
}

QString Text(bool swedish, const char* sv, const char* en)
{
    return PickText(swedish, QString::fromUtf8(sv), QString::fromUtf8(en));
}

QString FromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// What a compact row holds, in the order its columns say.
enum class Column { Folder, Name, Path, Files, Size, Modified };

// The scan, the batches and the small document of one listing, its first byte at base in the file.
class ListingParser
{
public:
    ListingParser(CompareSide& side, bool swedish, size_t batchBytes, qint64 base)
        : m_side(side)
        , m_swedish(swedish)
        , m_batchBytes(batchBytes ? batchBytes : kDefaultBatch)
        , m_base(base)
        , m_offset(base)
    {
    }

    // False once the text is known to be wrong.
    bool feed(const char* data, size_t length)
    {
        // Where the bytes of this piece begin that have not yet been moved to m_outer or m_batch.
        // Every change of stream must first move what lies before it and then set this.
        size_t segment = 0;
        for (size_t i = 0; i < length; ++i) {
            const char c = data[i];
            // The state of the scan is kept in members, so a piece may end anywhere, even between
            // a backslash and the character it escapes.
            if (m_inString) {
                if (m_escape) {
                    m_escape = false;
                } else if (c == '\\') {
                    m_escape = true;
                } else if (c == '"') {
                    m_inString = false;
                } else if (m_stack.size() == 1 && m_key.size() < 16) {
                    // Collects any string directly under the root, keys and values alike; when an
                    // array opens there, the latest string is its key. Stopping at 16 characters
                    // keeps a long value from growing the buffer, and the names streamFor looks
                    // for are all shorter than that.
                    m_key.push_back(c);
                }
                continue;
            }
            // Once the root is closed, nothing but white space may follow.
            if (m_rootClosed && c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                fail(m_offset + qint64(i), Text(m_swedish, "text efter dokumentet", "text after the document"));
                return false;
            }
            switch (c) {
            case '"':
                m_inString = true;
                if (m_stack.size() == 1)
                    m_key.clear();
                break;
            case '{':
            case '[':
                m_stack.push_back(c);
                // A stack of two with an object at the bottom means an array directly under the
                // root. Deeper arrays are the insides of rows or header fields.
                if (c == '[' && m_stack.size() == 2 && m_stack[0] == '{') {
                    const Stream stream = streamFor(m_key);
                    if (stream == Stream::None)
                        break;
                    // The opening bracket goes to the small document and the closing one follows
                    // later, so it reads "rows":[] and stays valid JSON.
                    m_outer.append(data + segment, i + 1 - segment);
                    segment = i + 1;
                    m_stream = stream;
                    m_streamOpen = m_offset + qint64(i);
                    m_batchStart = m_streamOpen + 1;
                    // No batch of this array has been cut yet, so an empty array is not taken for
                    // one that ends after a comma.
                    m_cutComma = -1;
                    if (stream == Stream::Dirs) {
                        m_dirsSeen = true;
                    } else {
                        m_rowsSeen = true;
                        m_rowsKey = m_key;
                        // At this point m_outer ends with the opening bracket of the rows, which
                        // is why the suffix "]}" is enough to make a whole document of it.
                        m_compact = m_key == "rows";
                        // The columns tell how to read a compact row, so the header is read now.
                        if (m_compact && !(parseOuter("]}") && checkHeader()))
                            return false;
                    }
                }
                break;
            case '}':
            case ']':
                if (m_stack.empty() || m_stack.back() != (c == '}' ? '{' : '[')) {
                    fail(m_offset + qint64(i), Text(m_swedish, "oväntat '%1'", "unexpected '%1'").arg(QLatin1Char(c)));
                    return false;
                }
                m_stack.pop_back();
                m_rootClosed = m_stack.empty();
                // Back at depth one with a stream open, the bracket closes the array itself; the
                // brackets of single rows close at a greater depth.
                if (m_stream != Stream::None && m_stack.size() == 1) {
                    m_batch.append(data + segment, i - segment);
                    // The closing bracket is left for the small document.
                    segment = i;
                    // What lies between the brackets: an array opened at byte 100 and closed at
                    // byte 150 had 150 - 100 - 1 = 49 bytes removed.
                    m_cuts.push_back({ m_streamOpen, m_offset + qint64(i) - m_streamOpen - 1 });
                    if (!flushBatch(true))
                        return false;
                    m_stream = Stream::None;
                }
                break;
            case ',':
                // At depth two a comma stands between two rows, so a batch holds whole rows.
                // Commas inside a row are deeper and do not cut.
                if (m_stream != Stream::None && m_stack.size() == 2 && m_batch.size() + (i - segment) >= m_batchBytes) {
                    m_batch.append(data + segment, i - segment);
                    // The comma goes into neither batch, since each one gets brackets of its own
                    // in flushBatch.
                    segment = i + 1;
                    if (!flushBatch(false))
                        return false;
                    // Set after the flush, because flushBatch looks at the cut before the batch it
                    // reads, not at the one after.
                    m_cutComma = m_offset + qint64(i);
                    m_batchStart = m_cutComma + 1;
                }
                break;
            default:
                break;
            }
        }
        (m_stream != Stream::None ? m_batch : m_outer).append(data + segment, length - segment);
        // Moved on after the whole piece has been scanned; until then the offset of a byte is
        // m_offset + i.
        m_offset += qint64(length);
        return true;
    }

    bool finish()
    {
        if (m_inString || !m_stack.empty()) {
            fail(m_offset, Text(m_swedish, "texten slutar för tidigt", "the text ends early"));
            return false;
        }
        // In the compact layout the header has been read once already, when the rows opened. It is
        // read again here because fields may also follow the rows, and because errors in the rest
        // of the document have to be found.
        if (!parseOuter({}) || !checkHeader())
            return false;
        if (!m_rowsSeen) {
            failSchema(Text(m_swedish, "listningen saknar rader", "the listing has no rows"));
            return false;
        }
        // Object rows and folder rows carry their whole path and were added as they were read.
        // File rows of the compact layout still wait for their folders.
        return !m_compact || m_folderRows || buildPaths();
    }

    ListingError error;

private:
    enum class Stream { None, Rows, Dirs };

    // An array cut out of the small document: where it opened in the file and how many bytes it held.
    struct Cut
    {
        qint64 open;
        qint64 removed;
    };

    // A folder of the compact layout: its parent's index and its name in m_dirNames.
    struct Dir
    {
        quint32 parent;
        // An offset and not a pointer, since m_dirNames may move in memory as it grows.
        size_t nameAt;
        size_t nameLength;
    };

    // Where a batch lies, for the offset of a row that is wrong.
    struct Place
    {
        ondemand::document& doc;
        // The first byte of the batch inside m_padded, valid until padded() is called again.
        const char* base;
        qint64 start;
        // The offset reported when simdjson cannot tell where it stopped.
        qint64 end;
    };

    // The first array of rows is streamed; a later one with such a name stays in the small
    // document. "dirs" is streamed once "rows" has opened, as m_compact is set there, so the
    // folders have to come after the rows.
    Stream streamFor(const std::string& key) const
    {
        if (!m_rowsSeen && (key == "files" || key == "folders" || key == "rows"))
            return Stream::Rows;
        if (!m_dirsSeen && key == "dirs" && m_compact)
            return Stream::Dirs;
        return Stream::None;
    }

    void fail(qint64 offset, const QString& what)
    {
        error.offset = offset;
        error.message = offset >= 0
            ? Text(m_swedish, "ingen giltig JSON vid byte %1: %2", "not valid JSON at byte %1: %2")
                  .arg(offset)
                  .arg(what)
            : what;
    }
    // For text that is valid JSON but no listing this program can read. No offset is set, and the
    // return value lets callers fail in one statement.
    bool failSchema(const QString& what)
    {
        error.message = what;
        return false;
    }

    // The offset in the file of p, a pointer into the padded copy of text that starts at start.
    static qint64 OffsetIn(const char* p, const char* base, qint64 start) { return start + (p - base); }

    // simdjson reports bad UTF-8 without saying where, so the text is walked again to find the
    // place. With start at 1000 and a bad byte after "ab" the answer is 1002.
    qint64 firstInvalidUtf8(const std::string& text, qint64 start) const
    {
        const auto* s = reinterpret_cast<const unsigned char*>(text.data());
        for (size_t at = 0; at < text.size();) {
            const Utf8Sequence sequence = NextUtf8(s + at, qsizetype(text.size() - at));
            // U+FFFD is also what a bad byte decodes to. A real one in the text, the bytes EF BF
            // BD, must not be reported as the error.
            if (sequence.codePoint == 0xFFFD && sequence.bytes == 1
                && !(text.size() - at >= 3 && s[at] == 0xEF && s[at + 1] == 0xBF && s[at + 2] == 0xBD))
                return start + qint64(at);
            at += size_t(sequence.bytes);
        }
        return start;
    }

    // The padded copy simdjson reads: prefix, text, suffix.
    simdjson::padded_string_view padded(std::string_view prefix, const std::string& text, std::string_view suffix)
    {
        m_padded.clear();
        // simdjson may read past the end of the text, so the extra room has to be there. The
        // capacity is handed on to show that it is.
        m_padded.reserve(prefix.size() + text.size() + suffix.size() + simdjson::SIMDJSON_PADDING);
        m_padded.append(prefix);
        m_padded.append(text);
        m_padded.append(suffix);
        // The view points into m_padded, so each call ends the life of the view and the document
        // made by the call before.
        return simdjson::padded_string_view(m_padded.data(), m_padded.size(), m_padded.capacity());
    }

    qint64 locationOf(ondemand::document& doc, const char* base, qint64 start, qint64 fallback)
    {
        const char* at = nullptr;
        // simdjson gives a pointer into the padded copy. If it lies 12 bytes after base and start
        // is 5000, the offset is 5012.
        if (doc.current_location().get(at) == simdjson::SUCCESS)
            return OffsetIn(at, base, start);
        return fallback;
    }

    bool failAt(const Place& place, const QString& what)
    {
        fail(locationOf(place.doc, place.base, place.start, place.end), what);
        return false;
    }
    bool failAt(const Place& place, simdjson::error_code code)
    {
        return failAt(place, QString::fromUtf8(simdjson::error_message(code)));
    }

    // Reads the rows gathered so far and empties the batch. The parser works on one document at a
    // time, so everything needed from a row is stored before the next batch is read.
    bool flushBatch(bool last)
    {
        // A cut falls on a comma, so the piece after it must hold an element: "[a,]" is no JSON.
        if (last && m_cutComma >= 0 && m_batch.find_first_not_of(" \t\r\n") == std::string::npos) {
            // The batch is blank here, so its end is the place of the closing bracket.
            fail(m_batchStart + qint64(m_batch.size()),
                Text(m_swedish, "']' efter ett kommatecken", "']' after a comma"));
            return false;
        }
        // The brackets turn loose rows into an array: 1,2 becomes [1,2].
        const auto view = padded("[", m_batch, "]");
        ondemand::document doc;
        // This step checks the UTF-8 and finds the structure. Mistakes in single values show up
        // later, when the loop below reaches them.
        auto result = m_parser.iterate(view).get(doc);
        if (result != simdjson::SUCCESS) {
            fail(result == simdjson::UTF8_ERROR ? firstInvalidUtf8(m_batch, m_batchStart) : m_batchStart,
                QString::fromUtf8(simdjson::error_message(result)));
            return false;
        }
        // m_padded.data() + 1: the first byte of the batch.
        const Place place { doc, m_padded.data() + 1, m_batchStart, m_batchStart + qint64(m_batch.size()) };
        ondemand::array elements;
        if (doc.get_array().get(elements) != simdjson::SUCCESS) {
            fail(m_batchStart, Text(m_swedish, "ingen lista med rader", "no array of rows"));
            return false;
        }
        for (auto element : elements) {
            ondemand::value value;
            if (auto e = element.get(value))
                return failAt(place, e);
            const bool ok = m_stream == Stream::Dirs ? readDir(value, place)
                : m_compact                          ? readCompactRow(value, place)
                                                     : readObjectRow(value, place);
            if (!ok)
                return false;
        }
        // Emptied without giving back its memory, which the next batch uses again.
        m_batch.clear();
        return true;
    }

    bool readObjectRow(ondemand::value element, const Place& place)
    {
        ondemand::object row;
        if (element.get_object().get(row) != simdjson::SUCCESS)
            return failAt(place, Text(m_swedish, "en rad är inget objekt", "a row is no object"));
        // The fields may come in any order, so what has been seen is remembered and judged after
        // the last one.
        bool havePath = false;
        bool haveExact = false;
        ByteTotal size = 0;
        bool haveSize = false;
        qint64 files = -1;
        qint64 modified = 0;
        bool hasTime = false;
        for (auto field : row) {
            std::string_view key;
            if (field.unescaped_key().get(key) != simdjson::SUCCESS)
                return failAt(place, Text(m_swedish, "trasig nyckel", "a broken key"));
            ondemand::value value = field.value();
            simdjson::error_code failure = simdjson::SUCCESS;
            QString wrong;
            if (key == "path") {
                std::string_view text;
                failure = value.get_string().get(text);
                // The exact bytes win over the readable path whichever comes first: a later "path"
                // is passed over here, and a later "path_base64" writes over m_path.
                if (!failure && !haveExact) {
                    m_path.assign(text);
                    havePath = true;
                }
            } else if (key == "path_base64") {
                std::string_view text;
                failure = value.get_string().get(text);
                if (!failure && !Base64Decode(text, m_path))
                    wrong = Text(m_swedish, "path_base64 är ingen base64", "path_base64 is no base64");
                haveExact = havePath = true;
            } else if (key == "size") {
                // Read from the raw token by ParseTotal and not as one of simdjson's integers, so
                // a total has the whole range of ByteTotal.
                if (!ParseTotal(value.raw_json_token(), size))
                    wrong
                        = Text(m_swedish, "size är inget heltal från 0 och uppåt", "size is no whole number from 0 up");
                haveSize = true;
            } else if (key == "files") {
                int64_t count = 0;
                failure = value.get_int64().get(count);
                files = count;
            } else if (key == "modified") {
                bool null = false;
                failure = value.is_null().get(null);
                // Null is allowed and leaves the row without a time.
                if (!failure && !null) {
                    std::string_view text;
                    failure = value.get_string().get(text);
                    if (!failure && !ParseIsoTime(text, modified))
                        wrong = Text(m_swedish, "modified är ingen tid", "modified is no time");
                    hasTime = !failure && wrong.isEmpty();
                }
                // One row with the field is enough, even if its value is null. checkHeader copies
                // this into the description after the rows are read.
                m_times = true;
            }
            // A JSON error is told before a value of the wrong sort, since it comes with
            // simdjson's own message.
            if (failure)
                return failAt(place, failure);
            if (!wrong.isEmpty())
                return failAt(place, wrong);
        }
        // The number of files may be missing and stays -1; a path in one of its two forms and a
        // size are required. Unknown fields have been passed over.
        if (!havePath || !haveSize)
            return failAt(place, Text(m_swedish, "en rad utan path eller size", "a row without path or size"));
        m_side.rows.add(m_path, size, files, hasTime, modified);
        return true;
    }

    // [folder, name, size, modified?, base64?] or [path, files, size, modified?, base64?], as the
    // columns say; one element past them is the path's exact bytes.
    bool readCompactRow(ondemand::value element, const Place& place)
    {
        ondemand::array row;
        if (element.get_array().get(row) != simdjson::SUCCESS)
            return failAt(place, Text(m_swedish, "en rad är ingen lista", "a row is no array"));
        // The place of the value in the row, and so the index of its column in m_columns.
        size_t k = 0;
        uint64_t folder = 0;
        ByteTotal size = 0;
        int64_t files = -1;
        int64_t modified = 0;
        bool hasTime = false;
        bool haveExact = false;
        for (auto item : row) {
            ondemand::value value;
            simdjson::error_code failure = item.get(value);
            QString wrong;
            std::string_view text;
            // Nothing is done with the value when the item itself is broken; the shared check
            // below reports it.
            if (failure) {
            } else if (k < m_columns.size()) {
                switch (m_columns[k]) {
                case Column::Folder:
                    failure = value.get_uint64().get(folder);
                    // The folder is kept in 32 bits. Without this test 4294967296 would wrap to 0
                    // and put the file in the top directory.
                    if (!failure && folder > std::numeric_limits<quint32>::max())
                        wrong = Text(m_swedish, "mappnumret är för stort", "the folder index is too large");
                    break;
                case Column::Name:
                    // The name is copied because the row is stored after its remaining values have
                    // been read, when it is known whether exact bytes follow.
                    if (!(failure = value.get_string().get(text)))
                        m_name.assign(text);
                    break;
                case Column::Path:
                    if (!(failure = value.get_string().get(text)))
                        m_path.assign(text);
                    break;
                case Column::Files:
                    failure = value.get_int64().get(files);
                    break;
                case Column::Size:
                    if (!ParseTotal(value.raw_json_token(), size))
                        wrong = Text(m_swedish, "storleken är inget heltal från 0 och uppåt",
                            "the size is no whole number from 0 up");
                    break;
                case Column::Modified: {
                    bool null = false;
                    failure = value.is_null().get(null);
                    if (!failure && !null) {
                        // A whole number in this layout, where an object row has the time as ISO
                        // text.
                        failure = value.get_int64().get(modified);
                        hasTime = !failure;
                    }
                    break;
                }
                }
            } else if (k == m_columns.size()) {
                // These bytes are the whole path, folder included, and not just the name.
                failure = value.get_string().get(text);
                if (!failure && !Base64Decode(text, m_path))
                    wrong = Text(m_swedish, "sökvägens byte är ingen base64", "the path's bytes are no base64");
                haveExact = true;
            } else {
                wrong = Text(m_swedish, "en rad har fler värden än kolumner", "a row has more values than columns");
            }
            if (failure)
                return failAt(place, failure);
            if (!wrong.isEmpty())
                return failAt(place, wrong);
            ++k;
        }
        // A missing time must be written as null; a row that just stops early is refused.
        if (k < m_columns.size())
            return failAt(
                place, Text(m_swedish, "en rad har färre värden än kolumner", "a row has fewer values than columns"));
        if (m_folderRows) {
            m_side.rows.add(m_path, size, files, hasTime, modified);
            return true;
        }
        // Checked against the number of folders in buildPaths, as that is not known while the rows
        // are read. Rows with exact bytes count too, though their folder is not needed for the
        // path.
        m_largestFolder = std::max<qint64>(m_largestFolder, qint64(folder));
        // With its exact path a row need not wait for the folders. It is added at once, ahead of
        // those that wait, so rows are not added in the order of the listing.
        if (haveExact)
            m_side.rows.add(m_path, size, -1, hasTime, modified);
        else
            m_pending.add(quint32(folder), m_name, size, hasTime, modified);
        return true;
    }

    // [parent, name]: the first is the directory itself, [-1, ""]; every other comes after its parent.
    bool readDir(ondemand::value element, const Place& place)
    {
        ondemand::array pair;
        if (element.get_array().get(pair) != simdjson::SUCCESS)
            return failAt(place, Text(m_swedish, "en mapp är ingen lista", "a folder is no array"));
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
                    place, Text(m_swedish, "en mapp har fler än två värden", "a folder has more than two values"));
            if (failure)
                return failAt(place, failure);
            ++k;
        }
        // The folder's own index is the number of folders before it, so their order in the listing
        // must be kept.
        const auto index = qint64(m_dirs.size());
        // A parent must have a smaller index than its child. This rules out circles and makes
        // every walk up through the parents end at folder 0.
        const bool fits = index == 0 ? k == 2 && parent == -1 && name.empty() : k == 2 && parent >= 0 && parent < index;
        if (!fits || index > qint64(std::numeric_limits<quint32>::max()))
            return failAt(place,
                Text(m_swedish, "mapp %1 är inte [förälder före den, namn] (den första: [-1, \"\"])",
                    "folder %1 is not [a parent before it, name] (the first: [-1, \"\"])")
                    .arg(index));
        // The -1 of the first folder is stored as 0, which does no harm because buildPaths stops
        // at 0 before asking for its parent. The names lie end to end: after "" and "src", the
        // name "ui" starts at 3.
        m_dirs.push_back(Dir { quint32(std::max<int64_t>(parent, 0)), m_dirNames.size(), name.size() });
        m_dirNames.append(name);
        return true;
    }

    // The file rows that waited for the dirs, with their paths put together.
    bool buildPaths()
    {
        if (m_dirs.empty())
            return failSchema(
                Text(m_swedish, "listningen saknar mappar (\"dirs\")", "the listing has no folders (\"dirs\")"));
        // One test of the largest index covers all rows, so the loop below can use m_dirs without
        // testing each.
        if (m_largestFolder >= qint64(m_dirs.size()))
            return failSchema(Text(m_swedish, "en rad nämner mapp %1, som \"dirs\" inte har",
                "a row names folder %1, which \"dirs\" does not hold")
                                  .arg(m_largestFolder));
        std::vector<quint32> chain;
        std::string folderPath;
        // Folder 0 is the directory itself and its path is empty, which is how folderPath starts
        // out. Rows that follow each other in the same folder share the path built for the first
        // of them.
        qint64 built = 0;
        m_pending.drain([&](quint32 folder, std::string_view name, ByteTotal size, bool hasTime, qint64 modified) {
            if (folder != built) {
                // Up to the directory, then the names down; no recursion, as trees may be very deep.
                chain.clear();
                // If folder 2 is "ui" with parent 1, "src", the chain becomes 2, 1. Read backwards
                // it gives "src/ui/", and a file "a.c" gets the path "src/ui/a.c".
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
            m_side.rows.add(m_path, size, -1, hasTime, modified);
        });
        return true;
    }

    // The small document: the header and totals with the big arrays left empty; suffix closes it
    // when it is read before its end.
    bool parseOuter(std::string_view suffix)
    {
        // Turns an offset in the small document into one in the file by adding back each array cut
        // out before it. With an array opened at byte 100 and 49 bytes removed, offset 100 stays
        // 100, while the closing bracket at 101 becomes 150. The cuts must be in file order, as
        // each is compared with an offset already corrected for those before.
        const auto toFile = [&](qint64 at) {
            at += m_base;
            for (const Cut& cut : m_cuts)
                if (at > cut.open)
                    at += cut.removed;
            return at;
        };
        const auto view = padded({}, m_outer, suffix);
        const char* base = m_padded.data();
        ondemand::document doc;
        auto result = m_parser.iterate(view).get(doc);
        if (result != simdjson::SUCCESS) {
            fail(toFile(result == simdjson::UTF8_ERROR ? firstInvalidUtf8(m_outer, 0) : 0),
                QString::fromUtf8(simdjson::error_message(result)));
            return false;
        }
        ondemand::object root;
        if (doc.get_object().get(root) != simdjson::SUCCESS) {
            fail(toFile(0), Text(m_swedish, "inget objekt", "no object"));
            return false;
        }
        SideDescription& d = m_side.description;
        // The compact layout comes through here twice. Without a fresh start the filters and
        // excludes would be appended a second time, and fields from the first reading would
        // linger.
        d = SideDescription {};
        m_format.reset();
        m_version.reset();
        m_layout.reset();
        m_columnNames.reset();
        m_listing.clear();
        QByteArray directoryBytes;
        bool haveDirectoryBytes = false;
        const auto broken = [&](simdjson::error_code code) {
            fail(toFile(locationOf(doc, base, 0, qint64(m_outer.size()))),
                QString::fromUtf8(simdjson::error_message(code)));
            return false;
        };
        // Appends an array of strings and returns the first error. What came before the error has
        // been added by then, which does not matter as the whole reading fails.
        const auto strings = [&](ondemand::value& value, QStringList& out) {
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
        };
        // Fields not named below, such as the totals, are passed over.
        for (auto field : root) {
            std::string_view key;
            if (auto e = field.unescaped_key().get(key))
                return broken(e);
            ondemand::value value = field.value();
            simdjson::error_code e = simdjson::SUCCESS;
            std::string_view text;
            if (key == "format") {
                if (!(e = value.get_string().get(text)))
                    m_format = std::string(text);
            } else if (key == "version") {
                int64_t v = 0;
                if (!(e = value.get_int64().get(v)))
                    m_version = v;
            } else if (key == "directory") {
                if (!(e = value.get_string().get(text)))
                    d.directory = FromView(text);
            } else if (key == "directory_base64") {
                std::string bytes;
                // Bytes that are no base64 leave the readable directory in force. That differs
                // from a row, where such bytes are an error, since there the path decides what is
                // compared.
                if (!(e = value.get_string().get(text)) && Base64Decode(text, bytes)) {
                    directoryBytes = QByteArray(bytes.data(), qsizetype(bytes.size()));
                    haveDirectoryBytes = true;
                }
            } else if (key == "filters") {
                e = strings(value, d.filters);
            } else if (key == "excludes") {
                e = strings(value, d.excludes);
            } else if (key == "recursive") {
                e = value.get_bool().get(d.recursive);
            } else if (key == "follow_links") {
                e = value.get_bool().get(d.followLinks);
            } else if (key == "one_file_system") {
                e = value.get_bool().get(d.oneFileSystem);
            } else if (key == "max_depth") {
                int64_t v = 0;
                // Fitted into an int: a negative depth becomes 0 and one too large the greatest
                // int. A missing field keeps the default.
                if (!(e = value.get_int64().get(v)))
                    d.maxDepth = int(std::clamp<int64_t>(v, 0, std::numeric_limits<int>::max()));
            } else if (key == "listing") {
                if (!(e = value.get_string().get(text)))
                    m_listing = std::string(text);
            } else if (key == "created") {
                bool null = false;
                if (!(e = value.is_null().get(null)) && !null && !(e = value.get_string().get(text)))
                    d.created = FromView(text);
            } else if (key == "layout") {
                if (!(e = value.get_string().get(text)))
                    m_layout = std::string(text);
            } else if (key == "columns") {
                QStringList names;
                if (!(e = strings(value, names)))
                    m_columnNames = names;
            }
            if (e)
                return broken(e);
        }
        // Done after the loop, so the exact bytes win over "directory" in whatever order the two
        // fields came.
        if (haveDirectoryBytes)
            d.directory = QFile::decodeName(directoryBytes);
        return true;
    }

    // Whether the small document names a listing this program knows; for the compact layout, also
    // how its rows are laid out.
    bool checkHeader()
    {
        // An optional without a value is unequal to any text, so a missing format is refused here
        // as well.
        if (m_format != "vindra-listing")
            return failSchema(Text(m_swedish, "ingen vindra-listning (\"format\" är inte \"vindra-listing\")",
                "not a vindra listing (\"format\" is not \"vindra-listing\")"));
        if (m_version != 1)
            return failSchema(m_version ? Text(m_swedish, "listningens version %1 är okänd för detta program",
                                  "listing version %1 is unknown to this program")
                                              .arg(*m_version)
                                        : Text(m_swedish, "listningen saknar version", "the listing has no version"));
        SideDescription& d = m_side.description;
        if (!m_compact) {
            // When the header does not say what is listed, the name of the array that held the
            // rows decides.
            d.folders = m_listing.empty() ? m_rowsKey == "folders" : m_listing == "folders";
            // Known after the rows alone, which suits this layout: its header is checked once, in
            // finish.
            d.times = m_times;
            return true;
        }
        if (m_layout != "compact")
            return failSchema(m_layout
                    ? Text(m_swedish, "layouten \"%1\" är okänd för detta program",
                        "layout \"%1\" is unknown to this program")
                          .arg(FromView(*m_layout))
                    : Text(m_swedish, "listningen har rader men ingen layout", "the listing has rows but no layout"));
        const QStringList names = m_columnNames.value_or(QStringList {});
        const QString shown = u'[' + names.join(u',') + u']';
        // The time is the one column that may be left out, and it must be the fourth.
        const bool times = names.size() == 4 && names[3] == u"modified";
        const QStringList known = names.mid(0, 3);
        m_folderRows = known == QStringList { QStringLiteral("path"), QStringLiteral("files"), QStringLiteral("size") };
        const bool fileRows
            = known == QStringList { QStringLiteral("folder"), QStringLiteral("name"), QStringLiteral("size") };
        // Three columns, or four with the time last, and the first three in one of the two known
        // orders. Anything else is refused, as the values could not be told apart.
        if (!m_columnNames || (names.size() != 3 && !times) || (!m_folderRows && !fileRows))
            return failSchema(m_columnNames ? Text(m_swedish, "kolumnerna %1 är okända för detta program",
                                  "the columns %1 are unknown to this program")
                                                  .arg(shown)
                                            : Text(m_swedish, "listningen anger inga kolumner före raderna",
                                                "the listing gives no columns before its rows"));
        // In the order of the names in the header, since readCompactRow reads value k as
        // m_columns[k].
        m_columns = m_folderRows ? std::vector { Column::Path, Column::Files, Column::Size }
                                 : std::vector { Column::Folder, Column::Name, Column::Size };
        if (times)
            m_columns.push_back(Column::Modified);
        d.folders = m_folderRows;
        d.times = times;
        return true;
    }

    CompareSide& m_side;
    const bool m_swedish;
    const size_t m_batchBytes;
    const qint64 m_base;
    // Kept for the whole listing so that its buffers are used again from batch to batch.
    simdjson::ondemand::parser m_parser;
    std::string m_padded;
    std::string m_outer;
    std::string m_batch;
    std::string m_path;
    std::string m_name;
    // The latest string directly under the root, cut short when it is long.
    std::string m_key;
    std::string m_rowsKey;
    // The brackets open at this point, outermost first; its size is the depth that feed goes by.
    std::vector<char> m_stack;
    std::vector<Cut> m_cuts;
    qint64 m_offset;
    // The offset in the file of the first byte in m_batch.
    qint64 m_batchStart = 0;
    qint64 m_cutComma = -1;
    qint64 m_streamOpen = -1;
    Stream m_stream = Stream::None;
    bool m_inString = false;
    bool m_rootClosed = false;
    bool m_escape = false;
    bool m_rowsSeen = false;
    bool m_dirsSeen = false;
    bool m_times = false;

    // The header's fields that decide how the rest is read.
    std::optional<std::string> m_format;
    std::optional<int64_t> m_version;
    std::optional<std::string> m_layout;
    std::optional<QStringList> m_columnNames;
    std::string m_listing;

    // The compact layout.
    bool m_compact = false;
    bool m_folderRows = false;
    std::vector<Column> m_columns;
    std::vector<Dir> m_dirs;
    std::string m_dirNames;
    PendingRows m_pending;
    // Stays -1 when there is no file row, which lets any list of folders pass the test in
    // buildPaths.
    qint64 m_largestFolder = -1;
};

// What comes before the listing: nothing for a JSON listing, a page for an HTML report, whose data
// block is handed on with its offsets in the file kept.
class ListingInput
{
public:
    ListingInput(CompareSide& side, bool swedish, size_t batchBytes)
        : m_side(side)
        , m_swedish(swedish)
        , m_batchBytes(batchBytes)
    {
    }

    // False once the text is known to be wrong.
    bool feed(const char* data, size_t length)
    {
        size_t at = 0;
        // White space may fill whole pieces, so this mode lasts until some other character comes.
        // "<" means a page; anything else is taken for JSON, and the parser judges it.
        if (m_mode == Mode::Start) {
            while (at < length && IsSpace(data[at]))
                ++at;
            if (at < length) {
                if (data[at] == '<') {
                    m_mode = Mode::Page;
                } else {
                    m_mode = Mode::Json;
                    // The parser is made here and not earlier because its first offset must be
                    // known.
                    m_parser.emplace(m_side, m_swedish, m_batchBytes, m_seen + qint64(at));
                }
            }
        }
        // The mode may have changed just above, so the rest of the same piece is handed on at
        // once.
        const bool ok = m_mode == Mode::Json ? pass(data + at, length - at)
            : m_mode == Mode::Page           ? seek(data, at, length)
            : m_mode == Mode::Block          ? block(data, at, length)
                                             : true;
        // Added last, as the code above counts offsets from the start of the piece.
        m_seen += qint64(length);
        return ok;
    }

    bool finish()
    {
        switch (m_mode) {
        case Mode::Start:
            // The input was empty or blank. A parser is made all the same, so that the error comes
            // from its finish as for other texts.
            m_parser.emplace(m_side, m_swedish, m_batchBytes, m_seen);
            break;
        case Mode::Page:
            error.message = Text(m_swedish,
                "en HTML-fil utan vindras datablock (<script type=\"application/json\" id=\"vindra-listing\">)",
                "an HTML file without vindra's data block (<script type=\"application/json\" id=\"vindra-listing\">)");
            return false;
        case Mode::Block:
            // The input ended in the middle of what might have been an end tag. The bytes held
            // back are then part of the text and have to reach the parser.
            if (!m_held.empty() && !pass(m_held.data(), m_held.size()))
                return false;
            break;
        case Mode::Json:
        case Mode::Ended:
            break;
        }
        if (m_parser->finish())
            return true;
        error = m_parser->error;
        return false;
    }

    // The data block has ended: the rest of the page is not needed.
    bool ended() const { return m_mode == Mode::Ended; }

    ListingError error;

private:
    enum class Mode { Start, Json, Page, Block, Ended };

    // Compared byte for byte, so the order of the attributes, the quotes and the letter case must
    // be as the writer puts them.
    static constexpr std::string_view kBlockStart = "<script type=\"application/json\" id=\"vindra-listing\">";
    // Where a browser ends the element, in any letter case; the writer puts no "<" inside it.
    static constexpr std::string_view kBlockEnd = "</script";

    static bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    static char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

    bool pass(const char* data, size_t length)
    {
        if (m_parser->feed(data, length))
            return true;
        error = m_parser->error;
        return false;
    }

    // Looks for the start tag; a partial match may run on into the next piece. Only its first
    // character is "<", so a mismatch starts over.
    bool seek(const char* data, size_t at, size_t length)
    {
        for (; at < length; ++at) {
            // m_matched lives on between pieces, so a tag split over two of them is found. In
            // "<<script" the second "<" is a mismatch but counts as the first character of a new
            // match.
            if (data[at] == kBlockStart[m_matched]) {
                if (++m_matched == kBlockStart.size()) {
                    m_matched = 0;
                    m_mode = Mode::Block;
                    // The byte after the tag is the first of the listing.
                    m_parser.emplace(m_side, m_swedish, m_batchBytes, m_seen + qint64(at) + 1);
                    return block(data, at + 1, length);
                }
            } else {
                m_matched = data[at] == '<' ? 1 : 0;
            }
        }
        return true;
    }

    // Hands the block's bytes on up to the end tag; the start of one at the end of a piece is held
    // back until the next piece tells.
    bool block(const char* data, size_t at, size_t length)
    {
        // Goes on with an end tag begun in an earlier piece. The number of bytes held is also the
        // index of the character expected next.
        while (!m_held.empty() && at < length) {
            if (Lower(data[at]) != kBlockEnd[m_held.size()]) {
                // It was no end tag, so the bytes held go to the parser before anything from this
                // piece, which keeps the text and its offsets in order. The byte that did not
                // match is looked at again below, as it may be a "<" itself.
                if (!pass(m_held.data(), m_held.size()))
                    return false;
                m_held.clear();
                break;
            }
            m_held.push_back(data[at++]);
            if (m_held.size() == kBlockEnd.size()) {
                m_mode = Mode::Ended;
                return true;
            }
        }
        // The piece ran out while the match was still open, so there is nothing to hand on yet.
        if (!m_held.empty())
            return true;
        const size_t from = at;
        while (at < length) {
            const auto* found = static_cast<const char*>(std::memchr(data + at, '<', length - at));
            if (!found)
                break;
            const auto tag = size_t(found - data);
            size_t matched = 1;
            while (matched < kBlockEnd.size() && tag + matched < length
                && Lower(data[tag + matched]) == kBlockEnd[matched])
                ++matched;
            // Tested before the partial match, so that a tag ending exactly with the piece counts
            // as found.
            if (matched == kBlockEnd.size()) {
                m_mode = Mode::Ended;
                return pass(data + from, tag - from);
            }
            if (tag + matched == length) {
                // A piece ending in "</scr" leaves five bytes held, and "ipt" at the start of the
                // next completes the eight. They are kept in their own letter case, in case they
                // turn out to be text.
                m_held.assign(data + tag, matched);
                return pass(data + from, tag - from);
            }
            at = tag + 1;
        }
        return pass(data + from, length - from);
    }

    CompareSide& m_side;
    const bool m_swedish;
    const size_t m_batchBytes;
    Mode m_mode = Mode::Start;
    qint64 m_seen = 0; // bytes before the piece being fed
    size_t m_matched = 0;
    std::string m_held;
    // Empty until the start of the listing is found. finish needs it in every mode but Page, which
    // returns before using it.
    std::optional<ListingParser> m_parser;
};

} // namespace

// Reads a listing that is already in memory. pieceBytes sets how much is fed at a time, 0 meaning
// the whole text at once. On failure side may already hold some of the rows, as they are added
// while the text is read.
bool ReadListingText(
    std::string_view text, CompareSide& side, ListingError& error, bool swedish, size_t batchBytes, size_t pieceBytes)
{
    ListingInput input(side, swedish, batchBytes);
    const size_t piece = pieceBytes ? pieceBytes : std::max<size_t>(text.size(), 1);
    bool ok = true;
    // The end of the data block stops the loop, so the rest of a page is not looked at.
    for (size_t at = 0; ok && at < text.size() && !input.ended(); at += piece)
        ok = input.feed(text.data() + at, std::min(piece, text.size() - at));
    // finish is asked just when every piece was accepted, so it cannot replace the first error
    // with a later one.
    ok = ok && input.finish();
    if (!ok)
        error = input.error;
    return ok;
}

// Reads the file block by block, so a large listing is not held in memory as text. As in
// ReadListingText, side may be partly filled when this fails.
bool ReadListing(const QByteArray& path, CompareSide& side, ListingError& error, bool swedish)
{
    InputFile file;
    if (!file.open(path)) {
        error.message = SystemErrorText(file.error());
        return false;
    }
    ListingInput input(side, swedish, 0);
    std::vector<char> block(kReadBlock);
    while (!input.ended()) {
        // Below 0 is a read error and 0 the end of the file. A short read is fine, since feed
        // takes pieces of any length.
        const qint64 got = file.read(block.data(), block.size());
        if (got < 0) {
            error.message = SystemErrorText(file.error());
            return false;
        }
        if (got == 0)
            break;
        if (!input.feed(block.data(), size_t(got))) {
            error = input.error;
            return false;
        }
    }
    // The file is no longer needed: finish works on what the parser has kept in memory.
    file.close();
    if (input.finish())
        return true;
    error = input.error;
    return false;
}
