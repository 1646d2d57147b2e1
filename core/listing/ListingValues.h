#pragma once

// A listing's values as both layouts read them: sizes and file counts in their ranges, and where in
// the file a value lies.

#include "core/listing/ListingError.h"
#include "core/text/FileSizes.h"

#include <limits>
#include <simdjson.h>
#include <string_view>

enum class Total { Read, NotWhole, TooLarge };

// The largest size a file row may give, and a folder row's, which adds up its files.
inline constexpr ByteTotal kMaxFileSize = std::numeric_limits<quint64>::max();
inline constexpr ByteTotal kMaxFolderSize = ~ByteTotal(0);

// A JSON number that is a whole number from 0 up to max, as a total.
Total ParseTotal(std::string_view token, ByteTotal& value, ByteTotal max = kMaxFileSize);

// Why a size was not read: a number past max, or one that is no size.
ListingError SizeProblem(Total total, ByteTotal max = kMaxFileSize);

// The offset in the file of p, a pointer into the padded copy of text that starts at start.
inline qint64 OffsetIn(const char* p, const char* base, qint64 start)
{
    return start + (p - base);
}

// Where doc has got to in the file, or fallback when it cannot tell.
qint64 LocationOf(simdjson::ondemand::document& doc, const char* base, qint64 start, qint64 fallback);
