#include "core/os/Cancellation.h"
#include "core/os/FileDigest.h"
#include "core/os/KernelFileSystem_linux.h"
#include "core/os/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

struct FileDigester::State
{
    DigestAlgorithm algorithm;
    std::vector<unsigned char> buffer;
    XXH3_state_t* xxh = nullptr;
    std::unique_ptr<Sha256> sha;
    bool noAtime = true; // dropped for good once the system refuses it (files not ours)
    KernelFileSystems kernel; // asked once per device

    void reset()
    {
        if (xxh)
            XXH3_128bits_reset(xxh);
        else
            sha->reset();
    }
    void update(const unsigned char* bytes, size_t length)
    {
        if (xxh)
            XXH3_128bits_update(xxh, bytes, length);
        else
            sha->update(bytes, length);
    }
    void finish(FileDigest& out)
    {
        if (xxh) {
            // The canonical form is big-endian: the bytes xxhsum prints.
            XXH128_canonical_t canonical;
            XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(xxh));
            std::memcpy(out.bytes.data(), canonical.digest, sizeof canonical.digest);
        } else
            sha->finish(out.bytes.data());
    }
};

namespace {

// Holes are summed from here.
alignas(64) const unsigned char kZeros[1 << 20] = {};

bool SameFile(const struct stat& a, const struct stat& b)
{
    // The change time moves with every write, even one that puts the modified time back.
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

bool FileDigester::kernelFile(int folder, const char* name, bool follow, quint64 device)
{
    if (const std::optional<bool> known = m->kernel.known(dev_t(device)))
        return *known;
    // Asked of a descriptor that opens nothing.
    const int fd = ::openat(folder, name, O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return false; // the open that follows says why
    struct stat st;
    const bool kernel = ::fstat(fd, &st) == 0 && quint64(st.st_dev) == device && m->kernel.contains(fd, st.st_dev);
    ::close(fd);
    return kernel;
}

HeldFolder::HeldFolder(int folder)
    : m_fd(::fcntl(folder, F_DUPFD_CLOEXEC, 0))
    , m_error(m_fd < 0 ? errno : 0)
{
}

HeldFolder::~HeldFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FileDigester::FileDigester(DigestAlgorithm algorithm, size_t bufferBytes)
    : m(std::make_unique<State>())
{
    m->algorithm = algorithm;
    m->buffer.resize(bufferBytes > 0 ? bufferBytes : 1);
    if (algorithm == DigestAlgorithm::Xxh128) {
        m->xxh = XXH3_createState();
        if (!m->xxh)
            throw std::bad_alloc();
    } else
        m->sha = std::make_unique<Sha256>();
}

FileDigester::~FileDigester()
{
    if (m->xxh)
        XXH3_freeState(m->xxh);
}

FileDigest FileDigester::digest(
    const QByteArray& path, const SeenFile* seen, std::atomic<qint64>* progress, const Cancellation* cancel)
{
    SeenFile any;
    if (seen) {
        any.size = seen->size;
        any.modified = seen->modified;
    }
    return digestAt(AT_FDCWD, path.constData(), any, progress, cancel);
}

FileDigest FileDigester::digestAt(
    int folder, const char* name, const SeenFile& seen, std::atomic<qint64>* progress, const Cancellation* cancel)
{
    FileDigest out;
    const auto fail = [&out](int error) {
        out.status = FileDigest::Failed;
        out.error = error;
        return out;
    };
    const auto refuse = [&out](FileDigest::Status status) {
        out.status = status;
        return out;
    };
    // Only a name the walk followed as a link is followed again; any other link is another file now.
    const bool follow = !seen.identified || seen.link;
    const auto identical = [&seen](const struct stat& st) {
        return S_ISREG(st.st_mode) && quint64(st.st_dev) == seen.device && quint64(st.st_ino) == seen.inode;
    };
    struct stat before;
    if (seen.identified && seen.linkItself) {
        // A link's content is its target text, as version control keeps it: retargeting it is a change.
        if (::fstatat(folder, name, &before, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(errno);
        if (!S_ISLNK(before.st_mode) || quint64(before.st_dev) != seen.device || quint64(before.st_ino) != seen.inode)
            return refuse(FileDigest::Replaced);
        out.status = FileDigest::Changed;
        if (seen.size != qint64(before.st_size) || seen.modified != qint64(before.st_mtim.tv_sec))
            return out;
        // One byte more than it had: a text that grew is told by its length.
        std::vector<char> target(size_t(before.st_size) + 1);
        const ssize_t got = ::readlinkat(folder, name, target.data(), target.size());
        if (got < 0)
            return fail(errno);
        if (got != ssize_t(before.st_size))
            return out;
        m->reset();
        m->update(reinterpret_cast<const unsigned char*>(target.data()), size_t(got));
        if (progress)
            progress->fetch_add(got, std::memory_order_relaxed);
        m->finish(out);
        out.status = FileDigest::Read;
        return out;
    }
    // A FIFO or a device is never opened: opening may wait, or act.
    if (seen.identified && !seen.regular)
        return out;
    if (::fstatat(folder, name, &before, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno);
    if (seen.identified ? !identical(before) : !S_ISREG(before.st_mode))
        return seen.identified ? refuse(FileDigest::Replaced) : out;
    // Nor is a file the kernel makes up: what it holds is no content, and reading some takes it away.
    if (kernelFile(folder, name, follow, quint64(before.st_dev)))
        return refuse(FileDigest::KernelFile);
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
    int fd = -1;
    if (m->noAtime) {
        // Reading an archive to verify it should not touch every file's access time.
        fd = ::openat(folder, name, flags | O_NOATIME);
        if (fd < 0 && errno == EPERM)
            m->noAtime = false;
    }
    if (fd < 0 && !m->noAtime)
        fd = ::openat(folder, name, flags);
    if (fd < 0)
        return errno == ELOOP && !follow ? refuse(FileDigest::Replaced) : fail(errno);
    struct FdCloser
    {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer { fd };
    const struct stat found = before;
    if (::fstat(fd, &before) != 0)
        return fail(errno);
    if (before.st_dev != found.st_dev || before.st_ino != found.st_ino || !S_ISREG(before.st_mode))
        return refuse(FileDigest::Replaced);
    out.status = FileDigest::Changed;
    if (seen.size >= 0 && (seen.size != qint64(before.st_size) || seen.modified != qint64(before.st_mtim.tv_sec)))
        return out;
    m->reset();
    const qint64 size = before.st_size;
    qint64 at = 0;
    const auto cancelled = [&] {
        if (!(cancel && cancel->cancelled()))
            return false;
        out.status = FileDigest::Cancelled;
        return true;
    };
    // Reads from at up to end, or to the end of the file if it comes first; false: out says why.
    const auto readTo = [&](qint64 end) {
        while (at < end) {
            if (cancelled())
                return false;
            const size_t want = size_t(std::min<qint64>(end - at, qint64(m->buffer.size())));
            const ssize_t got = ::pread(fd, m->buffer.data(), want, off_t(at));
            if (got == 0)
                break;
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                fail(errno);
                return false;
            }
            m->update(m->buffer.data(), size_t(got));
            at += got;
            if (progress)
                progress->fetch_add(got, std::memory_order_relaxed);
        }
        return true;
    };
    // Fewer blocks than bytes: there may be holes. They read as zeros, which are summed from memory
    // rather than copied out of the kernel, so a terabyte of holes takes the digest's time only.
    if (qint64(before.st_blocks) * 512 < size) {
        while (at < size) {
            const off_t data = ::lseek(fd, off_t(at), SEEK_DATA);
            if (data < 0 && errno != ENXIO)
                break; // the file system cannot say: read it all
            // ENXIO: nothing but a hole up to the end.
            const qint64 zerosEnd = data < 0 ? size : std::min(qint64(data), size);
            while (at < zerosEnd) {
                if (cancelled())
                    return out;
                const size_t piece = size_t(std::min<qint64>(zerosEnd - at, qint64(sizeof kZeros)));
                m->update(kZeros, piece);
                at += qint64(piece);
                if (progress)
                    progress->fetch_add(qint64(piece), std::memory_order_relaxed);
            }
            if (at >= size)
                break;
            const off_t hole = ::lseek(fd, off_t(at), SEEK_HOLE);
            if (hole < 0)
                break;
            const qint64 dataEnd = std::min(qint64(hole), size);
            if (!readTo(dataEnd))
                return out;
            if (at < dataEnd)
                break; // the file ended early: it changed, which the end says
        }
    } else if (size > qint64(m->buffer.size())) {
        // A file that takes one read gains nothing from a larger read-ahead.
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    // Up to the size it had: a file that grew since has another size now, which the end finds without
    // a read for the end of the file. A size of 0 may be a file the kernel makes up as it is read.
    if (!readTo(size > 0 ? size : std::numeric_limits<qint64>::max()))
        return out;
    const qint64 total = at;
    struct stat after;
    if (::fstat(fd, &after) != 0)
        return fail(errno);
    if (!SameFile(before, after) || total != qint64(after.st_size))
        return out;
    m->finish(out);
    out.status = FileDigest::Read;
    return out;
}
