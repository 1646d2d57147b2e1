// Runs the real binary on scratch trees and checks its output, messages and exit status.

#include "RunVindra.h"
#include "core/text/DisplayWidth.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// Each test starts the program as a child process and compares its exit status and both streams,
// often byte for byte, so a change of wording, column width or line ending in the program must be
// matched here. The usual path is to build a scratch tree, run through Vindra or VindraRaw, then
// look at the returned Outcome and at the files the run left. A few tests drive QProcess
// themselves where they need a working directory, a shell pipe or the process id. The statuses
// form a scheme: 0 for success, 1 for input or output that cannot be used, 2 for a usage error, 3
// for a table with a folder left out, and 128 plus the signal's number for a cancelled run.
// Several tests finish by giving a saved listing to the compare command, where status 0 shows that
// the folder was walked with the listing's own options.
TEST(CommandLine, InputChecksInOrderAndInTheLanguageInForce)
{
    TempTree tree;
    tree.file(u"file.txt"_qs, "x");
    const QString dir = tree.root();
    const QString out = tree.path(u"out.txt"_qs);
    struct Case
    {
        QStringList arguments;
        QByteArray message;
    };
    // No shell stands between the test and the program, so ~ arrives as that very character and is
    // looked up as a name. In the second case the blank in the name brings on the quotes, and the
    // tab is shown as a question mark.
    const Case cases[] = {
        // Then the path as typed, quoted where blanks or control characters would blur its ends, and why.
        { { u"-o"_qs, out, u"~"_qs }, "vindra: Specify an existing directory.\nvindra: ~: does not exist\n" },
        { { u"-o"_qs, out, u"no such\tdir"_qs },
            "vindra: Specify an existing directory.\nvindra: 'no such?dir': does not exist\n" },
        { { u"-o"_qs, u""_qs, dir }, "vindra: Specify a filename to save the table to.\n" },
        { { u"-r"_qs, u"/SWEDISH"_qs, u"--output="_qs, dir }, "vindra: Ange ett filnamn att spara tabellen till.\n" },
        { { u"/swedish"_qs, u"-o"_qs, out, u"x y"_qs },
            "vindra: Ange en existerande katalog.\nvindra: 'x y': finns inte\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Outcome run = Vindra(c.arguments);
        // The status is 1 and not 2: the command line is well formed, but a value in it cannot be
        // used.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_TRUE(run.out.isEmpty());
    }
    // One look after the loop is enough for every case, since no case may create the file; a
    // refused run has to stop before it opens its output.
    EXPECT_FALSE(QFile::exists(out));
}

// Why a folder cannot be listed, in words of our own, so no case depends on the system's message language.
TEST(CommandLine, AFolderThatCannotBeListedSaysWhy)
{
    TempTree tree;
    tree.file(u"file.txt"_qs, "x");
    tree.file(u"locked/inside/a"_qs, "x");
    // Mode 0600 takes away the search bit, so a lookup of anything below the folder fails with
    // EACCES for an ordinary user, although the folder itself is still found.
    tree.chmod(u"locked"_qs, 0600);
    const QString out = tree.path(u"out.txt"_qs);
    struct Case
    {
        QString directory;
        bool swedish;
        QByteArray reason;
    };
    const Case cases[] = {
        { tree.path(u"missing"_qs), false, "does not exist" },
        { tree.path(u"missing/below"_qs), true, "finns inte" },
        { tree.path(u"file.txt"_qs), false, "is not a folder" },
        { tree.path(u"file.txt"_qs), true, "\xc3\xa4r ingen katalog" },
        { tree.path(u"file.txt/below"_qs), false, "a part of it is not a folder" },
        // A dangling link leads nowhere.
        { tree.path(u"dangling"_qs), false, "does not exist" },
        { tree.path(u"locked/inside"_qs), false, "permission denied" },
        { tree.path(u"locked/inside"_qs), true, "\xc3\xa5tkomst nekad" },
    };
    // The target is never created, so the link exists while following it finds nothing. The table
    // above holds only path strings, which is why the link can be made after it, as long as it is
    // there before the runs.
    ASSERT_TRUE(QFile::link(tree.path(u"nowhere"_qs), tree.path(u"dangling"_qs)));
    // Root searches any folder; as root the run is nobody's.
    const auto [program, prefix] = Unprivileged(tree);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory.toStdString());
        // The slash after the name limits this to paths below the closed folder. Only those need
        // the unprivileged user; the other reasons are the same for root.
        const bool locked = c.directory.contains(u"/locked/");
        if (locked && program.isEmpty())
            continue;
        QStringList arguments { u"-o"_qs, out, c.directory };
        if (c.swedish)
            arguments.prepend(u"/SWEDISH"_qs);
        const Outcome run = locked ? Vindra(arguments, program, prefix) : Vindra(arguments);
        EXPECT_EQ(run.status, 1);
        // The general message comes first and the path with its reason second. Both lines are
        // compared in full, so nothing else may be written to the error stream.
        const QByteArray first
            = c.swedish ? "vindra: Ange en existerande katalog.\n" : "vindra: Specify an existing directory.\n";
        EXPECT_EQ(run.err, first + "vindra: " + c.directory.toUtf8() + ": " + c.reason + '\n');
    }
    // The skip stands after the loop so that the cases which do not depend on permissions have
    // been checked by then. Placed earlier, it would drop them too.
    if (program.isEmpty())
        GTEST_SKIP() << "running as root without setpriv: no folder is closed to root";
}

// The same fault reads the same in the table and in the comparison, in either language.
TEST(CommandLine, APathThatLeadsNowhereReadsTheSameInBothCommands)
{
    TempTree tree;
    tree.file(u"file.txt"_qs, "x");
    const QString missing = tree.path(u"missing"_qs);
    const QString below = tree.path(u"file.txt/below"_qs);
    // Two languages by two paths make four rounds, each running both commands on the same path.
    for (const bool swedish : { false, true }) {
        for (const QString& path : { missing, below }) {
            SCOPED_TRACE(path.toStdString());
            QStringList table { u"-o"_qs, u"-"_qs, path };
            QStringList compare { u"compare"_qs, path, tree.root() };
            if (swedish) {
                table.prepend(u"/SWEDISH"_qs);
                compare.prepend(u"/SWEDISH"_qs);
            }
            // Asked for in two steps, path first and language second. A name that is not there and
            // a name below a plain file are different faults: for file.txt/below the lookup stops
            // at file.txt, which is no folder.
            const QByteArray reason = path == missing
                ? (swedish ? "finns inte" : "does not exist")
                : (swedish ? "en del av s\xc3\xb6kv\xc3\xa4gen \xc3\xa4r ingen katalog"
                           : "a part of it is not a folder");
            const QByteArray line = path.toUtf8() + ": " + reason + '\n';
            const Outcome listed = Vindra(table);
            // Only the end is compared, because the table command writes its general line about
            // the directory before this one. The comparison writes this line alone, so its output
            // is compared whole below.
            EXPECT_TRUE(listed.err.endsWith(QByteArray(QByteArray("vindra: ") + line))) << listed.err.toStdString();
            const Outcome compared = Vindra(compare);
            EXPECT_EQ(compared.err, QByteArray("vindra compare: ") + line);
        }
    }
}

