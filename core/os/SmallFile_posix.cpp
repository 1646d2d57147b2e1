#include "core/os/SmallFile.h"

#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

SmallRead ReadSmallFile(const QByteArray& path, qint64 maxSize, QByteArray& data, int& errorNumber)
{
    // O_NONBLOCK: opening a FIFO without a writer must not wait. The descriptor, not the path, is
    // checked, so nothing can be swapped in between.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        errorNumber = errno;
        return SmallRead::Failed;
    }
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        errorNumber = errno;
        return SmallRead::Failed;
    }
    if (!S_ISREG(st.st_mode))
        return SmallRead::NotRegular;
    if (st.st_size > maxSize)
        return SmallRead::TooLarge;
    data.clear();
    data.reserve(qsizetype(st.st_size));
    char chunk[16384];
    for (;;) {
        const size_t room = size_t(std::min<qint64>(qint64(sizeof chunk), maxSize + 1 - data.size()));
        const ssize_t got = ::read(fd, chunk, room);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            errorNumber = errno;
            return SmallRead::Failed;
        }
        if (got == 0)
            return SmallRead::Read;
        data.append(chunk, qsizetype(got));
        // The file grew meanwhile.
        if (data.size() > maxSize)
            return SmallRead::TooLarge;
    }
}
