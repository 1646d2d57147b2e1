// Output paths meant to trip the writer: links, the process's own descriptors, long names, other
// users' files, bad folders and readers that stall. The file named is the file written, and the old
// one is lost to nothing.

#include "RunVindra.h"

#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>

namespace {

// The system's own text for an error number, in the language this process runs in. The tests look
// for it in what vindra prints, so both processes must word errors alike.
QByteArray Reason(int errorNumber)
{
    return QByteArray(std::strerror(errorNumber));
}

// readlink ends its text with no null byte, so the length it returns marks the end. A path that is
// no link gives an empty array, so comparing with the old target also shows when a link has been
// replaced by a regular file.
QByteArray LinkText(const QByteArray& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, n);
}

// Follows links, as stat does. A failure is recorded but does not end the test: the caller then
// gets a zeroed struct, and its own checks on mode or owner run against zeros.
struct stat StatOf(const QByteArray& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(path.constData(), &st), 0) << path.constData();
    return st;
}

// Runs script with sh in folder, $1 being vindra and $2 the argument; returns its standard output.
QByteArray Shell(const QString& script, const QString& folder, const QString& argument)
{
    QProcess shell;
    shell.setProcessEnvironment(PinnedEnvironment());
    shell.setWorkingDirectory(folder);
    // With sh -c, the first word after the script becomes $0. The extra "sh" fills that place, so
    // the binary lands in $1 and the argument in $2.
    shell.start(u"sh"_qs, { u"-c"_qs, script, u"sh"_qs, QStringLiteral(VINDRA_BINARY), argument });
    EXPECT_TRUE(shell.waitForFinished(60000));
    return shell.readAllStandardOutput();
}

} // namespace

TEST(HostileOutput, LinksAreFollowedAsTheSystemFollowsThem)
{
    TempTree tree;
    tree.file(u"d/f"_qs, "x");
    tree.dir(u"a/b"_qs);
    tree.file(u"a/t.txt"_qs, "OLD");
    // The bait for a writer that shortens "s/../t.txt" to "t.txt" as mere text: it would overwrite
    // this file instead of a/t.txt.
    tree.file(u"t.txt"_qs, "UNRELATED");
    ASSERT_EQ(::symlink("a/b", tree.native(u"s"_qs).constData()), 0);
    // s/.. is the folder above a/b, which is a, not the folder that holds s.
    ASSERT_EQ(::symlink("s/../t.txt", tree.native(u"up.txt"_qs).constData()), 0);
    ASSERT_EQ(::symlink("a/new.txt", tree.native(u"dangling.txt"_qs).constData()), 0);
    ASSERT_EQ(::symlink("loop", tree.native(u"loop"_qs).constData()), 0);

    Outcome run = Vindra({ u"-o"_qs, tree.path(u"up.txt"_qs), tree.path(u"d"_qs) });
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(tree.read(u"a/t.txt"_qs).startsWith("VINDRA\r\n"));
    EXPECT_EQ(tree.read(u"t.txt"_qs), "UNRELATED");
    // The link itself must survive. A writer that renamed its new file over up.txt would leave a
    // regular file here, and LinkText would return nothing.
    EXPECT_EQ(LinkText(tree.native(u"up.txt"_qs)), "s/../t.txt");

    // A link to nothing yet makes the file it names, as opening it would.
    run = Vindra({ u"-o"_qs, tree.path(u"dangling.txt"_qs), tree.path(u"d"_qs) });
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(tree.read(u"a/new.txt"_qs).startsWith("VINDRA\r\n"));
    EXPECT_EQ(LinkText(tree.native(u"dangling.txt"_qs)), "a/new.txt");

    run = Vindra({ u"-o"_qs, tree.path(u"loop"_qs), tree.path(u"d"_qs) });
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains(Reason(ELOOP))) << run.err.toStdString();
    EXPECT_EQ(LinkText(tree.native(u"loop"_qs)), "loop");
}

