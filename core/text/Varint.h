#pragma once

// Numbers packed as varints (seven bits a byte, low first): the lengths, sizes and times of compact
// rows mostly take a byte or two. Signed numbers go through zigzag first, so small negative ones stay
// short too.

#include "core/text/FileSizes.h"

#include <vector>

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

// Appends v to out.
inline void PutVarint(std::vector<char>& out, ByteTotal v)
{
    char bytes[19];
    out.insert(out.end(), bytes, PutVarint(bytes, v));
}

// Reads the number at p and moves p past it. Number is narrower where the caller knows it fits (a
// length), which keeps hot loops off 128-bit arithmetic.
template<typename Number = ByteTotal> inline Number GetVarint(const char*& p)
{
    Number v = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        v |= Number(byte & 0x7F) << shift;
        if (byte < 0x80)
            return v;
    }
}

// Signed to unsigned and back: 0, -1, 1, -2 ... become 0, 1, 2, 3 ...
inline quint64 ZigZag(qint64 v)
{
    return (quint64(v) << 1) ^ quint64(v >> 63);
}

inline qint64 UnZigZag(quint64 v)
{
    return qint64(v >> 1) ^ -qint64(v & 1);
}