// A usage error is one line naming the fault and one pointing to the help, as GNU tools write them,
// in the language in force; nothing goes to standard output.
TEST(CommandLine, AUsageErrorIsOneLineAndAPointerToTheHelp)
{
    TempTree tree;
    const QString d = tree.root();
    const QByteArray tryTable = "Try 'vindra --help' for more information.\n";
    const QByteArray tryCompare = "Try 'vindra compare --help' for more information.\n";
    // Shared by a table case and a comparison case, so the two commands are held to the same
    // wording and differ only in the prefix and in the help they point to.
    const QByteArray bom = "'--bom' is for the csv format only (--format csv or a FILE ending in .csv)";
    struct Case
    {
        QStringList arguments;
        QByteArray err;
    };
    // A directory that is not given at all is a usage error with status 2 and a pointer to the
    // help, while one that is given but does not exist ends with status 1 and no pointer. Both
    // begin with the same sentence. The case with /ENGLISH followed by /SWEDISH expects the
    // English text, so the later switch does not override the earlier one there.
    const Case cases[] = {
        { { u"-z"_qs, d }, "vindra: unknown option '-z'\n" + tryTable },
        { { u"--nope"_qs }, "vindra: unknown option '--nope'\n" + tryTable },
        { { u"--bytes=1"_qs, d }, "vindra: unknown option '--bytes=1'\n" + tryTable },
        { { u"-f"_qs, u""_qs, d }, "vindra: option '-f' needs a pattern, not an empty one\n" + tryTable },
        { { u"--exclude="_qs, d }, "vindra: option '--exclude' needs a pattern, not an empty one\n" + tryTable },
        { { u"-d"_qs, u"-1"_qs, d }, "vindra: option '-d' needs a number from 0 up, not '-1'\n" + tryTable },
        { { d, u"--max-depth"_qs }, "vindra: option '--max-depth' needs a value\n" + tryTable },
        { { u"--filter"_qs }, "vindra: option '--filter' needs a value\n" + tryTable },
        // Options without a directory: nothing to list.
        { { u"-r"_qs }, "vindra: Specify an existing directory.\n" + tryTable },
        { { u"-o"_qs, tree.path(u"t.txt"_qs) }, "vindra: Specify an existing directory.\n" + tryTable },
        { { u"/ENGLISH"_qs, u"/SWEDISH"_qs, u"-b"_qs }, "vindra: Specify an existing directory.\n" + tryTable },
        { { u"/SWEDISH"_qs, u"-b"_qs },
            "vindra: Ange en existerande katalog.\n"
            "F\xc3\xb6rs\xc3\xb6k med 'vindra --help' f\xc3\xb6r mer information.\n" },
        { { u"-o"_qs, u"-"_qs, d, u"x"_qs }, "vindra: more than one directory given: 'x'\n" + tryTable },
        { { u"--format=xml"_qs, d },
            "vindra: unknown format 'xml'; choose table, text, csv, json, html, sha256sum, paths, jsonl\n" + tryTable },
        // --bom names only the format it is for.
        { { u"--bom"_qs, u"-o"_qs, tree.path(u"t.txt"_qs), d }, "vindra: " + bom + '\n' + tryTable },
        { { u"/SWEDISH"_qs, u"--nope"_qs, d },
            "vindra: ok\xc3\xa4nd flagga '--nope'\n"
            "F\xc3\xb6rs\xc3\xb6k med 'vindra --help' f\xc3\xb6r mer information.\n" },
        // The comparison points to its own help.
        { { u"compare"_qs, u"-z"_qs, d, d }, "vindra compare: unknown option '-z'\n" + tryCompare },
        { { u"compare"_qs, d }, "vindra compare: two sides are needed, OLD and NEW\n" + tryCompare },
        { { u"compare"_qs, u"--format=html"_qs, d, d },
            "vindra compare: a comparison is written as text, csv or json\n" + tryCompare },
        { { u"compare"_qs, u"--bom"_qs, d, d }, "vindra compare: " + bom + '\n' + tryCompare },
        { { u"/swedish"_qs, u"compare"_qs, d },
            "vindra compare: tv\xc3\xa5 sidor beh\xc3\xb6vs, GAMMAL och NY\n"
            "F\xc3\xb6rs\xc3\xb6k med 'vindra compare --help' f\xc3\xb6r mer information.\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Outcome run = Vindra(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(run.out.isEmpty());
    }
    // Several cases above name this file with -o. Usage errors are found before any output is
    // opened, so it must not have come into being.
    EXPECT_FALSE(QFile::exists(tree.path(u"t.txt"_qs)));
    // An unknown letter is named whole, even outside the Basic Multilingual Plane.
    const Outcome astral = Vindra({ u"-\U0001F600"_qs, d });
    // In UTF-16 this letter is a surrogate pair, two code units. Taking only the first unit after
    // the dash would leave half a character, which has no UTF-8 form; the four bytes expected
    // below show that both were kept.
    EXPECT_EQ(astral.status, 2);
    EXPECT_EQ(astral.err, "vindra: unknown option '-\xf0\x9f\x98\x80'\n" + tryTable);

    // The exact text is expected, so a new version number in the program has to be entered here as
    // well.
    EXPECT_EQ(Vindra({ u"--version"_qs }).out, "vindra 1.30\n");
    // The language in force, by switch or by locale, speaks in the help as well.
    const Outcome swedishHelp = VindraRaw({ "--help" }, { "LC_ALL=sv_SE.UTF-8" });
    EXPECT_TRUE(swedishHelp.out.startsWith("anv\xc3\xa4ndning: vindra")) << swedishHelp.out.toStdString();
    EXPECT_TRUE(Vindra({ u"/swedish"_qs, u"-h"_qs }).out.startsWith("anv\xc3\xa4ndning: vindra"));
}

// Both helps, in both languages, fit an 80-column terminal with the descriptions in one column, and
// the table's leads to the comparison's.
TEST(CommandLine, HelpFitsEightyColumnsInOneDescriptionColumn)
{
    for (const QStringList& arguments :
        QList<QStringList> { { u"/ENGLISH"_qs, u"--help"_qs }, { u"/SWEDISH"_qs, u"-h"_qs },
            { u"/ENGLISH"_qs, u"compare"_qs, u"--help"_qs }, { u"/SWEDISH"_qs, u"compare"_qs, u"-h"_qs } }) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const Outcome run = Vindra(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        const bool compare = arguments.contains(u"compare"_qs);
        EXPECT_TRUE(run.out.contains("vindra compare [")) << run.out.toStdString();
        if (!compare) {
            EXPECT_TRUE(run.out.contains("'vindra compare --help'")) << run.out.toStdString();
        }
        // Collects the column at which each description line begins. A set keeps each value once,
        // so one element at the end means that all of them line up.
        QSet<qsizetype> columns;
        int options = 0;
        bool inOptions = false;
        for (const QByteArray& line : run.out.split('\n')) {
            const QString text = QString::fromUtf8(line);
            // Width is counted in terminal cells per code point, not in bytes or UTF-16 units. The
            // Swedish letters take two bytes each in UTF-8, so a byte count would reject lines
            // that do fit.
            int cells = 0;
            for (const char32_t c : text.toUcs4())
                cells += DisplayCells(c);
            EXPECT_LE(cells, 80) << line.toStdString();
            // The options run from the first line that names one to the next blank line; each line of
            // them starts a description or goes on with one.
            inOptions = text.startsWith(u"  -"_qs) || text.startsWith(u"  /"_qs) || (inOptions && !text.isEmpty());
            if (!inOptions)
                continue;
            // Group 1 is all that stands before the description: either the indent, the option and
            // the gap of two or more blanks after it, or the indent alone on a line that goes on.
            // Its length is the column sought. For "  -x  word" it is 2 + 2 + 2 = 6, and for
            // "word" behind six blanks it is 6 as well. A single blank within the option's text
            // does not end the group, because the gap needs two.
            static const QRegularExpression described(u"^(  +[-/]\\S.*?  +|  +)\\S"_qs);
            const QRegularExpressionMatch match = described.match(text);
            EXPECT_TRUE(match.hasMatch()) << line.toStdString();
            columns.insert(match.capturedLength(1));
            ++options;
        }
        // Counts description lines, those that go on included. The lower bound keeps the column
        // check below from passing on just a line or two that happened to be recognised.
        EXPECT_GT(options, 15);
        EXPECT_EQ(columns.size(), 1) << run.out.toStdString();
    }
}

TEST(CommandLine, QtTakesItsOwnOptionsAndAnUnknownOneIsNamedAsTyped)
{
    TempTree tree;
    tree.file(u"d/a.txt"_qs, "1");
    const QString dir = tree.path(u"d"_qs);
    // Covers Qt options that take the next argument, one joined to its value by an equals sign,
    // and one with no value. If the value of -style or -geometry were not taken along with its
    // option, Fusion or 10x10 would be left over as a second directory.
    const Outcome table = Vindra({ u"-style"_qs, u"Fusion"_qs, u"--platform=offscreen"_qs, u"-reverse"_qs,
        u"-geometry"_qs, u"10x10"_qs, u"-r"_qs, dir });
    EXPECT_EQ(table.status, 0) << table.err.toStdString();
    EXPECT_TRUE(table.out.startsWith("VINDRA\n")) << table.out.toStdString();

    // A value of -o is a file name even when it reads like one of Qt's options.
    QProcess outputNamed;
    // Started by hand because the output name is relative: the working directory has to be the
    // scratch tree for the file to land where it can be read back.
    outputNamed.setProcessEnvironment(PinnedEnvironment());
    outputNamed.setWorkingDirectory(tree.root());
    // In the bundle -rbo the last letter takes a value, so the next argument belongs to it,
    // whatever it looks like.
    outputNamed.start(QStringLiteral(VINDRA_BINARY), { u"-rbo"_qs, u"-reverse"_qs, dir });
    ASSERT_TRUE(outputNamed.waitForFinished(60000));
    EXPECT_EQ(outputNamed.exitCode(), 0) << outputNamed.readAllStandardError().toStdString();
    // A name without a known extension gets the classic table, hence the CRLF line ends.
    EXPECT_TRUE(tree.read(u"-reverse"_qs).startsWith("VINDRA\r\n"));

    // Without table options they go to the window, which here has no display: no usage error.
    const Outcome window
        = VindraRaw({ "-style", "Fusion", "-display", ":0" }, { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" });
    EXPECT_EQ(window.status, 1);
    EXPECT_TRUE(window.err.contains("display")) << window.err.toStdString();

    // When the first letter of a bundle is unknown the whole argument is named. When a known
    // letter comes first, as r does in -rzb, the message picks out the unknown letter and then
    // names the bundle it stands in.
    for (const auto& [argument, named] : { std::pair { "-zyx", "'-zyx'" }, std::pair { "-rzb", "'-z' in '-rzb'" } }) {
        const Outcome run = VindraRaw({ argument, QFile::encodeName(dir) });
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.startsWith(QByteArray(QByteArray("vindra: unknown option ") + named + '\n')))
            << run.err.toStdString();
    }
}

TEST(CommandLine, WritesTheTableQuietlyToAFileOrStandardOutput)
{
    TempTree tree;
    tree.file(u"d/a.txt"_qs, "12345");
    tree.file(u"d/s/b.TXT"_qs, "1");
    tree.file(u"d/c.log"_qs, "1");
    const QString dir = tree.path(u"d"_qs);
    // The filter ignores case, so b.TXT is listed beside a.txt while c.log is left out: 2 files,
    // and 5 + 1 = 6 bytes. The classic table ends without a line break after the last total.
    const QByteArray table = "VINDRA\r\n\r\n" + QFile::encodeName(dir)
        + "/*.txt (Recursive = Yes)\r\n\r\na.txt            5 B\r\ns/b.TXT          1 B\r\n\r\n"
          "Total - Files    2 #\r\nTotal - Size     6 B";

    const Outcome toFile = Vindra({ u"-rb"_qs, u"--filter=*.txt"_qs, u"-o"_qs, tree.path(u"t.txt"_qs), dir });
    EXPECT_EQ(toFile.status, 0);
    EXPECT_TRUE(toFile.out.isEmpty());
    EXPECT_TRUE(toFile.err.isEmpty());
    EXPECT_EQ(tree.read(u"t.txt"_qs), table);

    // Standard output gets the same columns as text, UTF-8 and LF; the classic bytes when asked for.
    QByteArray text = table;
    // The text form is derived from the classic bytes, so the two cannot drift apart: CRLF becomes
    // LF, and the last line, which has no ending in the table, gets one.
    text.replace("\r\n", "\n").append('\n');
    // The same job in long options, with the pattern joined to -f. Equal output shows that the
    // spellings mean the same.
    const Outcome toStdout = Vindra({ u"--recursive"_qs, u"--bytes"_qs, u"-f*.txt"_qs, u"-o"_qs, u"-"_qs, dir });
    EXPECT_EQ(toStdout.status, 0);
    EXPECT_EQ(toStdout.out, text);
    // Naming the format overrides the text form that standard output otherwise gets, and the bytes
    // must then match those written to the file.
    EXPECT_EQ(Vindra({ u"-rb"_qs, u"--format=table"_qs, u"-f*.txt"_qs, u"-o"_qs, u"-"_qs, dir }).out, table);

    // Without -o the table goes to standard output, as with -o -.
    const Outcome noOutput = Vindra({ u"-rbf"_qs, u"*.txt"_qs, dir });
    EXPECT_EQ(noOutput.status, 0);
    EXPECT_EQ(noOutput.out, text);
    EXPECT_TRUE(noOutput.err.isEmpty());
}

TEST(CommandLine, AFailedWriteSaysWhyAndKeepsTheOldFile)
{
    TempTree tree;
    tree.file(u"d/a.txt"_qs, "1");
    tree.file(u"old.txt"_qs, "precious");
    // The output path is an existing folder, which a file cannot replace, so the run fails at
    // saving and not at reading its input.
    const Outcome onDirectory = Vindra({ u"-o"_qs, tree.path(u"d"_qs), tree.path(u"d"_qs) });
    EXPECT_EQ(onDirectory.status, 1);
    EXPECT_TRUE(onDirectory.err.startsWith(
        QByteArray("vindra: The table could not be saved. " + QFile::encodeName(tree.path(u"d"_qs)))))
        << onDirectory.err.toStdString();

    // On Linux /dev/full can be opened, but writing to it fails with ENOSPC. This reaches the case
    // where the fault only shows once bytes are written out.
    const Outcome full = Vindra({ u"-o"_qs, u"/dev/full"_qs, tree.path(u"d"_qs) });
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(full.err.contains("/dev/full")) << full.err.toStdString();
    EXPECT_EQ(tree.read(u"old.txt"_qs), "precious");
}

TEST(CommandLine, HostileTreesEndWithASoundTable)
{
    TempTree tree;
    tree.file(u"d/a"_qs, "1");
    tree.fifo(u"d/pipe"_qs);
    // A link back to its own parent, and six more below that point upwards. A walk that followed
    // them would go round without end, or list the same files again under ever longer paths.
    tree.symlink(tree.path(u"d"_qs), u"d/self"_qs);
    for (int i = 0; i < 6; ++i)
        tree.symlink(u".."_qs, u"d/sub/up%1"_qs.arg(i));
    ASSERT_TRUE(MakeOddNames(tree, u"d/sub"_qs));
    const Outcome run = Vindra({ u"-r"_qs, u"--format=table"_qs, u"-o"_qs, u"-"_qs, tree.path(u"d"_qs) });
    EXPECT_EQ(run.status, 0);
    // The search text takes in the line end before the name and two blanks after it, so the name
    // must fill its cell from the start of a row; a longer name that merely contains it does not
    // count.
    for (const OddName& name : OddNames())
        EXPECT_TRUE(run.out.contains(QByteArray("\r\nsub/" + name.shown + "  "))) << name.shown.constData();
    const QList<QByteArray> lines = run.out.split('\n');
    ASSERT_GE(lines.size(), 2);
    // Two more than the odd names. That leaves no room for the seven links to folders, so the walk
    // may neither count them as files nor go through them.
    const QByteArray count = QByteArray::number(OddNames().size() + 2);
    // The classic table has no final line break, so the last two pieces of the split are the
    // totals. simplified() folds the padding between the columns and drops the carriage return at
    // the end.
    EXPECT_EQ(lines[lines.size() - 2].simplified(), "Total - Files " + count + " #") << run.out.toStdString();
    EXPECT_EQ(lines.last().simplified(), "Total - Size 1 B") << run.out.toStdString();
}

TEST(CommandLine, UnreadableDirectoriesAreReportedAndSkipped)
{
    TempTree tree;
    tree.file(u"d/a"_qs, "1");
    tree.file(u"d/locked/secret"_qs, "1");
    tree.file(u"d/open/b"_qs, "22");
    // With no permission bits at all the folder can be neither listed nor entered by an ordinary
    // user. It still shows in its parent, so the walk meets it and has to report it.
    tree.chmod(u"d/locked"_qs, 0);
    // Root reads everything; as root it runs as nobody.
    const auto [program, prefix] = Unprivileged(tree);
    if (program.isEmpty())
        GTEST_SKIP() << "running as root without setpriv: no directory is unreadable";
    const Outcome run = Vindra({ u"-r"_qs, u"-b"_qs, u"-o"_qs, u"-"_qs, tree.path(u"d"_qs) }, program, prefix);
    // Written, but with a folder left out: the status says so.
    EXPECT_EQ(run.status, 3) << run.err.toStdString();
    // The reason is the system's own text for EACCES, and the folder is named with a slash at its
    // end. Comparing the whole stream also shows that the folder is reported only once.
    EXPECT_EQ(run.err,
        QByteArray("vindra: cannot read directory " + QFile::encodeName(tree.path(u"d/locked/"_qs)) + ": "
            + std::strerror(EACCES) + '\n'));
    // Only a and open/b are counted: 2 files, 1 + 2 = 3 bytes. The walk went on to the other
    // folder after the failure.
    EXPECT_TRUE(run.out.endsWith("Total - Files    2 #\nTotal - Size     3 B\n")) << run.out.toStdString();
}

TEST(CommandLine, SignalsCancelAndKeepTheOldFile)
{
    TempTree tree;
    // Enough files for the walk to last until the signal can be sent; with a small tree the run
    // could be over first.
    MakeManyFiles(tree, u"d"_qs, 30000);
    // The expected status is 128 plus the signal's number, as shells report it: 2 gives 130, 15
    // gives 143 and 1 gives 129.
    for (const auto& [signal, status] :
        { std::pair { SIGINT, 130 }, std::pair { SIGTERM, 143 }, std::pair { SIGHUP, 129 } }) {
        SCOPED_TRACE(signal);
        // Written anew in each round, so that what one signal leaves behind cannot decide the
        // result of the next.
        tree.file(u"out/old.txt"_qs, "precious");
        EXPECT_EQ(ExitAfterSignalMidWalk({ u"-r"_qs, u"-o"_qs, tree.path(u"out/old.txt"_qs), tree.path(u"d"_qs) },
                      tree.path(u"d"_qs), signal),
            status);
        EXPECT_EQ(tree.read(u"out/old.txt"_qs), "precious");
        // Hidden files are listed too, so a temporary file left beside the target by a cancelled
        // run would show up here.
        EXPECT_EQ(QDir(tree.path(u"out"_qs)).entryList(QDir::Files | QDir::Hidden), QStringList { u"old.txt"_qs });
    }
}

// The output's extension picks the format unless --format names one; standard output gets text.
TEST(CommandLine, FormatByExtensionUnlessNamed)
{
    TempTree tree;
    ASSERT_TRUE(tree.dir(u"in"_qs) && tree.file(u"in/a.txt"_qs, "12345") && tree.dir(u"out"_qs));
    const QString in = tree.path(u"in"_qs);
    // Runs the program with the given options and returns the bytes it wrote. The options are
    // taken by value because the output name and the input folder are appended to them. The status
    // is checked with EXPECT, since a fatal ASSERT contains a plain return and cannot stand in a
    // function that returns a value.
    const auto write = [&](const QString& name, QStringList options) {
        options << u"-o"_qs << tree.path(u"out/"_qs + name) << in;
        const Outcome run = Vindra(options);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        return tree.read(u"out/"_qs + name);
    };
    const QByteArray table = write(u"t.txt"_qs, {});
    // Fatal, because the comparisons below use these bytes as their measure of the table format.
    ASSERT_TRUE(table.startsWith("VINDRA\r\n")) << table.toStdString();
    EXPECT_EQ(Vindra({ in }).out, write(u"text.txt"_qs, { u"--format=text"_qs }));
    EXPECT_EQ(Vindra({ u"--format=table"_qs, in }).out, table);
    // The reverse of the default: the name ends in .csv, yet the named format wins. The extension
    // itself is matched without regard to case, as t.CSV, t.Json and t.NDJSON show.
    EXPECT_EQ(write(u"named.csv"_qs, { u"--format"_qs, u"table"_qs }), table);
    EXPECT_EQ(write(u"t.CSV"_qs, {}), "path,path_base64,size\r\na.txt,,5\r\n");
    EXPECT_EQ(write(u"csv.txt"_qs, { u"--format=csv"_qs }), "path,path_base64,size\r\na.txt,,5\r\n");
    // Only the fixed part is compared, as the row after it holds a modified time that differs from
    // run to run. The 35 bytes are 3 for the byte order mark, 30 for the column names and 2 for
    // CRLF.
    EXPECT_EQ(
        write(u"bom.csv"_qs, { u"--bom"_qs, u"-t"_qs }).left(35), "\xEF\xBB\xBFpath,path_base64,size,modified\r\n");
    EXPECT_EQ(write(u"folders.csv"_qs, { u"--folders"_qs }), "folder,path_base64,files,size\r\n.,,1,5\r\n");
    EXPECT_TRUE(write(u"t.Json"_qs, {}).startsWith("{\"format\":\"vindra-listing\","));
    EXPECT_TRUE(write(u"json.csv"_qs, { u"--format=json"_qs }).startsWith("{\"format\":\"vindra-listing\","));
    for (const QString& name : { u"t.jsonl"_qs, u"t.NDJSON"_qs })
        EXPECT_TRUE(write(name, {}).startsWith("{\"format\":\"vindra-listing\",\"version\":1,\"layout\":\"lines\","));
    // Text has the table's columns in UTF-8, each line ended by LF.
    const QByteArray text = write(u"t.txt"_qs, { u"--format=text"_qs });
    EXPECT_TRUE(text.startsWith("VINDRA\n")) << text.toStdString();
    EXPECT_FALSE(text.contains('\r'));
}

// A format that cannot be is a usage error before anything is written: the old file stays, the
// formats that can are named, in the language in force.
TEST(CommandLine, ImpossibleFormatsAreUsageErrors)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"old.csv"_qs, "old") && tree.file(u"old.txt"_qs, "old"));
    struct Case
    {
        QStringList arguments;
        QByteArray message;
    };
    // Csv with a capital is refused: the name of a format has to be spelled exactly, unlike a
    // file's extension. The short -0 is reported under its long name, --null. A message that stops
    // short of the line's end is compared only as far as it goes.
    const Case cases[] = {
        { { u"--format=xml"_qs, u"-o"_qs, tree.path(u"old.csv"_qs) },
            "vindra: unknown format 'xml'; choose table, text, csv, json, html, sha256sum, paths, jsonl\n" },
        { { u"--bom"_qs, u"-o"_qs, tree.path(u"old.txt"_qs) }, "vindra: '--bom' is for the csv format only" },
        { { u"--bom"_qs, u"--format=json"_qs, u"-o"_qs, tree.path(u"old.csv"_qs) },
            "vindra: '--bom' is for the csv format only" },
        { { u"/SWEDISH"_qs, u"--format"_qs, u"Csv"_qs, u"-o"_qs, tree.path(u"old.csv"_qs) },
            "vindra: ok\xc3\xa4nt format 'Csv'; v\xc3\xa4lj table, text, csv, json, html, sha256sum, paths, jsonl\n" },
        { { u"-0"_qs, u"-o"_qs, tree.path(u"old.txt"_qs) }, "vindra: '--null' is for the paths format only" },
        { { u"--format=paths"_qs, u"--checksum=xxh128"_qs, u"-o"_qs, tree.path(u"old.txt"_qs) },
            "vindra: '--checksum' is for the text, csv, json and html formats, not paths" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Outcome run = Vindra(QStringList(c.arguments) << tree.root());
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.startsWith(c.message)) << run.err.toStdString();
        // The list of formats belongs to the message about an unknown name and to no other. Among
        // the cases only those messages contain the word format followed by a quoted name, so that
        // text tells which kind is expected, in both languages.
        EXPECT_EQ(run.err.contains("table, text"), c.message.contains("format '")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    EXPECT_EQ(tree.read(u"old.csv"_qs), "old");
    EXPECT_EQ(tree.read(u"old.txt"_qs), "old");
}

// The list of paths reaches every file whole, whatever its name, from where the pipe runs.
TEST(CommandLine, PathsListedForXargsReachEveryFile)
{
    TempTree tree;
    ASSERT_TRUE(MakeOddNames(tree, u"d/sub"_qs, "x"));
    ASSERT_TRUE(tree.file(u"d/top"_qs));
    const QString dir = tree.path(u"d"_qs);
    const Outcome nul = Vindra({ u"-r"_qs, u"--format"_qs, u"paths"_qs, u"-0"_qs, dir });
    ASSERT_EQ(nul.status, 0) << nul.err.constData();
    ASSERT_TRUE(nul.out.endsWith('\0'));
    // NUL ends every path, the last one too. Without cutting off the final byte the split would
    // give an empty path at the end, and the count below would be one too high.
    QList<QByteArray> paths = nul.out.chopped(1).split('\0');
    EXPECT_EQ(paths.size(), OddNames().size() + 1);
    for (const QByteArray& path : paths) {
        struct stat st;
        // The bytes go to the system just as they were printed, so a name that had been converted
        // or escaped would not be found. lstat looks at the entry itself and does not follow a
        // link.
        EXPECT_EQ(::lstat(path.constData(), &st), 0) << path.toStdString();
        EXPECT_TRUE(path.startsWith(QByteArray(QFile::encodeName(dir) + '/'))) << path.toStdString();
    }
    // The same through xargs, as people run it; and one a line without -0.
    QProcess pipe;
    pipe.setStandardOutputFile(tree.path(u"listed"_qs));
    // After -c and the script, sh takes the next argument as $0 and the one after it as $1. The
    // program and the folder thus arrive as separate arguments and need no escaping inside the
    // script.
    pipe.start(u"sh"_qs,
        { u"-c"_qs, u"\"$0\" -r --format paths --null \"$1\" | xargs -0 ls -d >/dev/null"_qs,
            QStringLiteral(VINDRA_BINARY), dir });
    ASSERT_TRUE(pipe.waitForFinished(60000));
    // The status of a pipe is that of its last command. xargs ends with a status other than 0 when
    // ls does, so one name that was not found is enough to fail here.
    EXPECT_EQ(pipe.exitCode(), 0) << pipe.readAllStandardError().constData();
    const Outcome lines = Vindra({ u"--format"_qs, u"paths"_qs, dir });
    EXPECT_EQ(lines.out, QFile::encodeName(dir) + "/top\n");
    // The slash at the end of the argument must not appear in the output: neither after the folder
    // itself nor doubled before sub.
    const Outcome folders = Vindra({ u"-r"_qs, u"--folders"_qs, u"--format"_qs, u"paths"_qs, dir + u'/' });
    EXPECT_EQ(folders.out, QFile::encodeName(dir) + "\n" + QFile::encodeName(dir) + "/sub\n");
}

// JSON lines, read a line at a time, hold the JSON listing's header and then its rows, one a line.
TEST(CommandLine, JsonLinesAreTheListingALineAtATime)
{
    TempTree tree;
    ASSERT_TRUE(MakeOddNames(tree, u"d/sub"_qs, "x") && tree.file(u"d/top"_qs, "123"));
    // Shared by all three runs, so their rows hold the same members in the same order, and only
    // the way they are laid out can differ.
    const QStringList options { u"-r"_qs, u"-t"_qs, u"--checksum"_qs, u"sha256"_qs, tree.path(u"d"_qs) };
    const Outcome lines = Vindra(QStringList { u"--format=jsonl"_qs } + options);
    const Outcome json = Vindra(QStringList { u"--format=json"_qs } + options);
    ASSERT_EQ(lines.status, 0) << lines.err.constData();
    const QJsonObject listing = QJsonDocument::fromJson(json.out).object();
    const QJsonArray files = listing[u"files"_qs].toArray();
    // Every line ends with LF, so the split leaves one empty piece at the end, which is taken off
    // before counting. What remains is the header and then one line for each file.
    QList<QByteArray> each = lines.out.split('\n');
    ASSERT_TRUE(each.takeLast().isEmpty());
    ASSERT_EQ(each.size(), files.size() + 1);
    QJsonObject header = QJsonDocument::fromJson(each.takeFirst()).object();
    // take() removes the member as it reads it. The layout is the lines' own, and the rows stand
    // in lines of their own, so both have to go before the loop compares the remaining members
    // with those of the JSON listing.
    EXPECT_EQ(header.take(u"layout"_qs).toString(), u"lines"_qs);
    EXPECT_EQ(header.take(u"files"_qs).toArray(), QJsonArray());
    header.remove(u"created"_qs); // each run's own
    for (const QString& key : header.keys()) {
        EXPECT_EQ(header[key], listing[key]) << key.toStdString();
    }
    for (qsizetype k = 0; k < each.size(); ++k)
        EXPECT_EQ(QJsonDocument::fromJson(each[k]).object(), files[k].toObject()) << each[k].constData();
    // And compared, the lines are the listing.
    const QString saved = tree.path(u"saved.jsonl"_qs);
    // The format follows from the .jsonl name. The file lies beside the folder d and not in it, so
    // saving does not change what the comparison below walks.
    ASSERT_EQ(Vindra(QStringList { u"-o"_qs, saved } + options).status, 0);
    EXPECT_EQ(Vindra({ u"compare"_qs, saved, tree.path(u"d"_qs) }).status, 0);
}

// Files by size and modified time: each bound strict, folder rows counting what passes, the bounds in
// the header and the listing, and a folder side compared with the listing's bounds.
TEST(CommandLine, SizeAndTimeBoundsPickFiles)
{
    TempTree tree;
    // The sizes are 0, 10, 2048 and 3 bytes, chosen so that a file sits exactly on each of the
    // bounds tried below.
    ASSERT_TRUE(tree.file(u"d/empty"_qs) && tree.file(u"d/ten"_qs, QByteArray(10, 'x'))
        && tree.file(u"d/sub/big"_qs, QByteArray(2048, 'x')) && tree.file(u"d/sub/old"_qs, "old"));
    // Sets access and modified time alike, in whole seconds. All times are fixed before the first
    // run, as a file just written carries the present time and would make the bounds depend on the
    // day of the test.
    const auto touch = [&](const QString& rel, qint64 seconds) {
        const struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
        return ::utimensat(AT_FDCWD, tree.native(rel).constData(), times, 0) == 0;
    };
    // 2026-12-01T00:00Z and a year before.
    ASSERT_TRUE(touch(u"d/empty"_qs, 1796083200) && touch(u"d/ten"_qs, 1796083200) && touch(u"d/sub/big"_qs, 1796083200)
        && touch(u"d/sub/old"_qs, 1764547200));
    // The marker lies outside d, so it lends its time to the bounds without being listed itself.
    ASSERT_TRUE(tree.file(u"mark"_qs) && touch(u"mark"_qs, 1796083200));
    const QString dir = tree.path(u"d"_qs);
    // Returns the listed paths relative to the folder, in the order printed, so the tests on it
    // check the order as well as the choice.
    const auto paths = [&](QStringList options) {
        options << u"-r"_qs << u"--format=paths"_qs << dir;
        const Outcome run = Vindra(options);
        EXPECT_EQ(run.status, 0) << run.err.constData();
        return QString::fromUtf8(run.out).remove(dir + u'/').split(u'\n', Qt::SkipEmptyParts);
    };
    // Strictly larger than 0 leaves out the empty file and keeps the other three.
    EXPECT_EQ(paths({ u"--larger=0"_qs }), (QStringList { u"sub/big"_qs, u"sub/old"_qs, u"ten"_qs }));
    EXPECT_EQ(paths({ u"--larger=10"_qs }), QStringList { u"sub/big"_qs });
    // 2K is 2048, the exact size of sub/big, and 3 is that of sub/old. Both fall out because the
    // bounds are strict, and ten is left between them.
    EXPECT_EQ(paths({ u"--smaller=2K"_qs, u"--larger=3"_qs }), QStringList { u"ten"_qs });
    EXPECT_EQ(paths({ u"--older=2026-01-01T00:00Z"_qs }), QStringList { u"sub/old"_qs });
    // After the marker's time, strictly: nothing; before it, the old one.
    EXPECT_TRUE(paths({ u"--newer"_qs, tree.path(u"mark"_qs) }).isEmpty());
    EXPECT_EQ(paths({ u"--older"_qs, tree.path(u"mark"_qs) }), QStringList { u"sub/old"_qs });

    const Outcome folders = Vindra({ u"-r"_qs, u"-b"_qs, u"--folders"_qs, u"--larger=5"_qs, dir });
    EXPECT_TRUE(folders.out.contains("\nLarger than: 5 B\n")) << folders.out.constData();
    // Only ten and sub/big are larger than 5: the top row counts 2 files with 10 + 2048 = 2,058
    // bytes, and sub counts 1 with 2,048. The files that fail the bound are missing from the
    // folder rows too.
    EXPECT_TRUE(folders.out.contains("\n.                2 #    2,058 B\nsub              1 #    2,048 B\n"))
        << folders.out.constData();

    // Recorded in the listing, and taken by the folder side it is compared with.
    const QString listing = tree.path(u"bounds.json"_qs);
    ASSERT_EQ(
        Vindra({ u"-r"_qs, u"--larger=5"_qs, u"--newer=2026-06-01T00:00Z"_qs, u"-o"_qs, listing, dir }).status, 0);
    const QJsonObject header = QJsonDocument::fromJson(tree.read(u"bounds.json"_qs)).object();
    EXPECT_EQ(header[u"larger"_qs].toInteger(), 5);
    // Only bounds that were given are recorded.
    EXPECT_TRUE(header.contains(u"newer"_qs) && !header.contains(u"older"_qs) && !header.contains(u"smaller"_qs));
    // The folder still holds empty and sub/old, which the listing lacks. Status 0 is possible only
    // if the walk of the folder takes over the listing's bounds; otherwise these two would appear
    // as added.
    const Outcome compared = Vindra({ u"compare"_qs, listing, dir });
    EXPECT_EQ(compared.status, 0) << compared.out.constData();
    EXPECT_TRUE(compared.out.contains("larger than 5 B, modified after ")) << compared.out.constData();
}

// Folder rows down to a depth, each the total of its whole subtree, as du -d gives them.
TEST(CommandLine, FolderDepthShowsWholeSubtreesToADepth)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"d/top"_qs, "1") && tree.file(u"d/a/b/c/deep"_qs, "1234") && tree.file(u"d/a/mid"_qs, "12")
        && tree.file(u"d/x/g"_qs, "123"));
    const QString dir = tree.path(u"d"_qs);
    const auto rows = [&](const QStringList& more) {
        const Outcome run = Vindra(QStringList { u"--format=csv"_qs } + more + QStringList { dir });
        EXPECT_EQ(run.status, 0) << run.err.constData();
        return run.out;
    };
    // The files hold 1, 4, 2 and 3 bytes, 10 in all. The row for a has 4 + 2 = 6 because deep is
    // added in from two folders further down, though neither b nor c gets a row. No -r is needed:
    // the option limits the rows shown, not how far the walk goes.
    EXPECT_EQ(rows({ u"--folder-depth=1"_qs }), "folder,path_base64,files,size\r\n.,,4,10\r\na,,2,6\r\nx,,1,3\r\n");
    EXPECT_EQ(rows({ u"--folder-depth=0"_qs }), "folder,path_base64,files,size\r\n.,,4,10\r\n");
    // -d limits the walk instead: the deep file is not counted at all.
    EXPECT_EQ(rows({ u"--folders"_qs, u"-d"_qs, u"1"_qs }),
        "folder,path_base64,files,size\r\n.,,3,6\r\na,,1,2\r\nx,,1,3\r\n");
    const Outcome text = Vindra({ u"--folder-depth=1"_qs, dir });
    EXPECT_TRUE(text.out.contains("\nFolder depth: 1\n")) << text.out.constData();
    // Kept in the listing; a folder side compared with it shows the same rows.
    const QString listing = tree.path(u"depth.json"_qs);
    ASSERT_EQ(Vindra({ u"--folder-depth=1"_qs, u"-o"_qs, listing, dir }).status, 0);
    // A missing member would read as -1, which is no possible depth, so it cannot be taken for a
    // recorded one.
    EXPECT_EQ(QJsonDocument::fromJson(tree.read(u"depth.json"_qs)).object()[u"folder_depth"_qs].toInt(-1), 1);
    const Outcome compared = Vindra({ u"compare"_qs, listing, dir });
    EXPECT_EQ(compared.status, 0) << compared.out.constData();
    EXPECT_TRUE(compared.out.contains("folder rows to depth 1")) << compared.out.constData();
}

