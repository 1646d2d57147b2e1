#include "app/Terminal.h"
#include "core/model/JobMonitor.h"

#include <cerrno>
#include <csignal>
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
bool g_outputClosed = false;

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

void HoldStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == STDOUT_FILENO)
            g_outputClosed = true;
        // The lowest free number is this one: the lower ones are open by now.
        const int null = ::open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

bool StandardOutputClosed()
{
    return g_outputClosed;
}

int StandardOutputDescriptor()
{
    return STDOUT_FILENO;
}

bool StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO);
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
