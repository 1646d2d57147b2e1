#include "core/text/DisplayWidth.h"

#include <array>
#include <unicode/uchar.h>

namespace {

int CellsByIcu(char32_t c)
{
    const UChar32 u = UChar32(c);
    switch (u_charType(u)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:
        return 0;
    default:
        break;
    }
    // Hangul medial vowels and final consonants join the syllable before them; ZWSP is not a format
    // character in every ICU version.
    if ((u >= 0x1160 && u <= 0x11FF) || (u >= 0xD7B0 && u <= 0xD7FF) || u == 0x200B)
        return 0;
    const int width = u_getIntPropertyValue(u, UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

// Names are mostly in the Basic Multilingual Plane: looked up once per character, not per row.
struct BmpCells
{
    std::array<unsigned char, 0x10000> cells;
    BmpCells()
    {
        for (char32_t c = 0; c < 0x10000; ++c)
            cells[c] = (unsigned char)CellsByIcu(c);
    }
};

} // namespace

int DisplayCells(char32_t c)
{
    if (c >= 0x20 && c < 0x7F)
        return 1;
    if (c < 0x10000) {
        static const BmpCells bmp;
        return bmp.cells[c];
    }
    return CellsByIcu(c);
}
