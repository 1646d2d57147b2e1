#include "core/listing/ListingRows.h"

#include <QByteArray>
#include <algorithm>
#include <cctype>

namespace ondemand = simdjson::ondemand;

// A checksum in hexadecimal, or null for a file that has none (bytes left empty).
simdjson::error_code ListingRows::readChecksum(ondemand::value& value, std::string& bytes, ListingError& wrong)
{
    bytes.clear();
    bool null = false;
    if (auto e = value.is_null().get(null); e || null)
        return e;
    std::string_view text;
    if (auto e = value.get_string().get(text))
        return e;
    const bool hex = !text.empty() && text.size() % 2 == 0 && text.size() <= 2 * kMaxDigestLength
        && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(uchar(c)); });
    if (!hex) {
        wrong = { .code = ListingProblem::ChecksumNotHex };
        return simdjson::SUCCESS;
    }
    const QByteArray digest = QByteArray::fromHex(QByteArray(text.data(), qsizetype(text.size())));
    bytes.assign(digest.constData(), size_t(digest.size()));
    return simdjson::SUCCESS;
}

// One row per path: the same bytes twice (however the text spells them) would be on both sides of a
// comparison at once. Sorted by their bytes, equal paths lie next to each other.
bool ListingRows::checkPathsOnce()
{
    std::string path;
    qint64 at = -1;
    if (!m_side.rows.findTwice(path, at))
        return true;
    return fail(at, { .code = ListingProblem::PathTwice, .text = std::move(path) });
}

// A folder's size adds up its files', so it may pass 64 bits; the sizes of a side's rows together stay
// within 128 bits, so a comparison's net change in size is exact.
ListingError ListingRows::addFolderSize(ByteTotal size)
{
    if (size <= kMaxFolderSize - m_folderSizes) {
        m_folderSizes += size;
        return {};
    }
    return { .code = ListingProblem::FolderSizesTooLarge };
}

bool ListingRows::failSchema(ListingError what)
{
    error = std::move(what);
    return false;
}

bool ListingRows::fail(qint64 offset, ListingError what)
{
    error = std::move(what);
    error.offset = offset;
    return false;
}

bool ListingRows::fail(qint64 offset, simdjson::error_code code)
{
    return fail(offset, { .code = ListingProblem::Parser, .parserError = int(code) });
}

bool ListingRows::failAt(const Place& place, ListingError what)
{
    return fail(LocationOf(place.doc, place.base, place.start, place.end), std::move(what));
}

bool ListingRows::failAt(const Place& place, simdjson::error_code code)
{
    return fail(LocationOf(place.doc, place.base, place.start, place.end), code);
}
