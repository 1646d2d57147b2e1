#include "core/job/TableJob.h"

#include "core/model/JobMonitor.h"
#include "tests/AsNobody.h"
#include "tests/TempTree.h"
#include "tests/library/TextFile.h"
#include "words/Words.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QByteArray Lines(std::initializer_list<const char*> lines)
{
    QByteArray out;
    for (const char* line : lines) {
        if (!out.isEmpty() || line != *lines.begin())
            out += "\r\n";
        out += line;
    }
    return out;
}

QByteArray ReadBytes(const QByteArray& path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY);
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    if (fd >= 0)
        ::close(fd);
    return bytes;
}

// Holds each opening of the folders marked until the test answers it, so a walk can be stopped at a
// folder of the test's choosing. Needs the right to watch file systems (root); closing answers
// every open still held with "allow".
class OpenGate
{
public:
    OpenGate()
        : m_fd(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY))
    {
    }
    ~OpenGate() { release(); }
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;

    bool usable() const { return m_fd >= 0; }
    bool mark(const QByteArray& folder)
    {
        return ::fanotify_mark(m_fd, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, folder.constData()) == 0
            || FixtureFailed("cannot watch", folder);
    }
    // Waits for the next opening of a marked folder and holds it; false when none came in a minute
    // (a guard against a hang, not a measurement).
    bool next()
    {
        while (m_pending.empty()) {
            pollfd p { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, 60000) <= 0)
                return false;
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
            for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (event->mask & FAN_OPEN_PERM)
                    m_pending.push_back(event->fd);
                else if (event->fd >= 0)
                    ::close(event->fd);
            }
        }
        m_held.push_back(m_pending.front());
        m_pending.erase(m_pending.begin());
        return true;
    }
    // Lets every opening held go on.
    void allow()
    {
        for (const int fd : m_held) {
            const fanotify_response response { fd, FAN_ALLOW };
            [[maybe_unused]] const ssize_t n = ::write(m_fd, &response, sizeof response);
            ::close(fd);
        }
        m_held.clear();
    }
    // Lets every opening go on, also those not yet seen, and holds none from now on.
    void release()
    {
        allow();
        for (const int fd : m_pending)
            ::close(fd);
        m_pending.clear();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
    std::vector<int> m_pending, m_held;
};

} // namespace

TEST(TableJob, WorkedExampleByteForByte)
{
    TempTree tree;
    tree.file(u"data/a.txt"_qs, QByteArray(1234, 'a'));
    tree.file(u"data/long name.txt"_qs, QByteArray(56, 'b'));
    tree.file(u"data/skip.log"_qs, "x");
    tree.file(u"data/sub/c.txt"_qs, "not recursive");
    const QString dir = tree.path(u"data"_qs);
    const TableResult result = TableJob(dir, u"*.txt"_qs, false, true, Words(false), tree.path(u"out.txt"_qs));
    ASSERT_TRUE(result.written) << result.error.toStdString();
    const QByteArray header = "VINDRA\r\n\r\n" + QFile::encodeName(dir) + "/*.txt (Recursive = No)\r\n\r\n";
    EXPECT_EQ(tree.read(u"out.txt"_qs),
        header
            + Lines({ "a.txt            1,234 B", "long name.txt       56 B", "", "Total - Files        2 #",
                "Total - Size     1,290 B" }));
    EXPECT_EQ(result.fileCount, 2);
    EXPECT_EQ(result.totalSize, 1290);
}

