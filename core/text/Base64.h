#pragma once

// Base64 (RFC 4648, padded), where JSON carries a name's exact bytes: written per row by the formats,
// read back from listings.

#include <cstddef>
#include <string>
#include <string_view>

// Room the base64 of length bytes takes.
inline constexpr size_t Base64Length(size_t length)
{
    return (length + 2) / 3 * 4;
}

// Writes the base64 of bytes at p; returns the end.
inline char* PutBase64(char* p, const char* bytes, size_t length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    size_t left = length;
    for (; left >= 3; left -= 3, s += 3) {
        const unsigned v = unsigned(s[0]) << 16 | unsigned(s[1]) << 8 | s[2];
        *p++ = alphabet[v >> 18];
        *p++ = alphabet[(v >> 12) & 63];
        *p++ = alphabet[(v >> 6) & 63];
        *p++ = alphabet[v & 63];
    }
    if (left > 0) {
        const unsigned v = unsigned(s[0]) << 16 | (left == 2 ? unsigned(s[1]) << 8 : 0);
        *p++ = alphabet[v >> 18];
        *p++ = alphabet[(v >> 12) & 63];
        *p++ = left == 2 ? alphabet[(v >> 6) & 63] : '=';
        *p++ = '=';
    }
    return p;
}

// The bytes text encodes, into out. False when text is no padded base64 (length not a multiple of
// four, a character outside the alphabet, data after "=" or more than two of them).
bool Base64Decode(std::string_view text, std::string& out);
