#include "settings/SmallFile.h"

#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// O_NONBLOCK keeps a FIFO from holding the window up; the descriptor, not the path, is checked, so
// nothing can be swapped in between.
SmallFile ReadSmallRegularFile(const QByteArray& path, qint64 maxSize, QByteArray& data)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? SmallFile::Missing : SmallFile::Unusable;
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxSize)
        return SmallFile::Unusable;
    // The size may change meanwhile: reading stops one byte past the bound, at the latest.
    data.clear();
    data.reserve(qsizetype(st.st_size));
    char chunk[16384];
    for (;;) {
        const size_t room = size_t(std::min<qint64>(qint64(sizeof chunk), maxSize + 1 - data.size()));
        const ssize_t got = ::read(fd, chunk, room);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return SmallFile::Unusable;
        if (got == 0)
            break;
        data.append(chunk, qsizetype(got));
        if (data.size() > maxSize)
            return SmallFile::Unusable;
    }
    return SmallFile::Read;
}
