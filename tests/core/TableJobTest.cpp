/*
 * Runs whole table jobs against real files in temporary trees and checks the bytes written, the
 * result's flags and counts, and what is left on disk afterwards. A job walks a folder, filters
 * and sorts what it finds, then writes a single-byte text table with CRLF line ends. Jobs start
 * either through TableJob with decoded strings or through WriteTable with a request and an output
 * path in bytes. Where a JobMonitor is passed, it carries progress out of the job and a cancel
 * into it, from another thread in some tests. Several failure tests first place a file holding
 * "precious" and then require it unchanged with no extra file beside it.
 */
#include "core/TableJob.h"

#include "core/JobMonitor.h"
#include "core/TextFile.h"
#include "tests/AsNobody.h"
#include "tests/TempTree.h"

#include <cstring>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Joins with CRLF between lines and none after the last, as the table itself ends.
QByteArray Lines(std::initializer_list<const char*> lines)
{
    QByteArray out;
    for (const char* line : lines) {
        // An empty result alone cannot mark the first line, because the first line may itself be
        // empty. Comparing the pointer with the first element's still puts a CRLF before the
        // second line then: "" and "a" give "\r\na".
        if (!out.isEmpty() || line != *lines.begin())
            out += "\r\n";
        out += line;
    }
    return out;
}

// Opens by the exact bytes of the path, with no decoding to QString on the way, so names that are
// not UTF-8 reach the right file. A file that cannot be opened reads as empty.
QByteArray ReadBytes(const QByteArray& path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY);
    char buffer[4096];
    // A read gives 0 at the end and -1 on an error; both end the loop and keep what was read so
    // far.
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    if (fd >= 0)
        ::close(fd);
    return bytes;
}

} // namespace

// The filter drops skip.log and the job does not enter sub, so 1234 + 56 = 1290 bytes remain. The
// name column is 13 wide for "long name.txt", then come four spaces and the numbers right-aligned
// in 5 places for "1,290", which makes each row and total 24 characters with its unit.
TEST(TableJob, WorkedExampleByteForByte)
{
    TempTree tree;
    tree.file(u"data/a.txt"_qs, QByteArray(1234, 'a'));
    tree.file(u"data/long name.txt"_qs, QByteArray(56, 'b'));
    tree.file(u"data/skip.log"_qs, "x");
    tree.file(u"data/sub/c.txt"_qs, "not recursive");
    const QString dir = tree.path(u"data"_qs);
    const TableResult result = TableJob(dir, u"*.txt"_qs, false, true, false, tree.path(u"out.txt"_qs));
    ASSERT_TRUE(result.written) << result.error.toStdString();
    const QByteArray header = "VINDRA\r\n\r\n" + QFile::encodeName(dir) + "/*.txt (Recursive = No)\r\n\r\n";
    EXPECT_EQ(tree.read(u"out.txt"_qs),
        header
            + Lines({ "a.txt            1,234 B", "long name.txt       56 B", "", "Total - Files        2 #",
                "Total - Size     1,290 B" }));
    EXPECT_EQ(result.fileCount, 2);
    EXPECT_EQ(result.totalSize, 1290);
}

// With nothing found, N/A takes the place of the rows and the totals are still written. The third
// argument decides Yes or No for recursion, the fifth the language.
TEST(TableJob, EmptyTableInBothLanguages)
{
    TempTree tree;
    tree.dir(u"empty"_qs);
    const QString dir = tree.path(u"empty"_qs) + u'/'; // no second separator is added
    const QByteArray line3 = QFile::encodeName(dir) + "*.* ";

    ASSERT_TRUE(TableJob(dir, u"*.*"_qs, true, false, false, tree.path(u"en.txt"_qs)).written);
    EXPECT_EQ(tree.read(u"en.txt"_qs),
        "VINDRA\r\n\r\n" + line3 + "(Recursive = Yes)\r\n\r\nN/A\r\n\r\nTotal - Files    0 #\r\nTotal - Size     0 B");

    // The labels alone set the column here: "Totalt - Storlek" has 16 characters, so "Totalt -
    // Filer" with 14 gets two more spaces before its number.
    ASSERT_TRUE(TableJob(dir, u"*.*"_qs, false, true, true, tree.path(u"sv.txt"_qs)).written);
    EXPECT_EQ(tree.read(u"sv.txt"_qs),
        "VINDRA\r\n\r\n" + line3
            + "(Rekursivt = Nej)\r\n\r\nN/A\r\n\r\nTotalt - Filer      0 #\r\nTotalt - Storlek    0 B");
}

