// Rows past the memory budget go to a scratch file as sorted runs and come back merged: the table must
// not change by a byte, nothing may be left on disk, and a full disk must end the job cleanly.

#include "core/formats/TableFormat.h"
#include "core/job/TableJob.h"
#include "core/model/JobMonitor.h"
#include "core/model/TableRequest.h"
#include "core/order/OrderedFiles.h"
#include "tests/PinnedVariable.h"
#include "tests/TempTree.h"
#include "words/Words.h"

#include <QDir>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace {

// Names the collations disagree on, odd bytes, equal names in several folders and enough files for
// several runs even with a budget of a few kilobytes.
void MakeTree(TempTree& tree)
{
    // A failed ASSERT returns only from this function, so the calling test is marked as failed but
    // goes on with a partial tree.
    ASSERT_TRUE(MakeOddNames(tree, u"d"_qs, "12"));
    ASSERT_TRUE(MakeOddNames(tree, u"d/å"_qs));
    for (const char16_t* name : { u"a.txt", u"A.txt", u"Z.txt", u"å.txt", u"ä.txt", u"ö.txt", u"Ö.txt", u"é.txt",
             u"file1.txt", u"file10.txt", u"file2.txt", u"a b.txt", u"a-b.txt", u"文件.txt", u"sub/10", u"sub/2",
             u"a/x.txt", u"A/x.txt", u"a b/x.txt" })
        ASSERT_TRUE(tree.file(u"d/"_qs + QString::fromUtf16(name), "123"));
    // 7919 and 1000 share no factor, so the 600 numbers in the names are all different and come in
    // no order: i = 1 gives 919, i = 2 gives 838. The sizes differ too, from 0 to 599000, and
    // sparse files need no data written for them.
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(tree.sparse(QStringLiteral("d/f%1/name %2 ä").arg(i % 13).arg(i * 7919 % 1000), i * 1000));
}

// The tests take a budget of 0 as the reference that never spills, and 1 as the one that spills at
// every file. Tests that depend on a collation pin LC_ALL before they call this.
TableRequest Request(TempTree& tree, TableFormatKind format, qint64 budget)
{
    TableRequest request;
    request.words = &Words(false);
    request.directory = tree.native(u"d"_qs);
    request.directoryText = u"D"_qs;
    request.recursive = true;
    request.format = format;
    // The sort by time further down reads "modified" from the JSON rows, so the times must be
    // asked for there.
    request.times = format == TableFormatKind::Json;
    request.memoryBudget = budget;
    return WithUserLocales(request);
}

// The table's bytes, without JSON's line of when it was made.
QByteArray TableBytes(TempTree& tree, const TableRequest& request)
{
    // The output lies beside "d", not in it, so one call's table never becomes a row of the next.
    const TableResult result = WriteTable(request, tree.native(u"out"_qs));
    // EXPECT, because an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(result.written) << result.error.toStdString();
    QByteArray bytes = tree.read(u"out"_qs);
    // Cuts from the key up to the line break, which itself stays, so the number of lines is
    // unchanged. A format without the key gives -1 and keeps all its bytes.
    const qsizetype created = bytes.indexOf("\"created\":");
    if (created >= 0)
        bytes.remove(created, bytes.indexOf('\n', created) - created);
    return bytes;
}

} // namespace

TEST(Spill, AnyBudgetGivesTheSameBytesInEveryCollation)
{
    TempTree tree;
    MakeTree(tree);
    // Also outside "d", so that nothing in the scratch folder could be listed.
    const QString scratch = tree.path(u"scratch"_qs);
    ASSERT_TRUE(QDir().mkpath(scratch));
    const PinnedVariable tmp("TMPDIR", QFile::encodeName(scratch));
    for (const char* locale : { "en_US.UTF-8", "sv_SE.UTF-8", "C" }) {
        const PinnedVariable pinned("LC_ALL", locale);
        for (const TableFormatKind format : { TableFormatKind::Table, TableFormatKind::Json }) {
            SCOPED_TRACE(std::string(locale) + ' ' + TableFormatName(format).toStdString());
            const QByteArray inMemory = TableBytes(tree, Request(tree, format, 0));
            // Guards the comparisons below against passing on two tables that are equally empty or
            // cut short: the numbered files alone make 600 rows.
            ASSERT_GT(inMemory.count('\n'), 600);
            // One byte spills every file on its own; a few kilobytes make runs of several files.
            for (const qint64 budget : { 1, 4096, 65536 })
                EXPECT_EQ(TableBytes(tree, Request(tree, format, budget)), inMemory) << "budget " << budget;
        }
    }
}

