// `vindra compare` through the binary: exit statuses as diff's, messages naming the file, byte-exact
// folder arguments and the safe replace of the output.

#include "RunVindra.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <functional>

namespace {

QStringList Args(std::initializer_list<QString> list)
{
    return QStringList(list);
}

} // namespace

TEST(CompareCommand, ExitStatusAsDiff)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"d/a.txt"_qs, "aaa") && tree.file(u"d/b.log"_qs, "b"));
    const QString listing = tree.path(u"old.json"_qs);
    ASSERT_EQ(Vindra({ u"-r"_qs, u"--format"_qs, u"json"_qs, u"-o"_qs, listing, tree.path(u"d"_qs) }).status, 0);

    struct Case
    {
        const char* name;
        std::function<bool()> change;
        QStringList arguments;
        int status;
        QByteArray out; // in standard output
        QByteArray err; // in standard error
    };
    const QString dir = tree.path(u"d"_qs);
    const Case cases[] = {
        { "the same", [] { return true; }, Args({ u"-r"_qs, listing, dir }), 0, "Added: 0, removed: 0, changed: 0",
            "" },
        { "a listing against itself", [] { return true; }, Args({ listing, listing }), 0, "changed: 0", "" },
        { "a file grew", [&] { return tree.file(u"d/a.txt"_qs, "aaaa"); }, Args({ u"-r"_qs, listing, dir }), 1,
            "~ a.txt", "" },
        // A filter on the folder side: the other files show as removed, and the header says why.
        { "filtered", [] { return true; }, Args({ u"-rf"_qs, u"*.txt"_qs, listing, dir }), 1, "- b.log", "" },
        { "one side", [] { return true; }, Args({ listing }), 2, "", "two sides are needed" },
        { "an unknown option", [] { return true; }, Args({ u"-z"_qs, listing, dir }), 2, "", "unknown option" },
        { "a side that is not there", [] { return true; }, Args({ tree.path(u"none.json"_qs), dir }), 2, "",
            "none.json: does not exist" },
        { "a listing cut short", [&] { return tree.file(u"cut.json"_qs, tree.read(u"old.json"_qs).left(60)); },
            Args({ tree.path(u"cut.json"_qs), dir }), 2, "", "cut.json: not valid JSON at byte 60" },
        { "no listing", [&] { return tree.file(u"other.json"_qs, "{\"format\":\"other\",\"files\":[]}"); },
            Args({ tree.path(u"other.json"_qs), dir }), 2, "", "other.json: not a vindra listing" },
        // Two folders are compared whole, so a change below their top levels shows; -d limits them.
        { "two folders differ below",
            [&] {
                return tree.file(u"e/a.txt"_qs, "aaaa") && tree.file(u"e/b.log"_qs, "b")
                    && tree.file(u"d/sub/c"_qs, "1") && tree.file(u"e/sub/c"_qs, "22");
            },
            Args({ dir, tree.path(u"e"_qs) }), 1, "~ sub/c", "" },
        { "two folders' top levels", [] { return true; }, Args({ u"-d"_qs, u"0"_qs, dir, tree.path(u"e"_qs) }), 0,
            "changed: 0", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.change());
        const Outcome run = Vindra(QStringList { u"compare"_qs } + c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err.constData();
        EXPECT_TRUE(run.out.contains(c.out)) << run.out.constData();
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.constData();
        if (c.status == 2) {
            EXPECT_TRUE(run.out.isEmpty());
        }
    }
}

