// Trees and output paths meant to break a walker: the binary must end with a sound table or a clear
// message, never hang, crash or lose a file.

#include "RunVindra.h"

#include <sys/socket.h>
#include <sys/un.h>

namespace {

// Every row as wide as the first, no byte below 0x20 but the line ends.
void ExpectSoundTable(const QByteArray& table, qsizetype rows)
{
    const QList<QByteArray> all = Rows(table);
    EXPECT_EQ(all.size(), rows) << table.toStdString();
    const bool none = all == QList<QByteArray> { "N/A" };
    for (const QByteArray& row : all) {
        EXPECT_EQ(row.size(), all.first().size()) << row.toStdString();
        for (const char c : row)
            EXPECT_GE(uchar(c), 0x20) << row.toStdString();
    }
    // The count row agrees with the rows.
    const QList<QByteArray> lines = table.split('\n');
    ASSERT_GE(lines.size(), 2);
    QByteArray count = lines[lines.size() - 2].trimmed();
    ASSERT_TRUE(count.startsWith("Total - Files") && count.endsWith(" #")) << count.toStdString();
    count = count.mid(13).chopped(2).trimmed().replace(",", "");
    EXPECT_EQ(count.toLongLong(), none ? 0 : rows);
}

} // namespace

TEST(HostileTree, OddNamesStayOneRowEach)
{
    TempTree tree;
    ASSERT_TRUE(MakeOddNames(tree, u"d"_qs, "12"));
    const Outcome all = Vindra({ u"-b"_qs, u"--format=table"_qs, u"-o"_qs, u"-"_qs, tree.path(u"d"_qs) });
    ASSERT_EQ(all.status, 0) << all.err.toStdString();
    ExpectSoundTable(all.out, OddNames().size());
    const QList<QByteArray> rows = Rows(all.out);
    for (const OddName& name : OddNames()) {
        const QByteArray shown = name.shown + ' ';
        EXPECT_EQ(
            std::count_if(rows.begin(), rows.end(), [&](const QByteArray& row) { return row.startsWith(shown); }), 1)
            << shown.constData();
    }

    // The wildcards stay wildcards, brackets stand for themselves.
    const Outcome bracket = Vindra({ u"-f"_qs, u"[*"_qs, u"--format=table"_qs, u"-o"_qs, u"-"_qs, tree.path(u"d"_qs) });
    EXPECT_EQ(Rows(bracket.out), QList<QByteArray> { "[abc             2 B" });
    const Outcome single = Vindra({ u"-f"_qs, u"?"_qs, u"--format=table"_qs, u"-o"_qs, u"-"_qs, tree.path(u"d"_qs) });
    EXPECT_EQ(Rows(single.out).size(), 3); // "*", "?" and "]"
}

TEST(HostileTree, SpecialFilesAndLinksEndQuickly)
{
    TempTree tree;
    tree.file(u"d/a/one"_qs, "1");
    tree.file(u"d/a/b/two"_qs, "22");
    tree.fifo(u"d/fifo"_qs);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = tree.native(u"d/socket"_qs);
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    tree.symlink(tree.path(u"d/nowhere"_qs), u"d/dangling"_qs);
    // A fan-out of links at every level back to every folder above: each is skipped where it
    // stands, so the walk stays as long as the tree.
    for (const QString& level : { u"d"_qs, u"d/a"_qs, u"d/a/b"_qs }) {
        for (int i = 0; i < 5; ++i) {
            tree.symlink(tree.path(u"d"_qs), level + u"/root%1"_qs.arg(i));
            tree.symlink(u"."_qs, level + u"/self%1"_qs.arg(i));
        }
    }
    tree.symlink(u"a/b"_qs, u"d/shortcut"_qs); // a link to a folder off the path is walked like the folder

    const Outcome run = Vindra({ u"-r"_qs, u"-b"_qs, u"--format=table"_qs, u"-o"_qs, u"-"_qs, tree.path(u"d"_qs) });
    ::close(sock);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    ExpectSoundTable(run.out, 6);
    EXPECT_TRUE(run.out.contains("\r\nfifo             0 B\r\n"));
    EXPECT_TRUE(run.out.contains("\r\nsocket           0 B\r\n"));
    EXPECT_TRUE(run.out.contains("\r\ndangling         0 B\r\n"));
    EXPECT_TRUE(run.out.contains("\r\nshortcut/two     2 B\r\n"));
    EXPECT_TRUE(run.out.endsWith("Total - Files    6 #\r\nTotal - Size     5 B")) << run.out.toStdString();
}

