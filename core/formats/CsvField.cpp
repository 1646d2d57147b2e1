/*
 * Writes one CSV field in a single pass: scans the whole input to decide on quoting, reserves room
 * for the worst case, then encodes straight into the sink's buffer.
 */
#include "core/formats/CsvField.h"

#include "core/text/Utf8.h"
#include "core/text/Utf8Out.h"

#include <algorithm>

namespace {

bool NeedsQuotes(char32_t c)
{
    return c == '"' || c == ',' || c == '\r' || c == '\n';
}

char* PutFieldChar(char* p, char32_t c)
{
    // Needs no check that the field is quoted: a quote character is itself one of those that force
    // quoting, so a"b comes out as "a""b".
    if (c == '"')
        *p++ = '"';
    return PutUtf8(p, c);
}

} // namespace

void PutCsvField(ByteSink& out, std::initializer_list<QStringView> parts)
{
    const auto special = [](QStringView text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return NeedsQuotes(c.unicode()); });
    };
    // Decided over all parts before anything is written, since the opening quote precedes the
    // first: "a,b/" and "c" give one quoted field.
    const bool quoted = std::any_of(parts.begin(), parts.end(), special);
    qsizetype units = 0;
    for (const QStringView part : parts)
        units += part.size();
    char* const start = out.room(size_t(units) * 2 * kUtf8PerUnit + 2);
    char* p = start;
    if (quoted)
        *p++ = '"';
    for (const QStringView part : parts)
        ForEachCodePoint(part, [&](char32_t c) { p = PutFieldChar(p, c); });
    if (quoted)
        *p++ = '"';
    // Only the bytes written count, not the larger room reserved.
    out.added(size_t(p - start));
}

void PutCsvField(ByteSink& out, std::string_view bytes)
{
    // The quoting characters are ASCII, so they are found the same in the bytes as in their decoding.
    const bool quoted = std::any_of(bytes.begin(), bytes.end(), [](char c) { return NeedsQuotes(char32_t(c)); });
    // A byte grows to at most three: U+FFFD in its place.
    char* const start = out.room(bytes.size() * kUtf8PerUnit + 2);
    char* p = start;
    if (quoted)
        *p++ = '"';
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t at = 0; at < bytes.size();) {
        const Utf8Sequence sequence = NextUtf8(s + at, qsizetype(bytes.size() - at));
        p = PutFieldChar(p, sequence.codePoint);
        // Steps over the whole sequence just decoded; a length of zero would loop forever.
        at += size_t(sequence.bytes);
    }
    if (quoted)
        *p++ = '"';
    out.added(size_t(p - start));
}
