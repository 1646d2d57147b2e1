#pragma once

// A listing's values as both layouts read them: sizes and file counts in their ranges, and where in
// the file a value lies.

#include "core/text/FileSizes.h"

#include <QString>
#include <simdjson.h>
#include <string_view>

enum class Total { Read, NotWhole, TooLarge };

// A JSON number that is a whole number from 0 up to the largest file size 64 bits hold, as a total:
// a sum of such sizes stays exact in a total.
Total ParseTotal(std::string_view token, ByteTotal& value);

// Why a size was not read; beyondLimit tells a number too large from one that is no size.
QString SizeProblem(Total total, bool swedish, bool& beyondLimit);
QString CountProblem(bool swedish);

// The offset in the file of p, a pointer into the padded copy of text that starts at start.
inline qint64 OffsetIn(const char* p, const char* base, qint64 start)
{
    return start + (p - base);
}

// Where doc has got to in the file, or fallback when it cannot tell.
qint64 LocationOf(simdjson::ondemand::document& doc, const char* base, qint64 start, qint64 fallback);
