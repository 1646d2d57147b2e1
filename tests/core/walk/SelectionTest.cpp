/*
 * Checks which entries a directory walk lists, which folders it opens on the way, and how a table
 * names the settings that narrowed it. The exclude filter is first asked directly about made-up
 * paths. The walk tests then build a temporary tree, run the walk with a visitor that records its
 * calls, and compare the sorted files as well as the folders read, because a folder opened for
 * nothing would not show in the files. Tests that need special rights or kernel file systems skip
 * themselves where these are not to be had.
 */
#include "core/job/TableJob.h"
#include "core/model/TableRequest.h"
#include "core/walk/DirWalk.h"
#include "core/walk/Exclude.h"
#include "core/walk/NameFilter.h"
#include "core/walk/Wildcard.h"
#include "tests/AsNobody.h"
#include "tests/TempTree.h"
#include "words/Words.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Stands in for the path a walk would have to build, and counts how often it is asked for.
class GivenPath final : public EntryPath
{
public:
    explicit GivenPath(QString path)
        : m_path(std::move(path))
    {
    }
    // The view points into m_path, so it is valid no longer than this object.
    QStringView text() override
    {
        ++asked;
        return m_path;
    }
    int asked = 0;

private:
    QString m_path;
};

// Puts one path to the filter as a name plus a path on demand. The name starts after the last "/";
// without one, lastIndexOf gives -1 and the name is the whole path. If asked is given, it is
// overwritten with the count for this call alone.
bool Excluded(const PathFilter& filter, const QString& path, bool folder, int* asked = nullptr)
{
    GivenPath given(path);
    const bool out = filter.excludes(QStringView(path).mid(path.lastIndexOf(u'/') + 1), folder, given);
    if (asked)
        *asked = given.asked;
    return out;
}

TEST(ExcludeFilter, NamesPathsSpansFoldersCaseAndAnchoring)
{
    struct Case
    {
        QString pattern;
        QString path;
        bool folder;
        bool excluded;
    };
    const QList<Case> cases {
        // Without "/": the name at any depth, "*.*" every name as in the filter.
        { u"*.o"_qs, u"a/b/x.o"_qs, false, true },
        { u"node_modules"_qs, u"a/node_modules"_qs, true, true },
        { u"node_modules"_qs, u"a/node_modules.x"_qs, true, false },
        { u"*.*"_qs, u"a/README"_qs, false, true },
        { u"**"_qs, u"a/b"_qs, false, true },
        // Letter case folded, beyond ASCII too; "?" is one character, also beyond 16 bits.
        { u"*.TXT"_qs, u"x.txt"_qs, false, true },
        { u"ÅR/Ö*"_qs, u"år/öl"_qs, false, true },
        { u"?"_qs, u"\U0001F600"_qs, false, true },
        // A closing "/": folders only.
        { u"build/"_qs, u"x/build"_qs, true, true },
        { u"build/"_qs, u"x/build"_qs, false, false },
        // With "/": the whole path below the base; "*" and "?" stay within a name.
        { u"src/*.o"_qs, u"src/x.o"_qs, false, true },
        { u"src/*.o"_qs, u"src/sub/x.o"_qs, false, false },
        { u"src/*.o"_qs, u"lib/src/x.o"_qs, false, false },
        { u"a?b"_qs, u"a/b"_qs, false, false },
        { u"a/?"_qs, u"a/bc"_qs, false, false },
        { u"a//./b"_qs, u"a/b"_qs, false, true },
        // A leading "/" anchors a single name.
        { u"/x"_qs, u"x"_qs, false, true },
        { u"/x"_qs, u"a/x"_qs, false, false },
        // "**" spans any number of folders, none included.
        { u"a/**/b"_qs, u"a/b"_qs, false, true },
        { u"a/**/b"_qs, u"a/x/b"_qs, false, true },
        { u"a/**/b"_qs, u"a/x/y/b"_qs, false, true },
        { u"a/**/b"_qs, u"c/a/b"_qs, false, false },
        { u"a/**/b"_qs, u"a/x/bb"_qs, false, false },
        { u"a/**/b/**/c"_qs, u"a/b/x/b/y/c"_qs, false, true },
        { u"**/x"_qs, u"x"_qs, true, true },
        { u"**/x"_qs, u"p/q/x"_qs, false, true },
        { u"**/x"_qs, u"p/x/q"_qs, false, false },
        // "x/**": the folder x and all below it, not a file named x.
        { u"x/**"_qs, u"x"_qs, true, true },
        { u"x/**"_qs, u"x"_qs, false, false },
        { u"x/**"_qs, u"x/p/q"_qs, false, true },
        { u"x/**"_qs, u"y/x/p"_qs, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.pattern + u" on "_qs + c.path + (c.folder ? u"/"_qs : QString())).toStdString());
        const auto filter = MakeExcludeFilter({ c.pattern });
        // ASSERT rather than EXPECT, because a null filter would be dereferenced on the next line.
        ASSERT_TRUE(filter);
        EXPECT_EQ(Excluded(*filter, c.path, c.folder), c.excluded);
    }
    // Any of several; patterns that name nothing leave nothing to ask.
    const auto several = MakeExcludeFilter({ u"*.o"_qs, u"tmp/"_qs });
    EXPECT_TRUE(Excluded(*several, u"a/tmp"_qs, true));
    EXPECT_TRUE(Excluded(*several, u"a.o"_qs, false));
    EXPECT_FALSE(Excluded(*several, u"a.c"_qs, false));
    // With nothing to exclude the result is null, not a filter that lets everything through. Empty
    // and "." parts are dropped from a pattern, so "/" and "." have no name left and end up the
    // same.
    EXPECT_FALSE(MakeExcludeFilter({}));
    EXPECT_FALSE(MakeExcludeFilter({ u"/"_qs, u"."_qs }));
}