TEST(HostileOutput, OwnDescriptorsAreWrittenAsTheyAreOpen)
{
    TempTree tree;
    tree.file(u"d/f"_qs, "x");
    // This run gives the bytes that each named descriptor below must receive. The format is stated
    // so that "-" yields the same table as a named output.
    const Outcome expected = Vindra({ u"--format=table"_qs, u"-o"_qs, u"-"_qs, tree.path(u"d"_qs) });
    ASSERT_EQ(expected.status, 0);
    // Each output is paired with the redirection that opens its descriptor in the shell, for
    // appending to log. Descriptor 7 shows that the rule is not limited to the standard streams.
    const std::pair<const char*, const char*> cases[] = { { "/dev/stdout", ">>log" }, { "/dev/fd/1", ">>log" },
        { "/proc/self/fd/1", ">>log" }, { "/dev/stderr", "2>>log" }, { "/dev/fd/7", "7>>log" } };
    for (const auto& [output, redirect] : cases) {
        SCOPED_TRACE(output);
        // The log already holds a line when vindra starts, so truncating or replacing it would
        // lose "first". The status goes to the shell's own output before cat runs, hence the
        // expected order: "status=0", "first", then the table.
        const QString script = u"printf 'first\\n' >log; \"$1\" -o %1 \"$2\" %2; echo \"status=$?\"; cat log"_qs.arg(
            QString::fromLatin1(output), QString::fromLatin1(redirect));
        EXPECT_EQ(Shell(script, tree.root(), tree.path(u"d"_qs)), QByteArray("status=0\nfirst\n") + expected.out);
    }
    // A number that is no open descriptor is no file.
    const Outcome closed = Vindra({ u"-o"_qs, u"/dev/fd/9"_qs, tree.path(u"d"_qs) });
    EXPECT_EQ(closed.status, 1);
    EXPECT_TRUE(closed.err.contains(Reason(ENOENT))) << closed.err.toStdString();
}

