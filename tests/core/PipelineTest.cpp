/*
 * Checks the stages that turn a folder into a table, from the walk and the name filters through
 * the sorted merge to the bytes of the finished text. Most tests build a small real tree on disk
 * and run one stage over it. CountingFormat and Recorder take the place of a real format and a
 * real walk visitor, so what a stage hands on can be observed directly. For OrderedFiles the order
 * of calls matters: collect() fills it, and the counts, widths and rows are read afterwards.
 */
#include "core/DirWalk.h"
#include "core/NameFilter.h"
#include "core/OrderedFiles.h"
#include "core/TableJob.h"
#include "core/TableRequest.h"
#include "core/Wildcard.h"
#include "tests/TempTree.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// A format that writes nothing and counts what the collecting stage shows it.
class CountingFormat : public TableFormat
{
public:
    // Widths go into the caller's object and only the counter belongs to the format, so concurrent
    // calls with separate widths do not disturb each other.
    void measure(const MeasuredRow& row, ColumnWidths& widths) const override
    {
        // Relaxed order is enough: nothing else depends on the counter, and it is read only after
        // collect() has returned.
        measured.fetch_add(1, std::memory_order_relaxed);
        widths.path = std::max(widths.path, qsizetype(row.folders.pathLength(row.folder)) + row.name.size());
        // The byte count itself serves as the width, not its number of digits, so the widest value
        // simply shows the largest file.
        widths.size = std::max(widths.size, int(row.size));
    }
    void header(const TableSummary&, ByteSink&) override { }
    void row(const FileRow&, ByteSink&) override { }
    void totals(const TableSummary&, ByteSink&) override { }

    mutable std::atomic<int> measured { 0 };
};

TEST(OrderedFiles, MeasuresEveryFileAndHandsThemOverInOrder)
{
    TempTree tree;
    // More files than one chunk holds, so the merge of several sorted chunks is what is seen.
    for (int i = 0; i < 5000; ++i)
        tree.file(QStringLiteral("d/%1/f%2").arg(i % 7).arg(i), QByteArray(i % 3, 'x'));
    // Seven bytes, more than the 0 to 2 of the other files, and a name that sorts after the
    // folders 0 to 6. It therefore settles both the size width and the last row.
    tree.file(u"d/z.txt"_qs, "1234567");
    TableRequest request;
    request.directory = tree.native(u"d"_qs);
    request.recursive = true;
    CountingFormat format;
    OrderedFiles files(request, tree.root() + u"/d/", format, nullptr);
    files.collect();

    EXPECT_EQ(files.count(), 5001);
    EXPECT_EQ(format.measured.load(), 5001);
    EXPECT_EQ(files.widths().size, 7);
    // Folder "0/" gives 2 and "f4998" gives 5, so 7; 4998 is a multiple of 7, which puts that file
    // in folder 0.
    EXPECT_EQ(files.widths().path, qsizetype(QStringLiteral("0/f4998").size()));
    // Starts with the 7 bytes of z.txt; the 5000 others add 4999, for 5006 in all.
    ByteTotal expected = 7;
    for (int i = 0; i < 5000; ++i)
        expected += ByteTotal(i % 3);
    EXPECT_TRUE(files.total() == expected);

    QString previous;
    qint64 seen = 0;
    EXPECT_TRUE(files.visitInOrder([&](const FileRow& row) {
        const QString path = row.folder.toString() + row.name.toString();
        // Strictly less, so a file handed over twice fails as well as one out of order. The first
        // path is compared with an empty string.
        EXPECT_LT(previous, path); // the C locale: code-unit order of the whole path
        previous = path;
        ++seen;
        return true;
    }));
    EXPECT_EQ(seen, 5001);
    EXPECT_EQ(previous, u"z.txt"_qs);

    int rows = 0;
    // Returning false stops the visit at once, and visitInOrder() passes that on: the tenth row is
    // the last one seen. It also shows that the rows can be visited a second time.
    EXPECT_FALSE(files.visitInOrder([&](const FileRow&) { return ++rows < 10; }));
    EXPECT_EQ(rows, 10);
}

TEST(NameFilter, AnyOfSeveralPatterns)
{
    struct Case
    {
        QStringList patterns;
        const char16_t* name;
        bool matches;
    };
    // Matching ignores case, "*" may span further dots as in read.me.MD, and "?" stands for
    // exactly one character, so "a?" takes ab but not abc.
    const Case cases[] = {
        { { u"*.txt"_qs }, u"A.TXT", true },
        { { u"*.txt"_qs, u"*.md"_qs }, u"read.me.MD", true },
        { { u"*.txt"_qs, u"*.md"_qs }, u"notes.doc", false },
        { { u"a?"_qs, u"*.md"_qs }, u"ab", true },
        { { u"a?"_qs, u"*.md"_qs }, u"abc", false },
    };
    for (const Case& c : cases) {
        const auto filter = MakeNameFilter(c.patterns);
        EXPECT_EQ(filter->matches(QStringView(c.name)), c.matches) << c.patterns.join(u';').toStdString();
    }
    // One pattern that takes everything is enough, whatever stands beside it.
    EXPECT_TRUE(MakeNameFilter({ u"x"_qs, u"*.*"_qs })->matchesEverything());
    EXPECT_FALSE(MakeNameFilter({ u"x"_qs, u"*.txt"_qs })->matchesEverything());
}

