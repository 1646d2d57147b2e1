#include "app/Terminal.h"
#include "core/JobMonitor.h"

#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

JobMonitor* g_monitor = nullptr;
volatile sig_atomic_t g_signal = 0;
struct sigaction g_oldInt = {};
struct sigaction g_oldTerm = {};
struct sigaction g_oldHup = {};

void OnSignal(int number)
{
    g_signal = number;
    if (g_monitor)
        g_monitor->cancel();
}

} // namespace

SignalsCancel::SignalsCancel(JobMonitor& monitor)
{
    g_monitor = &monitor;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &g_oldInt);
    ::sigaction(SIGTERM, &action, &g_oldTerm);
    // A closed terminal would otherwise end the program mid-write, leaving its temporary file behind.
    ::sigaction(SIGHUP, &action, &g_oldHup);
}

SignalsCancel::~SignalsCancel()
{
    ::sigaction(SIGINT, &g_oldInt, nullptr);
    ::sigaction(SIGTERM, &g_oldTerm, nullptr);
    ::sigaction(SIGHUP, &g_oldHup, nullptr);
    g_monitor = nullptr;
}

int CancelledExitStatus()
{
    return 128 + (g_signal ? int(g_signal) : SIGINT);
}

int StandardOutputDescriptor()
{
    return STDOUT_FILENO;
}

bool StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO);
}

bool StandardOutputIsTerminal()
{
    return ::isatty(STDOUT_FILENO);
}

int StandardErrorColumns()
{
    struct winsize size;
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// Devices tell where names cannot: /dev/stderr, /proc/self/fd/2 or a second name of the same pty.
bool OutputIsTheTerminalOfStandardError(const QByteArray& output)
{
    struct stat error;
    struct stat target;
    if (::fstat(STDERR_FILENO, &error) != 0 || !S_ISCHR(error.st_mode))
        return false;
    const int found = output == "-" ? ::fstat(STDOUT_FILENO, &target) : ::stat(output.constData(), &target);
    if (found != 0 || !S_ISCHR(target.st_mode))
        return false;
    if (target.st_rdev == error.st_rdev)
        return true;
    // /dev/tty stands for the controlling terminal, whose own device it does not show.
    return target.st_rdev == makedev(5, 0) && ::tcgetsid(STDERR_FILENO) != -1;
}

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

QString ErrorNumberText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}