// Blocks taken, as du counts them: hard links once, sparse files by their blocks, folders' own blocks.
TEST(CommandLine, AllocatedSizesAddUpAsDuCountsThem)
{
    TempTree tree;
    // Each entry brings out a difference between length and blocks: a sparse gigabyte, folders
    // without files, a file of one byte, and a link whose target of 300 characters is too long to
    // be kept in the inode on file systems such as ext4 and so takes a block.
    ASSERT_TRUE(tree.file(u"d/a/big"_qs, QByteArray(20000, 'x')) && tree.file(u"d/a/b/deep"_qs, QByteArray(5000, 'y'))
        && tree.sparse(u"d/holes"_qs, qint64(1) << 30) && tree.dir(u"d/empty/deeper"_qs)
        && tree.symlink(QString(300, u'z'), u"d/c/long"_qs) && tree.symlink(u"../a/big"_qs, u"d/c/to-big"_qs)
        && tree.file(u"d/c/small"_qs, "1"));
    // Three names of one file in one folder, so which folder holds it never depends on the walk.
    for (const char* name : { "d/a/big2", "d/a/Big3" })
        ASSERT_EQ(::link(QFile::encodeName(tree.path(u"d/a/big"_qs)).constData(),
                      QFile::encodeName(tree.path(QString::fromLatin1(name))).constData()),
            0);
    const QString dir = tree.path(u"d"_qs);
    // Maps each path du prints to its size as text; -B1 makes the unit one byte. An empty map
    // stands for a du that did not finish or that reported an error, which the caller checks for.
    const auto du = [&](const QStringList& arguments) {
        QProcess process;
        process.start(u"du"_qs, arguments + QStringList { u"-B1"_qs, dir });
        if (!process.waitForFinished() || process.exitCode() != 0)
            return QMap<QString, QByteArray>();
        QMap<QString, QByteArray> sizes;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            const qsizetype tab = line.indexOf('\t');
            if (tab > 0)
                sizes[QFile::decodeName(line.mid(tab + 1))] = line.left(tab);
        }
        return sizes;
    };
    // Gives the program's folder rows in the same shape as du's: the row "." becomes the folder's
    // full path and the others get it put in front, so the two maps can be compared directly.
    const auto vindra = [&](const QStringList& more) {
        const Outcome run
            = Vindra(QStringList { u"--size=allocated"_qs, u"--format=csv"_qs } + more + QStringList { dir });
        EXPECT_EQ(run.status, 0) << run.err.constData();
        QMap<QString, QByteArray> sizes;
        // The heading is skipped with mid(1), and the empty piece after the last line fails the
        // test for four cells. Splitting at commas is enough because no folder in this tree has
        // one in its name.
        for (const QByteArray& line : run.out.split('\n').mid(1)) {
            const QList<QByteArray> cells = line.trimmed().split(',');
            if (cells.size() == 4)
                sizes[cells[0] == "." ? dir : dir + u'/' + QFile::decodeName(cells[0])] = cells[3];
        }
        return sizes;
    };
    // Whole maps are compared, so a folder that only one side lists fails the test just as a
    // differing size does.
    for (const int depth : { 0, 1, 2 }) {
        const QMap<QString, QByteArray> expected = du({ u"-d"_qs, QString::number(depth) });
        ASSERT_FALSE(expected.isEmpty()) << "du did not run";
        EXPECT_EQ(vindra({ u"--folder-depth"_qs, QString::number(depth) }), expected) << depth;
    }

    // File rows: the first name in the table carries the blocks, the others show none; the total is du's.
    const Outcome rows = Vindra({ u"--size=allocated"_qs, u"-r"_qs, u"-b"_qs, u"--format=json"_qs, dir });
    ASSERT_EQ(rows.status, 0) << rows.err.constData();
    const QJsonObject listing = QJsonDocument::fromJson(rows.out).object();
    EXPECT_EQ(listing[u"size_kind"_qs].toString(), u"allocated"_qs);
    EXPECT_EQ(listing[u"links"_qs].toString(), u"self"_qs);
    QMap<QString, qint64> sizes;
    for (const QJsonValue row : listing[u"files"_qs].toArray())
        sizes[row[u"path"_qs].toString()] = row[u"size"_qs].toInteger();
    struct stat big;
    ASSERT_EQ(::stat(QFile::encodeName(tree.path(u"d/a/big"_qs)).constData(), &big), 0);
    // st_blocks counts units of 512 bytes whatever the block size of the file system, hence the
    // factor.
    EXPECT_EQ(sizes[u"a/big"_qs], qint64(big.st_blocks) * 512);
    EXPECT_EQ(sizes[u"a/Big3"_qs], 0);
    EXPECT_EQ(sizes[u"a/big2"_qs], 0);
    // The file is 1 GiB long but holds no data, so its blocks must stay under 1 MiB; a size taken
    // from its length would be a thousand times over.
    EXPECT_LT(sizes[u"holes"_qs], qint64(1) << 20);
    // The total is more than the sum of the file rows: du -s counts the blocks of the folders
    // themselves, and the listing's total has to match it.
    EXPECT_EQ(QByteArray::number(listing[u"totals"_qs][u"size"_qs].toInteger()), du({ u"-s"_qs }).value(dir));
    const Outcome text = Vindra({ u"--size=allocated"_qs, dir });
    EXPECT_TRUE(text.out.contains("\nLinks: self, Sizes: blocks allocated on disk\n")) << text.out.constData();

    // Kept in the listing: a folder side compared with it is measured the same way and matches.
    const QString saved = tree.path(u"allocated.json"_qs);
    ASSERT_EQ(Vindra({ u"--size=allocated"_qs, u"-r"_qs, u"-o"_qs, saved, dir }).status, 0);
    const Outcome compared = Vindra({ u"compare"_qs, saved, dir });
    EXPECT_EQ(compared.status, 0) << compared.out.constData();
    EXPECT_TRUE(compared.out.contains("sizes allocated on disk")) << compared.out.constData();
    // An unknown kind of size is a usage error, so nothing is listed.
    EXPECT_EQ(Vindra({ u"--size=blocks"_qs, dir }).status, 2);
}