TEST(Spill, RunsGoToANamelessFileAndComeBackInOrder)
{
    TempTree tree;
    MakeTree(tree);
    const QString scratch = tree.path(u"scratch"_qs);
    ASSERT_TRUE(QDir().mkpath(scratch));
    const PinnedVariable tmp("TMPDIR", QFile::encodeName(scratch));
    const PinnedVariable pinned("LC_ALL", "sv_SE.UTF-8");

    // Drives OrderedFiles directly rather than through WriteTable, to be able to look at the
    // scratch folder between collecting and merging. The run count goes out by reference and is
    // overwritten by each call.
    const auto rowsOf = [&](qint64 budget, int& runs) {
        const TableRequest request = Request(tree, TableFormatKind::Table, budget);
        // Declared before the files that are given a reference to it, so it is destroyed after
        // them.
        const std::unique_ptr<TableFormat> format = MakeTableFormat(request);
        OrderedFiles files(request, tree.path(u"d/"_qs), *format, nullptr);
        files.collect();
        runs = files.runsOnDisk();
        // While the runs are on disk, the scratch folder shows nothing.
        EXPECT_TRUE(QDir(scratch).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        QStringList rows;
        files.visitInOrder([&rows](const FileRow& row) {
            // Copies the texts, so the list does not depend on the row once the callback has
            // returned. The size is there to show a row whose name came back with another file's
            // data.
            rows.append(row.folder.toString() + row.name.toString() + u' ' + QString::number(qint64(row.size)));
            return true;
        });
        return rows;
    };
    int runs = 0;
    const QStringList inMemory = rowsOf(0, runs);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(rowsOf(20000, runs), inMemory);
    // At least three runs, so the merge has to choose among more than a single pair.
    EXPECT_GT(runs, 2);
    // By now the OrderedFiles of both calls are destroyed, so this is about what remains
    // afterwards.
    EXPECT_TRUE(QDir(scratch).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST(Spill, ProgressTellsTheMergeFromDisk)
{
    TempTree tree;
    MakeTree(tree);
    const PinnedVariable tmp("TMPDIR", QFile::encodeName(tree.root()));
    JobMonitor monitor;
    const TableResult result
        = WriteTable(Request(tree, TableFormatKind::Table, 20000), tree.native(u"out"_qs), &monitor);
    ASSERT_TRUE(result.written) << result.error.toStdString();
    // Read after the job has returned, so these are the final values: the stage is still Writing,
    // and rows collected and rows written have met at the file count.
    const JobProgress progress = monitor.progress();
    EXPECT_EQ(progress.stage, JobStage::Writing);
    EXPECT_EQ(progress.rows, result.fileCount);
    EXPECT_EQ(progress.rowsWritten, result.fileCount);
    EXPECT_GT(progress.runsOnDisk, 2);
}

TEST(Spill, NoRoomForTheRunsKeepsTheOldTableAndSaysWhy)
{
    TempTree tree;
    MakeTree(tree);
    // An earlier table has to be there, or a failed job that wrecked it could not be told from one
    // that left it alone.
    ASSERT_TRUE(tree.file(u"out"_qs, "old table"));
    {
        // The folder is never created, so the first run already fails with ENOENT. The error must
        // name the scratch folder, not the output.
        const QString missing = tree.path(u"no such folder"_qs);
        const PinnedVariable tmp("TMPDIR", QFile::encodeName(missing));
        const TableResult result = WriteTable(Request(tree, TableFormatKind::Table, 1), tree.native(u"out"_qs));
        EXPECT_FALSE(result.written);
        EXPECT_EQ(result.error, missing + u": "_qs + QString::fromLocal8Bit(std::strerror(ENOENT)));
        EXPECT_EQ(tree.read(u"out"_qs), "old table");
    }

    // A scratch disk that fills part-way through.
    ASSERT_TRUE(tree.dir(u"small"_qs));
    const QByteArray mountPoint = tree.native(u"small"_qs);
    // 16k is four pages of 4 KiB, so some data fits before the disk is full. Without the right to
    // mount, the test ends here as skipped, with the first half already checked.
    if (::mount("vindra-test", mountPoint.constData(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and a mount namespace): " << std::strerror(errno);
    // Runs on every way out, a failed assertion included, and before the tree is destroyed, since
    // it is declared later. MNT_DETACH takes the mount away even if something still holds it open.
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    const PinnedVariable tmp("TMPDIR", mountPoint);
    const TableResult result = WriteTable(Request(tree, TableFormatKind::Table, 1), tree.native(u"out"_qs));
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.error, tree.path(u"small"_qs) + u": "_qs + QString::fromLocal8Bit(std::strerror(ENOSPC)));
    EXPECT_EQ(tree.read(u"out"_qs), "old table");
    // The guard has not run yet, so this looks into the small disk itself and not at the folder
    // beneath the mount.
    EXPECT_TRUE(QDir(tree.path(u"small"_qs)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// Rows by size, time or name backwards, all of them or the first few: the same whatever the budget, and
// the order a plain sort of the listing by that key gives, ties in path order.
TEST(Spill, SortedAndFirstRowsAreTheSameWhateverTheBudget)
{
    TempTree tree;
    MakeTree(tree);
    const PinnedVariable pinned("LC_ALL", "sv_SE.UTF-8");
    // Takes the file rows out of the JSON and drops the comma after them. The last row has none,
    // so without this the same file would compare as different when sorting moves it to or from
    // the end.
    const auto rowsOf = [](const QByteArray& json) {
        QList<QByteArray> rows;
        for (const QByteArray& line : json.split('\n')) {
            if (line.startsWith("{\"path\""))
                rows.append(line.endsWith(',') ? line.chopped(1) : line);
        }
        return rows;
    };
    // A size as its number; a time as its ISO text, which sorts as the times do (one offset throughout).
    const auto number = [](const QByteArray& row, const char* key) {
        const qsizetype at = row.indexOf(QByteArray(QByteArray("\"") + key + "\":"));
        if (at < 0)
            return QByteArray();
        // Skips the key, its two quotes and the colon: for "size" that is 4 + 3 = 7 characters.
        QByteArray value = row.mid(at + qsizetype(std::strlen(key)) + 3);
        value.truncate(value.indexOf(','));
        // Padded to 20 digits so that comparing bytes compares numbers: as plain text "10000"
        // would sort before "9000".
        return value.startsWith('"') ? value : QByteArray::number(value.toLongLong()).rightJustified(20, '0');
    };
    const QList<QByteArray> byPath = rowsOf(TableBytes(tree, Request(tree, TableFormatKind::Json, 0)));
    ASSERT_GT(byPath.size(), 600);
    struct Case
    {
        SortKey by;
        bool reverse;
        qint64 top;
    };
    // A top of -1 means all rows and 0 means none, which still has to give a table with full
    // totals.
    for (const Case c : { Case { SortKey::Size, true, -1 }, Case { SortKey::Size, false, 7 },
             Case { SortKey::Time, true, 5 }, Case { SortKey::Name, true, -1 }, Case { SortKey::Size, true, 0 } }) {
        SCOPED_TRACE(
            SortKeyName(c.by).toStdString() + (c.reverse ? " reversed, top " : ", top ") + std::to_string(c.top));
        QList<QByteArray> expected = byPath;
        if (c.by == SortKey::Name) {
            // Paths are unique, so there are no ties to keep in order and turning the list round
            // is enough.
            std::reverse(expected.begin(), expected.end());
        } else {
            const char* key = c.by == SortKey::Size ? "size" : "modified";
            // Descending order swaps the comparison instead of reversing an ascending result,
            // which would also reverse the ties. The many files of three bytes must stay in path
            // order either way.
            std::stable_sort(expected.begin(), expected.end(), [&](const QByteArray& a, const QByteArray& b) {
                return c.reverse ? number(a, key) > number(b, key) : number(a, key) < number(b, key);
            });
        }
        if (c.top >= 0)
            expected = expected.mid(0, c.top);
        for (const qint64 budget : { 0, 1, 4096 }) {
            TableRequest request = Request(tree, TableFormatKind::Json, budget);
            request.order = { c.by, c.reverse };
            request.top = c.top;
            const QByteArray json = TableBytes(tree, request);
            const QList<QByteArray> rows = rowsOf(json);
            EXPECT_EQ(rows.size(), expected.size()) << "budget " << budget;
            // Stops at the end of the shorter list, so rows that are merely missing at the end are
            // caught by the size check above, not here.
            const auto differ = std::mismatch(rows.begin(), rows.end(), expected.begin(), expected.end());
            EXPECT_TRUE(differ.first == rows.end())
                << "budget " << budget << ", row " << (differ.first - rows.begin()) << ": "
                << (differ.first == rows.end() ? "" : differ.first->constData()) << " where "
                << (differ.second == expected.end() ? "" : differ.second->constData());
            // The totals are of every file, not of the rows shown.
            EXPECT_TRUE(json.contains(QByteArray("\"totals\":{\"files\":" + QByteArray::number(byPath.size()) + ',')))
                << "budget " << budget;
        }
    }
}