TEST(HostileOutput, ReplacedFilesKeepTheirNameAndMode)
{
    TempTree tree;
    tree.file(u"d/f"_qs, "x");
    struct Case
    {
        QString name;
        mode_t mode;
    };
    // Names at the longest a folder takes leave no room for a suffix on the temporary file.
    const Case cases[] = {
        { QString(249, u'n'), 0644 },
        { QString(255, u'n'), 0644 },
        { u"read-only.txt"_qs, 0444 },
        { u"private.txt"_qs, 0600 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        tree.file(c.name, "old");
        // The mode is set once the file exists, so the umask has no say in it. For a user other
        // than root, 0444 also means that simply opening the old file for writing would fail, yet
        // the run must succeed.
        ASSERT_EQ(::chmod(tree.native(c.name).constData(), c.mode), 0);
        const Outcome run = Vindra({ u"-o"_qs, tree.path(c.name), tree.path(u"d"_qs) });
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(tree.read(c.name).startsWith("VINDRA\r\n"));
        // The mask drops the file type from st_mode and keeps the permissions with the setuid,
        // setgid and sticky bits.
        EXPECT_EQ(StatOf(tree.native(c.name)).st_mode & 07777, c.mode);
    }
    // One file per case and nothing else: d is a folder and is not counted. A temporary file left
    // behind, hidden or not, would make the four into five.
    EXPECT_EQ(QDir(tree.root()).entryList(QDir::Files | QDir::Hidden).size(), std::size(cases));
}

TEST(HostileOutput, ReplacedFilesKeepTheirOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    TempTree tree;
    tree.file(u"d/f"_qs, "x");
    tree.file(u"theirs.txt"_qs, "old");
    ASSERT_EQ(::chown(tree.native(u"theirs.txt"_qs).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(tree.native(u"theirs.txt"_qs).constData(), 0600), 0);
    const Outcome run = Vindra({ u"-o"_qs, tree.path(u"theirs.txt"_qs), tree.path(u"d"_qs) });
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // A new file made by root would belong to root. With mode 0600 that would shut the owner out
    // of their own file, so user, group and mode are all checked.
    const struct stat st = StatOf(tree.native(u"theirs.txt"_qs));
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(tree.read(u"theirs.txt"_qs).startsWith("VINDRA\r\n"));
}

TEST(HostileOutput, ABadOutputFailsBeforeTheWalk)
{
    TempTree tree;
    tree.file(u"d/a"_qs, "1");
    tree.dir(u"d/locked"_qs);
    // This folder is the witness for the walk: a recursive run that reaches it complains of it by
    // name.
    tree.chmod(u"d/locked"_qs, 0);
    tree.file(u"file"_qs, "precious");
    tree.dir(u"ro"_qs);
    tree.chmod(u"ro"_qs, 0555);
    const auto [program, prefix] = Unprivileged(tree);
    if (program.isEmpty())
        GTEST_SKIP() << "running as root without setpriv: no folder is locked to root";
    // The walk, when it runs, says that it could not read d/locked.
    const Outcome walked = Vindra({ u"-r"_qs, u"-o"_qs, u"-"_qs, tree.path(u"d"_qs) }, program, prefix);
    // Without this complaint, its absence in the runs below would prove nothing, so the test stops
    // here.
    ASSERT_TRUE(walked.err.contains("locked")) << walked.err.toStdString();

    struct Case
    {
        QString output;
        int reason;
    };
    // The output's folder is in turn absent, a regular file, and a folder without write
    // permission.
    const Case cases[] = {
        { tree.path(u"missing/out.txt"_qs), ENOENT },
        { tree.path(u"file/out.txt"_qs), ENOTDIR },
        { tree.path(u"ro/out.txt"_qs), EACCES },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        const Outcome run = Vindra({ u"-r"_qs, u"-o"_qs, c.output, tree.path(u"d"_qs) }, program, prefix);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(Reason(c.reason))) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("locked")) << run.err.toStdString();
    }
    EXPECT_EQ(tree.read(u"file"_qs), "precious");
    EXPECT_TRUE(QDir(tree.path(u"ro"_qs)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST(HostileOutput, InterruptWhileAReaderStalls)
{
    TempTree tree;
    MakeManyFiles(tree, u"d"_qs, 20000); // a table many times the size of a pipe
    tree.fifo(u"out.fifo"_qs);
    // A reader that never reads: the writer fills the pipe and then waits.
    const int reader = ::open(tree.native(u"out.fifo"_qs).constData(), O_RDONLY | O_NONBLOCK);
    // O_NONBLOCK lets the open return while there is no writer yet. Having the reader in place
    // first also keeps vindra's open for writing from waiting for one.
    ASSERT_GE(reader, 0);
    QProcess process;
    process.setProcessEnvironment(PinnedEnvironment());
    process.start(QStringLiteral(VINDRA_BINARY), { u"-r"_qs, u"-o"_qs, tree.path(u"out.fifo"_qs), tree.path(u"d"_qs) });
    ASSERT_TRUE(process.waitForStarted());
    const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
    int queued = 0;
    // Nothing drains the pipe, so the count only grows. With a capacity of 65536 bytes, the loop
    // ends once 32768 are queued, which shows that the writing is under way.
    while (queued < capacity / 2 && process.state() == QProcess::Running && ::ioctl(reader, FIONREAD, &queued) == 0)
        QThread::msleep(10);
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    ::kill(pid_t(process.processId()), SIGINT);
    // A guard against waiting for ever, not a measurement.
    const bool ended = process.waitForFinished(30000);
    // The cleanup comes before the assertion, which would leave the test at once. The result is
    // already held in ended, so neither the kill nor closing the reader can change it.
    if (!ended)
        process.kill();
    ::close(reader);
    ASSERT_TRUE(ended) << "a stalled reader held off the interrupt";
    // 128 plus 2, the number of SIGINT, as shells report an interrupted command.
    EXPECT_EQ(process.exitCode(), 130);
    // lstat looks at the name itself: the FIFO must be neither removed nor replaced as if it were
    // a half-written file.
    struct stat st;
    ASSERT_EQ(::lstat(tree.native(u"out.fifo"_qs).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(HostileOutput, OtherUsersPlantsInStickyFoldersAreNotWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting another user's files needs root";
    constexpr uid_t kRoot = 0, kNobody = 65534;
    TempTree tree;
    tree.file(u"d/f"_qs, "x");
    enum Plant { Link, FolderLink, File, Fifo };
    struct Case
    {
        const char* folder;
        Plant plant;
        mode_t mode;
        uid_t folderOwner;
        uid_t plantOwner;
        // Whether vindra, running as root, should write through the plant or refuse it.
        bool written;
    };
    // Whatever the machine's own settings, as the kernel rules with links, files and FIFOs protected.
    const Case cases[] = {
        { "planted", Link, 01777, kRoot, kNobody, false },
        { "mine", Link, 01777, kRoot, kRoot, true },
        { "folder-owners", Link, 01777, kNobody, kNobody, true },
        { "not-sticky", Link, 0777, kRoot, kNobody, true },
        { "not-world-writable", Link, 01775, kRoot, kNobody, true },
        { "planted-on-the-way", FolderLink, 01777, kRoot, kNobody, false },
        { "mine-on-the-way", FolderLink, 01777, kRoot, kRoot, true },
        { "planted-file", File, 01777, kRoot, kNobody, false },
        { "group-planted-file", File, 01770, kRoot, kNobody, false },
        { "folder-owners-file", File, 01777, kNobody, kNobody, true },
        { "not-sticky-file", File, 0777, kRoot, kNobody, true },
        { "planted-fifo", Fifo, 01777, kRoot, kNobody, false },
    };
    for (const bool compare : { false, true }) {
        for (const Case& c : cases) {
            const QString folder = QString::fromLatin1(c.folder) + (compare ? u"-compare"_qs : QString());
            SCOPED_TRACE(folder.toStdString());
            // The root-only place a link leads to.
            const QString secret = folder + u"-secret"_qs;
            tree.file(secret + u"/report.txt"_qs, "root only");
            ASSERT_TRUE(tree.chmod(secret, 0700));
            ASSERT_TRUE(tree.chmod(secret + u"/report.txt"_qs, 0600));
            tree.dir(folder);
            ASSERT_TRUE(tree.chmod(folder, c.mode));
            ASSERT_EQ(::chown(tree.native(folder).constData(), c.folderOwner, c.folderOwner), 0);
            QString output = folder + u"/report.txt"_qs;
            // Where the bytes would land: the secret file for both kinds of link, the planted name
            // itself for a file or FIFO.
            QString target = secret + u"/report.txt"_qs;
            QByteArray planted;
            switch (c.plant) {
            case Link:
                planted = tree.native(output);
                ASSERT_EQ(::symlink(tree.native(target).constData(), planted.constData()), 0);
                break;
            case FolderLink:
                planted = tree.native(folder + u"/dl"_qs);
                ASSERT_EQ(::symlink(tree.native(secret).constData(), planted.constData()), 0);
                // Here the link is a folder on the way to the output, not the last part of the
                // path.
                output = folder + u"/dl/report.txt"_qs;
                break;
            case File:
                tree.file(output, "planted");
                ASSERT_TRUE(tree.chmod(output, 0666));
                planted = tree.native(output);
                target = output;
                break;
            case Fifo:
                planted = tree.native(output);
                ASSERT_EQ(::mkfifo(planted.constData(), 0666), 0);
                target = output;
                break;
            }
            // lchown changes the link itself. chown would follow it and give the secret file or
            // folder away, leaving the link with root.
            ASSERT_EQ(::lchown(planted.constData(), c.plantOwner, c.plantOwner), 0);
            // A reader already waiting: a FIFO wrongly written would take the table at once.
            const int reader = c.plant == Fifo ? ::open(planted.constData(), O_RDONLY | O_NONBLOCK) : -1;

            const QStringList arguments = compare
                ? QStringList { u"compare"_qs, u"-o"_qs, tree.path(output), tree.path(u"d"_qs), tree.path(u"d"_qs) }
                : QStringList { u"-o"_qs, tree.path(output), tree.path(u"d"_qs) };
            const Outcome run = Vindra(arguments);
            if (c.written) {
                EXPECT_EQ(run.status, 0) << run.err.toStdString();
                // Both old contents are ruled out, since the target began as one or the other
                // depending on the plant.
                EXPECT_NE(tree.read(target), "root only");
                EXPECT_NE(tree.read(target), "planted");
            } else {
                EXPECT_EQ(run.status, compare ? 2 : 1); // the comparison's trouble status
                EXPECT_TRUE(run.err.contains(Reason(EACCES))) << run.err.toStdString();
                EXPECT_TRUE(run.err.contains("sticky")) << run.err.toStdString();
                if (c.plant == Fifo) {
                    char byte;
                    // Zero means that no writer has the FIFO open, and -1 that one has it open but
                    // sent nothing. Only a byte received is a failure.
                    EXPECT_LE(::read(reader, &byte, 1), 0);
                } else {
                    EXPECT_EQ(tree.read(target), c.plant == File ? "planted" : "root only");
                }
            }
            if (reader >= 0)
                ::close(reader);
        }
    }
}