TEST(TableJob, EmptyTableInBothLanguages)
{
    TempTree tree;
    tree.dir(u"empty"_qs);
    const QString dir = tree.path(u"empty"_qs) + u'/'; // no second separator is added
    const QByteArray line3 = QFile::encodeName(dir) + "*.* ";

    ASSERT_TRUE(TableJob(dir, u"*.*"_qs, true, false, Words(false), tree.path(u"en.txt"_qs)).written);
    EXPECT_EQ(tree.read(u"en.txt"_qs),
        "VINDRA\r\n\r\n" + line3 + "(Recursive = Yes)\r\n\r\nN/A\r\n\r\nTotal - Files    0 #\r\nTotal - Size     0 B");

    ASSERT_TRUE(TableJob(dir, u"*.*"_qs, false, true, Words(true), tree.path(u"sv.txt"_qs)).written);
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

    const TableResult result
        = TableJob(tree.path(u"d"_qs), u"*"_qs, true, true, Words(false), tree.path(u"out.txt"_qs));
    ASSERT_TRUE(result.written);
    const QByteArray table = tree.read(u"out.txt"_qs);
    const QList<QByteArray> lines = table.split('\n');
    // Every line ends in CR but the last; the rows never end in a space and line up.
    QList<QByteArray> rows;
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
    for (const QByteArray& row : rows) {
        EXPECT_EQ(row.size(), rows.first().size()) << row.toStdString();
        EXPECT_FALSE(row.contains('\r'));
    }
    EXPECT_TRUE(table.endsWith("Total - Size     3,303,903,592,456 B"));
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
        const TableResult result = TableJob(tree.path(u"d"_qs), u"*.*"_qs, false, true, Words(false), path);
        EXPECT_FALSE(result.written);
        EXPECT_FALSE(result.error.isEmpty());
    }

    // A read-only folder: the old file cannot be replaced and stays. Root writes anyway, so as root
    // the job runs with nobody's rights.
    ASSERT_TRUE(tree.chmod(u""_qs, 0555));
    TableResult readOnly;
    const bool ran = AsNobody([&] {
        readOnly = TableJob(tree.path(u"d"_qs), u"*.*"_qs, false, true, Words(false), tree.path(u"old.txt"_qs));
    });
    ASSERT_TRUE(tree.chmod(u""_qs, 0755));
    EXPECT_EQ(tree.read(u"old.txt"_qs), "precious");
    EXPECT_EQ(QDir(tree.root()).entryList(QDir::Files | QDir::Hidden), QStringList { u"old.txt"_qs });
    if (!ran)
        GTEST_SKIP() << "running as root without the right to take the file-system rights of nobody";
    EXPECT_FALSE(readOnly.written);
    EXPECT_FALSE(readOnly.folderUnreadable); // the output failed, not the walk
    EXPECT_EQ(readOnly.error, QString::fromLocal8Bit(std::strerror(EACCES)));
}

