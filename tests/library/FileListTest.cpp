#include "tests/library/FileList.h"

#include "core/model/FolderTable.h"
#include "tests/TempTree.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TStringArray Sorted(TStringArray list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Relative names of what ListFiles finds, in a fixed order, so the test reads what was found.
TStringArray Found(const TempTree& tree, const QString& filter, bool recursive)
{
    const QString base = tree.root() + u'/';
    TStringArray names;
    for (const QString& path : ListFiles(tree.root(), filter, recursive)) {
        EXPECT_TRUE(path.startsWith(base)) << path.toStdString();
        names.append(path.mid(base.size()));
    }
    return Sorted(names);
}

} // namespace

TEST(WildcardPattern, MatchesNamesWithoutRegardToCase)
{
    struct Case
    {
        QString pattern, name;
        bool matches;
    };
    const Case cases[] = {
        { u"*.*"_qs, u"README"_qs, true }, // names without a dot too
        { u"*.*"_qs, u".hidden"_qs, true },
        { u"*.txt"_qs, u"A.TXT"_qs, true },
        { u"*.txt"_qs, u"a.txt.bak"_qs, false },
        { u"*.TXT"_qs, u"ÅÄÖ.txt"_qs, true },
        { u"å*"_qs, u"Ångström"_qs, true }, // case folded beyond ASCII
        { u"?.txt"_qs, u"ö.txt"_qs, true },
        { u"?.txt"_qs, u"\U0001F600.txt"_qs, true }, // one character, two code units
        { u"?.txt"_qs, u"ab.txt"_qs, false },
        { u"a*b*c"_qs, u"aXbYbZc"_qs, true },
        { u"a*b*c"_qs, u"aXbYbZ"_qs, false },
        { u"*"_qs, u""_qs, true },
        { u"**a"_qs, u"a"_qs, true },
        { u"[ab].txt"_qs, u"[ab].txt"_qs, true }, // brackets stand for themselves
        { u"[ab].txt"_qs, u"a.txt"_qs, false },
        { u"a*"_qs, u"a*b"_qs, true }, // a "*" in the name is only a character
        { u"*a"_qs, u"*ba"_qs, true },
        { u"file"_qs, u"file"_qs, true },
        { u"file"_qs, u"file2"_qs, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.pattern + u" ~ " + c.name).toStdString());
        EXPECT_EQ(WildcardPattern(c.pattern).matches(c.name), c.matches);
    }
}

TEST(SortStrings, TextOrderFollowsTheCollateLocaleAndIsStable)
{
    TStringArray list { u"d/file2"_qs, u"d/File1"_qs, u"d/file10"_qs, u"d/file1"_qs, u"d/Älg"_qs, u"d/zebra"_qs };
    SortStrings(list, 0);
    EXPECT_EQ(list,
        (TStringArray { u"d/Älg"_qs, u"d/file1"_qs, u"d/File1"_qs, u"d/file10"_qs, u"d/file2"_qs, u"d/zebra"_qs }));

    // Swedish puts Ä after Z.
    qputenv("LC_ALL", QByteArray("sv_SE.UTF-8"));
    SortStrings(list, 0);
    EXPECT_EQ(list.last(), u"d/Älg"_qs);

    // The C locale orders by UTF-16 code units: a surrogate pair before U+E000, capitals first.
    qputenv("LC_ALL", QByteArray("C"));
    TStringArray units { u"\uE000"_qs, u"\U0001F600"_qs, u"b"_qs, u"B"_qs, u"a"_qs };
    SortStrings(units, 0);
    EXPECT_EQ(units, (TStringArray { u"B"_qs, u"a"_qs, u"b"_qs, u"\U0001F600"_qs, u"\uE000"_qs }));
    qputenv("LC_ALL", QByteArray("en_US.UTF-8"));

    // Texts that collate equal keep their order: a precomposed and a decomposed é.
    TStringArray equal { u"caf\u00e9"_qs, u"cafe\u0301"_qs, u"caf\u00e9"_qs };
    const TStringArray before = equal;
    SortStrings(equal, 0);
    EXPECT_EQ(equal, before);
}

