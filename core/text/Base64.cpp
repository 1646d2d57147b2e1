/*
 * Decodes padded base64 in one pass, gathering six bits per character and taking out a byte once
 * eight are there. On false, out may hold the bytes decoded so far.
 */
#include "core/text/Base64.h"

bool Base64Decode(std::string_view text, std::string& out)
{
    out.clear();
    unsigned bits = 0;
    int count = 0;
    size_t padding = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            ++padding;
            continue;
        } else
            return false;
        if (padding > 0)
            return false; // data after padding
        bits = (bits << 6) | unsigned(v);
        count += 6;
        if (count >= 8) {
            // In "TQ==", T (19) and Q (16) give 12 bits: the upper eight are 'M', the last four
            // are dropped.
            count -= 8;
            out.push_back(char((bits >> count) & 0xFF));
        }
    }
    return (text.size() % 4 == 0) && padding <= 2;
}
