#pragma once

// Writing text as UTF-8 straight into a format's buffer: the formats allocate nothing per row.

#include "core/text/Base64.h"
#include "core/text/ByteSink.h"

#include <QByteArrayView>
#include <QStringView>
#include <initializer_list>
#include <string>

// Room one UTF-16 code unit may need as UTF-8.
inline constexpr size_t kUtf8PerUnit = 3;

inline char* PutUtf8(char* p, char32_t c)
{
    if (c < 0x80) {
        *p++ = char(c);
    } else if (c < 0x800) {
        *p++ = char(0xC0 | (c >> 6));
        *p++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = char(0xE0 | (c >> 12));
        *p++ = char(0x80 | ((c >> 6) & 0x3F));
        *p++ = char(0x80 | (c & 0x3F));
    } else {
        *p++ = char(0xF0 | (c >> 18));
        *p++ = char(0x80 | ((c >> 12) & 0x3F));
        *p++ = char(0x80 | ((c >> 6) & 0x3F));
        *p++ = char(0x80 | (c & 0x3F));
    }
    return p;
}

// Calls f with each code point of text; a lone surrogate comes as U+FFFD.
template<typename F> void ForEachCodePoint(QStringView text, F&& f)
{
    const char16_t* s = text.utf16();
    const char16_t* end = s + text.size();
    while (s < end) {
        char32_t c = *s++;
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && s < end && *s >= 0xDC00 && *s <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (*s++ - 0xDC00);
            else
                c = 0xFFFD;
        }
        f(c);
    }
}

// Latin-1 bytes (a number cell with the locale's separators) as UTF-8; out has twice their room.
inline char* PutLatin1AsUtf8(char* p, const char* text, int length)
{
    for (int k = 0; k < length; ++k)
        p = PutUtf8(p, (unsigned char)text[k]);
    return p;
}

// The bytes as a JSON string of their base64.
inline void PutQuotedBase64(ByteSink& out, QByteArrayView bytes)
{
    char* const start = out.room(Base64Length(size_t(bytes.size())) + 2);
    char* p = start;
    *p++ = '"';
    p = PutBase64(p, bytes.data(), size_t(bytes.size()));
    *p++ = '"';
    out.added(size_t(p - start));
}

// The parts one after the other in UTF-8, in place of what out held.
inline void AssignUtf8(std::string& out, std::initializer_list<QStringView> parts)
{
    qsizetype units = 0;
    for (const QStringView part : parts)
        units += part.size();
    out.resize(size_t(units) * kUtf8PerUnit);
    char* p = out.data();
    for (const QStringView part : parts)
        ForEachCodePoint(part, [&](char32_t c) { p = PutUtf8(p, c); });
    out.resize(size_t(p - out.data()));
}