TEST(HostileTree, UnreadableFilesAreMeasuredAnyway)
{
    TempTree tree;
    tree.file(u"d/secret"_qs, "12345");
    tree.chmod(u"d/secret"_qs, 0);
    const auto [program, prefix] = Unprivileged(tree);
    if (program.isEmpty())
        GTEST_SKIP() << "running as root without setpriv: every file is readable";
    const Outcome run
        = Vindra({ u"-b"_qs, u"--format=table"_qs, u"-o"_qs, u"-"_qs, tree.path(u"d"_qs) }, program, prefix);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("\r\nsecret           5 B\r\n")) << run.out.toStdString();
}

TEST(HostileTree, DeeperThanPathMax)
{
    TempTree tree;
    ASSERT_FALSE(tree.chain(u"d"_qs, "dddddddddddddddddddd", 220).isEmpty());
    const Outcome run = Vindra({ u"-r"_qs, u"--format=table"_qs, u"-o"_qs, u"-"_qs, tree.path(u"d"_qs) });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    ASSERT_EQ(Rows(run.out).size(), 1);
    EXPECT_EQ(Rows(run.out).first().size(), 220 * 21 + 4 + 4 + 3); // the path, the gap, "0 B"

    // Its content is read as it was walked, not by a path the system refuses.
    const Outcome sums = Vindra({ u"-r"_qs, u"--checksum"_qs, u"sha256"_qs, u"--format=csv"_qs, tree.path(u"d"_qs) });
    ASSERT_EQ(sums.status, 0) << sums.err.toStdString();
    // The empty leaf's digest.
    EXPECT_TRUE(sums.out.contains("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"))
        << sums.out.right(200).toStdString();
}

TEST(HostileTree, FilesVanishingDuringTheWalk)
{
    // A freeze can land after every file was measured when the test's own thread waits for a core;
    // then nothing vanished under the walk, so that run proves nothing and another is made.
    qsizetype rows = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        TempTree tree;
        ASSERT_TRUE(MakeManyFiles(tree, u"d"_qs, 20000));
        QProcess process;
        process.setProcessEnvironment(PinnedEnvironment());
        process.start(QStringLiteral(VINDRA_BINARY),
            { u"-r"_qs, u"-b"_qs, u"--format=table"_qs, u"-o"_qs, u"-"_qs, tree.path(u"d"_qs) });
        ASSERT_TRUE(process.waitForStarted());
        const qint64 pid = process.processId();
        ASSERT_TRUE(FreezeMidWalk(pid, tree.path(u"d"_qs))) << "finished before its walk was seen";
        // Everything goes while the walk is frozen: files it has listed, files it has not, whole folders.
        const int fd = ::open(tree.native(u"d"_qs).constData(), O_RDONLY | O_DIRECTORY);
        TempTree::RemoveContents(fd);
        ::close(fd);
        ::kill(pid_t(pid), SIGCONT);
        ASSERT_TRUE(process.waitForFinished(60000));
        // A folder gone before it was read is named as skipped, and the status says something was.
        const QByteArray errors = process.readAllStandardError();
        EXPECT_EQ(process.exitCode(), errors.contains("cannot read directory") ? 3 : 0) << errors.toStdString();
        const QByteArray table = process.readAllStandardOutput();
        rows = Rows(table).size();
        ExpectSoundTable(table, rows);
        if (rows < 20000)
            break;
    }
    EXPECT_LT(rows, 20000) << "every run was frozen only after its last file was measured";
}

