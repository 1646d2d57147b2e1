// The table job walks and orders by itself; the library's ListFiles and SortStrings must still give
// the order the table shows.

#include "core/job/TableJob.h"
#include "core/model/TableRequest.h"
#include "tests/TempTree.h"
#include "tests/library/FileList.h"
#include "tests/library/TextFile.h"
#include "words/Words.h"

#include <cctype>
#include <gtest/gtest.h>

namespace {

// The path column of each row of a table with sizes in bytes. Rows end in "<at least 4 spaces><size> B".
QList<QByteArray> TablePaths(const QByteArray& table)
{
    const QList<QByteArray> lines = table.split('\n');
    QList<QByteArray> paths;
    // Title, blank, folder line, blank; the rows run to the blank line before the totals.
    for (qsizetype i = 4; i < lines.size() && lines[i] != "\r"; ++i) {
        QByteArray row = lines[i];
        EXPECT_TRUE(row.endsWith(" B\r")) << row.toStdString();
        row.chop(3);
        while (!row.isEmpty() && (std::isdigit(static_cast<unsigned char>(row.back())) || row.back() == ','))
            row.chop(1);
        EXPECT_TRUE(row.endsWith("    ")) << row.toStdString();
        while (row.endsWith(' '))
            row.chop(1);
        paths.append(row);
    }
    return paths;
}

class PinnedCollation
{
public:
    PinnedCollation()
        : m_old(qgetenv("LC_ALL"))
    {
    }
    ~PinnedCollation() { qputenv("LC_ALL", m_old); }
    PinnedCollation(const PinnedCollation&) = delete;
    PinnedCollation& operator=(const PinnedCollation&) = delete;

private:
    QByteArray m_old;
};

} // namespace

TEST(OrderEquivalence, TableRowsFollowListFilesSortedByTheUserCollation)
{
    TempTree tree;
    // Names that collations disagree on, and folders whose paths fall between the files.
    for (const char16_t* name : { u"a.txt", u"A.txt", u"b.txt", u"B.txt", u"Z.txt", u"z", u"å.txt", u"ä.txt", u"ö.txt",
             u"Ö.txt", u"é.txt", u"e.txt", u"o.txt", u"file1.txt", u"file2.txt", u"file10.txt", u"File1.txt",
             u"a b.txt", u"a-b.txt", u"a_b.txt", u"ab.txt", u"(x).txt", u"#1", u"~tilde", u" space first", u".hidden",
             u"..two", u"文件.txt", u"a/x.txt", u"a b/x.txt", u"A/y", u"file1/inner.txt", u"é/deep/z.txt", u"Ä/x",
             u".git/config", u"sub/10", u"sub/2", u"sub/ä/ö" })
        tree.file(u"d/"_qs + QString::fromUtf16(name));
    tree.rawFile(u"d"_qs, "bad\xff.txt"); // shown as "bad?.txt"
    tree.rawFile(u"d/sub"_qs, "\xe5x"); // Latin-1 å, not UTF-8

    const PinnedCollation pinned;
    const QString base = tree.path(u"d/"_qs);
    QList<QList<QByteArray>> orders;
    for (const char* locale : { "en_US.UTF-8", "sv_SE.UTF-8", "C" }) {
        SCOPED_TRACE(locale);
        qputenv("LC_ALL", QByteArray(locale));

        TableRequest request;

        request.words = &Words(false);
        request.directory = tree.native(u"d"_qs);
        request.recursive = true;
        request.sizesInBytes = true;
        const TableResult result = WriteTable(WithUserLocales(request), tree.native(u"table.txt"_qs));
        ASSERT_TRUE(result.written) << result.error.toStdString();
        const QList<QByteArray> rows = TablePaths(tree.read(u"table.txt"_qs));

        TStringArray listed = ListFiles(tree.path(u"d"_qs), u"*.*"_qs, true);
        SortStrings(listed, 0);
        QList<QByteArray> expected;
        for (const QString& path : listed) {
            EXPECT_TRUE(path.startsWith(base)) << path.toStdString();
            expected.append(ToSingleByteText(path.mid(base.size())));
        }
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(result.fileCount, 40);
        orders.append(rows);
    }
    // Each collation took effect: no two agree on this tree.
    ASSERT_EQ(orders.size(), 3);
    EXPECT_NE(orders[0], orders[1]);
    EXPECT_NE(orders[0], orders[2]);
    EXPECT_NE(orders[1], orders[2]);
}
