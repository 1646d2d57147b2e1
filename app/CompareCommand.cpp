#include "app/CompareCommand.h"

#include "app/CommandLine.h"
#include "app/Terminal.h"
#include "core/compare/Compare.h"
#include "core/compare/ListingReader.h"
#include "core/model/JobMonitor.h"
#include "core/os/FileSystem.h"
#include "core/os/OutputFile.h"
#include "core/text/ByteSink.h"
#include "core/text/Language.h"
#include "core/text/Toolz.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <new>

namespace {

enum CompareExit { Same = 0, Differ = 1, Trouble = 2 };

bool IsLanguageSwitch(const QByteArray& argument)
{
    const QString text = QFile::decodeName(argument);
    return SameSwitch(text, QStringLiteral("/SWEDISH")) || SameSwitch(text, QStringLiteral("/ENGLISH"));
}

void PrintError(const QString& text)
{
    // Names can hold control characters; they must not reach the terminal as they are.
    std::fputs(qPrintable(QStringLiteral("vindra compare: ") + PrintableText(text) + u'\n'), stderr);
}

QString UsageLine(bool swedish)
{
    return PickText(swedish,
        QStringLiteral("användning: vindra compare [-r] [-f MÖNSTER]... [-E MÖNSTER]... [--exclude-from LISTA]\n"
                       "                          [-P] [-x] [-d N] [-t] [--folders] [-b] [--format FORMAT]\n"
                       "                          [-o FIL] GAMMAL NY"),
        QStringLiteral("usage: vindra compare [-r] [-f PATTERN]... [-E PATTERN]... [--exclude-from LIST]\n"
                       "                      [-P] [-x] [-d N] [-t] [--folders] [-b] [--format FORMAT]\n"
                       "                      [-o FILE] OLD NEW"));
}

// The two sides taken out of the arguments; the rest goes to the table's parser, which knows the
// options. An option's value is never a side: -o -x writes to a file named "-x".
QList<QByteArray> TakeSides(const QList<QByteArray>& arguments, QList<QByteArray>& sides)
{
    QList<QByteArray> rest;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        if (optionsEnded || argument == "-" || !argument.startsWith('-') || IsLanguageSwitch(argument)) {
            if (IsLanguageSwitch(argument) && !optionsEnded)
                rest.append(argument);
            else
                sides.append(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        rest.append(argument);
        if (argument.startsWith("--")) {
            if (LongOptionTakesValue(argument) && i + 1 < arguments.size())
                rest.append(arguments[++i]);
            continue;
        }
        // A bundle such as -rf PATTERN: the first letter with a value takes the rest or the next.
        for (qsizetype k = 1; k < argument.size(); ++k) {
            if (QByteArrayView(kShortOptionsWithValue).contains(argument[k])) {
                if (k + 1 == argument.size() && i + 1 < arguments.size())
                    rest.append(arguments[++i]);
                break;
            }
        }
    }
    return rest;
}

struct SideArgument
{
    QByteArray path;
    bool folder = false;
};

QString Shown(const QByteArray& path)
{
    return QFile::decodeName(path);
}

} // namespace

QString CompareUsageText(bool swedish)
{
    return UsageLine(swedish)
        + PickText(swedish,
            QStringLiteral(
                "\n\nJämför två listningar. GAMMAL och NY är var och en en JSON-listning (vindra --format json),\n"
                "en HTML-rapport (vindra --format html) eller en katalog som listas nu med urvalsflaggorna.\n"
                "Skriver de sökvägar som lagts till (+), tagits bort (-) eller ändrats (~), sedan summor.\n"
                "--format text (standard), csv eller json.\n\n"
                "Slutstatus: 0 när inget skiljer, 1 när något gör det, 2 vid fel.\n"),
            QStringLiteral("\n\nCompares two listings. OLD and NEW are each a JSON listing (vindra --format json), an\n"
                           "HTML report (vindra --format html) or a folder, listed now with the selection options.\n"
                           "Writes the paths added (+), removed (-) or changed (~), then totals. --format text (the\n"
                           "default), csv or json.\n\n"
                           "Exit status: 0 when nothing differs, 1 when something does, 2 for trouble.\n"));
}

bool IsCompareCommand(const QList<QByteArray>& arguments)
{
    for (const QByteArray& argument : arguments) {
        if (!IsLanguageSwitch(argument))
            return argument == "compare";
    }
    return false;
}

int RunCompareCommand(const QList<QByteArray>& arguments)
{
    QList<QByteArray> withoutName = arguments;
    for (qsizetype i = 0; i < withoutName.size(); ++i) {
        if (withoutName[i] == "compare") {
            withoutName.removeAt(i);
            break;
        }
    }
    QList<QByteArray> sides;
    const CommandLine command = ParseCommandLine(TakeSides(withoutName, sides));
    const bool swedish = command.swedish;
    const auto usage = [&](const QString& text) {
        PrintError(text);
        std::fputs(qPrintable(UsageLine(swedish) + u'\n'), stderr);
        return Trouble;
    };
    if (!command.usageError.isEmpty())
        return usage(command.usageError);
    if (command.help) {
        std::fputs(qPrintable(CompareUsageText(swedish)), stdout);
        return Same;
    }
    if (sides.size() != 2)
        return usage(PickText(swedish, QStringLiteral("två sidor behövs, GAMMAL och NY"),
            QStringLiteral("two sides are needed, OLD and NEW")));
    CompareOutputOptions options;
    switch (command.format.value_or(FormatForOutput(command.output, false))) {
    case TableFormatKind::Table:
    case TableFormatKind::Text:
        options.format = TableFormatKind::Text;
        break;
    case TableFormatKind::Csv:
        options.format = TableFormatKind::Csv;
        break;
    case TableFormatKind::Json:
        options.format = TableFormatKind::Json;
        break;
    default:
        return usage(PickText(swedish, QStringLiteral("en jämförelse skrivs som text, csv eller json"),
            QStringLiteral("a comparison is written as text, csv or json")));
    }
    options.swedish = swedish;
    options.sizesInBytes = command.sizesInBytes;
    options.byteOrderMark = command.byteOrderMark;

    QStringList fileExcludes;
    for (const QByteArray& path : command.excludeFiles) {
        QString reason;
        if (!ReadExcludeFile(path, swedish, fileExcludes, reason)) {
            PrintError(Shown(path) + QStringLiteral(": ") + reason);
            return Trouble;
        }
    }

    const QByteArray output = command.outputGiven ? command.output : QByteArrayLiteral("-");
    JobMonitor monitor;
    OutputFile file(&monitor);
    if (output == "-") {
        file.useDescriptor(StandardOutputDescriptor());
    } else if (!file.prepare(output)) {
        PrintError(Shown(output) + QStringLiteral(": ") + file.errorString());
        return Trouble;
    }

    try {
        const SignalsCancel signalsCancel(monitor);
        CompareSide side[2];
        const SideArgument argument[2]
            = { { sides[0], IsExistingDirectory(sides[0]) }, { sides[1], IsExistingDirectory(sides[1]) } };
        // Listings first: a folder side is then listed as the other side's listing was made.
        for (int k = 0; k < 2; ++k) {
            if (argument[k].folder)
                continue;
            ListingError error;
            if (!ReadListing(argument[k].path, side[k], error, swedish)) {
                PrintError(Shown(argument[k].path) + QStringLiteral(": ") + error.message);
                return Trouble;
            }
            side[k].description.source = argument[k].path;
        }
        for (int k = 0; k < 2; ++k) {
            if (!argument[k].folder)
                continue;
            const CompareSide& other = side[1 - k];
            const bool otherIsListing = !argument[1 - k].folder;
            CommandLine folderCommand = command;
            folderCommand.directory = argument[k].path;
            folderCommand.times = command.times || (otherIsListing && other.description.times);
            folderCommand.folders = command.folders || (otherIsListing && other.description.folders);
            folderCommand.format = TableFormatKind::Json;
            TableRequest request = RequestFor(folderCommand, false);
            request.excludes += fileExcludes;
            QStringList unreadable;
            QString error;
            if (!ListFolder(request, side[k], unreadable, error, &monitor)) {
                if (monitor.cancelled())
                    return CancelledExitStatus();
                PrintError(Shown(argument[k].path) + QStringLiteral(": ") + error);
                return Trouble;
            }
            if (monitor.cancelled())
                return CancelledExitStatus();
            for (const QString& skipped : unreadable)
                PrintError(PickText(swedish, QStringLiteral("kunde inte läsa katalogen "),
                               QStringLiteral("cannot read directory "))
                    + skipped);
        }
        options.separators = RequestFor(command, false).separators;
        const CompareResult result = CompareSides(side[0], side[1], RequestFor(command, false).collation);
        bool written = file.begin();
        if (written) {
            ByteSink out(file);
            WriteComparison(side[0], side[1], result, options, out);
            written = out.flush() && file.commit();
        }
        if (monitor.cancelled()) {
            file.discard();
            return CancelledExitStatus();
        }
        if (!written) {
            PrintError(Shown(output) + QStringLiteral(": ") + file.errorString());
            file.discard();
            return Trouble;
        }
        return result.differences.empty() ? Same : Differ;
    } catch (const std::bad_alloc&) {
        PrintError(SystemErrorText(ENOMEM));
        return Trouble;
    }
}
