/*
 * Drives OrderedFiles over real temporary trees and checks what it hands on. Each test fills a
 * tree, sets up a TableRequest and calls collect(), during which the format measures the rows;
 * counts, totals and widths are read after that, and the rows come through visitInOrder.
 * CountingFormat takes the place of a real format, so nothing is written and the measuring can be
 * counted.
 */
#include "core/formats/TableFormat.h"
#include "core/job/TableJob.h"
#include "core/model/TableRequest.h"
#include "core/order/OrderedFiles.h"
#include "core/walk/DirWalk.h"
#include "core/walk/NameFilter.h"
#include "core/walk/Wildcard.h"
#include "tests/TempTree.h"
#include "words/Words.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A format that writes nothing and counts what the collecting stage shows it.
class CountingFormat : public TableFormat
{
public:
    // Only ever raises the widths it is given, so the result does not depend on the order in which
    // rows are measured. The size width here is the byte count itself, not its number of digits: a
    // file of 7 bytes gives 7.
    void measure(const MeasuredRow& row, ColumnWidths& widths) const override
    {
        measured.fetch_add(1, std::memory_order_relaxed);
        widths.path = std::max(widths.path, qsizetype(row.folders.pathLength(row.folder)) + row.name.size());
        widths.size = std::max(widths.size, int(row.size));
    }
    void header(const TableSummary&, ByteSink&) override { }
    void row(const FileRow&, ByteSink&) override { }
    void totals(const TableSummary&, ByteSink&) override { }

    // Mutable because measure() is const, and atomic so that calls from several threads would lose
    // no count.
    mutable std::atomic<int> measured { 0 };
};

TEST(OrderedFiles, MeasuresEveryFileAndHandsThemOverInOrder)
{
    TempTree tree;
    // More files than one chunk holds, so the merge of several sorted chunks is what is seen.
    for (int i = 0; i < 5000; ++i)
        tree.file(QStringLiteral("d/%1/f%2").arg(i % 7).arg(i), QByteArray(i % 3, 'x'));
    // At 7 bytes this file alone sets the size width, the others holding 0 to 2. Its name also
    // sorts after the folders "0/" to "6/", so it must come last.
    tree.file(u"d/z.txt"_qs, "1234567");
    TableRequest request;
    request.words = &Words(false);
    request.directory = tree.native(u"d"_qs);
    request.recursive = true;
    CountingFormat format;
    OrderedFiles files(request, tree.root() + u"/d/", format, nullptr);
    files.collect();

    EXPECT_EQ(files.count(), 5001);
    EXPECT_EQ(format.measured.load(), 5001);
    EXPECT_EQ(files.widths().size, 7);
    // One digit of folder, a slash, "f" and four digits make 7, longer than the 5 of "z.txt".
    EXPECT_EQ(files.widths().path, qsizetype(QStringLiteral("0/f4998").size()));
    // The loop adds 4999 (1666 full rounds of 0, 1, 2 and a last 1) to these 7 bytes, 5006 in all.
    ByteTotal expected = 7;
    for (int i = 0; i < 5000; ++i)
        expected += ByteTotal(i % 3);
    EXPECT_TRUE(files.total() == expected);

    // A null string sorts before any path that is not empty, so the first row passes. The
    // comparison is strict, so a row handed over twice fails as well as one out of order.
    QString previous;
    qint64 seen = 0;
    EXPECT_TRUE(files.visitInOrder([&](const FileRow& row) {
        const QString path = row.folder.toString() + row.name.toString();
        EXPECT_LT(previous, path); // the C locale: code-unit order of the whole path
        previous = path;
        ++seen;
        return true;
    }));
    EXPECT_EQ(seen, 5001);
    EXPECT_EQ(previous, u"z.txt"_qs);

    // Ended within the first batch the merge hands over, past a few, and by a throw.
    for (const int stop : { 10, 3000 }) {
        // With a stop of 10 the callback returns true nine times and false on the tenth row. A
        // count equal to stop shows that no row follows the refusal, and each round visits the
        // same collected files from the start again.
        int rows = 0;
        EXPECT_FALSE(files.visitInOrder([&](const FileRow&) { return ++rows < stop; }));
        EXPECT_EQ(rows, stop);
    }
    // "f2500" lies in folder 1 (2500 % 7), so the throw comes after the 715 rows of folder 0, and
    // the exception must reach the caller of visitInOrder.
    EXPECT_THROW(files.visitInOrder([](const FileRow& row) {
        if (row.name == u"f2500"_qs)
            throw std::runtime_error("write failed");
        return true;
    }),
        std::runtime_error);
}

} // namespace