// The largest or newest first, and only the first few, as sort and head would give them; the totals stay whole.
TEST(CommandLine, SortedRowsAndTheFirstFew)
{
    TempTree tree;
    // b and sub/d have the same size on purpose, so that sorting by size has a tie to settle. The
    // four files hold 2 + 1 + 3 + 2 = 8 bytes.
    ASSERT_TRUE(tree.file(u"d/b"_qs, "22") && tree.file(u"d/a"_qs, "1") && tree.file(u"d/sub/c"_qs, "333")
        && tree.file(u"d/sub/d"_qs, "22"));
    // Modified: a in 2020, sub/c in 2021, b in 2022, sub/d in 2023.
    const std::pair<const char16_t*, time_t> times[]
        = { { u"d/a", 1577880000 }, { u"d/sub/c", 1609502400 }, { u"d/b", 1641038400 }, { u"d/sub/d", 1672574400 } };
    // The times are a year apart and run against the order of path and of size, so a sort by the
    // wrong key cannot give the expected rows.
    for (const auto& [name, seconds] : times) {
        const struct timespec both[2] = { { seconds, 0 }, { seconds, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, tree.native(QString::fromUtf16(name)).constData(), both, 0), 0);
    }
    const QString dir = tree.path(u"d"_qs);
    const auto paths = [&](const QStringList& more) {
        const Outcome run = Vindra(QStringList { u"-r"_qs, u"--format=paths"_qs } + more + QStringList { dir });
        EXPECT_EQ(run.status, 0) << run.err.constData();
        return QString::fromUtf8(run.out).remove(dir + u'/').split(u'\n', Qt::SkipEmptyParts);
    };
    // Ties by path, whichever way the key runs.
    EXPECT_EQ(
        paths({ u"--sort=size"_qs, u"--reverse"_qs }), QStringList({ u"sub/c"_qs, u"b"_qs, u"sub/d"_qs, u"a"_qs }));
    // b stands before sub/d here as it does in the reversed order above: --reverse turns the key
    // round but not the order of path within a tie.
    EXPECT_EQ(paths({ u"--sort=size"_qs }), QStringList({ u"a"_qs, u"b"_qs, u"sub/d"_qs, u"sub/c"_qs }));
    EXPECT_EQ(paths({ u"--sort=time"_qs, u"--reverse"_qs, u"--top=3"_qs }),
        QStringList({ u"sub/d"_qs, u"b"_qs, u"sub/c"_qs }));
    // Without --sort the key is the path itself, so here --reverse does turn the paths round.
    EXPECT_EQ(paths({ u"--reverse"_qs }), QStringList({ u"sub/d"_qs, u"sub/c"_qs, u"b"_qs, u"a"_qs }));
    EXPECT_TRUE(paths({ u"--top=0"_qs }).isEmpty());

    const Outcome top
        = Vindra({ u"-r"_qs, u"-b"_qs, u"--sort"_qs, u"size"_qs, u"--reverse"_qs, u"--top"_qs, u"1"_qs, dir });
    // Compared from the word Order on, because the lines before it hold the path of the scratch
    // tree. One row is shown, yet the totals are those of all 4 files and 8 bytes.
    EXPECT_EQ(top.out.mid(top.out.indexOf("Order")),
        "Order: size (largest first), First 1 rows (the totals count every file)\n\n"
        "sub/c            3 B\n\nTotal - Files    4 #\nTotal - Size     8 B\n")
        << top.out.constData();
    // Folder rows by size; by time they have none.
    const Outcome folders
        = Vindra({ u"--folder-depth=1"_qs, u"--sort=size"_qs, u"--reverse"_qs, u"--format=csv"_qs, dir });
    // The top folder comes first with 8 bytes, as its total includes the 5 of sub.
    EXPECT_EQ(folders.out, "folder,path_base64,files,size\r\n.,,4,8\r\nsub,,2,5\r\n");
    EXPECT_EQ(Vindra({ u"--folders"_qs, u"--sort=time"_qs, dir }).status, 2);

    // The report keeps every row by path and opens its list in the order asked; --top is not for it.
    ASSERT_EQ(
        Vindra({ u"-r"_qs, u"--sort=size"_qs, u"--reverse"_qs, u"-o"_qs, tree.path(u"r.html"_qs), dir }).status, 0);
    EXPECT_TRUE(tree.read(u"r.html"_qs).contains("\"sort\":\"size\",\"reverse\":true"));
    EXPECT_EQ(Vindra({ u"-r"_qs, u"--top=1"_qs, u"-o"_qs, tree.path(u"r.html"_qs), dir }).status, 2);
    // A listing of the first rows alone would make every other file look removed.
    const QString first = tree.path(u"first.json"_qs);
    ASSERT_EQ(Vindra({ u"-r"_qs, u"--top=2"_qs, u"-o"_qs, first, dir }).status, 0);
    // The folder has four files and the listing two, and nothing in the rows would tell a cut list
    // from a real change. The comparison therefore refuses it with status 2, which differs from
    // the 0 of a match.
    const Outcome compared = Vindra({ u"compare"_qs, first, dir });
    EXPECT_EQ(compared.status, 2);
    EXPECT_TRUE(compared.err.contains("holds only the first 2 rows")) << compared.err.constData();
}

