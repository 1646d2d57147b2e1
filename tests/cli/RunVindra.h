#pragma once

// Running the real binary from tests: its output and status, and stepping it with signals.

#include "tests/TempTree.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <utility>
#include <vector>

extern char** environ;

struct Outcome
{
    int status = -1;
    QByteArray out, err;
};

// This process's environment with the locale pinned: English texts, whatever the machine's language.
// LANGUAGE goes too, since it would override the language of the C library's messages.
inline QProcessEnvironment PinnedEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    env.remove(QStringLiteral("LANGUAGE"));
    return env;
}

inline Outcome Vindra(const QStringList& arguments, const QString& program = QStringLiteral(VINDRA_BINARY),
    const QStringList& prefix = {})
{
    QProcess process;
    process.setProcessEnvironment(PinnedEnvironment());
    process.start(program, prefix + arguments);
    // A guard against a hang, not a measurement.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "vindra did not finish";
    }
    Outcome run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The environment of a run: this process's, pinned as Vindra() pins it, then the changes in order: "NAME=value" sets a
// variable, a bare "NAME" removes it.
inline QList<QByteArray> RunEnvironment(const QList<QByteArray>& changes)
{
    QList<QByteArray> result;
    for (char** entry = environ; *entry; ++entry)
        result.append(QByteArray(*entry));
    for (const QByteArray& change : QList<QByteArray> { "LC_ALL=en_US.UTF-8", "LANGUAGE" } + changes) {
        const qsizetype equals = change.indexOf('=');
        const QByteArray name = (equals < 0 ? change : change.left(equals)) + '=';
        result.removeIf([&](const QByteArray& entry) { return entry.startsWith(name); });
        if (equals >= 0)
            result.append(change);
    }
    return result;
}

// The pointers an exec call takes, into strings that must outlive them.
inline std::vector<char*> ExecList(QList<QByteArray>& strings)
{
    std::vector<char*> list;
    for (QByteArray& string : strings)
        list.push_back(string.data());
    list.push_back(nullptr);
    return list;
}

// Runs vindra with its arguments byte for byte, which QProcess cannot do: it encodes QStrings. The
// environment changes as RunEnvironment takes them.
inline Outcome VindraRaw(const QList<QByteArray>& arguments, const QList<QByteArray>& environment = {})
{
    QList<QByteArray> argv = QList<QByteArray> { VINDRA_BINARY } + arguments;
    QList<QByteArray> envp = RunEnvironment(environment);
    const std::vector<char*> argList = ExecList(argv);
    const std::vector<char*> envList = ExecList(envp);
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, VINDRA_BINARY, &actions, nullptr, argList.data(), envList.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    Outcome run;
    if (spawned == 0) {
        // Both pipes at once, so a child that fills one while the other is read cannot stall.
        pollfd fds[2] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
        QByteArray* sinks[2] = { &run.out, &run.err };
        int open = 2;
        // A guard against a hang, not a measurement.
        const QDeadlineTimer deadline(60000);
        while (open > 0 && !deadline.hasExpired()) {
            if (::poll(fds, 2, int(deadline.remainingTime())) < 0 && errno != EINTR)
                break;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0)
                    continue;
                char buffer[4096];
                const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    sinks[i]->append(buffer, got);
                } else if (got == 0 || errno != EINTR) {
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        if (open > 0) {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << "vindra did not finish";
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        ADD_FAILURE() << "cannot start vindra: " << std::strerror(spawned);
    }
    ::close(out[0]);
    ::close(err[0]);
    return run;
}

// True once the process holds a folder below root open: its walk has begun.
inline bool WalkIsUnderWay(qint64 pid, const QString& root)
{
    const QString fds = u"/proc/%1/fd"_qs.arg(pid);
    for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget();
        if (target == root || target.startsWith(root + u'/'))
            return true;
    }
    return false;
}

// The state letter of /proc/PID/stat: R, S, T (stopped), Z (exited), ...
inline char ProcessState(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_qs.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 'X';
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line[close + 2] : 'X';
}

// Stops the process and returns once it is stopped; false when it has ended instead.
inline bool StopProcess(qint64 pid)
{
    ::kill(pid_t(pid), SIGSTOP);
    for (;;) {
        const char state = ProcessState(pid);
        if (state == 'T' || state == 't')
            return true;
        if (state == 'Z' || state == 'X')
            return false;
        QThread::yieldCurrentThread();
    }
}

// Lets the process run in short steps, stopped in between, until it is seen inside its walk of
// root, and leaves it stopped there whatever the machine's speed; false when it ended first.
inline bool FreezeMidWalk(qint64 pid, const QString& root)
{
    if (!StopProcess(pid))
        return false;
    while (!WalkIsUnderWay(pid, root)) {
        ::kill(pid_t(pid), SIGCONT);
        QThread::usleep(200);
        if (!StopProcess(pid))
            return false;
    }
    return true;
}

// Runs vindra with arguments, sends it signal once it is seen inside its walk of root, and gives its
// exit status; -1, with the test failed, when it ended first or not by itself.
inline int ExitAfterSignalMidWalk(const QStringList& arguments, const QString& root, int signal)
{
    QProcess process;
    process.setProcessEnvironment(PinnedEnvironment());
    process.start(QStringLiteral(VINDRA_BINARY), arguments);
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "vindra did not start";
        return -1;
    }
    const qint64 pid = process.processId();
    const bool frozen = FreezeMidWalk(pid, root);
    if (frozen)
        ::kill(pid_t(pid), signal);
    ::kill(pid_t(pid), SIGCONT);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "vindra did not end by itself";
        return -1;
    }
    if (!frozen) {
        ADD_FAILURE() << "finished before its walk was seen";
        return -1;
    }
    return process.exitCode();
}

// The program and arguments that run vindra as an unprivileged user: as it is when the tests do not
// run as root, through setpriv as nobody when they do. Empty when neither is possible.
inline std::pair<QString, QStringList> Unprivileged(const TempTree& tree)
{
    const QString vindra = QStringLiteral(VINDRA_BINARY);
    if (::geteuid() != 0)
        return { vindra, {} };
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        return {};
    // nobody must reach the scratch tree.
    ::chmod(QFile::encodeName(tree.root()).constData(), 0755);
    return { setpriv,
        { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
            vindra } };
}

// The rows of a table: the lines between its header and its totals.
inline QList<QByteArray> Rows(const QByteArray& table)
{
    QList<QByteArray> lines = table.split('\n');
    QList<QByteArray> rows;
    for (qsizetype i = 4; i + 3 < lines.size(); ++i)
        rows.append(lines[i].chopped(1));
    return rows;
}