TEST(ExcludeFilter, ThePathIsBuiltOnlyForAPatternWhoseLastNameMatches)
{
    int asked = -1;
    const auto names = MakeExcludeFilter({ u"*.o"_qs, u"tmp/"_qs });
    // Patterns without an inner "/" are decided by the name and the folder flag, so the path is
    // not needed even though "tmp/" matches here.
    Excluded(*names, u"a/b/tmp"_qs, true, &asked);
    EXPECT_EQ(asked, 0);
    const auto paths = MakeExcludeFilter({ u"src/*.o"_qs });
    // The last part "*.o" already fails on b.c, which settles the answer without the path.
    Excluded(*paths, u"a/b.c"_qs, false, &asked);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(Excluded(*paths, u"src/b.o"_qs, false, &asked));
    EXPECT_EQ(asked, 1);
}

// Records each listed file's path below the base and each folder the walk reads.
class Recorder : public WalkVisitor
{
public:
    // The table is held by reference and has to outlive the recorder.
    explicit Recorder(const FolderTable& folders)
        : m_folders(folders)
    {
    }
    // Sets the folder that the following calls of file() belong to. Folder paths end in "/" and
    // the base's own is empty, so a name can be appended as it is.
    void enterDirectory(FolderTable::Index folder) override { m_folders.path(folder, m_current); }
    // Adds to files and sizes together, so equal indexes belong to the same file.
    void file(const WalkFile& file) override
    {
        files.append(m_current + file.name.toString());
        sizes.append(file.size);
    }
    // This path starts with the base's display text, as in "base/locked/", unlike the paths in
    // files and read, which start below the base.
    void unreadable(const QString& path, int) override { skipped.append(path); }
    void reading(FolderTable::Index folder) override
    {
        // A string of its own, so that announcing a folder does not change the one file() is
        // using.
        QString path;
        m_folders.path(folder, path);
        read.append(path);
    }

    QStringList files;
    QList<qint64> sizes;
    QStringList read;
    QStringList skipped;

private:
    const FolderTable& m_folders;
    QString m_current;
};

