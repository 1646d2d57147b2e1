// The parser in-process: what each argument list asks for, field by field, without starting a process.

#include "app/CommandLine.h"
#include "tests/PinnedVariable.h"
#include "words/Words.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

std::string Bytes(const QByteArray& bytes)
{
    return bytes.isNull() ? std::string("(null)") : '"' + bytes.toStdString() + '"';
}

// The parser's fields as one flat record, so each case names only what it sets.
struct Expected
{
    bool headless = false; // a table option or a directory was given
    bool help = false;
    bool version = false;
    bool recursive = false;
    bool sizesInBytes = false;
    bool quiet = false; // no progress line
    QStringList filters { QStringLiteral("*.*") }; // -f given again adds a pattern; the first replaces *.*
    // Paths as the arguments gave them, byte for byte; decoded only to be shown.
    QByteArray output {};
    bool outputGiven = false; // without -o the table goes to standard output
    QByteArray directory {};
    bool directoryGiven = false; // an empty one too
    QString usageError {}; // set when the arguments cannot be understood
    bool swedish = false; // the language of the messages: /SWEDISH or /ENGLISH, else the locale
    std::optional<TableFormatKind> format {}; // as --format named it; else the output decides
    bool times = false;
    bool folders = false;
    bool byteOrderMark = false; // only with CSV, named or by the output's extension
    DigestAlgorithm checksum = DigestAlgorithm::None; // not with --folders nor the classic table
    QStringList excludes {}; // -E, in the order given
    QList<QByteArray> excludeFiles {}; // --exclude-from, read when the command runs
    LinkPolicy links = LinkPolicy::Follow;
    bool oneFileSystem = false;
    int maxDepth = -1; // -d; -1: no limit
    int folderDepth = -1;
    SizeKind sizeKind = SizeKind::Apparent;
    RowOrder order {};
    qint64 top = -1;
    qint64 larger = -1;
    qint64 smaller = -1;
    qint64 newer = kAnyTime;
    qint64 older = kAnyTime;
    qint64 memoryBudget = 0; // --memory, in bytes; 0: the default
    int threads = 0; // --threads; 0: chosen from the machine
    // The long names of the options given ("--recursive"), so a default can be told from a choice.
    QSet<QByteArray> named {};
};

// Every field on one line, so a mismatch shows all of them side by side.
template<typename Command> std::string Describe(const Command& c)
{
    std::string text;
    const auto flag = [&text](const char* name, bool on) {
        if (on)
            text += std::string(name) + ' ';
    };
    flag("headless", c.headless);
    flag("help", c.help);
    flag("version", c.version);
    flag("recursive", c.recursive);
    flag("bytes", c.sizesInBytes);
    flag("quiet", c.quiet);
    flag("outputGiven", c.outputGiven);
    flag("swedish", c.swedish);
    flag("times", c.times);
    flag("folders", c.folders);
    flag("bom", c.byteOrderMark);
    if (c.format)
        text += "format=" + TableFormatName(*c.format).toStdString() + ' ';
    if (c.links != LinkPolicy::Follow)
        text += "links=" + LinkPolicyName(c.links).toStdString() + ' ';
    if (c.checksum != DigestAlgorithm::None)
        text += "checksum=" + DigestAlgorithmName(c.checksum).toStdString() + ' ';
    flag("oneFileSystem", c.oneFileSystem);
    if (c.maxDepth >= 0)
        text += "maxDepth=" + std::to_string(c.maxDepth) + ' ';
    if (c.folderDepth >= 0)
        text += "folderDepth=" + std::to_string(c.folderDepth) + ' ';
    if (c.sizeKind != SizeKind::Apparent)
        text += "size=" + SizeKindName(c.sizeKind).toStdString() + ' ';
    if (c.order.by != SortKey::Name)
        text += "sort=" + SortKeyName(c.order.by).toStdString() + ' ';
    flag("reverse", c.order.reverse);
    if (c.top >= 0)
        text += "top=" + std::to_string(c.top) + ' ';
    for (const auto& [name, value] : { std::pair { "larger", c.larger }, std::pair { "smaller", c.smaller } }) {
        if (value >= 0)
            text += std::string(name) + '=' + std::to_string(value) + ' ';
    }
    for (const auto& [name, value] : { std::pair { "newer", c.newer }, std::pair { "older", c.older } }) {
        if (value != kAnyTime)
            text += std::string(name) + '=' + std::to_string(value) + ' ';
    }
    if (c.memoryBudget != 0)
        text += "memory=" + std::to_string(c.memoryBudget) + ' ';
    if (c.threads != 0)
        text += "threads=" + std::to_string(c.threads) + ' ';
    if (!c.excludes.isEmpty())
        text += "excludes=[" + c.excludes.join(u'|').toStdString() + "] ";
    if (!c.excludeFiles.isEmpty())
        text += "excludeFrom=[" + QByteArrayList(c.excludeFiles).join('|').toStdString() + "] ";
    text += "filters=[" + c.filters.join(u'|').toStdString() + "] output=" + Bytes(c.output)
        + " directory=" + Bytes(c.directory) + " error=\"" + c.usageError.toStdString() + '"';
    return text;
}

} // namespace