TEST(SortStrings, NumericOrderUsesEveryDigitOnce)
{
    TStringArray list { u"x10"_qs, u"none"_qs, u"x9"_qs, u"a2b10"_qs, u"99999999999"_qs, u"007"_qs, u"also none"_qs };
    SortStrings(list, 1);
    // No digits and too large count as 0 and keep their order; a2b10 is 210.
    EXPECT_EQ(list,
        (TStringArray { u"none"_qs, u"99999999999"_qs, u"also none"_qs, u"007"_qs, u"x9"_qs, u"x10"_qs, u"a2b10"_qs }));

    TStringArray empty;
    SortStrings(empty, 0);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(IsDigits(u""_qs));
    EXPECT_TRUE(IsDigits(u"0123"_qs));
    EXPECT_EQ(DigitsOnly(u"a1b2٣"_qs), u"12"_qs); // ASCII digits only
}

TEST(ListFiles, FilterRecursionAndWhatCountsAsAFile)
{
    TempTree tree;
    tree.file(u"a.txt"_qs);
    tree.file(u".hidden.txt"_qs);
    tree.file(u"b.log"_qs);
    tree.file(u"sub/deeper/c.txt"_qs);
    tree.dir(u"dir.txt"_qs); // a directory whose name matches is never listed
    tree.file(u"dir.txt/d.txt"_qs);
    tree.fifo(u"pipe.txt"_qs);
    tree.symlink(tree.path(u"a.txt"_qs), u"link.txt"_qs);
    tree.symlink(tree.path(u"nowhere"_qs), u"dangling.txt"_qs);
    tree.symlink(tree.path(u"sub"_qs), u"linked.txt"_qs); // a link to a directory is a directory

    EXPECT_EQ(Found(tree, u"*.TXT"_qs, false),
        (TStringArray { u".hidden.txt"_qs, u"a.txt"_qs, u"dangling.txt"_qs, u"link.txt"_qs, u"pipe.txt"_qs }));
    EXPECT_EQ(Found(tree, u"*.txt"_qs, true),
        (TStringArray { u".hidden.txt"_qs, u"a.txt"_qs, u"dangling.txt"_qs, u"dir.txt/d.txt"_qs, u"link.txt"_qs,
            u"linked.txt/deeper/c.txt"_qs, u"pipe.txt"_qs, u"sub/deeper/c.txt"_qs }));
    EXPECT_EQ(Found(tree, u"*.csv"_qs, true), TStringArray {});
}

TEST(ListFiles, CollectionOrderIsFilesFirstThenEachSubdirectoryByBytes)
{
    TempTree tree;
    tree.file(u"f1"_qs);
    tree.file(u"s1/g"_qs);
    tree.file(u"f2"_qs);
    tree.file(u"s2/h"_qs);
    // Made out of order: the file system's order must not decide which folder comes first.
    tree.file(u"\u00e9/e"_qs);
    tree.file(u"b/b"_qs);
    tree.file(u"B/B"_qs);
    const TStringArray found = ListFiles(tree.root(), u"*.*"_qs, true);
    ASSERT_EQ(found.size(), 7);
    EXPECT_EQ(Sorted(found.mid(0, 2)), (TStringArray { tree.path(u"f1"_qs), tree.path(u"f2"_qs) }));
    EXPECT_EQ(found.mid(2),
        (TStringArray { tree.path(u"B/B"_qs), tree.path(u"b/b"_qs), tree.path(u"s1/g"_qs), tree.path(u"s2/h"_qs),
            tree.path(u"\u00e9/e"_qs) }));
}

