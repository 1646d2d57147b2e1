#pragma once

// The headless mode: the table job driven from the command line. The parser (CommandLineParser.cpp)
// makes a CommandLine of the arguments, CommandRequest.cpp a request of that, and RunTable.cpp runs
// it with a progress line (ProgressLine.h) and tells the result; UsageText.cpp holds the help.

#include "core/model/Bounds.h"
#include "core/model/TableRequest.h"
#include "core/text/Language.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// Every exit status, for both commands. A job cancelled by a signal ends with 128 + its number, as
// shells report it.
enum ExitCode {
    ExitSuccess = 0, // the table was written; for compare: nothing differs
    ExitFailure = 1, // the table was not written
    ExitDiffer = 1, // compare: something differs
    ExitUsage = 2, // a usage error, or standard output closed
    ExitTrouble = 2, // compare: a usage error, a side that cannot be read, output that cannot be written
    ExitUnverified = 3, // the table was written, but a folder was skipped or a file has no checksum asked for
};

// What to walk and select is the request's own value, filled as the options come (-f given again adds
// a pattern; the first replaces *.*); -d makes a run recursive when the request is made.
struct CommandLine : Selection
{
    bool headless = false; // a table option or a directory was given
    bool help = false;
    bool version = false;
    bool sizesInBytes = false;
    bool quiet = false; // no progress line
    // Paths as the arguments gave them, byte for byte; decoded only to be shown.
    QByteArray output {};
    bool outputGiven = false; // without -o the table goes to standard output
    QByteArray directory {};
    bool directoryGiven = false; // an empty one too
    QString usageError {}; // set when the arguments cannot be understood
    bool swedish = false; // the language of the messages: /SWEDISH or /ENGLISH, else the locale
    std::optional<TableFormatKind> format {}; // as --format named it; else the output decides
    bool byteOrderMark = false; // only with CSV, named or by the output's extension
    bool nullEnded = false; // only with --format paths
    RowOrder order {}; // --sort and --reverse
    qint64 top = -1; // --top; -1: every row
    QList<QByteArray> excludeFiles {}; // --exclude-from, read when the command runs, after those of -E
    qint64 memoryBudget = 0; // --memory, in bytes; 0: the default
    int threads = 0; // --threads; 0: chosen from the machine
    // The long names of the options given ("--recursive"), so a default can be told from a choice.
    QSet<QByteArray> named {};
};

// /SWEDISH or /ENGLISH, in any letter case: the language switches, taken before any command.
bool IsLanguageSwitch(const QByteArray& argument);

// The arguments without Qt's own options (-style Fusion, -platform xcb, -reverse, ...) and their
// values, which only the window uses; its QApplication takes them from the full argument vector.
QList<QByteArray> WithoutQtOptions(const QList<QByteArray>& arguments);

// Parses the arguments, without the program's own path. The language switches are taken out;
// they only choose the language (swedish), also of the usage error.
// For the comparison, whose output is text where the table's would be classic, the rules between
// options are checked against what it writes.
enum class ParsedFor { Table, Compare };
CommandLine ParseCommandLine(const QList<QByteArray>& arguments, ParsedFor command = ParsedFor::Table);

// The format the table is written in: --format, else text for standard output (a pipe too: people
// read it there, in UTF-8), else the output's extension, else the classic table.
TableFormatKind ChosenFormat(const CommandLine& command);

// What the job is asked for, the user's locales included. The patterns of --exclude-from are not
// in it: ReadExcludeFile reads them, and they follow those of -E.
TableRequest RequestFor(const CommandLine& command);
// The same without the locales, which only ordering and numbers need: enough to check the options.
TableRequest OptionsRequest(const CommandLine& command);

// The patterns of an exclude file: one a line, UTF-8; blank lines and lines starting with "#" are
// skipped, a closing CR is dropped. False with the reason in error when the file cannot be read, is
// no regular file or is larger than maxSize bytes; a FIFO is never waited on.
bool ReadExcludeFile(
    const QByteArray& path, bool swedish, QStringList& patterns, QString& error, qint64 maxSize = 1024 * 1024);

// Runs the parsed command: the table job, help or version. Returns the exit status.
int RunCommandLine(const CommandLine& command);

QString UsageText(bool swedish);

// Why nothing can be written to standard output when the program was started without it.
inline QString StandardOutputClosedText(bool swedish)
{
    return PickText(swedish, QStringLiteral("standard utdata är stängd"), QStringLiteral("standard output is closed"));
}

// The line after a usage error, which points to the help rather than repeating it: GNU tools' way.
QString TryHelpText(bool swedish, bool compare);
