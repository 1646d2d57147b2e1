// One JSON document, written as it streams: the header's fields, then one row per line in the files
// (or folders) array, then totals and unreadable folders. Text is UTF-8 with only what JSON demands
// escaped; a path whose bytes are not UTF-8 also comes as base64 of its exact bytes.

#include "core/TableFormat.h"
#include "core/TimeText.h"
#include "core/Utf8.h"
#include "core/Utf8Out.h"
#include "core/Version.h"

#include <QFile>

namespace {

// Counts and sizes are written as bare JSON numbers, so they use these fixed separators and not
// the ones in the request.
constexpr NumberSeparators kPlain { 0, '.' };

// Room a code unit may need escaped: "\u001f".
constexpr size_t kEscapedPerUnit = 6;

// Writes one code point at p and returns the position after it. Nothing is checked here: the
// caller must have reserved kEscapedPerUnit bytes for each code unit.
char* PutEscaped(char* p, char32_t c)
{
    static const char hex[] = "0123456789abcdef";
    switch (c) {
    case '"':
        *p++ = '\\';
        *p++ = '"';
        return p;
    case '\\':
        *p++ = '\\';
        *p++ = '\\';
        return p;
    case '\n':
        *p++ = '\\';
        *p++ = 'n';
        return p;
    case '\r':
        *p++ = '\\';
        *p++ = 'r';
        return p;
    case '\t':
        *p++ = '\\';
        *p++ = 't';
        return p;
    default:
        break;
    }
    if (c < 0x20) {
        *p++ = '\\';
        *p++ = 'u';
        *p++ = '0';
        *p++ = '0';
        *p++ = hex[c >> 4];
        *p++ = hex[c & 0xF];
        return p;
    }
    // At most four bytes for a code point, which fits the six reserved for each of its units.
    return PutUtf8(p, c);
}

// A string's quoted text; parts are written one after the other inside one pair of quotes.
void PutString(ByteSink& out, std::initializer_list<QStringView> parts)
{
    qsizetype units = 0;
    for (const QStringView part : parts)
        units += part.size();
    // Reserves the worst case, every unit escaped, plus the two quotes, and reports only what was
    // used: "ab" reserves 14 bytes and adds 4.
    char* const start = out.room(size_t(units) * kEscapedPerUnit + 2);
    char* p = start;
    *p++ = '"';
    // Each part is decoded on its own, so a surrogate pair must not be split between two parts.
    for (const QStringView part : parts)
        ForEachCodePoint(part, [&](char32_t c) { p = PutEscaped(p, c); });
    *p++ = '"';
    out.added(size_t(p - start));
}

// Header opens the array that the rows fill and totals closes, so the calls must come in that
// order. An object serves one document, since m_first is never set back to true.
class JsonFormat : public TableFormat
{
public:
    explicit JsonFormat(const TableRequest& request)
        : m_times(request.times)
        , m_folders(request.folders)
    {
    }

    void header(const TableSummary& summary, ByteSink& out) override
    {
        const TableRequest& request = summary.request;
        out.append(
            "{\"format\":\"vindra-listing\",\"version\":1,\"program\":\"vindra " VINDRA_VERSION "\",\"directory\":");
        // The given text wins when there is one. Otherwise the bytes are decoded for display, and
        // bytes that are not UTF-8 are added as base64, because the decoded text may not lead back
        // to them.
        if (!request.directoryText.isEmpty()) {
            PutString(out, { request.directoryText });
        } else {
            PutString(out, { QFile::decodeName(request.directory) });
            if (!IsUtf8(request.directory.constData(), request.directory.size())) {
                out.append(",\"directory_base64\":");
                PutQuotedBase64(out, request.directory);
            }
        }
        out.append(",\"filters\":[");
        for (qsizetype k = 0; k < request.filters.size(); ++k) {
            if (k > 0)
                out.append(",");
            PutString(out, { request.filters[k] });
        }
        out.append(request.recursive ? "],\"recursive\":true" : "],\"recursive\":false");
        // Each only when it differs from the default, so a default listing stays as it was.
        if (!request.excludes.isEmpty()) {
            out.append(",\"excludes\":[");
            for (qsizetype k = 0; k < request.excludes.size(); ++k) {
                if (k > 0)
                    out.append(",");
                PutString(out, { request.excludes[k] });
            }
            out.append("]");
        }
        if (!request.followLinks)
            out.append(",\"follow_links\":false");
        if (request.oneFileSystem)
            out.append(",\"one_file_system\":true");
        // A negative depth leaves the field out, while 0 is a real value and is written.
        if (request.maxDepth >= 0) {
            char number[80];
            out.append(",\"max_depth\":");
            out.append(number, size_t(FormatCountTo(number, request.maxDepth, kPlain)));
        }
        out.append(m_folders ? ",\"listing\":\"folders\",\"created\":" : ",\"listing\":\"files\",\"created\":");
        // The key is already written, so an invalid creation time must still yield a value:
        // kNoTime makes it null.
        time(out, summary.created.isValid() ? summary.created.toSecsSinceEpoch() : kNoTime);
        out.append(m_folders ? ",\"folders\":[" : ",\"files\":[");
    }

