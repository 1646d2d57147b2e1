/*
 * Turns the text of a JSON number into a bounded total, words the failure as a listing error, and
 * finds the file offset a simdjson document has reached.
 */
#include "core/listing/ListingValues.h"

Total ParseTotal(std::string_view token, ByteTotal& value, ByteTotal max)
{
    while (
        !token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
        token.remove_suffix(1);
    if (token.empty() || (token.size() > 1 && token[0] == '0'))
        return Total::NotWhole;
    ByteTotal v = 0;
    bool tooLarge = false;
    for (const char c : token) {
        if (c < '0' || c > '9')
            return Total::NotWhole;
        // Tested before multiplying, so v cannot overflow: with max 255 and v 25, digit 5 gives
        // 250 / 10 = 25 and passes, while digit 6 gives 249 / 10 = 24 and is too large.
        const unsigned digit = unsigned(c - '0');
        // Once past max, v stays there, so the digits left are only checked.
        tooLarge = tooLarge || v > (max - digit) / 10;
        v = tooLarge ? max : v * 10 + digit;
    }
    if (tooLarge)
        return Total::TooLarge;
    value = v;
    return Total::Read;
}

ListingError SizeProblem(Total total, ByteTotal max)
{
    if (total != Total::TooLarge)
        return ListingError { .code = ListingProblem::SizeNotWhole };
    return ListingError { .code = ListingProblem::SizeTooLarge, .limit = max };
}

qint64 LocationOf(simdjson::ondemand::document& doc, const char* base, qint64 start, qint64 fallback)
{
    const char* at = nullptr;
    if (doc.current_location().get(at) == simdjson::SUCCESS)
        return OffsetIn(at, base, start);
    return fallback;
}
