#pragma once

// A file's content as a checksum: read once, start to end, by whoever holds a FileDigester (one per
// thread, with its own read buffer). One platform file implements the reading.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <array>
#include <atomic>
#include <memory>
#include <optional>

class Cancellation;

enum class DigestAlgorithm : unsigned char {
    None,
    Xxh128, // XXH3's 128 bits: fast, for finding changes
    Sha256, // for evidence
};

// "none", "xxh128", "sha256".
QString DigestAlgorithmName(DigestAlgorithm algorithm);
std::optional<DigestAlgorithm> DigestAlgorithmNamed(QStringView name);
// "xxh128, sha256": the names a usage message lists (none is the default).
QString DigestAlgorithmNames();
// The digest's bytes: 16, 32, or 0 for none.
int DigestLength(DigestAlgorithm algorithm);

// Lowercase hexadecimal, two digits a byte, as sha256sum and xxhsum write them.
QByteArray DigestHex(const unsigned char* bytes, int length);

inline constexpr int kMaxDigestLength = 32;

// Why a file that could be read has no checksum: its size or times changed while it was read.
QString ChangedWhileReadText(bool swedish);

struct FileDigest
{
    enum Status : unsigned char {
        Read, // bytes holds the digest of every byte
        Failed, // could not be opened or read: error holds errno
        Changed, // its size or times changed while it was read, or differ from what the walk saw
        NotRegular, // nothing to read: no checksum, nothing wrong
        Cancelled,
    };
    Status status = NotRegular;
    int error = 0;
    std::array<unsigned char, kMaxDigestLength> bytes {};
};

// What the walk saw of the file: its bytes are summed only when it is still that file.
struct SeenFile
{
    qint64 size = -1; // -1: not stat'ed
    qint64 modified = 0; // seconds since the epoch
};

class FileDigester
{
public:
    FileDigester(DigestAlgorithm algorithm, size_t bufferBytes = kDefaultBuffer);
    ~FileDigester();
    FileDigester(const FileDigester&) = delete;
    FileDigester& operator=(const FileDigester&) = delete;

    // Large sequential reads: few system calls, and room for the device to read ahead.
    static constexpr size_t kDefaultBuffer = 1u << 20;

    // Reads path (bytes, as the file system takes them) and sums its content. seen, when given, is
    // what the file must still be. Each read's bytes are added to progress; cancel ends the read.
    FileDigest digest(const QByteArray& path, const SeenFile* seen = nullptr, std::atomic<qint64>* progress = nullptr,
        const Cancellation* cancel = nullptr);

private:
    struct State;
    std::unique_ptr<State> m;
};
