// The parser in-process: what each argument list asks for, field by field, without starting a process.

#include "app/CommandLine.h"

#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string Bytes(const QByteArray& bytes)
{
    return bytes.isNull() ? std::string("(null)") : '"' + bytes.toStdString() + '"';
}

// Every field on one line, so a mismatch shows all of them side by side.
std::string Describe(const CommandLine& c)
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
    text += "filter=\"" + c.filter.toStdString() + "\" output=" + Bytes(c.output) + " directory=" + Bytes(c.directory)
        + " error=\"" + c.usageError.toStdString() + '"';
    return text;
}

// The environment variable for the length of one test.
class PinnedVariable
{
public:
    PinnedVariable(const char* name, const QByteArray& value)
        : m_name(name)
        , m_set(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~PinnedVariable()
    {
        if (m_set)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    PinnedVariable(const PinnedVariable&) = delete;
    PinnedVariable& operator=(const PinnedVariable&) = delete;

private:
    const char* m_name;
    bool m_set;
    QByteArray m_old;
};

} // namespace

TEST(ParseCommandLine, FieldsFromArgumentLists)
{
    struct Case
    {
        QList<QByteArray> arguments;
        CommandLine expected;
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
            { .headless = true, .filter = u"*.txt"_qs, .output = "out", .outputGiven = true, .directory = "d" } },
        { { "--filter=*.log", "--output=o.txt", "d" },
            { .headless = true, .filter = u"*.log"_qs, .output = "o.txt", .outputGiven = true, .directory = "d" } },
        { { "--filter", "-r", "--output", "--", "d" },
            { .headless = true, .filter = u"-r"_qs, .output = "--", .outputGiven = true, .directory = "d" } },
        { { "-rbo", "out", "d" },
            { .headless = true,
                .recursive = true,
                .sizesInBytes = true,
                .output = "out",
                .outputGiven = true,
                .directory = "d" } },
        { { "-ofr", "d" }, { .headless = true, .output = "fr", .outputGiven = true, .directory = "d" } },
        { { "-o", "-", "d" }, { .headless = true, .output = "-", .outputGiven = true, .directory = "d" } },
        { { "--filter=", "-o", "", "d" },
            { .headless = true, .filter = u""_qs, .output = "", .outputGiven = true, .directory = "d" } },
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

        // Repeated options: the last value wins; a second directory is an error.
        { { "-r", "-r", "-f", "a", "-f", "b", "-o", "x", "-o", "y", "d" },
            { .headless = true,
                .recursive = true,
                .filter = u"b"_qs,
                .output = "y",
                .outputGiven = true,
                .directory = "d" } },
        { { "d", "-r", "e" }, { .usageError = u"more than one directory given: 'e'"_qs } },

        // Unknown options, including the right letters in the wrong case: the request is dropped.
        { { "-x", "d" }, { .usageError = u"unknown option '-x'"_qs } },
        { { "-rxb", "d" }, { .usageError = u"unknown option '-x' in '-rxb'"_qs } },
        { { "-R", "d" }, { .usageError = u"unknown option '-R'"_qs } },
        { { "--Recursive", "d" }, { .usageError = u"unknown option '--Recursive'"_qs } },
        { { "--bytes=1", "d" }, { .usageError = u"unknown option '--bytes=1'"_qs } },
        { { "-o", "out", "--nope", "-x" }, { .usageError = u"unknown option '--nope'"_qs } },

        // Missing values, short, long and at the end of a bundle.
        { { "d", "--filter" }, { .usageError = u"option '--filter' needs a value"_qs } },
        { { "d", "-rf" }, { .usageError = u"option '-f' needs a value"_qs } },

        // The first language switch decides, in any letter case; without one the locale does, also for
        // the usage error.
        { { "/sWeDiSh", "-x" }, { .usageError = u"okänd flagga '-x'"_qs, .swedish = true } },
        { { "/English", "/SWEDISH", "--nope" }, { .usageError = u"unknown option '--nope'"_qs } },
        { { "-x" }, { .usageError = u"okänd flagga '-x'"_qs, .swedish = true }, "sv_SE.UTF-8" },
        { { "d", "/ENGLISH" }, { .headless = true, .directory = "d" }, "sv_SE.UTF-8" },
        { { "-rf" }, { .usageError = u"flaggan '-f' behöver ett värde"_qs, .swedish = true }, "sv_SE.UTF-8" },
        { { "--output" }, { .usageError = u"flaggan '--output' behöver ett värde"_qs, .swedish = true },
            "sv_SE.UTF-8" },
        { { "-r", "d", "e" }, { .usageError = u"mer än en katalog angiven: 'e'"_qs, .swedish = true }, "sv_SE.UTF-8" },
        { { "-rxb" }, { .usageError = u"okänd flagga '-x' i '-rxb'"_qs, .swedish = true }, "sv_SE.UTF-8" },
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QByteArrayList(c.arguments).join(' ').toStdString());
        EXPECT_EQ(WithoutQtOptions(c.arguments), c.kept);
    }
}
