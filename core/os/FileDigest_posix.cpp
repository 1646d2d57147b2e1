#include "core/os/Cancellation.h"
#include "core/os/FileDigest.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

struct FileDigester::State
{
    DigestAlgorithm algorithm;
    std::vector<unsigned char> buffer;
    XXH3_state_t* xxh = nullptr;
    EVP_MD_CTX* sha = nullptr;
    bool noAtime = true; // dropped for good once the system refuses it (files not ours)

    void reset()
    {
        if (xxh)
            XXH3_128bits_reset(xxh);
        else
            EVP_DigestInit_ex(sha, EVP_sha256(), nullptr);
    }
    void update(const unsigned char* bytes, size_t length)
    {
        if (xxh)
            XXH3_128bits_update(xxh, bytes, length);
        else
            EVP_DigestUpdate(sha, bytes, length);
    }
    void finish(FileDigest& out)
    {
        if (xxh) {
            // The canonical form is big-endian: the bytes xxhsum prints.
            XXH128_canonical_t canonical;
            XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(xxh));
            std::memcpy(out.bytes.data(), canonical.digest, sizeof canonical.digest);
        } else {
            unsigned int length = 0;
            EVP_DigestFinal_ex(sha, out.bytes.data(), &length);
        }
    }
};

namespace {

bool SameFile(const struct stat& a, const struct stat& b)
{
    // The change time moves with every write, even one that puts the modified time back.
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

FileDigester::FileDigester(DigestAlgorithm algorithm, size_t bufferBytes)
    : m(std::make_unique<State>())
{
    m->algorithm = algorithm;
    m->buffer.resize(bufferBytes > 0 ? bufferBytes : 1);
    if (algorithm == DigestAlgorithm::Xxh128)
        m->xxh = XXH3_createState();
    else
        m->sha = EVP_MD_CTX_new();
    if (!m->xxh && !m->sha)
        throw std::bad_alloc();
}

FileDigester::~FileDigester()
{
    if (m->xxh)
        XXH3_freeState(m->xxh);
    if (m->sha)
        EVP_MD_CTX_free(m->sha);
}

FileDigest FileDigester::digest(
    const QByteArray& path, const SeenFile* seen, std::atomic<qint64>* progress, const Cancellation* cancel)
{
    FileDigest out;
    const auto fail = [&out](int error) {
        out.status = FileDigest::Failed;
        out.error = error;
        return out;
    };
    // A FIFO or a device is never opened: opening may wait, or act.
    struct stat before;
    if (::stat(path.constData(), &before) != 0)
        return fail(errno);
    if (!S_ISREG(before.st_mode))
        return out;
    int fd = -1;
    if (m->noAtime) {
        // Reading an archive to verify it should not touch every file's access time.
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOATIME);
        if (fd < 0 && errno == EPERM)
            m->noAtime = false;
    }
    if (fd < 0 && !m->noAtime)
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(errno);
    struct FdCloser
    {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer { fd };
    if (::fstat(fd, &before) != 0)
        return fail(errno);
    if (!S_ISREG(before.st_mode))
        return out;
    out.status = FileDigest::Changed;
    if (seen && (seen->size != qint64(before.st_size) || seen->modified != qint64(before.st_mtim.tv_sec)))
        return out;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m->reset();
    qint64 total = 0;
    for (;;) {
        if (cancel && cancel->cancelled()) {
            out.status = FileDigest::Cancelled;
            return out;
        }
        const ssize_t got = ::read(fd, m->buffer.data(), m->buffer.size());
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        m->update(m->buffer.data(), size_t(got));
        total += got;
        if (progress)
            progress->fetch_add(got, std::memory_order_relaxed);
    }
    struct stat after;
    if (::fstat(fd, &after) != 0)
        return fail(errno);
    if (!SameFile(before, after) || total != qint64(after.st_size))
        return out;
    m->finish(out);
    out.status = FileDigest::Read;
    return out;
}