namespace {

// A copy of a FileRow that owns its texts, so that rows can be compared after visitInOrder has
// returned. The size is narrowed to qint64, enough for these small files.
struct SeenRow
{
    QString folder;
    QString name;
    qint64 size;
    qint64 files;
    qint64 modified;
    QByteArray exactPath;
};

std::vector<SeenRow> Rows(const OrderedFiles& files)
{
    std::vector<SeenRow> rows;
    // The callback never returns false, so the walk is not cut short and its result needs no
    // check.
    files.visitInOrder([&](const FileRow& r) {
        rows.push_back(
            { r.folder.toString(), r.name.toString(), qint64(r.size), r.files, r.modified, r.exactPath.toByteArray() });
        return true;
    });
    return rows;
}

TEST(OrderedFiles, RowsCarryExactBytesAndTimes)
{
    TempTree tree;
    tree.rawFile(u"d"_qs, "ok.txt", "1");
    tree.rawFile(u"d"_qs, "bad\xff.txt", "22");
    tree.dir(u"d/sub"_qs);
    // Made with a direct system call because the byte 0xFE is not valid UTF-8 and would not
    // survive a QString.
    ASSERT_EQ(::mkdir(QByteArray(tree.native(u"d"_qs) + "/x\xfe").constData(), 0755), 0);
    tree.rawFile(u"d/sub"_qs, "fine", "333");
    // If open fails it returns -1, and close(-1) fails in turn, so this one check covers both
    // calls.
    ASSERT_EQ(::close(::open(QByteArray(tree.native(u"d"_qs) + "/x\xfe/in").constData(), O_CREAT | O_WRONLY, 0644)), 0);
    // The first entry is the access time, left alone by UTIME_OMIT; the second sets the
    // modification time checked below.
    struct timespec times[2] = { { 0, UTIME_OMIT }, { 1234567890, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QByteArray(tree.native(u"d"_qs) + "/ok.txt").constData(), times, 0), 0);

    TableRequest request;

    request.words = &Words(false);
    request.directory = tree.native(u"d"_qs);
    request.recursive = true;
    request.times = true;
    CountingFormat format;
    OrderedFiles files(request, tree.root() + u"/d/", format, nullptr);
    files.collect();
    const std::vector<SeenRow> rows = Rows(files);
    ASSERT_EQ(rows.size(), 4u);
    // C order of the shown texts: "bad\ufffd.txt", "ok.txt", "sub/fine", "x\ufffd/in".
    EXPECT_EQ(rows[0].name, u"bad\ufffd.txt"_qs);
    EXPECT_EQ(rows[0].exactPath, QByteArray("bad\xff.txt"));
    EXPECT_EQ(rows[1].name, u"ok.txt"_qs);
    // The exact path is empty where the shown text already gives the true bytes.
    EXPECT_TRUE(rows[1].exactPath.isEmpty());
    EXPECT_EQ(rows[1].modified, 1234567890);
    EXPECT_TRUE(rows[2].exactPath.isEmpty());
    EXPECT_EQ(rows[3].folder, u"x\ufffd/"_qs);
    // The whole path is kept in bytes even though only the folder's name is damaged and "in" is
    // plain.
    EXPECT_EQ(rows[3].exactPath, QByteArray("x\xfe/in"));
    for (const SeenRow& row : rows)
        EXPECT_NE(row.modified, kNoTime) << row.name.toStdString();
}

TEST(OrderedFiles, FolderRowsSumTheirSubtreesBaseFirst)
{
    TempTree tree;
    tree.file(u"d/top.txt"_qs, "1");
    tree.file(u"d/b/x.txt"_qs, "22");
    tree.file(u"d/b/c/y.txt"_qs, "4444");
    tree.file(u"d/a/skip.doc"_qs, "55555"); // no matching file: no row
    // Its folder gets a row because of y.txt, but these 6 bytes must not enter any sum.
    tree.file(u"d/b/c/z.doc"_qs, "666666");
    TableRequest request;
    request.words = &Words(false);
    request.directory = tree.native(u"d"_qs);
    request.recursive = true;
    request.folders = true;
    request.filters = { u"*.txt"_qs };
    CountingFormat format;
    OrderedFiles files(request, tree.root() + u"/d/", format, nullptr);
    files.collect();
    EXPECT_EQ(files.count(), 3);
    EXPECT_EQ(files.rows(), 3);
    // Each file counts once, 1 + 2 + 4, although the sizes of the three nested rows add up to 17.
    EXPECT_TRUE(files.total() == 7);
    EXPECT_EQ(format.measured.load(), 3); // the rows, not the files
    const std::vector<SeenRow> rows = Rows(files);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].folder, u"."_qs);
    EXPECT_EQ(rows[0].files, 3);
    EXPECT_EQ(rows[0].size, 7);
    EXPECT_EQ(rows[1].folder, u"b"_qs);
    // Both x.txt and y.txt, from the subfolder, count here: 2 + 4 = 6 bytes.
    EXPECT_EQ(rows[1].files, 2);
    EXPECT_EQ(rows[1].size, 6);
    EXPECT_EQ(rows[2].folder, u"b/c"_qs);
    EXPECT_EQ(rows[2].files, 1);
    EXPECT_EQ(rows[2].size, 4);
    // A folder row carries its path in the folder field, without a slash at the end, and leaves
    // the name empty.
    for (const SeenRow& row : rows)
        EXPECT_TRUE(row.name.isEmpty());
}

} // namespace