TEST(ParseCommandLine, FieldsFromArgumentLists)
{
    struct Case
    {
        QList<QByteArray> arguments;
        Expected expected;
        QByteArray locale = "C"; // LC_ALL, which decides the language without a switch
    };
    const Case cases[] = {
        // No table option and no directory: the window.
        { {}, {} },
        { { "-q" }, { .quiet = true } },
        { { "-h" }, { .help = true } },
        { { "--help", "--version" }, { .help = true, .version = true } },
        { { "/SWEDISH" }, { .swedish = true } },

        // Options before or after the directory, alone, bundled or long.
        { { "d" }, { .headless = true, .directory = "d" } },
        { { "-r", "-b", "-q", "d" },
            { .headless = true, .recursive = true, .sizesInBytes = true, .quiet = true, .directory = "d" } },
        { { "d", "-qbr" },
            { .headless = true, .recursive = true, .sizesInBytes = true, .quiet = true, .directory = "d" } },
        { { "--quiet", "d", "--bytes", "--recursive" },
            { .headless = true, .recursive = true, .sizesInBytes = true, .quiet = true, .directory = "d" } },
        { { "-b" }, { .headless = true, .sizesInBytes = true } },

        // Values attached or separate; a value is taken as it is, even when it reads like an option.
        { { "-f*.txt", "-o", "out", "d" },
            { .headless = true, .filters = { u"*.txt"_qs }, .output = "out", .outputGiven = true, .directory = "d" } },
        { { "--filter=*.log", "--output=o.txt", "d" },
            { .headless = true,
                .filters = { u"*.log"_qs },
                .output = "o.txt",
                .outputGiven = true,
                .directory = "d" } },
        { { "--filter", "-r", "--output", "--", "d" },
            { .headless = true, .filters = { u"-r"_qs }, .output = "--", .outputGiven = true, .directory = "d" } },
        { { "-rbo", "out", "d" },
            { .headless = true,
                .recursive = true,
                .sizesInBytes = true,
                .output = "out",
                .outputGiven = true,
                .directory = "d" } },
        { { "-ofr", "d" }, { .headless = true, .output = "fr", .outputGiven = true, .directory = "d" } },
        { { "-o", "-", "d" }, { .headless = true, .output = "-", .outputGiven = true, .directory = "d" } },
        { { "-o", "", "d" }, { .headless = true, .output = "", .outputGiven = true, .directory = "d" } },
        { { "-o" }, { .usageError = u"option '-o' needs a value"_qs } },

        // "-" and everything after "--" are directories; the language switches still count there.
        { { "-" }, { .headless = true, .directory = "-" } },
        { { "--", "-r" }, { .headless = true, .directory = "-r" } },
        { { "--", "/swedish", "--" }, { .headless = true, .directory = "--", .swedish = true } },

        // Bytes that are not UTF-8 stay as they were given.
        { { "-o", "\xff\xfe.txt", "d\xe5\x80" },
            { .headless = true, .output = "\xff\xfe.txt", .outputGiven = true, .directory = "d\xe5\x80" } },
        { { "--output=\xc3\x28", "-o\xa0", "\x80" },
            { .headless = true, .output = "\xa0", .outputGiven = true, .directory = "\x80" } },

        // Repeated options: filters add up, in order; for the rest the last value wins; a second
        // directory is an error.
        { { "-r", "-r", "-f", "a", "-f", "b", "-o", "x", "-o", "y", "d" },
            { .headless = true,
                .recursive = true,
                .filters = { u"a"_qs, u"b"_qs },
                .output = "y",
                .outputGiven = true,
                .directory = "d" } },
        { { "d", "-r", "e" }, { .usageError = u"more than one directory given: 'e'"_qs } },

        // Unknown options, including the right letters in the wrong case: the request is dropped.
        { { "-z", "d" }, { .usageError = u"unknown option '-z'"_qs } },
        { { "-rzb", "d" }, { .usageError = u"unknown option '-z' in '-rzb'"_qs } },
        { { "-R", "d" }, { .usageError = u"unknown option '-R'"_qs } },
        { { "--Recursive", "d" }, { .usageError = u"unknown option '--Recursive'"_qs } },
        { { "--bytes=1", "d" }, { .usageError = u"unknown option '--bytes=1'"_qs } },
        { { "-o", "out", "--nope", "-z" }, { .usageError = u"unknown option '--nope'"_qs } },

        // Missing values, short, long and at the end of a bundle.
        { { "d", "--filter" }, { .usageError = u"option '--filter' needs a value"_qs } },
        { { "d", "-rf" }, { .usageError = u"option '-f' needs a value"_qs } },

        // The first language switch decides, in any letter case; without one the locale does, also for
        // the usage error.
        { { "/sWeDiSh", "-z" }, { .usageError = u"okänd flagga '-z'"_qs, .swedish = true } },
        { { "/English", "/SWEDISH", "--nope" }, { .usageError = u"unknown option '--nope'"_qs } },
        { { "-z" }, { .usageError = u"okänd flagga '-z'"_qs, .swedish = true }, "sv_SE.UTF-8" },
        { { "d", "/ENGLISH" }, { .headless = true, .directory = "d" }, "sv_SE.UTF-8" },
        { { "-rf" }, { .usageError = u"flaggan '-f' behöver ett värde"_qs, .swedish = true }, "sv_SE.UTF-8" },
        { { "--output" }, { .usageError = u"flaggan '--output' behöver ett värde"_qs, .swedish = true },
            "sv_SE.UTF-8" },
        { { "-r", "d", "e" }, { .usageError = u"mer än en katalog angiven: 'e'"_qs, .swedish = true }, "sv_SE.UTF-8" },
        { { "-rzb" }, { .usageError = u"okänd flagga '-z' i '-rzb'"_qs, .swedish = true }, "sv_SE.UTF-8" },

        // Formats, times and folder rows are table options; a format is named whole, attached or not.
        { { "-t", "--folders", "d" }, { .headless = true, .directory = "d", .times = true, .folders = true } },
        { { "--time" }, { .headless = true, .times = true } },
        { { "-rtb", "d" },
            { .headless = true, .recursive = true, .sizesInBytes = true, .directory = "d", .times = true } },
        { { "--format", "json", "d" }, { .headless = true, .directory = "d", .format = TableFormatKind::Json } },
        { { "--format=text", "--format=table" }, { .headless = true, .format = TableFormatKind::Table } },
        { { "--format=csv", "--bom", "-o", "x.txt", "d" },
            { .headless = true,
                .output = "x.txt",
                .outputGiven = true,
                .directory = "d",
                .format = TableFormatKind::Csv,
                .byteOrderMark = true } },
        // The extension asks for CSV in any letter case, wherever --bom stands.
        { { "--bom", "-o", "dir.json/T.CSV", "d" },
            { .headless = true,
                .output = "dir.json/T.CSV",
                .outputGiven = true,
                .directory = "d",
                .byteOrderMark = true } },
        { { "--format", "--bom" },
            { .usageError
                = u"unknown format '--bom'; choose table, text, csv, json, html, sha256sum, paths, jsonl"_qs } },
        { { "--format=CSV", "d" },
            { .usageError
                = u"unknown format 'CSV'; choose table, text, csv, json, html, sha256sum, paths, jsonl"_qs } },
        { { "--format=", "d" },
            { .usageError = u"unknown format ''; choose table, text, csv, json, html, sha256sum, paths, jsonl"_qs } },
        { { "d", "--format" }, { .usageError = u"option '--format' needs a value"_qs } },
        { { "--time=1" }, { .usageError = u"unknown option '--time=1'"_qs } },
        { { "-F" }, { .usageError = u"unknown option '-F'"_qs } },
        // A byte order mark without CSV: none named, a table named over a .csv, or no extension to go by.
        { { "--bom", "d" },
            { .usageError = u"'--bom' is for the csv format only (--format csv or a FILE ending in .csv)"_qs } },
        { { "--bom", "--format=table", "-o", "t.csv", "d" },
            { .usageError = u"'--bom' is for the csv format only (--format csv or a FILE ending in .csv)"_qs } },
        { { "--bom", "-o", "t.json", "d" },
            { .usageError = u"'--bom' is for the csv format only (--format csv or a FILE ending in .csv)"_qs } },
        { { "--bom", "-o", ".csv", "d" },
            { .usageError = u"'--bom' is for the csv format only (--format csv or a FILE ending in .csv)"_qs } },

        // Choosing the files: filters and excludes add up in order, attached or not; -d implies -r.
        { { "-f", "*.c", "--filter=*.h", "-f*.txt", "d" },
            { .headless = true, .filters = { u"*.c"_qs, u"*.h"_qs, u"*.txt"_qs }, .directory = "d" } },
        { { "-E", ".git", "--exclude=node_modules/", "-rE", "src/**/*.o", "--exclude", "-x", "d" },
            { .headless = true,
                .recursive = true,
                .directory = "d",
                .excludes = { u".git"_qs, u"node_modules/"_qs, u"src/**/*.o"_qs, u"-x"_qs } } },
        { { "--exclude-from", "a", "--exclude-from=\xff", "d" },
            { .headless = true, .directory = "d", .excludeFiles = { "a", "\xff" } } },
        { { "-Px", "d" }, { .headless = true, .directory = "d", .links = LinkPolicy::Self, .oneFileSystem = true } },
        { { "--no-follow", "--one-file-system" },
            { .headless = true, .links = LinkPolicy::Self, .oneFileSystem = true } },
        { { "--links", "inside", "--links=skip" }, { .headless = true, .links = LinkPolicy::Skip } },
        // Folder rows down to a depth, the walk all the way.
        { { "--folder-depth", "2", "d" },
            { .headless = true, .recursive = true, .directory = "d", .folders = true, .folderDepth = 2 } },
        // Blocks taken count a link's own: links are themselves unless named.
        { { "--size", "allocated", "d" },
            { .headless = true, .directory = "d", .links = LinkPolicy::Self, .sizeKind = SizeKind::Allocated } },
        { { "--size=allocated", "--links=follow" }, { .headless = true, .sizeKind = SizeKind::Allocated } },
        { { "--size", "blocks" }, { .usageError = u"option '--size' needs apparent, allocated, not 'blocks'"_qs } },
        // The order and the first rows; more rows than fit is every row, still a number.
        { { "--sort", "size", "--reverse", "--top=10", "d" },
            { .headless = true, .directory = "d", .order = { SortKey::Size, true }, .top = 10 } },
        { { "--sort=time", "--top", "99999999999999999999" },
            { .headless = true, .order = { SortKey::Time, false }, .top = std::numeric_limits<qint64>::max() } },
        { { "--sort", "date" }, { .usageError = u"option '--sort' needs name, size, time, not 'date'"_qs } },
        { { "--top", "-1" }, { .usageError = u"option '--top' needs a number from 0 up, not '-1'"_qs } },
        { { "--folders", "--sort=time", "d" },
            { .usageError = u"'--sort time' is for file rows: a folder row has no time"_qs } },
        // Files by size and time: 0 is a size, units are powers of 1024, a time has its offset or is local.
        { { "--larger", "0", "--smaller=10K" }, { .headless = true, .larger = 0, .smaller = 10240 } },
        { { "--newer", "2026-12-01T08:30:00Z", "--older=2026-12-01 00:00+01:00" },
            { .headless = true, .newer = 1796113800, .older = 1796079600 } },
        { { "--larger", "10X" },
            { .usageError = u"option '--larger' needs a size such as 500, 10K or 1G, not '10X'"_qs } },
        { { "--older", "no such file" },
            { .usageError = u"option '--older' needs a date (2026-12-01), a date and time (2026-12-01T08:30) or an "
                            u"existing file, not 'no such file'"_qs } },
        { { "--links", "hard" },
            { .usageError = u"option '--links' needs follow, inside, self, skip, not 'hard'"_qs } },
        // A catalogue lists links as links unless told otherwise.
        { { "--checksum", "xxh128", "--format", "json" },
            { .headless = true,
                .format = TableFormatKind::Json,
                .checksum = DigestAlgorithm::Xxh128,
                .links = LinkPolicy::Self } },
        { { "--links", "follow", "--checksum", "xxh128", "--format", "json" },
            { .headless = true, .format = TableFormatKind::Json, .checksum = DigestAlgorithm::Xxh128 } },
        { { "-d", "0", "d" }, { .headless = true, .recursive = true, .directory = "d", .maxDepth = 0 } },
        { { "-xd12", "--max-depth=007" },
            { .headless = true, .recursive = true, .oneFileSystem = true, .maxDepth = 7 } },
        { { "--max-depth", "99999999999999999999" }, { .headless = true, .recursive = true, .maxDepth = 2147483647 } },
        // How the job may use the machine: sizes in powers of 1024, a thread count.
        { { "--memory", "64M", "--threads", "4", "d" },
            { .headless = true, .directory = "d", .memoryBudget = 64ll << 20, .threads = 4 } },
        { { "--memory=2g", "--threads=1" }, { .headless = true, .memoryBudget = 2ll << 30, .threads = 1 } },
        { { "--memory=1536", "d" }, { .headless = true, .directory = "d", .memoryBudget = 1536 } },
        { { "--memory=3KiB", "d" }, { .headless = true, .directory = "d", .memoryBudget = 3072 } },
        { { "--memory=1TB", "d" }, { .headless = true, .directory = "d", .memoryBudget = 1ll << 40 } },
        { { "--memory", "0", "d" }, { .usageError = u"option '--memory' needs a size such as 64M or 2G, not '0'"_qs } },
        { { "--memory", "64Q", "d" },
            { .usageError = u"option '--memory' needs a size such as 64M or 2G, not '64Q'"_qs } },
        { { "--memory", "M", "d" }, { .usageError = u"option '--memory' needs a size such as 64M or 2G, not 'M'"_qs } },
        { { "--memory=99999999999T", "d" },
            { .usageError = u"option '--memory' needs a size such as 64M or 2G, not '99999999999T'"_qs } },
        { { "d", "--memory" }, { .usageError = u"option '--memory' needs a value"_qs } },
        { { "--threads", "0", "d" }, { .usageError = u"option '--threads' needs a number from 1 to 256, not '0'"_qs } },
        { { "--threads=257", "d" },
            { .usageError = u"option '--threads' needs a number from 1 to 256, not '257'"_qs } },
        { { "--threads=+4", "d" }, { .usageError = u"option '--threads' needs a number from 1 to 256, not '+4'"_qs } },
        { { "--memory", "1x" },
            { .usageError = u"flaggan '--memory' behöver en storlek som 64M eller 2G, inte '1x'"_qs, .swedish = true },
            "sv_SE.UTF-8" },
        // An empty pattern, a depth that is no number from 0 up, a missing value: usage errors.
        { { "-f", "", "d" }, { .usageError = u"option '-f' needs a pattern, not an empty one"_qs } },
        { { "--filter=", "d" }, { .usageError = u"option '--filter' needs a pattern, not an empty one"_qs } },
        { { "-E", "", "d" }, { .usageError = u"option '-E' needs a pattern, not an empty one"_qs } },
        { { "--exclude=", "d" }, { .usageError = u"option '--exclude' needs a pattern, not an empty one"_qs } },
        { { "d", "-E" }, { .usageError = u"option '-E' needs a value"_qs } },
        { { "d", "--exclude-from" }, { .usageError = u"option '--exclude-from' needs a value"_qs } },
        { { "d", "-rd" }, { .usageError = u"option '-d' needs a value"_qs } },
        { { "d", "--max-depth" }, { .usageError = u"option '--max-depth' needs a value"_qs } },
        { { "-d", "-1", "d" }, { .usageError = u"option '-d' needs a number from 0 up, not '-1'"_qs } },
        { { "-d", "x", "d" }, { .usageError = u"option '-d' needs a number from 0 up, not 'x'"_qs } },
        { { "--max-depth=", "d" }, { .usageError = u"option '--max-depth' needs a number from 0 up, not ''"_qs } },
        { { "--max-depth= 2", "d" }, { .usageError = u"option '--max-depth' needs a number from 0 up, not ' 2'"_qs } },
        { { "-d2.5", "d" }, { .usageError = u"option '-d' needs a number from 0 up, not '2.5'"_qs } },
        { { "--no-follow=1" }, { .usageError = u"unknown option '--no-follow=1'"_qs } },
        { { "-d", "x" },
            { .usageError = u"flaggan '-d' behöver ett tal från 0 och uppåt, inte 'x'"_qs, .swedish = true },
            "sv_SE.UTF-8" },
        { { "-E", "" }, { .usageError = u"flaggan '-E' behöver ett mönster, inte ett tomt"_qs, .swedish = true },
            "sv_SE.UTF-8" },
        { { "--format=xml", "d" },
            { .usageError = u"okänt format 'xml'; välj table, text, csv, json, html, sha256sum, paths, jsonl"_qs,
                .swedish = true },
            "sv_SE.UTF-8" },
        { { "--bom", "d" },
            { .usageError = u"'--bom' gäller bara formatet csv (--format csv eller en FIL som slutar på .csv)"_qs,
                .swedish = true },
            "sv_SE.UTF-8" },
    };
    for (const Case& c : cases) {
        std::string trace = "LC_ALL=" + c.locale.toStdString();
        for (const QByteArray& argument : c.arguments)
            trace += " [" + argument.toStdString() + ']';
        SCOPED_TRACE(trace);
        const PinnedVariable locale("LC_ALL", c.locale);
        EXPECT_EQ(Describe(ParseCommandLine(c.arguments)), Describe(c.expected));
    }
}