// A folder whose name is not UTF-8 reaches the file system byte for byte; the output replaces the
// old file only when the comparison is whole.
TEST(CompareCommand, BytesInAndSafeReplaceOut)
{
    TempTree tree;
    ASSERT_TRUE(tree.dir(u"base"_qs));
    const QByteArray dir = tree.native(u"base"_qs) + "/d\xff";
    ASSERT_EQ(::mkdir(dir.constData(), 0755), 0);
    ASSERT_TRUE(tree.rawFile(u"base"_qs, "d\xff/x\xfe.bin", "12"));
    const QByteArray listing = tree.native(u"old.json"_qs);
    ASSERT_EQ(VindraRaw({ "--format", "json", "-o", listing, dir }).status, 0);
    ASSERT_TRUE(tree.rawFile(u"base"_qs, "d\xff/x\xfe.bin", "123"));

    const QByteArray output = tree.native(u"changes.json"_qs);
    ASSERT_TRUE(tree.file(u"changes.json"_qs, "old"));
    const Outcome run = VindraRaw({ "compare", "-o", output, listing, dir });
    EXPECT_EQ(run.status, 1) << run.err.constData();
    const QJsonObject json = QJsonDocument::fromJson(tree.read(u"changes.json"_qs)).object();
    const QJsonArray changes = json[u"changes"_qs].toArray();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(QByteArray::fromBase64(changes[0].toObject()[u"path_base64"_qs].toString().toLatin1()), "x\xfe.bin");
    EXPECT_EQ(json[u"new"_qs].toObject()[u"source"_qs].toString(), u"folder"_qs);

    // A broken listing: trouble, and the old output stays as it was.
    ASSERT_TRUE(tree.file(u"broken.json"_qs, "{\"format\":"));
    const Outcome broken = VindraRaw({ "compare", "-o", output, tree.native(u"broken.json"_qs), dir });
    EXPECT_EQ(broken.status, 2);
    EXPECT_TRUE(broken.err.contains("broken.json")) << broken.err.constData();
    EXPECT_TRUE(tree.read(u"changes.json"_qs).startsWith("{\"format\":\"vindra-compare\""));
}

// An HTML report is a side as a JSON listing is, told by its content whatever its name.
TEST(CompareCommand, ReportAsASide)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"d/a.txt"_qs, "aaa") && tree.file(u"d/sub/b.log"_qs, "b"));
    const QString dir = tree.path(u"d"_qs);
    const QString report = tree.path(u"report.page"_qs);
    const QString listing = tree.path(u"old.json"_qs);
    ASSERT_EQ(Vindra({ u"-r"_qs, u"--format"_qs, u"html"_qs, u"-o"_qs, report, dir }).status, 0);
    ASSERT_EQ(Vindra({ u"-r"_qs, u"--format"_qs, u"json"_qs, u"-o"_qs, listing, dir }).status, 0);
    const QByteArray page = tree.read(u"report.page"_qs);
    const qsizetype cut = page.indexOf("/b.log\"");
    ASSERT_GT(cut, 0);
    ASSERT_TRUE(tree.file(u"cut.html"_qs, page.left(cut)) && tree.file(u"plain.html"_qs, "<html><p>hi</p></html>\n"));

    struct Case
    {
        const char* name;
        QStringList arguments;
        int status;
        QByteArray out;
        QByteArray err;
    };
    const Case cases[] = {
        { "against its folder", Args({ u"-r"_qs, report, dir }), 0, "report.page (listing created", "" },
        { "against the listing", Args({ listing, report }), 0, "changed: 0", "" },
        { "cut short", Args({ tree.path(u"cut.html"_qs), dir }), 2, "",
            "cut.html: not valid JSON at byte " + QByteArray::number(cut) },
        { "no data block", Args({ tree.path(u"plain.html"_qs), dir }), 2, "", "plain.html: an HTML file without" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = Vindra(QStringList { u"compare"_qs } + c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err.constData();
        EXPECT_TRUE(run.out.contains(c.out)) << run.out.constData();
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.constData();
    }
    ASSERT_TRUE(tree.file(u"d/sub/b.log"_qs, "bb"));
    const Outcome changed = Vindra({ u"compare"_qs, u"-r"_qs, report, dir });
    EXPECT_EQ(changed.status, 1);
    EXPECT_TRUE(changed.out.contains("~ sub/b.log")) << changed.out.constData();
}

// A folder compared with a listing is listed as the listing was made, unless the command line
// chooses otherwise; the header tells the selection the folder side used.
TEST(CompareCommand, FolderSideTakesTheListingsSelection)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"d/a.txt"_qs, "aaa") && tree.file(u"d/sub/b.txt"_qs, "b")
        && tree.file(u"d/sub/deep/c.txt"_qs, "c") && tree.file(u"d/old.gz"_qs, "zz"));
    const QString dir = tree.path(u"d"_qs);
    struct Case
    {
        const char* name;
        QStringList made; // how the listing was made
        QStringList compared; // options given to the comparison
        int status;
        QByteArray out;
    };
    const Case cases[] = {
        { "recursive", Args({ u"-r"_qs }), {}, 0, "(folder, now): files *.*, recursive" },
        { "excludes", Args({ u"-r"_qs, u"-E"_qs, u"*.gz"_qs }), {}, 0, "recursive, excluding *.gz" },
        { "filter and depth", Args({ u"-f"_qs, u"*.txt"_qs, u"-d"_qs, u"1"_qs }), {}, 0,
            "(folder, now): files *.txt, recursive, depth 1" },
        { "links and file system", Args({ u"-r"_qs, u"--links"_qs, u"inside"_qs, u"-x"_qs }), {}, 0,
            "links inside, one file system" },
        { "a depth chosen", Args({ u"-r"_qs }), Args({ u"-d"_qs, u"0"_qs }), 1, "- sub/b.txt" },
        { "a filter chosen", Args({ u"-r"_qs, u"-f"_qs, u"*.txt"_qs }), Args({ u"-f"_qs, u"*.*"_qs }), 1, "+ old.gz" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString listing = tree.path(u"listing.json"_qs);
        ASSERT_EQ(Vindra(c.made + Args({ u"--format"_qs, u"json"_qs, u"-o"_qs, listing, dir })).status, 0);
        const Outcome run = Vindra(Args({ u"compare"_qs }) + c.compared + Args({ listing, dir }));
        EXPECT_EQ(run.status, c.status) << run.out.constData() << run.err.constData();
        EXPECT_TRUE(run.out.contains(c.out)) << run.out.constData();
    }
    // Two folders: the options apply to both.
    const Outcome folders = Vindra(Args({ u"compare"_qs, u"-r"_qs, dir, dir }));
    EXPECT_EQ(folders.status, 0);
    EXPECT_EQ(folders.out.count("recursive"), 2) << folders.out.constData();
}

