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

struct FileDigest
{
    enum Status : unsigned char {
        Read, // bytes holds the digest of every byte
        Failed, // could not be opened or read: error holds errno
        Changed, // its size or times changed while it was read, or differ from what the walk saw
        NotRegular, // nothing to read: no checksum, nothing wrong
        Cancelled,
        Replaced, // the name no longer leads to the regular file the walk saw: a link, another file, a FIFO
        KernelFile, // on a file system the kernel makes up (proc, sysfs): no content to certify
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
    // The walk's identity of the file; without it the name is stat'ed (following links) and what is
    // found is read.
    bool identified = false;
    bool regular = false;
    bool link = false; // the name is a link the walk followed; else a link found there is another file
    bool linkItself = false; // the name is a link listed as itself: its target text is its content
    quint64 device = 0;
    quint64 inode = 0;
};

// A folder's own descriptor, so that its files can be read by name once the walk has left it.
class HeldFolder
{
public:
    explicit HeldFolder(int folder); // see error() for whether it could be held
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    int fd() const { return m_fd; }
    int error() const { return m_error; } // errno, or 0 when held

private:
    int m_fd = -1;
    int m_error = 0;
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
    // The same for the file named name in the folder open as folder, which is read only when it is
    // still the file seen: a path is never walked again, so no link swapped in on the way is followed,
    // and a tree deeper than the longest path is read as it was walked.
    FileDigest digestAt(int folder, const char* name, const SeenFile& seen, std::atomic<qint64>* progress = nullptr,
        const Cancellation* cancel = nullptr);

private:
    // Whether name, on device, lies on a file system the kernel makes up; asked without opening it.
    bool kernelFile(int folder, const char* name, bool follow, quint64 device);

    struct State;
    std::unique_ptr<State> m;
};
