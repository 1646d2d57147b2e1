// SplitText and JoinText against their definitions. The separator is found left to right, occurrences
// never overlapping; the pieces between them, empty ones dropped, are the split. Folding the pieces
// with JoinText and the separator then gives the text with every empty piece dropped: separators at
// either end are gone and each run of separators is one.
// Input: the first byte's low three bits give the separator's length, those bytes the separator, the
// rest the text. Each byte stands for one code unit of a four-letter alphabet, so separators recur.

#include "tests/library/ToolzLibrary.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A lone surrogate among them: the split works on code units, not characters.
constexpr char16_t Alphabet[] = { u'a', u'\r', u'\n', char16_t(0xD83D) };

QString Decode(const uint8_t* data, size_t size)
{
    QString text;
    for (size_t i = 0; i < size; ++i)
        text.append(QChar(Alphabet[data[i] % std::size(Alphabet)]));
    return text;
}

// Every piece, empty ones included, with a plain scan for the separator.
TStringArray AllPieces(const QString& text, const QString& separator)
{
    TStringArray pieces;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i + separator.size() <= text.size()) {
        if (QStringView(text).sliced(i, separator.size()) == separator) {
            pieces.append(text.sliced(start, i - start));
            i += separator.size();
            start = i;
        } else {
            ++i;
        }
    }
    pieces.append(text.sliced(start));
    return pieces;
}

void Check(bool condition, const char* what, const QString& text, const QString& separator)
{
    if (condition)
        return;
    std::fprintf(stderr, "check failed: %s: text of %lld units, separator of %lld units\n", what,
        static_cast<long long>(text.size()), static_cast<long long>(separator.size()));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t separatorLength = std::min<size_t>(data[0] & 7, size - 1);
    const QString separator = Decode(data + 1, separatorLength);
    const QString text = Decode(data + 1 + separatorLength, size - 1 - separatorLength);

    const TStringArray pieces = SplitText(text, separator);

    TStringArray expected;
    if (!text.isEmpty() && !separator.isEmpty()) {
        for (const QString& piece : AllPieces(text, separator)) {
            if (!piece.isEmpty())
                expected.append(piece);
        }
    }
    Check(pieces == expected, "SplitText differs from the scan", text, separator);

    QString joined;
    for (const QString& piece : pieces)
        joined = JoinText(joined, piece, separator);
    Check(joined == expected.join(separator), "JoinText of the pieces differs", text, separator);

    // With a separator that cannot overlap itself the split undoes itself: joining the pieces and
    // splitting again gives the same pieces.
    if (separator.size() == 1)
        Check(SplitText(joined, separator) == pieces, "a second split differs", text, separator);
    return 0;
}