// What one walk did: files are sorted, with each size at the same index, while read and skipped
// keep the order of the walk.
struct Walked
{
    QStringList files;
    QList<qint64> sizes;
    QStringList read;
    QStringList skipped;
};

// Runs one walk below base and collects the result. The options are a copy, so setting the filter
// does not reach the caller.
Walked Walk(const QByteArray& base, const QStringList& excludes, WalkOptions options = {})
{
    FolderTable folders;
    Recorder visitor(folders);
    const WildcardPattern everything(u"*.*"_qs);
    // The options get a plain pointer, so the filter has to stay alive here until the walk
    // returns. With no excludes that pointer is null.
    const auto filter = MakeExcludeFilter(excludes);
    options.excludeFilter = filter.get();
    WalkTree(base, u"base/"_qs, everything, options, folders, visitor);
    // Files in order, each size beside its file.
    QList<std::pair<QString, qint64>> found;
    for (qsizetype k = 0; k < visitor.files.size(); ++k)
        found.append({ visitor.files[k], visitor.sizes[k] });
    // Directory order is up to the file system, so the files are sorted before they are compared.
    // Capitals come before small letters, which is why "L/c" stands before "a" in the expected
    // lists.
    std::sort(found.begin(), found.end());
    Walked walked { {}, {}, visitor.read, visitor.skipped };
    for (const auto& [file, size] : found) {
        walked.files.append(file);
        walked.sizes.append(size);
    }
    return walked;
}

WalkOptions Recursive()
{
    WalkOptions options;
    options.recursive = true;
    return options;
}

TEST(WalkSelection, ExcludedEntriesAreLeftOutAndExcludedFoldersNeverRead)
{
    TempTree tree;
    tree.file(u"base/keep/a.txt"_qs);
    tree.file(u"base/keep/a.o"_qs);
    tree.file(u"base/skip/b.txt"_qs);
    tree.file(u"base/deep/skip/c.txt"_qs);
    tree.file(u"base/deep/SKIP.txt"_qs);
    tree.file(u"base/deep/other/d.txt"_qs);
    // Leads to the folder keep, so its files can also be listed below deep/other/link.
    tree.symlink(tree.path(u"base/keep"_qs), u"base/deep/other/link"_qs);
    struct Case
    {
        QStringList excludes;
        QStringList files;
        QStringList notRead;
    };
    // In the first case "skip" removes that folder at both depths but leaves SKIP.txt, since a
    // pattern has to match the whole name. "*.O" removes a.o from keep and from the link to it.
    const QList<Case> cases {
        { { u"skip"_qs, u"*.O"_qs },
            { u"deep/SKIP.txt"_qs, u"deep/other/d.txt"_qs, u"deep/other/link/a.txt"_qs, u"keep/a.txt"_qs },
            { u"skip/"_qs, u"deep/skip/"_qs } },
        { { u"deep/skip/"_qs, u"**/other/link"_qs },
            { u"deep/SKIP.txt"_qs, u"deep/other/d.txt"_qs, u"keep/a.o"_qs, u"keep/a.txt"_qs, u"skip/b.txt"_qs },
            { u"deep/skip/"_qs, u"deep/other/link/"_qs } },
        // A link to a folder is excluded by its own name, also by a pattern for folders only.
        { { u"link/"_qs, u"deep/skip/**"_qs },
            { u"deep/SKIP.txt"_qs, u"deep/other/d.txt"_qs, u"keep/a.o"_qs, u"keep/a.txt"_qs, u"skip/b.txt"_qs },
            { u"deep/skip/"_qs, u"deep/other/link/"_qs } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.excludes.join(u' ').toStdString());
        const Walked walked = Walk(tree.native(u"base"_qs), c.excludes, Recursive());
        EXPECT_EQ(walked.files, c.files);
        for (const QString& folder : c.notRead)
            EXPECT_FALSE(walked.read.contains(folder)) << folder.toStdString();
        // A folder left out on purpose must not be reported as one that failed.
        EXPECT_TRUE(walked.skipped.isEmpty());
    }
}