TEST(WithoutQtOptions, TakesQtsOptionsAndTheirValuesButNoValueOfOurs)
{
    struct Case
    {
        QList<QByteArray> arguments;
        QList<QByteArray> kept;
    };
    const Case cases[] = {
        { { "-style", "Fusion", "--platform=offscreen", "-reverse", "--geometry", "1x1", "-r", "d" }, { "-r", "d" } },
        { { "-o", "-reverse", "--filter", "-style", "d" }, { "-o", "-reverse", "--filter", "-style", "d" } },
        { { "-rbo", "-style", "-rf", "-reverse", "d" }, { "-rbo", "-style", "-rf", "-reverse", "d" } },
        // A bundle that holds -o before its end has its value attached.
        { { "-ofile", "-reverse", "d" }, { "-ofile", "d" } },
        { { "--", "-reverse", "-style", "x" }, { "--", "-reverse", "-style", "x" } },
        { { "-reverse=1", "-stylex" }, { "-reverse=1", "-stylex" } },
        // A long option of ours is ours, though Qt reads its own with two dashes too.
        { { "--reverse", "--sort=size", "-reverse", "d" }, { "--reverse", "--sort=size", "d" } },
        { { "--format", "-style", "-t", "-reverse", "d" }, { "--format", "-style", "-t", "d" } },
        { { "--memory", "-reverse", "--threads", "-sync", "d" },
            { "--memory", "-reverse", "--threads", "-sync", "d" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QByteArrayList(c.arguments).join(' ').toStdString());
        EXPECT_EQ(WithoutQtOptions(c.arguments), c.kept);
    }
}

TEST(RequestFor, FormatByOptionThenStandardOutputThenExtension)
{
    struct Case
    {
        QList<QByteArray> arguments;
        TableFormatKind format;
    };
    const Case cases[] = {
        // Standard output, named or not, gets text whatever it is: a terminal, a pipe or a file.
        { { "d" }, TableFormatKind::Text },
        { { "-o", "-", "d" }, TableFormatKind::Text },
        // A named file goes by its extension, else the classic table; "./-" is a file.
        { { "-o", "t.txt", "d" }, TableFormatKind::Table },
        { { "-o", "./-", "d" }, TableFormatKind::Table },
        { { "-o", "t.csv", "d" }, TableFormatKind::Csv },
        { { "-o", "T.Json", "d" }, TableFormatKind::Json },
        { { "-o", "t.csv/x", "d" }, TableFormatKind::Table },
        // --format wins over both.
        { { "--format=table", "-o", "t.csv", "d" }, TableFormatKind::Table },
        { { "--format=table", "d" }, TableFormatKind::Table },
        { { "--format=csv", "-o", "-", "d" }, TableFormatKind::Csv },
        { { "--format=json", "-o", "t.csv", "d" }, TableFormatKind::Json },
        { { "--format=text", "-o", "t.txt", "d" }, TableFormatKind::Text },
    };
    const PinnedVariable locale("LC_ALL", "C");
    for (const Case& c : cases) {
        SCOPED_TRACE(QByteArrayList(c.arguments).join(' ').toStdString());
        const CommandLine command = ParseCommandLine(c.arguments);
        ASSERT_TRUE(command.usageError.isEmpty()) << command.usageError.toStdString();
        EXPECT_EQ(TableFormatName(RequestFor(command).format), TableFormatName(c.format));
    }
}

TEST(RequestFor, CarriesEveryTableOption)
{
    const PinnedVariable locale("LC_ALL", "C");
    const TableRequest plain = RequestFor(ParseCommandLine({ "d" }));
    EXPECT_FALSE(plain.times || plain.folders || plain.byteOrderMark || plain.recursive || plain.sizesInBytes);

    EXPECT_EQ(plain.filters, QStringList { u"*.*"_qs });
    EXPECT_TRUE(plain.excludes.isEmpty() && plain.links == LinkPolicy::Follow && !plain.oneFileSystem);
    EXPECT_EQ(plain.maxDepth, -1);

    const TableRequest all = RequestFor(ParseCommandLine({ "-rbt", "--folders", "--bom", "-f", "*.c", "-f", "*.h", "-o",
        "x.csv", "-E", ".git", "--exclude=b/**/", "--exclude-from", "list", "-Px", "-d", "3", "/SWEDISH", "d\xff" }));
    EXPECT_EQ(all.directory, QByteArray("d\xff"));
    EXPECT_EQ(all.filters, (QStringList { u"*.c"_qs, u"*.h"_qs }));
    // The list's patterns are read when the command runs, not here.
    EXPECT_EQ(all.excludes, (QStringList { u".git"_qs, u"b/**/"_qs }));
    EXPECT_TRUE(all.links == LinkPolicy::Self && all.oneFileSystem);
    EXPECT_EQ(all.maxDepth, 3);
    EXPECT_TRUE(all.recursive && all.sizesInBytes && all.times && all.folders && all.byteOrderMark
        && all.words == &Words(true));
    EXPECT_EQ(all.format, TableFormatKind::Csv);
}

TEST(RequestFor, ADepthImpliesRecursion)
{
    const PinnedVariable locale("LC_ALL", "C");
    const TableRequest base = RequestFor(ParseCommandLine({ "-d0", "d" }));
    EXPECT_TRUE(base.recursive);
    EXPECT_EQ(base.maxDepth, 0);
}

TEST(ReadExcludeFile, OnePatternALineWithoutCommentsAndBlanks)
{
    struct Case
    {
        QByteArray content;
        QStringList patterns;
    };
    const Case cases[] = {
        { "", {} },
        { "# only a comment\n\n  \t\n", {} },
        { ".git\n# node_modules\n\nbuild/\n**/*.o", { u".git"_qs, u"build/"_qs, u"**/*.o"_qs } },
        // Windows line ends and a byte order mark; a "#" inside a line and blanks around a pattern stay.
        { "\xef\xbb\xbf"
          "a#b\r\n c \r\n\r\n",
            { u"a#b"_qs, u" c "_qs } },
        { "caf\xc3\xa9\n\xff.tmp\n", { u"caf\u00e9"_qs, u"\ufffd.tmp"_qs } },
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(u"list"_qs));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        QFile file(QFile::decodeName(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        QStringList patterns { u"kept"_qs };
        QString error;
        ASSERT_TRUE(ReadExcludeFile(path, false, patterns, error)) << error.toStdString();
        EXPECT_EQ(patterns, QStringList { u"kept"_qs } + c.patterns);
    }
    // One byte over the bound is too large, in the language asked for.
    QStringList patterns;
    QString error;
    EXPECT_TRUE(ReadExcludeFile(path, false, patterns, error, 12));
    EXPECT_FALSE(ReadExcludeFile(path, true, patterns, error, 11));
    EXPECT_EQ(error, u"st\u00f6rre \u00e4n 11 byte"_qs);
}