TEST(FolderTable, OrdersLikeTheWholePaths)
{
    FolderTable table;
    const auto base = FolderTable::kBase;
    const FolderTable::Index a = table.add(base, u"a");
    const FolderTable::Index ab = table.add(a, u"b");
    const FolderTable::Index folders[]
        = { base, a, ab, table.add(ab, u"c"), table.add(base, u"a-b"), table.add(base, u"ab"), table.add(base, u"a0"),
              // Two folders whose names read the same: undecodable bytes.
              table.add(base, u"\uFFFD"), table.add(table.size() - 1, u"x"), table.add(base, u"\uFFFD"),
              table.add(table.size() - 1, u"y") };
    const QString names[] = { u""_qs, u"a"_qs, u"b"_qs, u"a-b"_qs, u"b0"_qs, u"\uFFFD"_qs, u"\U0001F600"_qs };
    QString path;
    for (const auto f : folders) {
        for (const auto g : folders) {
            for (const QString& m : names) {
                for (const QString& n : names) {
                    table.path(f, path);
                    const QString left = path + m;
                    table.path(g, path);
                    const QString right = path + n;
                    SCOPED_TRACE(QString(left + u" <> " + right).toStdString());
                    const int expected = QStringView(left).compare(QStringView(right));
                    const int got = table.compare(f, m, g, n);
                    EXPECT_EQ(got < 0, expected < 0);
                    EXPECT_EQ(got > 0, expected > 0);
                }
            }
        }
    }

    // A long chain spills over many blocks of storage, none of them moved.
    const QString name(100, u'n');
    FolderTable::Index deep = base;
    for (int i = 0; i < 2000; ++i)
        deep = table.add(deep, name);
    table.dropLast();
    const FolderTable::Index added = table.add(table.parent(deep), u"z");
    table.path(added, path);
    EXPECT_EQ(table.pathLength(added), 1999 * 101 + 2);
    EXPECT_EQ(path, QString(name + u'/').repeated(1999) + u"z/");
}

TEST(ListFiles, LinkCyclesEndAndOddNamesStayOneEntry)
{
    TempTree tree;
    tree.file(u"top/x"_qs);
    for (int i = 0; i < 4; ++i)
        tree.symlink(tree.path(u"top"_qs), u"top/loop%1"_qs.arg(i)); // each leads back up
    tree.symlink(u".."_qs, u"top/up"_qs);
    ASSERT_TRUE(MakeOddNames(tree, u"top"_qs));

    TStringArray expected { u"top/x"_qs };
    for (const OddName& name : OddNames())
        expected.append(u"top/"_qs + name.decoded);
    EXPECT_EQ(Found(tree, u"*"_qs, true), Sorted(expected));
}

TEST(ListFiles, DeeperThanPathMaxAndBackThroughClosedFolders)
{
    TempTree tree;
    // 220 levels of 21 bytes: a path of over 4,600 bytes, beyond PATH_MAX.
    const QString leaf = tree.chain(u"root"_qs, "dddddddddddddddddddd", 220);
    ASSERT_FALSE(leaf.isEmpty());
    // Siblings of a folder that is left by a deep descent: its folder is reopened to reach them.
    for (const QString& sibling : { u"s0"_qs, u"s1"_qs, u"s2"_qs, u"s3"_qs, u"s4"_qs, u"s5"_qs, u"s6"_qs, u"s7"_qs })
        ASSERT_TRUE(tree.file(u"root/m/m/m/"_qs + sibling + u"/f"_qs));
    // One of them is a link into another deep chain: going back up from it through ".." leads
    // elsewhere, so its parent must be found again from the top.
    ASSERT_FALSE(tree.chain(u"other"_qs, "o", 80, "far").isEmpty());
    ASSERT_TRUE(tree.symlink(tree.path(u"other"_qs), u"root/m/m/m/link"_qs));

    const TStringArray found = ListFiles(tree.path(u"root"_qs), u"*"_qs, true);
    ASSERT_EQ(found.size(), 10);
    ASSERT_GT(QFile::encodeName(leaf).size(), PATH_MAX);
    EXPECT_TRUE(found.contains(leaf)) << "the file beyond PATH_MAX was not found";
    int siblings = 0;
    for (const QString& path : found)
        siblings += path.endsWith(u"/f") ? 1 : 0;
    EXPECT_EQ(siblings, 8);
    QString far = tree.path(u"root/m/m/m/link/"_qs);
    for (int i = 0; i < 80; ++i)
        far += u"o/";
    EXPECT_TRUE(found.contains(far + u"far"));
}
