/*
 * Writes JSON into a ByteSink: escaped strings, paths cut into pieces when they are long, and the
 * fields that open and close a listing. Nearly all text passes through PutEscaped, which writes
 * into room reserved for the worst case, after which the bytes really written are counted. A
 * caller with a path asks LongPath first, then lets PutPathPieces write every piece but the last
 * and puts that one in the path's own element. PutListingFields must come before the rows and
 * PutListingEnd after them, with the caller writing the enclosing braces and the rows' array. No
 * state is kept between calls.
 */
#include "core/formats/JsonText.h"

#include "core/text/FileSizes.h"
#include "core/text/TimeText.h"
#include "core/text/Utf8.h"
#include "core/text/Utf8Out.h"
#include "core/text/Version.h"

#include <QFile>

namespace {

// Room a code unit may need escaped: "\u001f".
constexpr size_t kEscapedPerUnit = 6;

// Returns the position after the last byte written. It checks no bounds, so the caller must
// already have reserved kEscapedPerUnit bytes for each input unit.
char* PutEscaped(char* p, char32_t c, JsonEscape escape)
{
    static const char hex[] = "0123456789abcdef";
    const char* pair = c == '"' ? "\\\""
        : c == '\\'             ? "\\\\"
        : c == '\n'             ? "\\n"
        : c == '\r'             ? "\\r"
        : c == '\t'             ? "\\t"
                                : nullptr;
    if (pair) {
        *p++ = pair[0];
        *p++ = pair[1];
    } else if (c < 0x20 || (c == '<' && escape == JsonEscape::InScript)) {
        for (const char k : { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF] })
            *p++ = k;
    } else {
        p = PutUtf8(p, c);
    }
    return p;
}

} // namespace

namespace {

void PutEscapedParts(ByteSink& out, std::initializer_list<QStringView> parts, JsonEscape escape, bool quoted)
{
    qsizetype units = 0;
    for (const QStringView part : parts)
        units += part.size();
    // The room is taken for the worst case at once, because PutEscaped writes through a bare
    // pointer. For "abc" that is 3 * 6 + 2 = 20 bytes, of which added() then counts the 5 written,
    // quotes included.
    char* const start = out.room(size_t(units) * kEscapedPerUnit + 2);
    char* p = start;
    if (quoted)
        *p++ = '"';
    // Each part is decoded by itself, so a surrogate pair must not be split between two parts.
    for (const QStringView part : parts)
        ForEachCodePoint(part, [&](char32_t c) { p = PutEscaped(p, c, escape); });
    if (quoted)
        *p++ = '"';
    out.added(size_t(p - start));
}

} // namespace

void PutJsonString(ByteSink& out, std::initializer_list<QStringView> parts, JsonEscape escape)
{
    PutEscapedParts(out, parts, escape, true);
}

void PutJsonStringText(ByteSink& out, std::initializer_list<QStringView> parts, JsonEscape escape)
{
    PutEscapedParts(out, parts, escape, false);
}

void PutJsonString(ByteSink& out, std::string_view bytes, JsonEscape escape)
{
    // A byte that is not UTF-8 grows to three (U+FFFD), a control character to six.
    char* const start = out.room(bytes.size() * kEscapedPerUnit + 2);
    char* p = start;
    *p++ = '"';
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    // Steps by the length of the sequence just read, so a character of several bytes is escaped
    // once, as one code point.
    for (size_t at = 0; at < bytes.size();) {
        const Utf8Sequence sequence = NextUtf8(s + at, qsizetype(bytes.size() - at));
        p = PutEscaped(p, sequence.codePoint, escape);
        at += size_t(sequence.bytes);
    }
    *p++ = '"';
    out.added(size_t(p - start));
}

// Read bytes only after a true result: the early returns leave its former content in place, and
// the last return has filled it even when the answer is false.
bool LongPath(std::initializer_list<QStringView> parts, QByteArrayView exactPath, QByteArray& bytes)
{
    if (!exactPath.isEmpty()) {
        if (size_t(exactPath.size()) <= kPathPieceBytes)
            return false;
        bytes = exactPath.toByteArray();
        return true;
    }
    // The length in UTF-16 units settles most cases cheaply: 10922 units make at most 32766 bytes
    // and are short for certain, while 10923 could make 32769 and have to be converted and
    // measured.
    qsizetype units = 0;
    for (const QStringView part : parts)
        units += part.size();
    // A unit is at most three bytes: a shorter path needs no look at its bytes.
    if (size_t(units) * 3 <= kPathPieceBytes)
        return false;
    bytes.clear();
    for (const QStringView part : parts)
        bytes += part.toUtf8();
    return size_t(bytes.size()) > kPathPieceBytes;
}

