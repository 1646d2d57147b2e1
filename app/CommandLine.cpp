#include "CommandLine.h"

#include "FileSystem.h"
#include "Language.h"
#include "TableJob.h"

#include <cstdio>
#include <unistd.h>

namespace {

void PrintError(const QString& text)
{
    // Names can hold control characters; they must not reach the terminal as they are.
    QString shown = text;
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'?';
    }
    std::fputs(qPrintable(QStringLiteral("vindra: ") + shown + u'\n'), stderr);
}

QString UsageLine()
{
    return QStringLiteral("usage: vindra [/SWEDISH|/ENGLISH] [-r|--recursive] [-b|--bytes] [-f|--filter PATTERN] "
                          "-o|--output FILE DIRECTORY");
}

} // namespace

QString UsageText()
{
    return UsageLine()
        + QStringLiteral("\n\n"
                         "Writes a table of the files in DIRECTORY whose names match PATTERN to FILE.\n"
                         "Without options, opens the window.\n\n"
                         "  -r, --recursive       list the files of all subdirectories too\n"
                         "  -b, --bytes           sizes as exact byte counts, not scaled to KB, MB, ...\n"
                         "  -f, --filter PATTERN  file names to list, * and ? as wildcards (default *.*)\n"
                         "  -o, --output FILE     the table file to write; - for standard output\n"
                         "  /SWEDISH, /ENGLISH    the language of the table and the messages\n"
                         "  -h, --help            show this help\n"
                         "      --version         show the version\n\n"
                         "Exit status: 0 when the table was written, 1 when it was not, 2 for a usage error.\n");
}

CommandLine ParseCommandLine(const QStringList& arguments)
{
    CommandLine command;
    bool optionsEnded = false;
    const auto fail = [&command](const QString& text) {
        if (command.usageError.isEmpty())
            command.usageError = text;
    };
    bool haveDirectory = false;
    const auto positional = [&](const QString& argument) {
        if (haveDirectory)
            fail(QStringLiteral("more than one directory given: '%1'").arg(argument));
        command.directory = argument;
        command.headless = haveDirectory = true;
    };

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (SameSwitch(argument, QStringLiteral("/SWEDISH")) || SameSwitch(argument, QStringLiteral("/ENGLISH")))
            continue;
        if (optionsEnded || argument == u"-" || !argument.startsWith(u'-')) {
            positional(argument);
            continue;
        }
        if (argument == u"--") {
            optionsEnded = true;
            continue;
        }
        // The value of an option: the rest of this argument, or the next one.
        const auto value = [&](const QString& name, const QString& attached, QString& target) {
            if (!attached.isNull()) {
                target = attached;
            } else if (i + 1 < arguments.size()) {
                target = arguments[++i];
            } else {
                fail(QStringLiteral("option '%1' needs a value").arg(name));
            }
            command.headless = true;
        };
        if (argument.startsWith(u"--")) {
            const qsizetype equals = argument.indexOf(u'=');
            const QString name = equals < 0 ? argument : argument.left(equals);
            const QString attached = equals < 0 ? QString() : argument.mid(equals + 1);
            if (name == u"--recursive" && attached.isNull()) {
                command.recursive = command.headless = true;
            } else if (name == u"--bytes" && attached.isNull()) {
                command.sizesInBytes = command.headless = true;
            } else if (name == u"--filter") {
                value(name, attached, command.filter);
            } else if (name == u"--output") {
                value(name, attached, command.output);
            } else if (name == u"--help" && attached.isNull()) {
                command.help = true;
            } else if (name == u"--version" && attached.isNull()) {
                command.version = true;
            } else {
                fail(QStringLiteral("unknown option '%1'").arg(argument));
            }
            continue;
        }
        // Short options, which may be bundled: -rb, -rbo FILE, -ofile.
        for (qsizetype k = 1; k < argument.size(); ++k) {
            const QChar letter = argument[k];
            if (letter == u'r') {
                command.recursive = command.headless = true;
            } else if (letter == u'b') {
                command.sizesInBytes = command.headless = true;
            } else if (letter == u'h') {
                command.help = true;
            } else if (letter == u'f' || letter == u'o') {
                const QString attached = k + 1 < argument.size() ? argument.mid(k + 1) : QString();
                value(QStringLiteral("-") + letter, attached, letter == u'f' ? command.filter : command.output);
                break;
            } else {
                fail(QStringLiteral("unknown option '-%1'").arg(letter));
                break;
            }
        }
    }
    return command;
}

int RunCommandLine(const CommandLine& command, bool swedish)
{
    if (!command.usageError.isEmpty()) {
        PrintError(command.usageError);
        std::fputs(qPrintable(UsageLine() + u'\n'), stderr);
        return ExitUsage;
    }
    if (command.help) {
        std::fputs(qPrintable(UsageText()), stdout);
        return ExitSuccess;
    }
    if (command.version) {
        std::fputs("vindra 1.30\n", stdout);
        return ExitSuccess;
    }

    if (command.directory.isEmpty() || !IsExistingDirectory(command.directory)) {
        PrintError(PickText(
            swedish, QStringLiteral("Ange en existerande katalog."), QStringLiteral("Specify an existing directory.")));
        return ExitFailure;
    }
    if (command.filter.isEmpty()) {
        PrintError(PickText(swedish, QStringLiteral("Ange ett filter."), QStringLiteral("Specify a filter.")));
        return ExitFailure;
    }
    if (command.output.isEmpty()) {
        PrintError(PickText(swedish, QStringLiteral("Ange ett filnamn att spara tabellen till."),
            QStringLiteral("Specify a filename to save the table to.")));
        return ExitFailure;
    }

    const TableResult result = command.output == u"-"
        ? TableJobToDescriptor(
            command.directory, command.filter, command.recursive, command.sizesInBytes, swedish, STDOUT_FILENO)
        : TableJob(command.directory, command.filter, command.recursive, command.sizesInBytes, swedish, command.output);
    for (const QString& skipped : result.unreadable)
        PrintError(
            PickText(swedish, QStringLiteral("kunde inte läsa katalogen "), QStringLiteral("cannot read directory "))
            + skipped);
    if (!result.written) {
        PrintError(PickText(swedish, QStringLiteral("Tabellen kunde inte sparas."),
                       QStringLiteral("The table could not be saved."))
            + u' ' + result.outputPath + QStringLiteral(": ") + result.error);
        return ExitFailure;
    }
    return ExitSuccess;
}
