#include "core/os/Cancellation.h"
#include "core/os/InputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

InputFile::~InputFile()
{
    close();
}

bool InputFile::cancelled() const
{
    return m_cancel && m_cancel->cancelled();
}

bool InputFile::open(const QByteArray& path, const Cancellation* cancel)
{
    close();
    m_cancel = cancel;
    // A FIFO is read as it comes: `compare <(ssh host vindra ...) dir` is a fair use. Its open
    // waits for a writer.
    while ((m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) < 0) {
        if (errno != EINTR || cancelled()) {
            m_error = errno == EINTR ? ECANCELED : errno;
            return false;
        }
    }
    m_error = 0;
    return true;
}

qint64 InputFile::read(char* buffer, size_t size)
{
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, size);
        if (got >= 0)
            return qint64(got);
        if (errno != EINTR || cancelled()) {
            m_error = errno == EINTR ? ECANCELED : errno;
            return -1;
        }
    }
}

void InputFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