qsizetype PathPieceEnd(QByteArrayView bytes, qsizetype start)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    qsizetype end = start;
    // Takes whole sequences while they fit. If a three-byte character starts 32767 bytes into the
    // piece, it would end at 32770, past the limit of 32768, so the piece stops before it and the
    // next one begins with it.
    while (end < bytes.size()) {
        const qsizetype step = NextUtf8(s + end, bytes.size() - end).bytes;
        if (size_t(end + step - start) > kPathPieceBytes)
            break;
        end += step;
    }
    return end;
}

void PutPathPieceFields(ByteSink& out, QByteArrayView piece, bool exact, JsonEscape escape)
{
    out.append("\"path_piece\":");
    PutPathPiece(out, piece, escape);
    if (exact) {
        out.append(",\"path_base64\":");
        PutQuotedBase64(out, piece);
    }
}

// The view returned points into bytes, which must stay alive and unchanged until the last piece is
// written. A path of 70000 ASCII bytes gives two pieces of 32768 here and returns the remaining
// 4464.
QByteArrayView PutPathPieces(ByteSink& out, const QByteArray& bytes, bool exact, JsonEscape escape, const char* after)
{
    qsizetype start = 0;
    // A rest of exactly kPathPieceBytes ends the loop, so the last piece is never empty for a path
    // that LongPath called long.
    while (size_t(bytes.size() - start) > kPathPieceBytes) {
        const qsizetype end = PathPieceEnd(bytes, start);
        out.append("{", 1);
        PutPathPieceFields(out, QByteArrayView(bytes).sliced(start, end - start), exact, escape);
        out.append("}");
        out.append(after);
        start = end;
    }
    return QByteArrayView(bytes).sliced(start);
}

void PutPathPiece(ByteSink& out, QByteArrayView piece, JsonEscape escape)
{
    PutJsonString(out, std::string_view(piece.data(), size_t(piece.size())), escape);
}

void PutJsonStrings(ByteSink& out, const QStringList& texts, JsonEscape escape)
{
    out.append("[", 1);
    for (qsizetype k = 0; k < texts.size(); ++k) {
        if (k > 0)
            out.append(",", 1);
        PutJsonString(out, { texts[k] }, escape);
    }
    out.append("]", 1);
}

namespace {

// The bounds of size and time, each only when set.
void PutSizeAndTimeBounds(ByteSink& out, const Selection& selection)
{
    char number[80];
    // A negative bound means unset; zero is a bound like others and is written.
    for (const auto& [key, bytes] :
        { std::pair { ",\"larger\":", selection.larger }, std::pair { ",\"smaller\":", selection.smaller } }) {
        if (bytes < 0)
            continue;
        out.append(key);
        out.append(number, size_t(FormatCountTo(number, bytes, NumberSeparators { 0, '.' })));
    }
    LocalTimes times;
    // The keys here already hold the value's opening quote, so only the closing one is added after
    // the time.
    for (const auto& [key, seconds] :
        { std::pair { ",\"newer\":\"", selection.newer }, std::pair { ",\"older\":\"", selection.older } }) {
        if (seconds == kAnyTime)
            continue;
        out.append(key);
        char text[LocalTimes::kIsoMaxLength];
        out.append(text, size_t(times.isoText(text, seconds)));
        out.append("\"");
    }
}

} // namespace

// Starts with a comma, so at least one field must already stand before it in the same object.
void PutSelectionFields(ByteSink& out, const Selection& selection, bool folders, JsonEscape escape)
{
    char number[80];
    out.append(",\"filters\":");
    PutJsonStrings(out, selection.filters, escape);
    out.append(selection.recursive ? ",\"recursive\":true" : ",\"recursive\":false");
    // Each only when it differs from the default, so a default listing stays as it was.
    if (!selection.excludes.isEmpty()) {
        out.append(",\"excludes\":");
        PutJsonStrings(out, selection.excludes, escape);
    }
    if (selection.links != LinkPolicy::Follow) {
        out.append(",\"links\":");
        PutJsonString(out, { LinkPolicyName(selection.links) }, escape);
    }
    if (selection.oneFileSystem)
        out.append(",\"one_file_system\":true");
    if (selection.maxDepth >= 0) {
        out.append(",\"max_depth\":");
        out.append(number, size_t(FormatCountTo(number, selection.maxDepth, NumberSeparators { 0, '.' })));
    }
    if (selection.allocated())
        out.append(",\"size_kind\":\"allocated\"");
    PutSizeAndTimeBounds(out, selection);
    out.append(folders ? ",\"listing\":\"folders\"" : ",\"listing\":\"files\"");
    if (folders && selection.folderDepth >= 0) {
        out.append(",\"folder_depth\":");
        out.append(number, size_t(FormatCountTo(number, selection.folderDepth, NumberSeparators { 0, '.' })));
    }
}