TEST(CommandLine, AnExcludeListThatCannotBeReadEndsTheRun)
{
    TempTree tree;
    tree.file(u"a.txt"_qs, "x");
    tree.file(u"list"_qs, "# comment\n\n*.o\n");
    ASSERT_TRUE(tree.dir(u"folder"_qs));
    const QString fifo = tree.path(u"fifo"_qs);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << std::strerror(errno);
    // Sparse: larger than any list, without taking the room.
    const QString huge = tree.path(u"huge"_qs);
    // The size is checked against a limit of 1048576 bytes; a gigabyte is far past it, and the
    // sparse file costs almost no disk space.
    ASSERT_TRUE(tree.sparse(u"huge"_qs, qint64(1) << 30));
    const QString out = tree.path(u"out.txt"_qs);
    struct Case
    {
        QString list;
        QByteArray reason;
    };
    const Case cases[] = {
        { tree.path(u"missing"_qs), std::strerror(ENOENT) },
        // A FIFO without a writer would block a plain open forever.
        { fifo, "not a regular file" },
        { tree.path(u"folder"_qs), "not a regular file" },
        { huge, "larger than 1048576 bytes" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.toStdString());
        // A readable list comes first and the one in question second, so having read one list does
        // not excuse the next. The run must stop before it writes: a table made without some of
        // the patterns would contain files meant to be left out.
        const Outcome run = Vindra({ u"-q"_qs, u"--exclude-from"_qs, tree.path(u"list"_qs), u"--exclude-from"_qs,
            c.list, u"-o"_qs, out, tree.root() });
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "vindra: " + QFile::encodeName(c.list) + ": " + c.reason + '\n');
        EXPECT_FALSE(QFile::exists(out));
    }
    // The same command without the second list succeeds, which shows that the failures above came
    // from that list and not from the other arguments.
    const Outcome readable
        = Vindra({ u"-q"_qs, u"--exclude-from"_qs, tree.path(u"list"_qs), u"-o"_qs, out, tree.root() });
    EXPECT_EQ(readable.status, 0) << readable.err.toStdString();
    EXPECT_TRUE(QFile::exists(out));
}

