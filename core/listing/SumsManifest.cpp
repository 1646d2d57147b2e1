/*
 * Turns a checksum list that arrives in pieces into rows of a side, each a path with its digest's
 * bytes. feed() gathers bytes until a line feed and hands the line to line(), which checks and
 * adds it, so a line may be split between calls. finish() comes after the last piece: it takes a
 * line left without its line feed, then judges the list as a whole.
 */
#include "core/listing/SumsManifest.h"

#include "core/listing/JsonScanner.h"

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

SumsManifest::SumsManifest(CompareSide& side, qint64 base)
    : m_side(side)
    , m_seen(base)
    , m_lineAt(base)
{
    SideDescription& d = side.description;
    // What the tools list: every file below the folder the list was made in.
    d.filters = { QStringLiteral("*") };
    d.recursive = true;
    // The list tells no sizes, so the 0 that line() adds with each row is only a filler.
    d.sizes = false;
}

bool SumsManifest::feed(const char* data, size_t length)
{
    for (size_t k = 0; k < length; ++k) {
        if (data[k] != '\n') {
            // A line is one file's: past the reader's limit for one element, it is no such list.
            if (m_line.size() >= size_t(kMaxElementBytes))
                return fail(m_lineAt, ListingProblem::ManifestLineTooLong);
            m_line += data[k];
            continue;
        }
        if (!line())
            return false;
        m_line.clear();
        // m_seen stays at the offset of this piece's first byte until the loop ends: if that is
        // 100 and the line feed is at k = 9, the next line starts at 110.
        m_lineAt = m_seen + qint64(k) + 1;
    }
    m_seen += qint64(length);
    return true;
}

bool SumsManifest::finish()
{
    if (!m_line.empty() && !line())
        return false;
    if (!m_any) {
        error = ListingError { .code = ListingProblem::NoRows };
        return false;
    }
    std::string path;
    qint64 at = -1;
    if (m_side.rows.findTwice(path, at)) {
        error = ListingError { .code = ListingProblem::PathTwice, .offset = at, .text = std::move(path) };
        return false;
    }
    return true;
}

bool SumsManifest::line()
{
    const std::string_view text = m_line;
    const bool escaped = !text.empty() && text[0] == '\\';
    size_t at = escaped ? 1 : 0;
    m_sum.clear();
    // Takes whole pairs of digits only; an odd one left over stands where the blank must be, so
    // the line is refused below.
    for (; at + 1 < text.size() && HexValue(text[at]) >= 0 && HexValue(text[at + 1]) >= 0; at += 2)
        m_sum += char(HexValue(text[at]) * 16 + HexValue(text[at + 1]));
    const DigestAlgorithm algorithm = m_sum.size() == 32 ? DigestAlgorithm::Sha256
        : m_sum.size() == 16                             ? DigestAlgorithm::Xxh128
                                                         : DigestAlgorithm::None;
    // Two blanks, or a blank and "*" (read in binary mode), then the name.
    if (algorithm == DigestAlgorithm::None || at + 2 >= text.size() || text[at] != ' '
        || (text[at + 1] != ' ' && text[at + 1] != '*'))
        return fail(m_lineAt, ListingProblem::ManifestLineMalformed);
    SideDescription& d = m_side.description;
    // The first line sets the algorithm for the list; m_any tells whether there has been one.
    if (m_any && d.checksum != algorithm)
        return fail(m_lineAt, ListingProblem::ManifestAlgorithmsMixed);
    d.checksum = algorithm;
    m_path.clear();
    for (at += 2; at < text.size(); ++at) {
        // Without the leading backslash on the line, one in the name is an ordinary byte.
        if (!escaped || text[at] != '\\') {
            m_path += text[at];
            continue;
        }
        // A backslash that ends the line yields '\0' here, which the next check refuses.
        const char next = at + 1 < text.size() ? text[++at] : '\0';
        if (next != '\\' && next != 'n' && next != 'r')
            return fail(m_lineAt, ListingProblem::ManifestLineMalformed);
        m_path += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
    }
    // Paths below the folder, as "find ." names them too; one leading to or above it is none of its files.
    std::string_view path = m_path;
    // Done before the row is added, so that "./a" and "a" count as the same path in findTwice().
    while (path.starts_with("./"))
        path.remove_prefix(2);
    if (path.empty() || path.starts_with('/') || path == ".." || path.starts_with("../")
        || path.find("/../") != std::string_view::npos || path.ends_with("/..") || path.ends_with('/'))
        return fail(m_lineAt, ListingProblem::ManifestLineMalformed);
    m_side.rows.add(path, 0, -1, false, 0, m_lineAt, m_sum);
    m_any = true;
    return true;
}

bool SumsManifest::fail(qint64 offset, ListingProblem code)
{
    error = ListingError { .code = code, .offset = offset };
    if (code == ListingProblem::ManifestLineTooLong)
        error.limit = ByteTotal(kMaxElementBytes);
    return false;
}