// Starts without a comma, right after the caller's opening brace, and ends without one, so
// whatever follows must bring its own.
void PutListingFields(ByteSink& out, const TableRequest& request, bool folders, JsonEscape escape, bool lines)
{
    out.append(lines ? "\"format\":\"vindra-listing\",\"version\":1,\"layout\":\"lines\","
                     : "\"format\":\"vindra-listing\",\"version\":1,");
    out.append("\"program\":\"vindra " VINDRA_VERSION "\",\"directory\":");
    PutJsonString(out,
        { request.directoryText.isEmpty() ? QFile::decodeName(request.directory) : request.directoryText }, escape);
    // The test is on the folder's raw bytes, not on the text shown above, which may have replaced
    // what it could not decode. The base64 keeps the exact name.
    if (!IsUtf8(request.directory.constData(), request.directory.size())) {
        out.append(",\"directory_base64\":");
        PutQuotedBase64(out, request.directory);
    }
    PutSelectionFields(out, request, folders, escape);
    // The rows' order and how many are kept, only when not the default: a listing is read back by path.
    if (!request.order.byPathAlone()) {
        out.append(",\"sort\":");
        PutJsonString(out, { SortKeyName(request.order.by) }, escape);
        if (request.order.reverse)
            out.append(",\"reverse\":true");
    }
    // Zero is a limit too and is written; only a negative value means that all rows are kept.
    if (request.top >= 0) {
        char number[32];
        out.append(",\"top\":");
        out.append(number, size_t(FormatCountTo(number, request.top, NumberSeparators { 0, '.' })));
    }
    if (!folders && request.checksum != DigestAlgorithm::None) {
        out.append(",\"checksum\":");
        PutJsonString(out, { DigestAlgorithmName(request.checksum) }, escape);
    }
}

namespace {

// An array of {"path","reason"} objects, one a line.
void PutPathsWithReasons(ByteSink& out, const QList<SkippedFolder>& entries, JsonEscape escape)
{
    out.append("[");
    QByteArray bytes;
    for (qsizetype k = 0; k < entries.size(); ++k) {
        out.append(k > 0 ? ",\n" : "\n");
        // A long path's pieces become array elements of their own ahead of the entry, and only the
        // entry with the last piece carries the reason. The pieces bring their own ",\n", so the
        // separator above is written once per entry. These paths are text, without exact bytes,
        // hence no base64.
        if (LongPath({ entries[k].path }, {}, bytes)) {
            const QByteArrayView last = PutPathPieces(out, bytes, false, escape);
            out.append("{\"path\":");
            PutPathPiece(out, last, escape);
        } else {
            out.append("{\"path\":");
            PutJsonString(out, { entries[k].path }, escape);
        }
        out.append(",\"reason\":");
        PutJsonString(out, { entries[k].reason }, escape);
        out.append("}");
    }
    // An empty list closes on the same line as "[]".
    out.append(entries.isEmpty() ? "]" : "\n]");
}

} // namespace

// The caller must have closed the rows' array and written a comma first, and adds the object's
// closing brace afterwards.
void PutListingEnd(ByteSink& out, const TableSummary& summary, JsonEscape escape)
{
    constexpr NumberSeparators plain { 0, '.' };
    char number[80];
    out.append("\"totals\":{\"files\":");
    out.append(number, size_t(FormatCountTo(number, summary.files, plain)));
    out.append(",\"size\":");
    out.append(number, size_t(FormatTotalCountTo(number, summary.bytes, plain)));
    out.append("},\n\"unreadable\":");
    PutPathsWithReasons(out, summary.skipped, escape);
    // The same condition decides whether the header names a checksum, so "unverified" appears,
    // even if empty, exactly when "checksum" does.
    if (summary.request.checksum == DigestAlgorithm::None || summary.request.folders)
        return;
    // Listed, but without a checksum: nothing vouches for their content.
    out.append(",\n\"unverified\":");
    PutPathsWithReasons(out, summary.unverified, escape);
}
