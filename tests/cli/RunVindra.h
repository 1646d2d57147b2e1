#pragma once

// Running the real binary from tests: its output and status, and stepping it with signals.

#include "TempTree.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <utility>

struct Outcome
{
    int status = -1;
    QByteArray out, err;
};

inline Outcome Vindra(const QStringList& arguments, const QString& program = QStringLiteral(VINDRA_BINARY),
    const QStringList& prefix = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    process.setProcessEnvironment(env);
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
