#pragma once

// A checksum list as the sum tools write it ("<hex>  <path>" a line, GNU's escaping for a name holding
// a backslash, a line feed or a carriage return), read as a side: each path with its checksum and no
// size. 64 hexadecimal digits are SHA-256, 32 are XXH128; one list holds one algorithm.

#include "core/listing/ListingError.h"
#include "core/listing/ListingSide.h"

#include <cstddef>
#include <string>

class SumsManifest
{
public:
    // The list's first byte lies at base in the file.
    SumsManifest(CompareSide& side, qint64 base);

    // False once the text is known to be wrong; error tells why and where.
    bool feed(const char* data, size_t length);
    bool finish();

    ListingError error;

private:
    bool line(); // the line in m_line, which starts at m_lineAt
    bool fail(qint64 offset, ListingProblem code);

    CompareSide& m_side;
    qint64 m_seen;
    std::string m_line;
    qint64 m_lineAt;
    std::string m_path;
    std::string m_sum;
    bool m_any = false;
};