TEST(HostileTree, OutputsThatCannotBeWritten)
{
    TempTree tree;
    tree.file(u"d/a"_qs, "1");
    tree.file(u"ro/old.txt"_qs, "precious");
    tree.chmod(u"ro"_qs, 0555);
    struct Case
    {
        QString output;
        int reason; // 0: any
    };
    const Case cases[] = {
        { tree.path(u"missing/out.txt"_qs), ENOENT },
        { tree.path(u"d"_qs), 0 },
        { u"/dev/full"_qs, ENOSPC },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        const Outcome run = Vindra({ u"-o"_qs, c.output, tree.path(u"d"_qs) });
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(
            run.err.startsWith(QByteArray("vindra: The table could not be saved. " + QFile::encodeName(c.output))))
            << run.err.toStdString();
        if (c.reason != 0) {
            EXPECT_TRUE(run.err.contains(std::strerror(c.reason))) << run.err.toStdString();
        }
    }

    const auto [program, prefix] = Unprivileged(tree);
    if (program.isEmpty())
        GTEST_SKIP() << "running as root without setpriv: a read-only folder does not stop root";
    const Outcome readOnly = Vindra({ u"-o"_qs, tree.path(u"ro/old.txt"_qs), tree.path(u"d"_qs) }, program, prefix);
    EXPECT_EQ(readOnly.status, 1);
    EXPECT_TRUE(readOnly.err.contains("ro/old.txt")) << readOnly.err.toStdString();
    EXPECT_EQ(tree.read(u"ro/old.txt"_qs), "precious");
    EXPECT_EQ(QDir(tree.path(u"ro"_qs)).entryList(QDir::Files | QDir::Hidden), QStringList { u"old.txt"_qs });
}

TEST(HostileTree, AFullDiskKeepsTheOldFile)
{
    const QString unshare = QStandardPaths::findExecutable(u"unshare"_qs);
    if (::geteuid() != 0 || unshare.isEmpty())
        GTEST_SKIP() << "needs root and unshare to mount a small tmpfs of its own";
    TempTree tree;
    ASSERT_TRUE(MakeManyFiles(tree, u"d"_qs, 3000)); // a table of about 100 KB
    tree.dir(u"full"_qs);
    // A 32 KB tmpfs in a mount namespace of its own, gone when the shell ends.
    const QString script = uR"(mount -t tmpfs -o size=32k none "$1" || exit 99
printf precious > "$1/old.txt"
LC_ALL=en_US.UTF-8 LANGUAGE= "$2" -r -o "$1/old.txt" "$3" 2>"$1/../err.txt"
echo "status=$?"
cat "$1/old.txt"; echo
ls -A "$1")"_qs;
    QProcess shell;
    shell.start(unshare,
        { u"-m"_qs, u"sh"_qs, u"-c"_qs, script, u"sh"_qs, tree.path(u"full"_qs), QStringLiteral(VINDRA_BINARY),
            tree.path(u"d"_qs) });
    ASSERT_TRUE(shell.waitForFinished(60000));
    if (shell.exitCode() == 99)
        GTEST_SKIP() << "this machine does not let a namespace mount a tmpfs";
    EXPECT_EQ(shell.readAllStandardOutput(), "status=1\nprecious\nold.txt\n");
    // The reason as this process's C library words it, in the locale pinned for both.
    EXPECT_TRUE(tree.read(u"err.txt"_qs).contains(std::strerror(ENOSPC))) << tree.read(u"err.txt"_qs).toStdString();
}

TEST(HostileTree, TotalsPastSixtyFourBitsStayExact)
{
    const QString unshare = QStandardPaths::findExecutable(u"unshare"_qs);
    if (::geteuid() != 0 || unshare.isEmpty())
        GTEST_SKIP() << "needs root and unshare to mount a tmpfs, which holds sparse files of 2^62 bytes";
    TempTree tree;
    tree.dir(u"big"_qs);
    // Two files of 2^62 bytes and one of 2^40 sum to just past 2^63 - 1.
    const QString script = uR"(mount -t tmpfs -o size=1m none "$1" || exit 99
truncate -s 4611686018427387904 "$1/a" "$1/b" || exit 99
truncate -s 1099511627776 "$1/c"
LC_ALL=en_US.UTF-8 "$2" -b -o - "$1"; echo
LC_ALL=en_US.UTF-8 "$2" -o - "$1")"_qs;
    QProcess shell;
    shell.start(unshare,
        { u"-m"_qs, u"sh"_qs, u"-c"_qs, script, u"sh"_qs, tree.path(u"big"_qs), QStringLiteral(VINDRA_BINARY) });
    ASSERT_TRUE(shell.waitForFinished(60000));
    if (shell.exitCode() == 99)
        GTEST_SKIP() << "this machine does not let a namespace mount a tmpfs with files of 2^62 bytes";
    const QByteArray out = shell.readAllStandardOutput();
    EXPECT_TRUE(out.contains("Total - Size     9,223,373,136,366,403,584 B\n")) << out.toStdString();
    EXPECT_TRUE(out.endsWith("Total - Size     8,388,609.00 TB\n")) << out.toStdString();
    EXPECT_TRUE(shell.readAllStandardError().isEmpty());
}

