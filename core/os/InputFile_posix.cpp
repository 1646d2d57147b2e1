#include "core/os/InputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

InputFile::~InputFile()
{
    close();
}

bool InputFile::open(const QByteArray& path)
{
    close();
    // A FIFO is read as it comes: `compare <(ssh host vindra ...) dir` is a fair use.
    m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0) {
        m_error = errno;
        return false;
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
        if (errno != EINTR) {
            m_error = errno;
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
