/*
 * Keeps a job's data in a file without a name, reached only through its descriptor. After open(),
 * append() writes at m_size, which it alone advances, while readAt() takes its own offset, so the
 * two can alternate without a shared file position.
 */
#include "core/os/ScratchFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ScratchFile::~ScratchFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ScratchFile::open()
{
    const char* tmp = std::getenv("TMPDIR");
    m_directory = tmp && *tmp ? QByteArray(tmp) : QByteArray("/tmp");
    // Nameless from the start: nothing is ever left behind, even by a crash.
    m_fd = ::open(m_directory.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        return true;
    // These errors mean nameless files are not supported here; others, such as a missing
    // directory, would stop a named file too.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        m_error = errno;
        return false;
    }
    // A file system without nameless files: a named one, unlinked at once.
    QByteArray name = m_directory;
    // mkostemp replaces the X's in place, so name then holds the real path that unlink needs.
    name.append("/.vindra-sort-XXXXXX");
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        return false;
    }
    ::unlink(name.constData());
    return true;
}

bool ScratchFile::append(const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t wrote = ::pwrite(m_fd, data, length, off_t(m_size));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return false;
        }
        // A write may be partial: if 60 of 100 bytes go in at m_size 40, the next round writes 40
        // at offset 100.
        data += wrote;
        length -= size_t(wrote);
        m_size += quint64(wrote);
    }
    return true;
}

bool ScratchFile::readAt(quint64 offset, char* data, size_t length)
{
    while (length > 0) {
        const ssize_t got = ::pread(m_fd, data, length, off_t(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return false;
        }
        if (got == 0) {
            m_error = EIO; // shorter than what was written to it
            return false;
        }
        data += got;
        length -= size_t(got);
        offset += quint64(got);
    }
    return true;
}

quint64 PhysicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for what it cannot tell; widening first keeps the product in 64 bits.
    return pages > 0 && pageSize > 0 ? quint64(pages) * quint64(pageSize) : 0;
}
