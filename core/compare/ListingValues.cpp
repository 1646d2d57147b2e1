/*
 * Turns the text of a JSON number into an exact total, words the reasons for refusing a size or
 * file count, and finds where in the file parsing stands.
 */
#include "core/compare/ListingValues.h"

#include "core/compare/JsonScanner.h" // ReaderText

#include <limits>

Total ParseTotal(std::string_view token, ByteTotal& value)
{
    while (
        !token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
        token.remove_suffix(1);
    // A lone "0" passes, while "007" is refused, as JSON allows no leading zeros.
    if (token.empty() || (token.size() > 1 && token[0] == '0'))
        return Total::NotWhole;
    constexpr ByteTotal kMax = std::numeric_limits<quint64>::max();
    ByteTotal v = 0;
    bool tooLarge = false;
    for (const char c : token) {
        if (c < '0' || c > '9')
            return Total::NotWhole;
        v = v * 10 + unsigned(c - '0');
        // With 18446744073709551616, v ends one above kMax and the result is TooLarge. The loop
        // still runs on, so a later stray character makes it NotWhole instead.
        tooLarge = tooLarge || v > kMax;
        if (tooLarge)
            v = kMax; // keeps v * 10 from overflowing on the digits left
    }
    if (tooLarge)
        return Total::TooLarge;
    // Reached on success only: the caller's value is untouched otherwise.
    value = v;
    return Total::Read;
}

QString SizeProblem(Total total, bool swedish, bool& beyondLimit)
{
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

qint64 LocationOf(simdjson::ondemand::document& doc, const char* base, qint64 start, qint64 fallback)
{
    const char* at = nullptr;
    // On an error there is no pointer to subtract base from.
    if (doc.current_location().get(at) == simdjson::SUCCESS)
        return OffsetIn(at, base, start);
    return fallback;
}
