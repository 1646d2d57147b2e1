// A listing is one JSON document, but nearly all of it is the rows array. A scalar scan follows the
// document's brackets and strings: the rows go to simdjson in batches of whole rows, everything
// else (header, totals) is kept as a small document of its own with the rows array left empty, and
// parsed at the end. Memory is the compact rows, one batch and the small document.

#include "core/ListingReader.h"

#include "core/FileSystem.h"
#include "core/Language.h"
#include "core/Utf8.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <simdjson.h>
#include <unistd.h>

namespace ondemand = simdjson::ondemand;

namespace {

// The batch size used when the caller asks for 0: 262144 bytes. It is a threshold and no limit,
// since a batch ends only at a comma between rows and a long row stays whole.
constexpr size_t kDefaultBatch = size_t(1) << 18;
// How much ReadListing asks for per read. Blocks and batches are cut independently: a row, a
// string or an escape may span two blocks.
constexpr size_t kReadBlock = size_t(1) << 18;

// Gathers six bits per character and writes a byte whenever eight are there. "QQ==" gives 16, then
// 16 * 64 + 16 = 1040 with 12 bits; 1040 >> 4 = 65, the byte "A", and the last 4 bits are dropped.
// On false, out may hold the bytes decoded so far.
bool Base64Decode(std::string_view text, std::string& out)
{
    out.clear();
    unsigned bits = 0;
    int count = 0;
    size_t padding = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            ++padding;
            continue;
        } else
            return false;
        if (padding > 0)
            return false; // data after padding
        // Old bits run off the top of the unsigned value; only the lowest count bits are still
        // wanted.
        bits = (bits << 6) | unsigned(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(char((bits >> count) & 0xFF));
        }
    }
    // Padding counts towards the length, so "QQ" and "QQ=" fail on their size and "Q===" on its
    // three signs.
    return (text.size() % 4 == 0) && padding <= 2;
}

