/*
 * Maps checksum algorithms to names and digest lengths, and writes digest bytes as hexadecimal
 * text.
 */
#include "core/os/FileDigest.h"

#include "core/os/FileSystem.h"

QString DigestAlgorithmName(DigestAlgorithm algorithm)
{
    switch (algorithm) {
    case DigestAlgorithm::Xxh128:
        return QStringLiteral("xxh128");
    case DigestAlgorithm::Sha256:
        return QStringLiteral("sha256");
    case DigestAlgorithm::None:
        break;
    }
    return QStringLiteral("none");
}

std::optional<DigestAlgorithm> DigestAlgorithmNamed(QStringView name)
{
    for (const DigestAlgorithm a : { DigestAlgorithm::None, DigestAlgorithm::Xxh128, DigestAlgorithm::Sha256 }) {
        // Compares with the names given out above, so the two directions agree; the match is
        // exact, and "SHA256" finds nothing.
        if (name == DigestAlgorithmName(a))
            return a;
    }
    return std::nullopt;
}

QString DigestAlgorithmNames()
{
    return QStringLiteral("xxh128, sha256");
}

int DigestLength(DigestAlgorithm algorithm)
{
    // No length here may exceed kMaxDigestLength, the size of the array in FileDigest.
    switch (algorithm) {
    case DigestAlgorithm::Xxh128:
        return 16;
    case DigestAlgorithm::Sha256:
        return 32;
    case DigestAlgorithm::None:
        break;
    }
    return 0;
}

QByteArray DigestHex(const unsigned char* bytes, int length)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    QByteArray hex(qsizetype(length) * 2, Qt::Uninitialized);
    for (int i = 0; i < length; ++i) {
        // High four bits first: 0xAF gives 10 and 15, so "af". The loop fills both places of every
        // byte, which the uninitialized array needs.
        hex[2 * i] = kDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return hex;
}
