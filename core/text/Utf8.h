#pragma once

// Reading UTF-8 one sequence at a time, as names and stored values come: bytes that start no valid
// sequence (overlong, a surrogate, past U+10FFFF, cut short) count as one byte each.

#include <QtGlobal>

struct Utf8Sequence
{
    int bytes; // 1 for an invalid byte
    char32_t codePoint; // U+FFFD for an invalid byte
    int units() const { return codePoint >= 0x10000 ? 2 : 1; } // UTF-16 code units it decodes to
};

// The sequence that starts s, which holds length > 0 bytes.
inline Utf8Sequence NextUtf8(const unsigned char* s, qsizetype length)
{
    const unsigned c = s[0];
    if (c < 0x80)
        return { 1, c };
    int extra;
    char32_t cp;
    char32_t least;
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        cp = c & 0x1F;
        least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        cp = c & 0x0F;
        least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        cp = c & 0x07;
        least = 0x10000;
    } else {
        return { 1, 0xFFFD };
    }
    if (extra >= length)
        return { 1, 0xFFFD };
    for (int k = 1; k <= extra; ++k) {
        const unsigned next = s[k];
        if ((next & 0xC0) != 0x80)
            return { 1, 0xFFFD };
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return { 1, 0xFFFD };
    return { extra + 1, cp };
}

// Whether the bytes are valid UTF-8 throughout.
inline bool IsUtf8(const char* bytes, qsizetype length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    for (qsizetype at = 0; at < length;) {
        const Utf8Sequence sequence = NextUtf8(s + at, length - at);
        if (sequence.codePoint == 0xFFFD && sequence.bytes == 1)
            return false;
        at += sequence.bytes;
    }
    return true;
}