TEST(TableJob, AFolderThatCannotBeReadIsAFailureAndKeepsTheOldFile)
{
    TempTree tree;
    tree.file(u"d/a.txt"_qs, "1");
    tree.file(u"d/sub/b.txt"_qs, "22");
    tree.file(u"out/old.txt"_qs, "precious");
    // nobody reaches the output and may replace it.
    tree.chmod(u""_qs, 0755);
    tree.chmod(u"out"_qs, 0777);
    // No read right: neither the open nor the listing is allowed, search right or not.
    for (const mode_t mode : { mode_t(0), mode_t(0311) }) {
        SCOPED_TRACE(mode);
        tree.chmod(u"d"_qs, mode);
        TableResult result;
        if (!AsNobody([&] {
                result
                    = TableJob(tree.path(u"d"_qs), u"*.*"_qs, true, true, Words(false), tree.path(u"out/old.txt"_qs));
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

TEST(TableJob, OutputInsideTheListedFolderShowsItsOldSizeAndLinksStay)
{
    TempTree tree;
    tree.file(u"d/table.txt"_qs, "old table");
    tree.symlink(tree.path(u"d/table.txt"_qs), u"link.txt"_qs);
    ::chmod(tree.native(u"d/table.txt"_qs).constData(), 0640);

    const TableResult result
        = TableJob(tree.path(u"d"_qs), u"*.*"_qs, false, true, Words(false), tree.path(u"link.txt"_qs));
    ASSERT_TRUE(result.written) << result.error.toStdString();
    const QByteArray table = tree.read(u"d/table.txt"_qs);
    EXPECT_TRUE(table.contains("\r\ntable.txt        9 B\r\n")) << table.toStdString();
    EXPECT_TRUE(QFileInfo(tree.path(u"link.txt"_qs)).isSymLink());
    struct stat st;
    ASSERT_EQ(::stat(tree.native(u"d/table.txt"_qs).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the replaced file keeps its permissions
    EXPECT_EQ(QDir(tree.path(u"d"_qs)).entryList(QDir::Files | QDir::Hidden), QStringList { u"table.txt"_qs });

    // A device is written in place, not replaced.
    EXPECT_TRUE(TableJob(tree.path(u"d"_qs), u"*.*"_qs, false, true, Words(false), u"/dev/null"_qs).written);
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
    request.words = &Words(false);
    request.directory = tree.native(u"d"_qs);
    const QByteArray output = tree.native(u""_qs) + "out\xff.txt";
    const TableResult result = WriteTable(request, output);
    ASSERT_TRUE(result.written) << result.error.toStdString();
    EXPECT_TRUE(ReadBytes(output).startsWith("VINDRA\r\n"));
    EXPECT_EQ(ReadBytes(tree.native(u""_qs) + "out\xef\xbf\xbd.txt"), "precious");
    int entries = 0; // by bytes: two names may decode alike
    if (DIR* dir = ::opendir(tree.native(u""_qs).constData())) {
        while (::readdir(dir))
            ++entries;
        ::closedir(dir);
    }
    EXPECT_EQ(entries, 5); // ".", "..", d and the two files: no temporary file is left
}

TEST(SaveTextFile, OneBytePerCodeUnit)
{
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
    constexpr int kBase = 5, kPerFolder = 10;
    for (int i = 0; i < kBase; ++i)
        ASSERT_TRUE(tree.file(u"d/base%1"_qs.arg(i), "1"));
    for (const QString& folder : { u"d/a/"_qs, u"d/b/"_qs }) {
        for (int i = 0; i < kPerFolder; ++i)
            ASSERT_TRUE(tree.file(folder + QString::number(i), "22"));
    }
    ASSERT_TRUE(tree.file(u"old.txt"_qs, "precious"));
    // One reading thread: the gate below holds folders in the order the walk itself opens them.
    TableRequest request;
    request.words = &Words(false);
    request.directory = tree.native(u"d"_qs);
    request.recursive = request.sizesInBytes = true;
    request.threads = 1;
    request = WithUserLocales(request);
    const auto job = [&](JobMonitor* monitor, const QString& output = QString()) {
        return std::async(std::launch::async, [&tree, &request, monitor, output] {
            return WriteTable(
                request, QFile::encodeName(output.isEmpty() ? tree.path(u"old.txt"_qs) : output), monitor);
        });
    };

    // Cancelled before it starts: nothing is walked or written.
    JobMonitor early;
    early.cancel();
    TableResult result = job(&early).get();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.fileCount, 0);

    // Cancelled mid-walk: the walk is held at the second of the two folders, after the first has
    // been read whole, and the folder held is never read.
    {
        OpenGate gate;
        if (gate.usable()) {
            ASSERT_TRUE(gate.mark(tree.native(u"d/a"_qs)));
            ASSERT_TRUE(gate.mark(tree.native(u"d/b"_qs)));
            JobMonitor monitor;
            auto walking = job(&monitor);
            // Whatever fails below, the job ends before its future is waited for.
            const auto stop = qScopeGuard([&] {
                monitor.cancel();
                gate.release();
            });
            ASSERT_TRUE(gate.next()) << "the walk did not open a folder";
            gate.allow();
            ASSERT_TRUE(gate.next()) << "the walk did not open the second folder";
            const JobProgress progress = monitor.progress();
            EXPECT_GE(progress.files, kBase);
            EXPECT_LE(progress.files, kBase + kPerFolder);
            EXPECT_TRUE(progress.folder.startsWith(tree.path(u"d"_qs))) << progress.folder.toStdString();
            monitor.cancel();
            gate.allow();
            ASSERT_EQ(walking.wait_for(std::chrono::seconds(60)), std::future_status::ready);
            result = walking.get();
            EXPECT_TRUE(result.cancelled);
            EXPECT_FALSE(result.written);
            EXPECT_EQ(result.fileCount, kBase + kPerFolder);
        }
    }

    // Cancelled after the walk, while the job waits for a reader of its FIFO, which never comes.
    ASSERT_TRUE(tree.fifo(u"out.fifo"_qs));
    JobMonitor waiting;
    auto opening = job(&waiting, tree.path(u"out.fifo"_qs));
    const auto stop = qScopeGuard([&] { waiting.cancel(); });
    // A guard against a hang, not a measurement: the final totals show that the walk has ended.
    const QDeadlineTimer deadline(60000);
    while (waiting.progress().files != kBase + 2 * kPerFolder && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(waiting.progress().files, kBase + 2 * kPerFolder) << "the walk did not end";
    EXPECT_EQ(opening.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    waiting.cancel();
    ASSERT_EQ(opening.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the cancel was not heard";
    result = opening.get();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.fileCount, kBase + 2 * kPerFolder);

    EXPECT_EQ(tree.read(u"old.txt"_qs), "precious");
    EXPECT_EQ(QDir(tree.root()).entryList(QDir::Files | QDir::Hidden), QStringList { u"old.txt"_qs });
    if (!OpenGate().usable())
        GTEST_SKIP() << "the mid-walk cancel needs the right to hold a folder's opening (fanotify, as root)";
}

TEST(TableJob, CancelEndsTheWaitForAFifoReader)
{
    // The window cancels without a signal, so nothing interrupts a blocking open of a FIFO.
    TempTree tree;
    tree.file(u"d/a"_qs, "1");
    tree.fifo(u"out.fifo"_qs);
    JobMonitor monitor;
    auto job = std::async(std::launch::async, [&] {
        TableRequest request;
        request.words = &Words(false);
        request.directory = tree.native(u"d"_qs);
        return WriteTable(request, tree.native(u"out.fifo"_qs), &monitor);
    });
    EXPECT_EQ(job.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout); // waits for a reader
    monitor.cancel();
    ASSERT_EQ(job.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the cancel was not heard";
    const TableResult result = job.get();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.written);
}

TEST(TableJob, ProgressEndsAtTheTotals)
{
    TempTree tree;
    ASSERT_TRUE(MakeManyFiles(tree, u"d"_qs, 3000));
    ASSERT_TRUE(tree.sparse(u"d/f0/big"_qs, qint64(7) << 30));
    ASSERT_TRUE(tree.file(u"d/f2/five"_qs, "12345"));
    JobMonitor monitor;
    const TableResult result
        = TableJob(tree.path(u"d"_qs), u"*"_qs, true, true, Words(false), u"/dev/null"_qs, &monitor);
    ASSERT_TRUE(result.written);
    EXPECT_EQ(result.fileCount, 3002);
    EXPECT_EQ(result.totalSize, (qint64(7) << 30) + 5);
    // The last counts published are the totals, however the walk's own publishing fell.
    const JobProgress last = monitor.progress();
    EXPECT_EQ(last.files, result.fileCount);
    EXPECT_EQ(last.bytes, qint64(result.totalSize));
    EXPECT_TRUE(last.folder.startsWith(tree.path(u"d/"_qs)));
}

TEST(TableRequest, SeveralFiltersListEachMatchAndShowAllInTheHeader)
{
    TempTree tree;
    tree.file(u"d/a.txt"_qs, "1");
    tree.file(u"d/b.md"_qs, "22");
    tree.file(u"d/c.doc"_qs, "333");
    TableRequest request;
    request.words = &Words(false);
    request.directory = tree.native(u"d"_qs);
    request.directoryText = u"D"_qs;
    request.filters = { u"*.txt"_qs, u"*.md"_qs };
    request.sizesInBytes = true;
    const TableResult result = WriteTable(request, tree.native(u"t.txt"_qs));
    ASSERT_TRUE(result.written) << result.error.toStdString();
    EXPECT_EQ(tree.read(u"t.txt"_qs),
        QByteArray("VINDRA\r\n\r\nD/*.txt;*.md (Recursive = No)\r\n\r\n"
                   "a.txt            1 B\r\n"
                   "b.md             2 B\r\n\r\n"
                   "Total - Files    2 #\r\n"
                   "Total - Size     3 B"));
}
