/*
 * Samples and compares files through read-only descriptors closed on every return. A sample
 * matches the opened file against the expected device, inode and size, then hashes its head and
 * tail together. The comparison takes a block from the first file, then as many bytes from the
 * second, until they differ or end. Reads interrupted by a signal are retried.
 */
#include "core/os/FileSample.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

namespace {

// Reads exactly length bytes at offset; false with errno set, EIO when the file was shorter.
bool ReadAt(int fd, char* into, size_t length, off_t offset)
{
    while (length > 0) {
        const ssize_t got = ::pread(fd, into, length, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return false;
        }
        into += got;
        length -= size_t(got);
        offset += got;
    }
    return true;
}

// Owns fd and closes it at scope exit; a copy would close the same number twice. Callers save
// errno before returning, since that close may change it.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

FileSample SampleFile(const QByteArray& path, quint64 device, quint64 inode, qint64 size, bool follow)
{
    FileSample sample;
    const Descriptor file(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW)));
    if (file.fd() < 0) {
        sample.error = errno;
        // With O_NOFOLLOW, a link as the last name fails with ELOOP, which counts as Replaced;
        // error is set then too.
        sample.status = errno == ELOOP ? FileSample::Replaced : FileSample::Failed;
        return sample;
    }
    struct stat st;
    if (::fstat(file.fd(), &st) != 0) {
        sample.error = errno;
        return sample;
    }
    // Checked on the descriptor, not the path, so the file judged here is the one read below even
    // if the path is replaced meanwhile.
    if (!S_ISREG(st.st_mode) || quint64(st.st_dev) != device || quint64(st.st_ino) != inode || st.st_size != size) {
        sample.status = FileSample::Replaced;
        return sample;
    }
    char bytes[2 * kSampleBytes];
    const size_t head = size_t(std::min(size, 2 * kSampleBytes));
    const size_t tail = size > 2 * kSampleBytes ? size_t(kSampleBytes) : 0;
    // Size 5000 gives first 5000 and tail 0; size 10000 gives 4096 each, the tail from offset
    // 5904, so no byte is hashed twice.
    const size_t first = tail ? size_t(kSampleBytes) : head;
    if (!ReadAt(file.fd(), bytes, first, 0)
        || (tail && !ReadAt(file.fd(), bytes + first, tail, off_t(size) - off_t(tail)))) {
        sample.error = errno;
        return sample;
    }
    XXH128_canonical_t canonical;
    // The canonical form has a fixed byte order, so the digest does not depend on the machine's
    // endianness.
    XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes, first + tail));
    std::memcpy(sample.digest.data(), canonical.digest, sample.digest.size());
    sample.status = FileSample::Read;
    return sample;
}

bool SameBytes(const QByteArray& a, const QByteArray& b, int& error)
{
    error = 0;
    const Descriptor one(::open(a.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    const Descriptor two(::open(b.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (one.fd() < 0 || two.fd() < 0) {
        error = errno;
        return false;
    }
    constexpr size_t kBlock = 1 << 20;
    std::vector<char> left(kBlock), right(kBlock);
    for (;;) {
        ssize_t got = 0;
        do
            got = ::read(one.fd(), left.data(), kBlock);
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            error = errno;
            return false;
        }
        // The same count from the other, or it is shorter or longer.
        size_t have = 0;
        // A read may return fewer bytes than asked for, so it repeats until both blocks are
        // equally long. If the second file ends first, the answer is false with error still 0.
        while (have < size_t(got)) {
            const ssize_t more = ::read(two.fd(), right.data() + have, size_t(got) - have);
            if (more < 0 && errno == EINTR)
                continue;
            if (more < 0) {
                error = errno;
                return false;
            }
            if (more == 0)
                return false;
            have += size_t(more);
        }
        if (got == 0) {
            char extra;
            ssize_t more = 0;
            do
                more = ::read(two.fd(), &extra, 1);
            while (more < 0 && errno == EINTR);
            if (more < 0)
                error = errno;
            return more == 0;
        }
        if (std::memcmp(left.data(), right.data(), size_t(got)) != 0)
            return false;
    }
}