TEST(WalkSelection, AnExcludedFolderThatCannotBeReadIsNeverTouched)
{
    TempTree tree;
    tree.file(u"base/a.txt"_qs);
    tree.file(u"base/locked/b.txt"_qs);
    tree.chmod(u""_qs, 0755); // nobody reaches the base
    // With no permission bits the folder cannot be opened by an ordinary user, but root would get
    // in all the same, hence the change of user below.
    tree.chmod(u"base/locked"_qs, 0);
    Walked plain;
    Walked excluded;
    // Both walks run inside the call, where the rights of nobody apply. A false result means they
    // could not be taken on, and the expectations below would then prove nothing.
    if (!AsNobody([&] {
            plain = Walk(tree.native(u"base"_qs), {}, Recursive());
            excluded = Walk(tree.native(u"base"_qs), { u"LOCKED"_qs }, Recursive());
        }))
        GTEST_SKIP() << "running as root without the right to take the file-system rights of nobody";
    // Without the exclude the folder fails loudly, so its silence with it means it was not opened.
    EXPECT_EQ(plain.skipped, QStringList { u"base/locked/"_qs });
    EXPECT_TRUE(excluded.skipped.isEmpty());
    EXPECT_EQ(excluded.files, QStringList { u"a.txt"_qs });
}