// The output's extension picks CSV or JSON as for a table, anything else is text, and a format the
// comparison has not is a usage error. An output that cannot be written is trouble, as in diff.
TEST(CompareCommand, OutputFormatByExtensionAndTroubleWritingIt)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"d/a.txt"_qs, "aaa"));
    const QString listing = tree.path(u"old.json"_qs);
    ASSERT_EQ(Vindra({ u"--format"_qs, u"json"_qs, u"-o"_qs, listing, tree.path(u"d"_qs) }).status, 0);
    ASSERT_TRUE(tree.file(u"d/b.txt"_qs, "b"));
    const QString dir = tree.path(u"d"_qs);

    struct Case
    {
        const char* output;
        QStringList options;
        int status;
        QByteArray start; // of the file written; none for a status of 2
    };
    const Case cases[] = {
        { "changes.csv", {}, 1, "change,path,path_base64,old_size,new_size\r\nadded,b.txt,,,1\r\n" },
        { "changes.JSON", {}, 1, "{\"format\":\"vindra-compare\"" },
        { "changes.txt", {}, 1, "Old: " },
        { "changes.json", { u"--format"_qs, u"text"_qs }, 1, "Old: " },
        { "changes.html", {}, 2, {} },
        { "missing/changes.txt", {}, 2, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const QString output = tree.path(QString::fromUtf8(c.output));
        const Outcome run
            = Vindra(QStringList { u"compare"_qs } + c.options + QStringList { u"-o"_qs, output, listing, dir });
        EXPECT_EQ(run.status, c.status) << run.err.constData();
        EXPECT_TRUE(run.out.isEmpty());
        if (c.status == 2) {
            EXPECT_FALSE(QFileInfo::exists(output));
            EXPECT_FALSE(run.err.isEmpty());
        } else {
            EXPECT_TRUE(tree.read(QString::fromUtf8(c.output)).startsWith(c.start));
        }
    }
    // Trouble wins over differences and sameness alike.
    for (const QString& side : { dir, listing }) {
        const Outcome full = Vindra({ u"compare"_qs, u"-o"_qs, u"/dev/full"_qs, listing, side });
        EXPECT_EQ(full.status, 2);
        const QByteArray reason = "/dev/full: " + QByteArray(std::strerror(ENOSPC));
        EXPECT_TRUE(full.err.contains(reason)) << full.err.constData();
    }
}