TEST(TableJob, RowsSortedRecursiveAndSanitised)
{
    TempTree tree;
    tree.file(u"d/b.txt"_qs, "12345");
    tree.file(u"d/A.txt"_qs);
    tree.file(u"d/sub/a.txt"_qs, "1");
    tree.rawFile(u"d"_qs, "new\nline.txt", "xx");
    tree.file(u"d/\u0100\u010A\u010D.txt"_qs); // would be NUL, LF and CR in their low bytes
    tree.file(u"d/\U0001F600.txt"_qs);
    tree.file(u"d/åäö.txt"_qs);
    tree.sparse(u"d/huge.bin"_qs, (qint64(1) << 40) * 3); // 3 TiB, beyond 32 bits many times over
    tree.sparse(u"d/big.bin"_qs, qint64(5) << 30);

    const TableResult result = TableJob(tree.path(u"d"_qs), u"*"_qs, true, true, false, tree.path(u"out.txt"_qs));
    ASSERT_TRUE(result.written);
    const QByteArray table = tree.read(u"out.txt"_qs);
    // Splitting at LF leaves the CR at the end of each piece, which the loop below chops off.
    const QList<QByteArray> lines = table.split('\n');
    // Every line ends in CR but the last; the rows never end in a space and line up.
    QList<QByteArray> rows;
    // Rows start at index 4, after the title, a blank line, the folder line and another blank. The
    // last three pieces are a blank line and the two totals.
    for (qsizetype i = 4; i < lines.size() - 3; ++i)
        rows.append(lines[i].chopped(1));
    EXPECT_EQ(rows,
        (QList<QByteArray> {
            "??.txt                           0 B",
            "A.txt                            0 B",
            "\xe5\xe4\xf6.txt                          0 B",
            "???.txt                          0 B",
            "b.txt                            5 B",
            "big.bin              5,368,709,120 B",
            "huge.bin         3,298,534,883,328 B",
            "new?line.txt                     2 B",
            "sub/a.txt                        1 B",
        }));
    EXPECT_EQ(rows.size(), 9);
    // The longest name shown has 12 characters, but the label "Total - Files" has 13 and sets the
    // column. With four spaces, 17 places for the number and two for the unit, a row is 36 long.
    for (const QByteArray& row : rows) {
        EXPECT_EQ(row.size(), rows.first().size()) << row.toStdString();
        EXPECT_FALSE(row.contains('\r'));
    }
    EXPECT_TRUE(table.endsWith("Total - Size     3,303,903,592,456 B"));
    // The 8 is the small files together: 5 in b.txt, 2 in the name with a line break and 1 in
    // sub/a.txt.
    EXPECT_EQ(result.totalSize, (qint64(1) << 40) * 3 + (qint64(5) << 30) + 8);
}

TEST(TableJob, AFailedWriteLeavesTheOldFile)
{
    TempTree tree;
    tree.file(u"d/x.txt"_qs, "12345");
    tree.file(u"old.txt"_qs, "precious");

    // An output path on a directory, in a missing folder, and on a full device.
    for (const QString& path : { tree.path(u"d"_qs), tree.path(u"missing/out.txt"_qs), u"/dev/full"_qs }) {
        SCOPED_TRACE(path.toStdString());
        const TableResult result = TableJob(tree.path(u"d"_qs), u"*.*"_qs, false, true, false, path);
        EXPECT_FALSE(result.written);
        EXPECT_FALSE(result.error.isEmpty());
    }

    // A read-only folder: the old file cannot be replaced and stays. (Root writes anyway.)
    if (::geteuid() != 0) {
        // Without the write right on the folder, no file can be created in it or renamed over
        // old.txt, although old.txt itself may be writable.
        tree.chmod(u""_qs, 0555);
        const TableResult result
            = TableJob(tree.path(u"d"_qs), u"*.*"_qs, false, true, false, tree.path(u"old.txt"_qs));
        EXPECT_FALSE(result.written);
        tree.chmod(u""_qs, 0755);
    }
    EXPECT_EQ(tree.read(u"old.txt"_qs), "precious");
    // Hidden is included so that a leftover temporary file with a leading dot would show up too.
    EXPECT_EQ(QDir(tree.root()).entryList(QDir::Files | QDir::Hidden), QStringList { u"old.txt"_qs });
}