TEST(TableRequest, SeveralFiltersListEachMatchAndShowAllInTheHeader)
{
    TempTree tree;
    tree.file(u"d/a.txt"_qs, "1");
    tree.file(u"d/b.md"_qs, "22");
    tree.file(u"d/c.doc"_qs, "333");
    TableRequest request;
    request.directory = tree.native(u"d"_qs);
    // The header shows this text in place of the real path, which differs from run to run and
    // could not be compared.
    request.directoryText = u"D"_qs;
    request.filters = { u"*.txt"_qs, u"*.md"_qs };
    request.sizesInBytes = true;
    const TableResult result = WriteTable(request, tree.native(u"t.txt"_qs));
    ASSERT_TRUE(result.written) << result.error.toStdString();
    // Compared byte for byte, with CR LF between lines and none after the last. c.doc matches
    // neither filter, so it is missing from the rows and from both totals: 2 files, 1 + 2 bytes.
    EXPECT_EQ(tree.read(u"t.txt"_qs),
        QByteArray("VINDRA\r\n\r\nD/*.txt;*.md (Recursive = No)\r\n\r\n"
                   "a.txt            1 B\r\n"
                   "b.md             2 B\r\n\r\n"
                   "Total - Files    2 #\r\n"
                   "Total - Size     3 B"));
}

TEST(TableRequest, OneCheckOfTheThreeInputs)
{
    TempTree tree;
    tree.dir(u"d"_qs);
    tree.file(u"f"_qs);
    const QByteArray dir = tree.native(u"d"_qs);
    struct Case
    {
        QByteArray directory;
        QString filter;
        QByteArray output;
        InputProblem problem;
    };
    // The first problem in the order folder, filter, output is the one reported, so the fourth
    // case, lacking both filter and output, gives NoFilter. A file given as the folder counts as
    // no folder.
    const Case cases[] = {
        { QByteArray(), u"*.*"_qs, "out", InputProblem::NoDirectory },
        { tree.native(u"missing"_qs), u"*.*"_qs, "out", InputProblem::NoDirectory },
        { tree.native(u"f"_qs), u"*.*"_qs, "out", InputProblem::NoDirectory },
        { dir, QString(), QByteArray(), InputProblem::NoFilter }, // in the order the window asks
        { dir, u"*.*"_qs, QByteArray(), InputProblem::NoOutput },
        { dir, u"*.*"_qs, "-", InputProblem::None },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckInputs(c.directory, c.filter, c.output), c.problem) << c.directory.constData();
    // None is left out, as it has no problem to describe. Both wordings of a problem must differ.
    for (const InputProblem p : { InputProblem::NoDirectory, InputProblem::NoFilter, InputProblem::NoOutput }) {
        EXPECT_FALSE(InputProblemText(p, false).isEmpty());
        EXPECT_NE(InputProblemText(p, true), InputProblemText(p, false));
    }
}

} // namespace

namespace {

// Keeps what the walk reports and runs one action in the middle of it, so that the tree can change
// at a known depth.
class Recorder : public WalkVisitor
{
public:
    explicit Recorder(std::function<void()> onDeep)
        : m_onDeep(std::move(onDeep))
    {
    }
    void enterDirectory(FolderTable::Index) override { }
    void file(QStringView name, qint64) override { files.append(name.toString()); }
    void unreadable(const QString& path, int errorNumber) override { skipped.append({ path, errorNumber }); }
    void reading(FolderTable::Index folder) override
    {
        // The action is taken out before it is called, so it runs once although many later folders
        // also reach index 70; a second rename of the folder would fail.
        if (folder >= 70 && m_onDeep)
            std::exchange(m_onDeep, nullptr)();
    }

    QStringList files;
    QList<std::pair<QString, int>> skipped;

private:
    std::function<void()> m_onDeep;
};

TEST(DirWalk, AFolderReplacedWhileClosedIsReportedAsReplaced)
{
    // base/a/L links to a chain deeper than the walk keeps open, so a is closed meanwhile; coming back
    // from the link, ".." leads elsewhere and a is looked up by name again: by then it is another folder.
    TempTree tree;
    // 80 levels, so that index 70 is reached inside the chain, while the walk is still on its way
    // down.
    QString chain = u"t"_qs;
    for (int i = 0; i < 80; ++i)
        chain += u"/c"_qs;
    tree.file(chain + u"/deep"_qs);
    tree.file(u"base/a/z/lost"_qs);
    tree.symlink(tree.path(u"t"_qs), u"base/a/L"_qs);
    // The old folder is moved aside with its content, and an empty one takes its name. A walk that
    // trusted the name alone would carry on in the wrong folder.
    Recorder visitor([&] {
        ASSERT_TRUE(QDir().rename(tree.path(u"base/a"_qs), tree.path(u"a-old"_qs)));
        tree.dir(u"base/a"_qs);
    });
    FolderTable folders;
    const WildcardPattern everything(u"*.*"_qs);
    WalkTree(tree.native(u"base"_qs), u"base/"_qs, everything, true, folders, visitor);

    // "lost" must not appear: it moved away with the old folder, and the walk gives up on a when
    // it finds the replacement.
    EXPECT_EQ(visitor.files, QStringList { u"deep"_qs });
    ASSERT_EQ(visitor.skipped.size(), 1);
    EXPECT_EQ(visitor.skipped[0].first, u"base/a/"_qs);
    // The visitor gets this special value where a system error number would otherwise stand, as no
    // system call failed.
    EXPECT_EQ(visitor.skipped[0].second, kFolderReplaced);
}

} // namespace
