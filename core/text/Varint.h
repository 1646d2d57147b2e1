#pragma once

// Numbers packed as varints (seven bits a byte, low first): the lengths, sizes and times of compact
// rows mostly take a byte or two.

#include "core/text/FileSizes.h"

// Writes v at p; returns the end. Takes at most 19 bytes.
inline char* PutVarint(char* p, ByteTotal v)
{
    while (v >= 0x80) {
        *p++ = char(unsigned(v & 0x7F) | 0x80);
        v >>= 7;
    }
    *p++ = char(v);
    return p;
}

// Reads the number at p and moves p past it.
inline ByteTotal GetVarint(const char*& p)
{
    ByteTotal v = 0;
    int shift = 0;
    for (;;) {
        const auto byte = static_cast<unsigned char>(*p++);
        v |= ByteTotal(byte & 0x7F) << shift;
        if (byte < 0x80)
            return v;
        shift += 7;
    }
}