TEST(TableJob, AFolderThatCannotBeReadIsAFailureAndKeepsTheOldFile)
{
    TempTree tree;
    tree.file(u"d/a.txt"_qs, "1");
    tree.file(u"d/sub/b.txt"_qs, "22");
    tree.file(u"out/old.txt"_qs, "precious");
    // nobody reaches the output and may replace it.
    tree.chmod(u""_qs, 0755);
    // Replacing a file takes write and search rights on its folder, not on the file, so these are
    // opened to everyone. A failure below then comes from the listed folder and not from the
    // output.
    tree.chmod(u"out"_qs, 0777);
    // No read right: neither the open nor the listing is allowed, search right or not.
    for (const mode_t mode : { mode_t(0), mode_t(0311) }) {
        SCOPED_TRACE(mode);
        tree.chmod(u"d"_qs, mode);
        TableResult result;
        if (!AsNobody([&] {
                result = TableJob(tree.path(u"d"_qs), u"*.*"_qs, true, true, false, tree.path(u"out/old.txt"_qs));
            }))
            GTEST_SKIP() << "running as root without the right to take the file-system rights of nobody";
        EXPECT_TRUE(result.folderUnreadable);
        EXPECT_FALSE(result.written);
        EXPECT_FALSE(result.cancelled);
        EXPECT_EQ(result.error, QString::fromLocal8Bit(std::strerror(EACCES)));
        EXPECT_TRUE(result.unreadable.isEmpty()); // the folder is the failure, not a warning besides it
        EXPECT_EQ(tree.read(u"out/old.txt"_qs), "precious");
        EXPECT_EQ(QDir(tree.path(u"out"_qs)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { u"old.txt"_qs });
    }
}

// The walk reads sizes before the output is replaced, so the table lists itself with the 9 bytes
// of "old table". The output is named through a link outside the folder, and it is the link's
// target that gets the new content.
TEST(TableJob, OutputInsideTheListedFolderShowsItsOldSizeAndLinksStay)
{
    TempTree tree;
    tree.file(u"d/table.txt"_qs, "old table");
    tree.symlink(tree.path(u"d/table.txt"_qs), u"link.txt"_qs);
    ::chmod(tree.native(u"d/table.txt"_qs).constData(), 0640);

    const TableResult result = TableJob(tree.path(u"d"_qs), u"*.*"_qs, false, true, false, tree.path(u"link.txt"_qs));
    ASSERT_TRUE(result.written) << result.error.toStdString();
    const QByteArray table = tree.read(u"d/table.txt"_qs);
    EXPECT_TRUE(table.contains("\r\ntable.txt        9 B\r\n")) << table.toStdString();
    EXPECT_TRUE(QFileInfo(tree.path(u"link.txt"_qs)).isSymLink());
    struct stat st;
    ASSERT_EQ(::stat(tree.native(u"d/table.txt"_qs).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the replaced file keeps its permissions
    EXPECT_EQ(QDir(tree.path(u"d"_qs)).entryList(QDir::Files | QDir::Hidden), QStringList { u"table.txt"_qs });

    // A device is written in place, not replaced.
    EXPECT_TRUE(TableJob(tree.path(u"d"_qs), u"*.*"_qs, false, true, false, u"/dev/null"_qs).written);
    // A rename over the path would have left a regular file here; the character device must still
    // be there.
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(TableJob, OutputNamesAreBytes)
{
    TempTree tree;
    tree.file(u"d/x.txt"_qs, "12345");
    // Decoding the first name and encoding it again would give the second.
    tree.rawFile(u""_qs, "out\xff.txt", "old");
    tree.rawFile(u""_qs, "out\xef\xbf\xbd.txt", "precious");
    TableRequest request;
    request.directory = tree.native(u"d"_qs);
    // The name is appended directly, which relies on the native form of an empty name ending in a
    // separator.
    const QByteArray output = tree.native(u""_qs) + "out\xff.txt";
    const TableResult result = WriteTable(request, output);
    ASSERT_TRUE(result.written) << result.error.toStdString();
    EXPECT_TRUE(ReadBytes(output).startsWith("VINDRA\r\n"));
    EXPECT_EQ(ReadBytes(tree.native(u""_qs) + "out\xef\xbf\xbd.txt"), "precious");
    int entries = 0; // by bytes: two names may decode alike
    // If the folder cannot be opened the count stays 0, and the check below fails.
    if (DIR* dir = ::opendir(tree.native(u""_qs).constData())) {
        while (::readdir(dir))
            ++entries;
        ::closedir(dir);
    }
    EXPECT_EQ(entries, 5); // ".", "..", d and the two files: no temporary file is left
}

TEST(SaveTextFile, OneBytePerCodeUnit)
{
    // å is U+00E5 and fits in one byte. U+0100 does not and becomes one "?", and the emoji is a
    // surrogate pair and becomes two.
    EXPECT_EQ(ToSingleByteText(u"aå\u0100\U0001F600"_qs), QByteArray("a\xe5???"));
    TempTree tree;
    ASSERT_TRUE(SaveTextFile(tree.path(u"t.txt"_qs), u"Å\r\nB"_qs));
    EXPECT_EQ(tree.read(u"t.txt"_qs), QByteArray("\xc5\r\nB"));
    QString error;
    EXPECT_FALSE(SaveTextFile(tree.path(u"no/t.txt"_qs), u"x"_qs, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(TableJob, CancelledJobsWriteNothing)
{
    TempTree tree;
    // The tree must be large enough for the cancel below to land while the walk is still running.
    MakeManyFiles(tree, u"d"_qs, 40000);
    tree.file(u"old.txt"_qs, "precious");

    // Cancelled before it starts: nothing is walked or written.
    JobMonitor early;
    early.cancel();
    TableResult result = TableJob(tree.path(u"d"_qs), u"*.*"_qs, true, true, false, tree.path(u"old.txt"_qs), &early);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.fileCount, 0);

    // Cancelled mid-walk, once the progress shows files found.
    JobMonitor monitor;
    std::thread canceller([&monitor] {
        // Waits for the first published count, so the cancel comes after the walk has begun. The
        // loop needs at least one file to be found, or the join below would not return.
        while (monitor.progress().files == 0)
            std::this_thread::yield();
        monitor.cancel();
    });
    result = TableJob(tree.path(u"d"_qs), u"*.*"_qs, true, true, false, tree.path(u"old.txt"_qs), &monitor);
    canceller.join();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.written);
    EXPECT_GT(result.fileCount, 0);
    EXPECT_LT(result.fileCount, 40000);
    EXPECT_FALSE(monitor.progress().folder.isEmpty());

    EXPECT_EQ(tree.read(u"old.txt"_qs), "precious");
    EXPECT_EQ(QDir(tree.root()).entryList(QDir::Files | QDir::Hidden), QStringList { u"old.txt"_qs });
}

TEST(TableJob, CancelEndsTheWaitForAFifoReader)
{
    // The window cancels without a signal, so nothing interrupts a blocking open of a FIFO.
    TempTree tree;
    tree.file(u"d/a"_qs, "1");
    tree.fifo(u"out.fifo"_qs);
    JobMonitor monitor;
    // The future's destructor waits for the job, and locals go in reverse order, so the monitor
    // and the tree outlive the thread that uses them.
    auto job = std::async(std::launch::async, [&] {
        TableRequest request;
        request.directory = tree.native(u"d"_qs);
        return WriteTable(request, tree.native(u"out.fifo"_qs), &monitor);
    });
    // Opening a FIFO for writing blocks until a reader opens it, and no reader comes in this test.
    // Still running after 200 ms means the job is waiting there, since walking one file takes far
    // less.
    EXPECT_EQ(job.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout); // waits for a reader
    monitor.cancel();
    // The 30 seconds are just a ceiling for a slow machine; a cancel that is heard ends the wait
    // sooner.
    ASSERT_EQ(job.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the cancel was not heard";
    const TableResult result = job.get();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.written);
}

TEST(TableJob, ProgressEndsAtTheTotals)
{
    TempTree tree;
    MakeManyFiles(tree, u"d"_qs, 3000);
    tree.sparse(u"d/f0/big"_qs, qint64(7) << 30);
    JobMonitor monitor;
    const TableResult result = TableJob(tree.path(u"d"_qs), u"*"_qs, true, true, false, u"/dev/null"_qs, &monitor);
    ASSERT_TRUE(result.written);
    EXPECT_EQ(result.fileCount, 3001);
    // The last folder read was published with everything found before it.
    EXPECT_GT(monitor.progress().files, 0);
    // The last progress may precede the files of the last folder, so it can be below the total but
    // not above it.
    EXPECT_LE(monitor.progress().bytes, result.totalSize);
    EXPECT_TRUE(monitor.progress().folder.startsWith(tree.path(u"d/"_qs)));
}
