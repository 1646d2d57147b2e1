#include "core/os/FileDigest.h"

#include "core/os/FileSystem.h"
#include "core/text/Language.h"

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
        hex[2 * i] = kDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return hex;
}

QString UnverifiedText(FileDigest::Status status, int error, bool swedish)
{
    switch (status) {
    case FileDigest::Failed:
        return SystemErrorText(error);
    case FileDigest::Replaced:
        return PickText(swedish,
            QStringLiteral("är inte längre filen som listades (en länk, en annan fil eller ingen vanlig fil)"),
            QStringLiteral("is no longer the file listed (a link, another file or no regular file)"));
    case FileDigest::KernelFile:
        return PickText(swedish, QStringLiteral("på ett filsystem som kärnan skapar: inget innehåll att intyga"),
            QStringLiteral("on a file system the kernel makes up: no content to certify"));
    default:
        break;
    }
    return PickText(swedish, QStringLiteral("ändrades medan den lästes"), QStringLiteral("changed while it was read"));
}