TEST(HostileTree, ControlCharactersOfLatin1AreQuestionMarks)
{
    // U+0085 ends a line for many readers and U+009B starts a terminal escape: neither may pass.
    TempTree tree;
    tree.rawFile(u"d\u0085"_qs, "next\xc2\x85line", "1");
    tree.rawFile(u"d\u0085"_qs,
        "csi\xc2\x9b"
        "31m",
        "22");
    tree.rawFile(u"d\u0085"_qs, "nbsp\xc2\xa0ok", "333");
    const Outcome run = Vindra(
        { u"-b"_qs, u"-f"_qs, u"*\u0085*"_qs, u"--format=table"_qs, u"-o"_qs, u"-"_qs, tree.path(u"d\u0085"_qs) });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("d?/*?* (Recursive = No)\r\n")) << run.out.toStdString();
    EXPECT_EQ(Rows(run.out), QList<QByteArray> { "next?line        1 B" });
    const Outcome all = Vindra({ u"-b"_qs, u"--format=table"_qs, u"-o"_qs, u"-"_qs, tree.path(u"d\u0085"_qs) });
    ExpectSoundTable(all.out, 3);
    const QList<QByteArray> rows = Rows(all.out);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].startsWith("csi?31m ")) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].startsWith("nbsp\xa0ok ")) << rows[1].toStdString(); // a no-break space is no control
    EXPECT_TRUE(rows[2].startsWith("next?line ")) << rows[2].toStdString();

    // Nor does a message: the unreadable folder is named with "?" on standard error.
    const Outcome missing = Vindra({ u"-o"_qs, tree.path(u"d\u0085/csi\u009b31m/x"_qs), tree.path(u"d\u0085"_qs) });
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains("csi?31m")) << missing.err.toStdString();
    for (const char c : missing.err)
        EXPECT_NE(uchar(c), 0xC2) << missing.err.toStdString();
}

TEST(HostileTree, AFolderThatCannotBeReadIsAFailureNotAnEmptyTable)
{
    TempTree tree;
    tree.file(u"d/a.txt"_qs, "1");
    tree.file(u"d/sub/b.txt"_qs, "22");
    tree.file(u"out/old.txt"_qs, "precious");
    const auto [program, prefix] = Unprivileged(tree);
    if (program.isEmpty())
        GTEST_SKIP() << "running as root without setpriv: permissions do not stop root";
    tree.chmod(u"out"_qs, 0777); // the output is fine for nobody: only the folder fails
    const QByteArray reason = QByteArray(": ") + std::strerror(EACCES) + '\n';
    const QByteArray folder = tree.native(u"d"_qs);
    struct Case
    {
        mode_t mode;
        QString output;
        QStringList switches;
        QByteArray text;
    };
    // No read right, with or without the right to search it.
    const Case cases[] = {
        { 0, tree.path(u"out/old.txt"_qs), {}, "The folder could not be read." },
        { 0311, tree.path(u"out/old.txt"_qs), { u"-r"_qs }, "The folder could not be read." },
        { 0111, u"-"_qs, { u"/SWEDISH"_qs }, "Katalogen kunde inte l\xc3\xa4sas." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.toStdString() + " " + std::to_string(c.mode));
        tree.chmod(u"d"_qs, c.mode);
        const Outcome run
            = Vindra(c.switches + QStringList { u"-o"_qs, c.output, tree.path(u"d"_qs) }, program, prefix);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "vindra: " + c.text + ' ' + folder + reason);
        EXPECT_EQ(run.out, QByteArray());
        EXPECT_EQ(tree.read(u"out/old.txt"_qs), "precious");
        EXPECT_EQ(QDir(tree.path(u"out"_qs)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { u"old.txt"_qs });
    }
}

TEST(HostileTree, AnEmptyFolderOrNoMatchIsStillATable)
{
    TempTree tree;
    tree.dir(u"empty"_qs);
    tree.file(u"other/a.log"_qs, "1");
    for (const QString& dir : { tree.path(u"empty"_qs), tree.path(u"other"_qs) }) {
        SCOPED_TRACE(dir.toStdString());
        const Outcome run = Vindra({ u"-r"_qs, u"-f"_qs, u"*.txt"_qs, u"--format=table"_qs, u"-o"_qs, u"-"_qs, dir });
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.err, QByteArray());
        EXPECT_EQ(Rows(run.out), QList<QByteArray> { "N/A" });
    }
}