    void row(const FileRow& file, ByteSink& out) override
    {
        // The comma goes before each row except the first, so no row needs to know whether another
        // follows and the array never ends in a comma.
        out.append(m_first ? "\n{\"path\":" : ",\n{\"path\":");
        m_first = false;
        // Folder and name become one string with nothing put between them, so the folder must
        // bring its own separator.
        PutString(out, { file.folder, file.name });
        if (!file.exactPath.isEmpty()) {
            out.append(",\"path_base64\":");
            PutQuotedBase64(out, file.exactPath);
        }
        char number[80];
        if (m_folders) {
            out.append(",\"files\":");
            // A negative count is written as 0.
            out.append(number, size_t(FormatCountTo(number, std::max<qint64>(file.files, 0), kPlain)));
        }
        out.append(",\"size\":");
        out.append(number, size_t(FormatTotalCountTo(number, file.size, kPlain)));
        if (m_times) {
            out.append(",\"modified\":");
            time(out, file.modified);
        }
        out.append("}", 1);
    }

    void totals(const TableSummary& summary, ByteSink& out) override
    {
        char number[80];
        // With no rows the bracket closes on the line that opened it, giving "[]"; otherwise it
        // gets a line of its own.
        out.append(m_first ? "],\n\"totals\":{\"files\":" : "\n],\n\"totals\":{\"files\":");
        out.append(number, size_t(FormatCountTo(number, summary.files, kPlain)));
        out.append(",\"size\":");
        out.append(number, size_t(FormatTotalCountTo(number, summary.bytes, kPlain)));
        out.append("},\n\"unreadable\":[");
        for (qsizetype k = 0; k < summary.skipped.size(); ++k) {
            out.append(k > 0 ? ",\n{\"path\":" : "\n{\"path\":");
            PutString(out, { summary.skipped[k].path });
            out.append(",\"reason\":");
            PutString(out, { summary.skipped[k].reason });
            out.append("}");
        }
        // Closes the array and then the object that header opened, so nothing may be written after
        // it.
        out.append(summary.skipped.isEmpty() ? "]}\n" : "\n]}\n");
    }

private:
    void time(ByteSink& out, qint64 secondsSinceEpoch)
    {
        if (secondsSinceEpoch == kNoTime) {
            out.append("null");
            return;
        }
        // The two extra bytes are the quotes. A text of 20 characters fills positions 1 to 20, the
        // closing quote goes to 21, and 22 bytes are added.
        char* const start = out.room(LocalTimes::kIsoMaxLength + 2);
        start[0] = '"';
        const int length = m_localTimes.isoText(start + 1, secondsSinceEpoch);
        start[length + 1] = '"';
        out.added(size_t(length) + 2);
    }

    const bool m_times;
    // Chooses the listing and array names in header and the count field in row, which must agree,
    // so it is fixed at construction.
    const bool m_folders;
    bool m_first = true;
    LocalTimes m_localTimes;
};

} // namespace

std::unique_ptr<TableFormat> MakeJsonFormat(const TableRequest& request)
{
    return std::make_unique<JsonFormat>(request);
}