TEST(CommandLine, SelectionOptionsReachTheWalk)
{
    TempTree tree;
    tree.file(u"d/.git/objects/o"_qs, "1");
    tree.file(u"d/src/a/m.c"_qs, "22");
    tree.file(u"d/src/a/m.o"_qs, "333");
    tree.file(u"d/node_modules/x/i.js"_qs, "4444");
    tree.file(u"d/top.c"_qs, "55555");
    struct Case
    {
        QStringList options;
        QByteArray headerLine; // the line after the filter's, empty when there is none
        QList<QByteArray> rows;
    };
    const Case cases[] = {
        { { u"-r"_qs, u"-E"_qs, u".git"_qs, u"--exclude=node_modules"_qs, u"-E"_qs, u"src/**/*.o"_qs },
            "Exclude: .git; node_modules; src/**/*.o", { "src/a/m.c", "top.c" } },
        { { u"-d"_qs, u"0"_qs }, "Max depth: 0", { "top.c" } },
        { { u"-r"_qs, u"-f"_qs, u"*.js"_qs, u"-f"_qs, u"*.o"_qs }, "", { "node_modules/x/i.js", "src/a/m.o" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        const Outcome run = Vindra(c.options + QStringList { u"-b"_qs, u"-o"_qs, u"-"_qs, tree.path(u"d"_qs) });
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const QList<QByteArray> lines = run.out.split('\n');
        ASSERT_GE(lines.size(), 5);
        EXPECT_EQ(lines[3].trimmed(), c.headerLine.isEmpty() ? QByteArray() : c.headerLine);
        QList<QByteArray> rows;
        for (qsizetype i = c.headerLine.isEmpty() ? 4 : 5; i < lines.size() && !lines[i].trimmed().isEmpty(); ++i)
            rows.append(lines[i].split(' ').first());
        EXPECT_EQ(rows, c.rows);
    }
}

// -t's times are cut, never rounded: the seconds of CSV and JSON, the minute of the table, both in local
// time, and a time before 1970 to the second before it.
TEST(CommandLine, ModifiedTimesAreCutToTheSecondAndTheMinute)
{
    TempTree tree;
    struct Case
    {
        const char* name;
        time_t seconds; // UTC
        long nanoseconds;
        QByteArray iso;
        QByteArray minute;
    };
    // The first time is 12:31:59 UTC and almost a full second more; rounding would give 14:32:00
    // local time and with it the wrong minute. The second is half a second before 1970, stored as
    // -1 s plus 500000000 ns. Cutting towards zero would give 01:00:00, while cutting down gives
    // 00:59:59.
    const Case cases[] = {
        { "late.txt", 1782995519, 999999999, "2026-07-02T14:31:59+02:00", "2026-07-02 14:31" },
        { "early.txt", -1, 500000000, "1970-01-01T00:59:59+01:00", "1970-01-01 00:59" },
    };
    for (const Case& c : cases) {
        const QString path = u"d/"_qs + QString::fromUtf8(c.name);
        ASSERT_TRUE(tree.file(path, "x"));
        const timespec times[2] = { { c.seconds, c.nanoseconds }, { c.seconds, c.nanoseconds } };
        ASSERT_EQ(::utimensat(AT_FDCWD, tree.native(path).constData(), times, 0), 0) << std::strerror(errno);
    }
    const QByteArray dir = tree.native(u"d"_qs);
    // A rule of its own, so no time zone database is needed: +01:00, +02:00 in summer.
    const QList<QByteArray> zone { "TZ=CET-1CEST,M3.5.0,M10.5.0/3" };
    // The zone is handed to the child only, so the test's own clock settings play no part. The
    // same files are read by both runs, once for the seconds and once for the minute.
    const Outcome csv = VindraRaw({ "-t", "--format", "csv", "-o", "-", dir }, zone);
    ASSERT_EQ(csv.status, 0) << csv.err.constData();
    const Outcome text = VindraRaw({ "-t", "--format", "text", "-o", "-", dir }, zone);
    ASSERT_EQ(text.status, 0) << text.err.constData();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray record = QByteArray(c.name) + ",,1," + c.iso + "\r\n";
        EXPECT_TRUE(csv.out.contains(record)) << csv.out.constData();
        const QByteArray start = '\n' + QByteArray(c.name) + ' ';
        const qsizetype row = text.out.indexOf(start);
        ASSERT_GE(row, 0) << text.out.constData();
        // row is the position of the line break before the name, so the line starts at row + 1 and
        // runs up to the next break; the length leaves out both.
        const QByteArray line = text.out.mid(row + 1, text.out.indexOf('\n', row + 1) - row - 1);
        // The blanks on both sides matter: with seconds after the minute, as in 14:31:59, the text
        // would not be found.
        const QByteArray minute = ' ' + c.minute + ' ';
        EXPECT_TRUE(line.contains(minute)) << line.constData();
    }
}

// A memory budget and a thread count change how the job runs, never a byte of the table; the sorted runs
// on disk leave nothing behind, also when a signal ends the run.
TEST(CommandLine, MemoryAndThreadsChangeNoByteAndLeaveNothingBehind)
{
    TempTree tree;
    // With this many names a budget of 16K cannot hold them all in memory, so the smallest setting
    // below really has to use its scratch folder.
    ASSERT_TRUE(MakeManyFiles(tree, u"d"_qs, 20000));
    ASSERT_TRUE(MakeOddNames(tree, u"d/odd"_qs, "7"));
    ASSERT_TRUE(tree.dir(u"scratch"_qs));
    const QByteArray scratch = "TMPDIR=" + tree.native(u"scratch"_qs);
    // Lists everything except the two dot entries, hidden names and folders included, so a
    // leftover of any kind shows.
    const auto leftInScratch = [&] {
        return QDir(tree.path(u"scratch"_qs)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QByteArray d = tree.native(u"d"_qs);
    // Run without a budget or thread count; its output is the measure for the rounds below, which
    // differ from it only in those options.
    const Outcome plain = VindraRaw({ "-r", "-b", "-o", "-", d }, { scratch });
    ASSERT_EQ(plain.status, 0) << plain.err.toStdString();
    for (const QList<QByteArray>& options :
        QList<QList<QByteArray>> { { "--memory", "16K" }, { "--memory=1M", "--threads", "3" }, { "--threads=1" } }) {
        SCOPED_TRACE(QByteArrayList(options).join(' ').toStdString());
        const Outcome run = VindraRaw(options + QList<QByteArray> { "-r", "-b", "-o", "-", d }, { scratch });
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, plain.out);
        EXPECT_TRUE(leftInScratch().isEmpty());
    }

    // Started by hand because the signals below need the process id while the run is still going
    // on.
    QProcess process;
    QProcessEnvironment env = PinnedEnvironment();
    env.insert(u"TMPDIR"_qs, tree.path(u"scratch"_qs));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VINDRA_BINARY),
        { u"--memory=16K"_qs, u"-r"_qs, u"-o"_qs, tree.path(u"out.txt"_qs), tree.path(u"d"_qs) });
    ASSERT_TRUE(process.waitForStarted());
    const qint64 pid = process.processId();
    // The process is stopped while it walks, which makes sure the signal finds it at work. SIGTERM
    // then stays pending on the stopped process and takes effect once SIGCONT lets it go on;
    // without SIGCONT it would not end.
    ASSERT_TRUE(FreezeMidWalk(pid, tree.path(u"d"_qs))) << "finished before its walk was seen";
    ::kill(pid_t(pid), SIGTERM);
    ::kill(pid_t(pid), SIGCONT);
    ASSERT_TRUE(process.waitForFinished(60000));
    // 128 + 15: the program ended by way of its own cancelling, which is what gives it the chance
    // to clear its scratch files and leave no output behind.
    EXPECT_EQ(process.exitCode(), 143);
    EXPECT_TRUE(leftInScratch().isEmpty());
    EXPECT_FALSE(QFile::exists(tree.path(u"out.txt"_qs)));
}