// A JSON number of any length that is a whole number from 0 up, as a total.
bool ParseTotal(std::string_view token, ByteTotal& value)
{
    // The token simdjson hands over can carry the white space that follows the number.
    while (
        !token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
        token.remove_suffix(1);
    // "0" passes and "007" does not, as JSON allows no leading zeros.
    if (token.empty() || (token.size() > 1 && token[0] == '0'))
        return false;
    constexpr ByteTotal kMax = ~ByteTotal(0);
    ByteTotal v = 0;
    for (const char c : token) {
        // A sign, a point, an exponent or the quote of a string ends it here, so -1, 1.5 and 1e3
        // are refused.
        if (c < '0' || c > '9')
            return false;
        const unsigned digit = unsigned(c - '0');
        // Tested before multiplying, as the result could wrap. With a maximum of 255, v = 25 and
        // digit 6 give (255 - 6) / 10 = 24 and a refusal, while digit 5 gives 25 and passes as
        // 255.
        if (v > (kMax - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

// Days from 1970-01-01, negative before it. The year is counted from March, which puts the leap
// day last, and split into eras of 400 years or 146097 days. 1970-01-01 falls in year 1969: era 4,
// year 369 of it, day 306 of that year, 135080 days into the era; 4 * 146097 + 135080 - 719468 =
// 0.
qint64 DaysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted to round down: year -1 gives
    // -400 / 400 = -1, and yoe becomes 399 instead of negative.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

QString Text(bool swedish, const char* sv, const char* en)
{
    return PickText(swedish, QString::fromUtf8(sv), QString::fromUtf8(en));
}

QString FromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The scan, the batches and the small document of one listing.
class ListingParser
{
public:
    ListingParser(CompareSide& side, bool swedish, size_t batchBytes)
        : m_side(side)
        , m_swedish(swedish)
        , m_batchBytes(batchBytes ? batchBytes : kDefaultBatch)
    {
    }

    // False once the text is known to be wrong.
    bool feed(const char* data, size_t length)
    {
        // Start of the bytes in this block not yet copied to m_batch or m_outer. What is left
        // after the loop is copied too, since the caller may reuse data for the next block.
        size_t segment = 0;
        for (size_t i = 0; i < length; ++i) {
            const char c = data[i];
            // Brackets and commas inside strings are no structure, so this comes before the
            // switch. The two flags are members because a block may end inside a string or right
            // after a backslash.
            if (m_inString) {
                if (m_escape) {
                    m_escape = false;
                } else if (c == '\\') {
                    m_escape = true;
                } else if (c == '"') {
                    m_inString = false;
                } else if (m_stack.size() == 1 && m_key.size() < 16) {
                    // A string directly in the root may be a key or a value; a value is cleared
                    // away when the next key starts. The cap keeps long values from piling up, and
                    // what it cuts is already longer than "files" and "folders".
                    m_key.push_back(c);
                }
                continue;
            }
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
                // Only the first such array directly in the root object is taken out; m_key is
                // then its key, the last string seen at this level. The "[" goes to m_outer and
                // the matching "]" follows later, which leaves "[]" there.
                if (c == '[' && m_stack.size() == 2 && !m_rowsSeen && m_stack[0] == '{'
                    && (m_key == "files" || m_key == "folders")) {
                    m_outer.append(data + segment, i + 1 - segment);
                    segment = i + 1;
                    m_rowsSeen = m_inRows = true;
                    m_rowsKey = m_key;
                    m_rowsOpen = m_offset + qint64(i);
                    m_batchStart = m_rowsOpen + 1;
                }
                break;
            case '}':
            case ']':
                // The check for an empty stack comes first, since back() needs an element.
                if (m_stack.empty() || m_stack.back() != (c == '}' ? '{' : '[')) {
                    fail(m_offset + qint64(i), Text(m_swedish, "oväntat '%1'", "unexpected '%1'").arg(QLatin1Char(c)));
                    return false;
                }
                m_stack.pop_back();
                m_rootClosed = m_stack.empty();
                // One bracket left after the pop means that this "]" closed the rows array itself.
                // It starts the next piece for m_outer. The flush runs even for an empty batch,
                // because flushBatch looks for a row missing after a cut.
                if (m_inRows && m_stack.size() == 1) {
                    m_batch.append(data + segment, i - segment);
                    segment = i;
                    m_inRows = false;
                    m_rowsClose = m_offset + qint64(i);
                    if (!flushBatch(true))
                        return false;
                }
                break;
            case ',':
                // Depth 2 is a comma between rows, not one inside a row. The part from segment to
                // i counts too, since m_batch lags behind the scan.
                if (m_inRows && m_stack.size() == 2 && m_batch.size() + (i - segment) >= m_batchBytes) {
                    m_batch.append(data + segment, i - segment);
                    segment = i + 1;
                    if (!flushBatch(false))
                        return false;
                    // Moved on only after the flush, which needs the start of the batch it parses
                    // for its error offsets.
                    m_cutComma = m_offset + qint64(i);
                    m_batchStart = m_cutComma + 1;
                }
                break;
            default:
                break;
            }
        }
        (m_inRows ? m_batch : m_outer).append(data + segment, length - segment);
        // Comes last, because positions in this block are reckoned as m_offset + i.
        m_offset += qint64(length);
        return true;
    }

    // To be called after the last feed, and only if none returned false. Empty text passes the
    // first test and fails in parseOuter.
    bool finish()
    {
        if (m_inString || !m_stack.empty()) {
            fail(m_offset, Text(m_swedish, "texten slutar för tidigt", "the text ends early"));
            return false;
        }
        return parseOuter();
    }

    // Meaningful once feed or finish has returned false.
    ListingError error;

private:
    // A negative offset gives the bare message without a position. The offset is filled in before
    // what, so a percent sign in what is not taken for a place marker.
    void fail(qint64 offset, const QString& what)
    {
        error.offset = offset;
        error.message = offset >= 0
            ? Text(m_swedish, "ingen giltig JSON vid byte %1: %2", "not valid JSON at byte %1: %2")
                  .arg(offset)
                  .arg(what)
            : what;
    }
    // For valid JSON that is no usable listing: no single byte is at fault, so error.offset is
    // left as it was.
    void failSchema(const QString& what) { error.message = what; }

    // The offset in the file of p, a pointer into the padded copy of text that starts at start.
    static qint64 OffsetIn(const char* p, const char* base, qint64 start) { return start + (p - base); }

    // simdjson reports bad UTF-8 without a position, so the text is walked again to find it.
    // Returns start when the walk finds nothing.
    qint64 firstInvalidUtf8(const std::string& text, qint64 start) const
    {
        const auto* s = reinterpret_cast<const unsigned char*>(text.data());
        for (size_t at = 0; at < text.size();) {
            const Utf8Sequence sequence = NextUtf8(s + at, qsizetype(text.size() - at));
            // A replacement character that took one byte marks a bad byte; EF BF BD is that
            // character written out in the text and is no error.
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
        // One buffer serves the batches and the small document, so each call invalidates the view
        // and base pointer of the one before.
        m_padded.clear();
        // simdjson may read past the end of the text and needs SIMDJSON_PADDING bytes of allocated
        // room there; the capacity passed below tells it of them.
        m_padded.reserve(prefix.size() + text.size() + suffix.size() + simdjson::SIMDJSON_PADDING);
        m_padded.append(prefix);
        m_padded.append(text);
        m_padded.append(suffix);
        return simdjson::padded_string_view(m_padded.data(), m_padded.size(), m_padded.capacity());
    }

    // base and start must name the same byte, once in m_padded and once in the file. The fallback
    // serves when the document cannot tell its position.
    qint64 locationOf(ondemand::document& doc, const char* base, qint64 start, qint64 fallback)
    {
        const char* at = nullptr;
        if (doc.current_location().get(at) == simdjson::SUCCESS)
            return OffsetIn(at, base, start);
        return fallback;
    }

    // Parses m_batch as an array of its own and adds its rows to the side one by one, so the rows
    // before a broken one are already there when this returns false. last marks the batch that
    // ends at "]".
    bool flushBatch(bool last)
    {
        // A cut falls on a comma, so the piece after it must hold a row: "[a,]" is no JSON.
        if (last && m_cutComma >= 0 && m_batch.find_first_not_of(" \t\r\n") == std::string::npos) {
            // The batch is all white space here, so its size leads to the "]" itself.
            fail(m_batchStart + qint64(m_batch.size()),
                Text(m_swedish, "']' efter ett kommatecken", "']' after a comma"));
            return false;
        }
        const auto view = padded("[", m_batch, "]");
        // Taken after padded(), which may move the buffer; the 1 skips the "[" put in front, so
        // offsets count from m_batchStart.
        const char* base = m_padded.data() + 1; // the first byte of the batch
        const qint64 end = m_batchStart + qint64(m_batch.size());
        ondemand::document doc;
        auto result = m_parser.iterate(view).get(doc);
        // iterate indexes the text and checks its UTF-8. Errors inside values show only when they
        // are read, which is why the reads below are checked as well.
        if (result != simdjson::SUCCESS) {
            fail(result == simdjson::UTF8_ERROR ? firstInvalidUtf8(m_batch, m_batchStart) : m_batchStart,
                QString::fromUtf8(simdjson::error_message(result)));
            return false;
        }
        ondemand::array rows;
        if (doc.get_array().get(rows) != simdjson::SUCCESS) {
            fail(m_batchStart, Text(m_swedish, "ingen lista med rader", "no array of rows"));
            return false;
        }
        for (auto element : rows) {
            ondemand::object row;
            if (element.get_object().get(row) != simdjson::SUCCESS) {
                fail(locationOf(doc, base, m_batchStart, end),
                    Text(m_swedish, "en rad är inget objekt", "a row is no object"));
                return false;
            }
            std::string_view path;
            // m_path still holds the path of the row before, so it is this flag that tells whether
            // the row brought its own.
            bool havePath = false;
            bool haveExact = false;
            ByteTotal size = 0;
            bool haveSize = false;
            // Stays -1 for a row without a count.
            qint64 files = -1;
            qint64 modified = 0;
            bool hasTime = false;
            for (auto field : row) {
                std::string_view key;
                if (field.unescaped_key().get(key) != simdjson::SUCCESS) {
                    fail(locationOf(doc, base, m_batchStart, end), Text(m_swedish, "trasig nyckel", "a broken key"));
                    return false;
                }
                ondemand::value value = field.value();
                simdjson::error_code failure = simdjson::SUCCESS;
                QString wrong;
                if (key == "path") {
                    std::string_view text;
                    failure = value.get_string().get(text);
                    // path_base64 wins in either order: after it path is ignored, before it path
                    // is overwritten.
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
                    std::string_view token;
                    // Taken as written, because a size may exceed what the 64-bit getters can
                    // return.
                    token = value.raw_json_token();
                    if (!ParseTotal(token, size))
                        wrong = Text(
                            m_swedish, "size är inget heltal från 0 och uppåt", "size is no whole number from 0 up");
                    haveSize = true;
                } else if (key == "files") {
                    int64_t count = 0;
                    failure = value.get_int64().get(count);
                    files = count;
                } else if (key == "modified") {
                    bool null = false;
                    failure = value.is_null().get(null);
                    if (!failure && !null) {
                        std::string_view text;
                        failure = value.get_string().get(text);
                        if (!failure && !ParseIsoTime(text, modified))
                            wrong = Text(m_swedish, "modified är ingen tid", "modified is no time");
                        hasTime = !failure && wrong.isEmpty();
                    }
                    // Set for null as well: the listing has times even if this row has none.
                    m_times = true;
                }
                // failure is simdjson's error, wrong a text made here; either one ends the
                // listing.
                if (failure || !wrong.isEmpty()) {
                    fail(locationOf(doc, base, m_batchStart, end),
                        wrong.isEmpty() ? QString::fromUtf8(simdjson::error_message(failure)) : wrong);
                    return false;
                }
            }
            if (!havePath || !haveSize) {
                fail(locationOf(doc, base, m_batchStart, end),
                    Text(m_swedish, "en rad utan path eller size", "a row without path or size"));
                return false;
            }
            m_side.rows.add(m_path, size, files, hasTime, modified);
        }
        m_batch.clear();
        return true;
    }

    // The small document: the header and totals with an empty rows array.
    bool parseOuter()
    {
        // The rows were taken out of m_outer, so offsets behind them are too low by that length.
        // In {"files":[ab]} the brackets stand at 9 and 12, removed is 2, and the "]" at 10 in
        // m_outer becomes 12 in the file.
        const qint64 removed = m_rowsSeen ? m_rowsClose - m_rowsOpen - 1 : 0;
        const auto toFile = [&](qint64 at) { return m_rowsSeen && at > m_rowsOpen ? at + removed : at; };
        const auto view = padded({}, m_outer, {});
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
            fail(0, Text(m_swedish, "inget objekt", "no object"));
            return false;
        }
        SideDescription& d = m_side.description;
        // These stay unset when the key is missing, which lets a missing version have a message of
        // its own.
        std::optional<std::string> format;
        std::optional<int64_t> version;
        std::string listing;
        QByteArray directoryBytes;
        bool haveDirectoryBytes = false;
        const auto broken = [&](simdjson::error_code code) {
            fail(toFile(locationOf(doc, base, 0, qint64(m_outer.size()))),
                QString::fromUtf8(simdjson::error_message(code)));
            return false;
        };
        // Appends to out without clearing it; items read before an error stay.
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
        // On-demand values are read while the loop stands at them, so this pass gathers the fields
        // in any order and the checks that combine them follow it. Keys without a branch are
        // skipped.
        for (auto field : root) {
            std::string_view key;
            if (auto e = field.unescaped_key().get(key))
                return broken(e);
            ondemand::value value = field.value();
            simdjson::error_code e = simdjson::SUCCESS;
            std::string_view text;
            if (key == "format") {
                if (!(e = value.get_string().get(text)))
                    format = std::string(text);
            } else if (key == "version") {
                int64_t v = 0;
                if (!(e = value.get_int64().get(v)))
                    version = v;
            } else if (key == "directory") {
                if (!(e = value.get_string().get(text)))
                    d.directory = FromView(text);
            } else if (key == "directory_base64") {
                std::string bytes;
                // Text that is no base64 is no error here: the plain directory then stays in use.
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
                // Clamped to fit: -5 becomes 0 and, with a 32-bit int, 5000000000 becomes
                // 2147483647.
                if (!(e = value.get_int64().get(v)))
                    d.maxDepth = int(std::clamp<int64_t>(v, 0, std::numeric_limits<int>::max()));
            } else if (key == "listing") {
                if (!(e = value.get_string().get(text)))
                    listing = std::string(text);
            } else if (key == "created") {
                bool null = false;
                // Both null and a missing key leave d.created as it was.
                if (!(e = value.is_null().get(null)) && !null && !(e = value.get_string().get(text)))
                    d.created = FromView(text);
            }
            if (e)
                return broken(e);
        }
        // The order decides the message: a foreign document hears that it is no listing before its
        // version or rows are looked at. An unset optional differs from any value, so a missing
        // format ends here too.
        if (format != "vindra-listing") {
            failSchema(Text(m_swedish, "ingen vindra-listning (\"format\" är inte \"vindra-listing\")",
                "not a vindra listing (\"format\" is not \"vindra-listing\")"));
            return false;
        }
        if (version != 1) {
            failSchema(version ? Text(m_swedish, "listningens version %1 är okänd för detta program",
                           "listing version %1 is unknown to this program")
                                     .arg(*version)
                               : Text(m_swedish, "listningen saknar version", "the listing has no version"));
            return false;
        }
        // An empty rows array counts as rows; this is for a document where neither key held an
        // array.
        if (!m_rowsSeen) {
            failSchema(Text(m_swedish, "listningen saknar rader", "the listing has no rows"));
            return false;
        }
        // Done after the loop, so the bytes win over the text form whichever came first.
        if (haveDirectoryBytes)
            d.directory = QFile::decodeName(directoryBytes);
        // Without a "listing" value, the key of the rows array decides.
        d.folders = listing.empty() ? m_rowsKey == "folders" : listing == "folders";
        d.times = m_times;
        return true;
    }

    CompareSide& m_side;
    const bool m_swedish;
    const size_t m_batchBytes;
    // Kept for all batches and the small document, so its buffers can be reused.
    simdjson::ondemand::parser m_parser;
    std::string m_padded;
    std::string m_outer;
    std::string m_batch;
    std::string m_path;
    std::string m_key;
    std::string m_rowsKey;
    // The open brackets, outermost first. Its size is the depth feed tests: 1 directly in the
    // root, 2 directly in the rows array.
    std::vector<char> m_stack;
    // Offset in the file of the first byte of the block feed is working on.
    qint64 m_offset = 0;
    qint64 m_batchStart = 0;
    // -1 until the first cut, which tells an empty rows array from one that ends in a comma.
    qint64 m_cutComma = -1;
    qint64 m_rowsOpen = -1;
    qint64 m_rowsClose = -1;
    bool m_inString = false;
    bool m_rootClosed = false;
    bool m_escape = false;
    bool m_inRows = false;
    bool m_rowsSeen = false;
    bool m_times = false;
};

} // namespace

// Accepts 2024-05-01T12:30:00 followed by Z or an offset such as +02:00; a missing zone and
// fractions of a second are refused. secondsSinceEpoch is written only on success.
bool ParseIsoTime(std::string_view text, qint64& secondsSinceEpoch)
{
    size_t at = 0;
    const auto number = [&](size_t minDigits, size_t maxDigits, qint64& value) {
        size_t digits = 0;
        value = 0;
        // A digit beyond maxDigits is left in place, where the next check trips over it.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < maxDigits) {
            value = value * 10 + (text[at++] - '0');
            ++digits;
        }
        return digits >= minDigits;
    };
    // Steps on even when the character differs; the callers give up then, so at is not used again.
    const auto expect = [&](char c) { return at < text.size() && text[at++] == c; };
    bool negativeYear = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negativeYear = text[at++] == '-';
    qint64 year, month, day, hour, minute, second;
    if (!number(4, 12, year) || !expect('-') || !number(2, 2, month) || !expect('-') || !number(2, 2, day)
        || !expect('T') || !number(2, 2, hour) || !expect(':') || !number(2, 2, minute) || !expect(':')
        || !number(2, 2, second))
        return false;
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    qint64 offset = 0;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else {
        if (at >= text.size() || (text[at] != '+' && text[at] != '-'))
            return false;
        const bool negative = text[at++] == '-';
        qint64 oh, om, os = 0;
        if (!number(2, 2, oh) || !expect(':') || !number(2, 2, om))
            return false;
        // Seconds in the offset are optional; the colon is stepped over inside the condition, and
        // only when there is one.
        if (at < text.size() && text[at] == ':' && (++at, !number(2, 2, os)))
            return false;
        offset = (oh * 3600 + om * 60 + os) * (negative ? -1 : 1);
    }
    if (at != text.size())
        return false;
    const qint64 days = DaysFromCivil(negativeYear ? -year : year, unsigned(month), unsigned(day));
    // A zone ahead of UTC shows a later clock, so its offset is subtracted:
    // 1970-01-01T01:00:00+01:00 gives 3600 - 3600 = 0.
    secondsSinceEpoch = days * 86400 + hour * 3600 + minute * 60 + second - offset;
    return true;
}

// Feeds the whole text as one block. error is written only on failure, and side may by then hold
// some rows. A small batchBytes makes even a short text go through several batches.
bool ReadListingText(std::string_view text, CompareSide& side, ListingError& error, bool swedish, size_t batchBytes)
{
    ListingParser parser(side, swedish, batchBytes);
    const bool ok = parser.feed(text.data(), text.size()) && parser.finish();
    if (!ok)
        error = parser.error;
    return ok;
}

bool ReadListing(const QByteArray& path, CompareSide& side, ListingError& error, bool swedish)
{
    // O_NOCTTY keeps a terminal opened by path from becoming the controlling one; O_CLOEXEC closes
    // the descriptor in programs started meanwhile.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error.message = SystemErrorText(errno);
        return false;
    }
    ListingParser parser(side, swedish, 0);
    std::vector<char> block(kReadBlock);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        // A signal came before any data: nothing was lost, so the read is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // The text is fetched before close, which may change errno.
            error.message = SystemErrorText(errno);
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        if (!parser.feed(block.data(), size_t(got))) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    // Skipped after a failed feed, whose error it could otherwise replace.
    ok = ok && parser.finish();
    if (!ok)
        error = parser.error;
    return ok;
}
