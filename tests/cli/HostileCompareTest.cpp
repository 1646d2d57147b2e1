// `vindra compare` against what a shell can hand it: signals while a FIFO side waits or a folder side
// is walked, an output that is one of its sides, standard output closed.

#include "RunVindra.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Until the process sleeps (state S): a compare that reads a FIFO sleeps nowhere else than in its
// open or its read. False when it ended first.
bool SleepsInTheKernel(qint64 pid)
{
    for (;;) {
        const char state = ProcessState(pid);
        if (state == 'S')
            return true;
        if (state == 'Z' || state == 'X')
            return false;
        QThread::yieldCurrentThread();
    }
}

bool HoldsOpen(qint64 pid, const QString& path)
{
    const QString fds = u"/proc/%1/fd"_qs.arg(pid);
    for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget() == path)
            return true;
    }
    return false;
}

} // namespace

// Ctrl+C or a request to terminate while a FIFO side waits for its writer or for data ends the run
// as a cancel, the old output kept; the interrupted wait is no error of the file.
TEST(HostileCompare, SignalsWhileASideWaits)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"d/a.txt"_qs, "a") && tree.fifo(u"side.fifo"_qs));
    const QString fifo = tree.path(u"side.fifo"_qs);
    for (const bool writer : { false, true }) {
        for (const auto& [signal, status] : { std::pair { SIGINT, 130 }, std::pair { SIGTERM, 143 } }) {
            SCOPED_TRACE((writer ? "a silent writer, " : "no writer, ") + std::to_string(signal));
            ASSERT_TRUE(tree.file(u"out.txt"_qs, "precious"));
            // Read and write: the FIFO has a writer that never writes, and the test never blocks.
            const int held = writer ? ::open(QFile::encodeName(fifo).constData(), O_RDWR) : -1;
            ASSERT_EQ(held >= 0, writer) << std::strerror(errno);
            QProcess process;
            process.setProcessEnvironment(PinnedEnvironment());
            process.start(QStringLiteral(VINDRA_BINARY),
                { u"compare"_qs, u"-o"_qs, tree.path(u"out.txt"_qs), fifo, tree.path(u"d"_qs) });
            ASSERT_TRUE(process.waitForStarted());
            const qint64 pid = process.processId();
            if (writer) {
                while (!HoldsOpen(pid, fifo) && process.state() == QProcess::Running)
                    QThread::yieldCurrentThread();
            }
            ASSERT_TRUE(SleepsInTheKernel(pid)) << process.readAllStandardError().toStdString();
            ::kill(pid_t(pid), signal);
            // A guard against waiting for ever, not a measurement.
            const bool ended = process.waitForFinished(30000);
            if (!ended)
                process.kill();
            if (held >= 0)
                ::close(held);
            ASSERT_TRUE(ended) << "the signal did not end the wait";
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), status);
            EXPECT_EQ(process.readAllStandardError(), "");
            EXPECT_EQ(tree.read(u"out.txt"_qs), "precious");
        }
    }
}

TEST(HostileCompare, SignalWhileAFolderSideIsWalked)
{
    TempTree tree;
    ASSERT_TRUE(MakeManyFiles(tree, u"d"_qs, 20000) && tree.file(u"out/old.txt"_qs, "precious"));
    const QString listing = tree.path(u"old.json"_qs);
    ASSERT_TRUE(tree.file(u"old.json"_qs,
        "{\"format\":\"vindra-listing\",\"version\":1,\"filters\":[\"*\"],\"recursive\":true,\"files\":[]}"));
    EXPECT_EQ(ExitAfterSignalMidWalk(
                  { u"compare"_qs, u"-r"_qs, u"-o"_qs, tree.path(u"out/old.txt"_qs), listing, tree.path(u"d"_qs) },
                  tree.path(u"d"_qs), SIGTERM),
        143);
    EXPECT_EQ(tree.read(u"out/old.txt"_qs), "precious");
    EXPECT_EQ(QDir(tree.path(u"out"_qs)).entryList(QDir::Files | QDir::Hidden), QStringList { u"old.txt"_qs });
}