// Selection options choose what a folder side lists; a listing is compared as it was written.
TEST(CompareCommand, SelectionOptionsLeaveAListingSideAsItIs)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"d/a.txt"_qs, "aaa") && tree.file(u"d/b.log"_qs, "b") && tree.file(u"d/s/c.txt"_qs, "c"));
    const QString dir = tree.path(u"d"_qs);
    const QString all = tree.path(u"all.json"_qs);
    const QString some = tree.path(u"some.json"_qs);
    ASSERT_EQ(Vindra({ u"-r"_qs, u"--format"_qs, u"json"_qs, u"-o"_qs, all, dir }).status, 0);
    ASSERT_EQ(Vindra({ u"-f"_qs, u"*.txt"_qs, u"--format"_qs, u"json"_qs, u"-o"_qs, some, dir }).status, 0);

    const Outcome plain = Vindra({ u"compare"_qs, u"--format"_qs, u"csv"_qs, all, some });
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out, "change,path,path_base64,old_size,new_size\r\nremoved,b.log,,1,\r\nremoved,s/c.txt,,1,\r\n");
    const Outcome selected
        = Vindra({ u"compare"_qs, u"-f"_qs, u"*.log"_qs, u"-E"_qs, u"s"_qs, u"--format"_qs, u"csv"_qs, all, some });
    EXPECT_EQ(selected.status, 1);
    EXPECT_EQ(selected.out, plain.out);
}

// A folder the folder side cannot read hides what is in it: the listing's files there are unverified,
// not removed, and the audit cannot pass. In text and JSON alike.
TEST(CompareCommand, WhatAFolderSideCannotReadIsUnverified)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"d/a"_qs, "1") && tree.file(u"d/locked/secret"_qs, "22") && tree.file(u"d/lockedx"_qs, "3"));
    const QString listing = tree.path(u"cat.json"_qs);
    ASSERT_EQ(Vindra({ u"-r"_qs, u"--checksum"_qs, u"sha256"_qs, u"-o"_qs, listing, tree.path(u"d"_qs) }).status, 0);
    const auto [program, prefix] = Unprivileged(tree);
    if (program.isEmpty())
        GTEST_SKIP() << "running as root without setpriv: no folder is out of reach";
    tree.chmod(u"d/locked"_qs, 0);
    const Outcome text = Vindra({ u"compare"_qs, listing, tree.path(u"d"_qs) }, program, prefix);
    EXPECT_EQ(text.status, 2) << text.err.constData();
    EXPECT_TRUE(text.out.contains("\n? locked/secret ")) << text.out.constData();
    EXPECT_FALSE(text.out.contains("- ")) << text.out.constData();
    EXPECT_TRUE(text.out.contains("removed: 0, changed: 0, moved: 0, unverified: 1;")) << text.out.constData();
    EXPECT_TRUE(text.err.contains("cannot read directory")) << text.err.constData();
    const Outcome json
        = Vindra({ u"compare"_qs, u"--format"_qs, u"json"_qs, listing, tree.path(u"d"_qs) }, program, prefix);
    EXPECT_EQ(json.status, 2);
    const QJsonArray changes = QJsonDocument::fromJson(json.out).object()[u"changes"_qs].toArray();
    ASSERT_EQ(changes.size(), 1) << json.out.constData();
    EXPECT_EQ(changes[0].toObject()[u"change"_qs].toString(), u"unverified"_qs);
    EXPECT_TRUE(changes[0].toObject()[u"new_size"_qs].isNull());
}