TEST(WalkSelection, EachWayWithLinksListsWhatItPromises)
{
    TempTree tree;
    tree.file(u"outside/o.txt"_qs, "abc");
    tree.file(u"base/real/f.txt"_qs, "12345");
    const QString outside = tree.path(u"outside"_qs);
    const QString outsideFile = tree.path(u"outside/o.txt"_qs);
    const QString insideFile = tree.path(u"base/real/f.txt"_qs);
    tree.symlink(outside, u"base/ext"_qs); // a folder outside
    tree.symlink(u"real"_qs, u"base/in"_qs); // a folder inside, relative
    tree.symlink(insideFile, u"base/flink"_qs); // a file inside, absolute
    tree.symlink(outsideFile, u"base/oflink"_qs); // a file outside
    tree.symlink(u"nowhere"_qs, u"base/dangle"_qs);
    // The link names itself and so can never be resolved.
    tree.symlink(u"loop"_qs, u"base/loop"_qs);
    // A link leading out through a link inside is out.
    tree.symlink(u"../ext/o.txt"_qs, u"base/real/via"_qs);
    // A link listed as itself has the length of its target text in bytes as its size. "nowhere"
    // gives 7 and "../ext/o.txt" gives 12, but absolute targets contain the temporary folder's
    // path and have to be measured.
    const auto size = [](const QString& text) { return qint64(QFile::encodeName(text).size()); };
    struct Case
    {
        LinkPolicy links;
        QList<std::pair<QString, qint64>> files;
    };
    // Follow gives links the size of their target, and 0 where there is none. Inside follows "in"
    // and "flink", whose targets lie below the base, and lists the others as links with their own
    // size. Self lists every link that way without entering it, and Skip leaves them all out.
    const QList<Case> cases {
        { LinkPolicy::Follow,
            { { u"dangle"_qs, 0 }, { u"ext/o.txt"_qs, 3 }, { u"flink"_qs, 5 }, { u"in/f.txt"_qs, 5 },
                { u"in/via"_qs, 3 }, { u"loop"_qs, 0 }, { u"oflink"_qs, 3 }, { u"real/f.txt"_qs, 5 },
                { u"real/via"_qs, 3 } } },
        { LinkPolicy::Inside,
            { { u"dangle"_qs, 7 }, { u"ext"_qs, size(outside) }, { u"flink"_qs, 5 }, { u"in/f.txt"_qs, 5 },
                { u"in/via"_qs, 12 }, { u"loop"_qs, 4 }, { u"oflink"_qs, size(outsideFile) }, { u"real/f.txt"_qs, 5 },
                { u"real/via"_qs, 12 } } },
        { LinkPolicy::Self,
            { { u"dangle"_qs, 7 }, { u"ext"_qs, size(outside) }, { u"flink"_qs, size(insideFile) }, { u"in"_qs, 4 },
                { u"loop"_qs, 4 }, { u"oflink"_qs, size(outsideFile) }, { u"real/f.txt"_qs, 5 },
                { u"real/via"_qs, 12 } } },
        { LinkPolicy::Skip, { { u"real/f.txt"_qs, 5 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(LinkPolicyName(c.links).toStdString());
        WalkOptions options = Recursive();
        options.links = c.links;
        const Walked walked = Walk(tree.native(u"base"_qs), {}, options);
        QList<std::pair<QString, qint64>> files;
        for (qsizetype k = 0; k < walked.files.size(); ++k)
            files.append({ walked.files[k], walked.sizes[k] });
        EXPECT_EQ(files, c.files);
        // The target of ext lies outside the base, so only Follow may open it.
        EXPECT_EQ(walked.read.contains(u"ext/"_qs), c.links == LinkPolicy::Follow);
    }
}

TEST(WalkSelection, MaxDepthCountsTheLevelsOfFoldersEntered)
{
    TempTree tree;
    tree.file(u"base/a"_qs);
    tree.file(u"base/d1/b"_qs);
    tree.file(u"base/d1/d2/c"_qs);
    tree.file(u"base/d1/d2/d3/e"_qs);
    tree.symlink(tree.path(u"base/d1/d2"_qs), u"base/L"_qs);
    // The depth is counted along the path walked. At 1, L and d1 are both entered, so L/c appears
    // although the real folder d2 lies two levels down. L/d3 is at level 2 and has to wait for the
    // next case.
    const QList<std::pair<int, QStringList>> cases {
        { 0, { u"a"_qs } },
        // A link counts as the level it sits at, not its target's.
        { 1, { u"L/c"_qs, u"a"_qs, u"d1/b"_qs } },
        { 2, { u"L/c"_qs, u"L/d3/e"_qs, u"a"_qs, u"d1/b"_qs, u"d1/d2/c"_qs } },
        { 3, { u"L/c"_qs, u"L/d3/e"_qs, u"a"_qs, u"d1/b"_qs, u"d1/d2/c"_qs, u"d1/d2/d3/e"_qs } },
        { -1, { u"L/c"_qs, u"L/d3/e"_qs, u"a"_qs, u"d1/b"_qs, u"d1/d2/c"_qs, u"d1/d2/d3/e"_qs } },
    };
    for (const auto& [depth, files] : cases) {
        SCOPED_TRACE(depth);
        WalkOptions options = Recursive();
        // 0 stays in the base folder, and -1 sets no limit.
        options.maxDepth = depth;
        const Walked walked = Walk(tree.native(u"base"_qs), {}, options);
        // The folders read are checked as well. Their paths hold one "/" for each level, so the
        // number of slashes is the depth; the deepest, d1/d2/d3/, has 3.
        EXPECT_EQ(walked.files, files);
        // Folders below the last level are not even opened.
        for (const QString& folder : walked.read)
            EXPECT_LE(folder.count(u'/'), depth < 0 ? 3 : depth) << folder.toStdString();
    }
}

TEST(WalkSelection, OneFileSystemEntersNoMountAndNoLinkToOne)
{
    TempTree tree;
    tree.file(u"base/a.txt"_qs);
    tree.dir(u"base/mnt"_qs);
    const QByteArray mountPoint = tree.native(u"base/mnt"_qs);
    // From here on base/mnt is a file system of its own, with another device number than the base.
    if (::mount("vindra-test", mountPoint.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and a mount namespace): " << std::strerror(errno);
    // Declared after the tree, so it runs before the tree is destroyed. MNT_DETACH takes the mount
    // out of the tree even while something still uses it.
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    // Written after mounting, so the file lies on the tmpfs and not in the folder beneath it.
    tree.file(u"base/mnt/m.txt"_qs);
    tree.symlink(tree.path(u"base/mnt"_qs), u"base/lnk"_qs);
    WalkOptions options = Recursive();
    EXPECT_EQ(Walk(tree.native(u"base"_qs), {}, options).files,
        (QStringList { u"a.txt"_qs, u"lnk/m.txt"_qs, u"mnt/m.txt"_qs }));
    options.oneFileSystem = true;
    const Walked walked = Walk(tree.native(u"base"_qs), {}, options);
    EXPECT_EQ(walked.files, QStringList { u"a.txt"_qs });
    // The one folder read is the base, whose path below itself is empty. Neither the mount nor the
    // link to it was opened.
    EXPECT_EQ(walked.read, QStringList { QString() });
}

// Writes the table of folder d and returns its raw bytes, so line ends and encoding can be
// compared too. The request is a copy, and what is filled in here does not reach the caller's.
QByteArray TableOf(TempTree& tree, TableRequest request)
{
    request.directory = tree.native(u"d"_qs);
    // The header shows this text in place of the temporary path, which differs from run to run.
    request.directoryText = u"D"_qs;
    request.sizesInBytes = true;
    // The output lies beside d and not in it, so the table cannot list itself.
    const TableResult result = WriteTable(request, tree.native(u"out"_qs));
    EXPECT_TRUE(result.written) << result.error.toStdString();
    return tree.read(u"out"_qs);
}

TEST(TableHeader, OneLineNamesWhatWasLeftOut)
{
    TempTree tree;
    tree.file(u"d/a.txt"_qs, "1");
    TableRequest request;
    // The request stores a pointer, so the words have to outlive it.
    request.words = &Words(false);
    request.recursive = true;
    // The default header, as it always was.
    EXPECT_TRUE(TableOf(tree, request).startsWith("VINDRA\r\n\r\nD/*.* (Recursive = Yes)\r\n\r\na.txt"));

    // The extra line appears once a setting narrows the table. The same request is used to the end
    // of the test, so later settings add to earlier ones.
    request.maxDepth = 2;
    EXPECT_TRUE(
        TableOf(tree, request).startsWith("VINDRA\r\n\r\nD/*.* (Recursive = Yes)\r\nMax depth: 2\r\n\r\na.txt"));

    // Settings are named in a fixed order whatever order they are set in: excludes, links, file
    // system, depth.
    request.excludes = { u".git"_qs, u"node_modules"_qs };
    request.links = LinkPolicy::Inside;
    request.oneFileSystem = true;
    EXPECT_TRUE(TableOf(tree, request)
                    .startsWith("VINDRA\r\n\r\nD/*.* (Recursive = Yes)\r\nExclude: .git; node_modules, Links: "
                                "inside, One file system, Max depth: 2\r\n\r\na.txt"));
    // The labels change language, but the link policy keeps its name "inside". This format writes
    // Latin-1, so the a with two dots is the single byte E4.
    request.words = &Words(true);
    EXPECT_TRUE(TableOf(tree, request)
                    .startsWith("VINDRA\r\n\r\nD/*.* (Rekursivt = Ja)\r\nUndantag: .git; node_modules, L\xe4nkar: "
                                "inside, Ett filsystem, St\xf6rsta djup: 2\r\n\r\na.txt"));
    // The text format differs in its bytes: lines end in LF alone, and the same letter takes two
    // bytes in UTF-8.
    request.format = TableFormatKind::Text;
    EXPECT_TRUE(TableOf(tree, request)
                    .startsWith("VINDRA\n\nD/*.* (Rekursivt = Ja)\nUndantag: .git; node_modules, L\xc3\xa4nkar: "
                                "inside, Ett filsystem, St\xc3\xb6rsta djup: 2\n\na.txt"));
}

TEST(TableHeader, JsonNamesEachSettingOnlyWhenSet)
{
    TempTree tree;
    tree.file(u"d/a.txt"_qs, "1");
    TableRequest request;
    request.words = &Words(false);
    request.format = TableFormatKind::Json;
    const QJsonObject plain = QJsonDocument::fromJson(TableOf(tree, request)).object();
    // A text that is not valid JSON would give an empty object, and the loop below would then pass
    // without having checked anything.
    ASSERT_FALSE(plain.isEmpty());
    for (const char* key : { "excludes", "links", "one_file_system", "max_depth" })
        EXPECT_FALSE(plain.contains(QString::fromLatin1(key))) << key;

    // The quotes have to be escaped in the output for the pattern to come back unchanged.
    request.excludes = { u"\"q\""_qs, u"b/"_qs };
    request.links = LinkPolicy::Skip;
    request.oneFileSystem = true;
    // 0 is a real limit and has to be named like any other. The file still counted at the end lies
    // directly in the base.
    request.maxDepth = 0;
    const QJsonObject set = QJsonDocument::fromJson(TableOf(tree, request)).object();
    EXPECT_EQ(set.value(u"excludes"_qs).toArray(), (QJsonArray { u"\"q\""_qs, u"b/"_qs }));
    EXPECT_EQ(set.value(u"links"_qs), QJsonValue(u"skip"_qs));
    EXPECT_EQ(set.value(u"one_file_system"_qs), QJsonValue(true));
    EXPECT_EQ(set.value(u"max_depth"_qs), QJsonValue(0));
    EXPECT_EQ(set.value(u"files"_qs).toArray().size(), 1);
}

} // namespace

// Links into /proc and /sys lead into processes' descriptors and back into the tree: a walk from
// elsewhere does not follow them, one started inside does.
TEST(WalkSelection, LinksIntoTheKernelsFileSystemsAreFollowedOnlyFromInside)
{
    if (::access("/proc/self/fdinfo", R_OK) != 0)
        GTEST_SKIP() << "no /proc here";
    TempTree tree;
    tree.file(u"outside/o.txt"_qs);
    tree.dir(u"base"_qs);
    tree.symlink(tree.path(u"outside"_qs), u"base/ext"_qs);
    tree.symlink(u"/proc/self/fdinfo"_qs, u"base/proc"_qs);
    tree.symlink(u"/proc/self"_qs, u"base/self"_qs);
    const Walked walked = Walk(tree.native(u"base"_qs), {}, Recursive());
    // ext is followed although it leads out of the base, so the other two links are held back for
    // their target's file system. They are not listed as files either.
    EXPECT_EQ(walked.files, QStringList { u"ext/o.txt"_qs });
    EXPECT_TRUE(walked.skipped.isEmpty());

    // Inside sysfs its links are the way to the devices.
    if (::access("/sys/class/net/lo", R_OK) != 0)
        GTEST_SKIP() << "no /sys/class/net/lo here";
    WalkOptions options = Recursive();
    // Links in sysfs lead on to whole device trees; one level is enough to see that lo was
    // entered.
    options.maxDepth = 1;
    const Walked inside = Walk("/sys/class/net", {}, options);
    EXPECT_TRUE(inside.read.contains(u"lo/"_qs)) << inside.read.join(u' ').toStdString();
}

TEST(NameFilter, AnyOfSeveralPatterns)
{
    struct Case
    {
        QStringList patterns;
        const char16_t* name;
        bool matches;
    };
    // "read.me.MD" fits the second pattern, as one match is enough. "a?" asks for exactly one
    // character after the a, so "abc" fails.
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
    // One "*.*" makes the other patterns irrelevant, wherever it stands in the list.
    EXPECT_TRUE(MakeNameFilter({ u"x"_qs, u"*.*"_qs })->matchesEverything());
    EXPECT_FALSE(MakeNameFilter({ u"x"_qs, u"*.txt"_qs })->matchesEverything());
}