// An output that is a side, by its name, a link or a second hard link, would replace what is compared.
TEST(HostileCompare, OutputThatIsASideIsRefused)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"d/a.txt"_qs, "a"));
    ASSERT_EQ(
        Vindra({ u"--format"_qs, u"json"_qs, u"-o"_qs, tree.path(u"keep.json"_qs), tree.path(u"d"_qs) }).status, 0);
    const QByteArray kept = tree.read(u"keep.json"_qs);
    ASSERT_TRUE(tree.symlink(tree.path(u"keep.json"_qs), u"link.json"_qs));
    ASSERT_EQ(::link(tree.native(u"keep.json"_qs).constData(), tree.native(u"hard.json"_qs).constData()), 0);
    const QString keep = tree.path(u"keep.json"_qs);
    const QString dir = tree.path(u"d"_qs);
    struct Case
    {
        const char* name;
        QStringList arguments;
        QString output;
        const char* side;
    };
    const Case cases[] = {
        { "the old side", { keep, dir }, keep, "old" },
        { "the new side through a link", { dir, keep }, tree.path(u"link.json"_qs), "new" },
        { "a hard link of the old side", { keep, keep }, tree.path(u"hard.json"_qs), "old" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = Vindra(QStringList { u"compare"_qs, u"-o"_qs, c.output } + c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err,
            "vindra compare: " + QFile::encodeName(c.output) + ": the output is the " + c.side
                + " listing itself; write the comparison to another file\n");
        EXPECT_EQ(tree.read(u"keep.json"_qs), kept);
    }
}

TEST(HostileCompare, StandardOutputClosedIsSaid)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"d/a.txt"_qs, "a")
        && tree.file(u"empty.json"_qs,
            "{\"format\":\"vindra-listing\",\"version\":1,\"filters\":[\"*\"],\"recursive\":true,\"files\":[]}"));
    struct Case
    {
        const char* name;
        QStringList arguments;
        int status;
        QByteArray err;
    };
    const Case cases[] = {
        { "the table", { tree.path(u"d"_qs) }, 2, "vindra: standard output is closed\n" },
        { "the comparison", { u"compare"_qs, tree.path(u"empty.json"_qs), tree.path(u"d"_qs) }, 2,
            "vindra compare: standard output is closed\n" },
        // A file opened later must not take standard output's number and get what was meant for it.
        { "a table to a file", { u"-o"_qs, tree.path(u"out.txt"_qs), tree.path(u"d"_qs) }, 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        process.setProcessEnvironment(PinnedEnvironment());
        process.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
        process.start(QStringLiteral(VINDRA_BINARY), c.arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), c.status);
        EXPECT_EQ(process.readAllStandardError(), c.err);
    }
    EXPECT_TRUE(tree.read(u"out.txt"_qs).startsWith("VINDRA\r\n"));
}

// Whatever vindra writes, its comparison reads back: trees 1,100 folders deep of 255-byte names (a
// control character in one chain's, a byte that is not UTF-8 in the other's) as a listing and a report
// of files, a shallower one of folders, each the same as the folder it lists.
TEST(HostileCompare, DeepTreesComeBackFromEveryListing)
{
    TempTree tree;
    ASSERT_FALSE(tree.chain(u"d/a"_qs, QByteArray(254, 'n') + '\x01', 1100).isEmpty());
    ASSERT_FALSE(tree.chain(u"d/b"_qs, QByteArray(254, 'x') + '\xFF', 1100).isEmpty());
    ASSERT_FALSE(tree.chain(u"f"_qs, QByteArray(254, 'x') + '\xFF', 150).isEmpty());
    struct Case
    {
        const char* output;
        const char* dir;
        QStringList options;
    };
    const Case cases[] = {
        { "files.json", "d", {} },
        { "files.html", "d", {} },
        { "folders.json", "f", { u"--folders"_qs } },
        { "folders.html", "f", { u"--folders"_qs } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const QString output = tree.path(QString::fromLatin1(c.output));
        const QString dir = tree.path(QString::fromLatin1(c.dir));
        const Outcome listed = Vindra(QStringList { u"-r"_qs } + c.options + QStringList { u"-o"_qs, output, dir });
        ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
        const Outcome compared = Vindra({ u"compare"_qs, u"-o"_qs, u"/dev/null"_qs, output, dir });
        EXPECT_EQ(compared.status, 0) << compared.err.toStdString();
    }
}
