/*
 * Runs the search for files with equal content, from the command line to the exit status. TakeOwn
 * first splits the arguments: what this command alone understands and the folders land in Own, and
 * the rest goes to ParseCommandLine. RunDuplicatesCommand then checks both halves, joins them into
 * one DuplicatesRequest and hands it to RunDuplicates. Usage errors, missing folders and
 * unreadable exclude files are reported before that call, so such a run has written no output. The
 * result is read in a fixed order, cancellation first, and becomes messages on standard error and
 * a status.
 */
#include "app/DuplicatesCommand.h"

#include "app/CommandLine.h"
#include "app/OptionTable.h"
#include "app/ProgressLine.h"
#include "app/Terminal.h"
#include "core/job/DuplicatesJob.h"
#include "core/os/FileSystem.h"
#include "core/text/Language.h"
#include "core/text/Toolz.h"
#include "words/Words.h"

#include <QFile>
#include <cstdio>
#include <optional>

namespace {

// The newline is joined on after PrintableText has worked on the text, so callers pass their text
// without one.
void PrintError(const QString& text)
{
    // Names can hold control characters; they must not reach the terminal as they are.
    std::fputs(qPrintable(QStringLiteral("vindra duplicates: ") + PrintableText(text) + u'\n'), stderr);
}

// What only this command takes, and the folders, taken out of the arguments; the rest goes to the
// table's parser, which knows the selection's options. An option's value is never a folder.
struct Own
{
    QList<QByteArray> folders;
    bool verifyBytes = false;
    bool emptyFiles = false;
    QByteArray badVerify; // a --verify value other than bytes
    // An empty badVerify reads as no complaint, which is why --verify as the last argument has a
    // flag of its own.
    bool verifyWithoutValue = false;
};

// Walks the arguments once, filling own and returning what ParseCommandLine is to see, in the
// order given. From duplicates -r -o out.csv --empty docs it returns -r -o out.csv, while own gets
// emptyFiles and the folder docs.
QList<QByteArray> TakeOwn(const QList<QByteArray>& arguments, Own& own)
{
    QList<QByteArray> rest;
    bool optionsEnded = false;
    bool named = false; // the command's name was passed
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        // The first such word is the command's name. In duplicates duplicates the second one falls
        // through to the folders, so a folder of that name can be searched.
        if (!named && !optionsEnded && argument == "duplicates") {
            named = true;
            continue;
        }
        // This test must come before the one for folders: a switch such as /SWEDISH starts with a
        // slash, not a dash, and would be taken for a directory. After -- it is one.
        if (IsLanguageSwitch(argument) && !optionsEnded) {
            rest.append(argument);
            continue;
        }
        if (optionsEnded || argument == "-" || !argument.startsWith('-')) {
            own.folders.append(argument);
            continue;
        }
        // Not passed on: everything after it becomes a folder, so nothing is left for the table's
        // parser to apply it to.
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--empty") {
            own.emptyFiles = true;
        } else if (argument == "--verify" || argument.startsWith("--verify=")) {
            QByteArray value;
            if (argument == "--verify") {
                // The next argument is the value whatever it looks like: in --verify -r the -r is
                // consumed and ends up in badVerify.
                if (i + 1 < arguments.size())
                    value = arguments[++i];
                else
                    own.verifyWithoutValue = true;
            } else {
                // The prefix --verify= is 9 characters long, so --verify=bytes leaves bytes.
                value = argument.mid(9);
            }
            // A good value does not clear a bad one: --verify=size --verify=bytes sets both fields
            // and is still refused.
            if (value == "bytes")
                own.verifyBytes = true;
            else if (!own.verifyWithoutValue)
                own.badVerify = value;
        } else {
            // The option moves over together with its value. Otherwise -o out.csv would send
            // out.csv to the folders and leave -o bare.
            rest.append(argument);
            if (ValueFollows(argument) && i + 1 < arguments.size())
                rest.append(arguments[++i]);
        }
    }
    return rest;
}

} // namespace

bool IsDuplicatesCommand(const QList<QByteArray>& arguments)
{
    // The first argument that is no language switch decides: /SWEDISH duplicates docs is accepted,
    // docs duplicates is not. With no arguments, or switches alone, the answer is false.
    for (const QByteArray& argument : arguments) {
        if (!IsLanguageSwitch(argument))
            return argument == "duplicates";
    }
    return false;
}

// Of the options listed, --verify and --empty are read by TakeOwn and the others by the table's
// parser, so a change in either place has to be repeated here in both languages.
QString DuplicatesUsageText(bool swedish)
{
    return PickText(swedish,
        QStringLiteral(
            "Användning: vindra duplicates [FLAGGA]... KATALOG...\n"
            "Visar varje grupp av två eller fler filer med samma innehåll under katalogerna, mest slösat utrymme "
            "först.\nInget tas bort eller länkas.\n\n"
            "  --verify bytes   jämför också varje rapporterat par byte för byte\n"
            "  --empty          tomma filer är dubbletter av varandra\n"
            "  --format FORMAT  text (standard), csv, json, html eller paths (varje namn utom första kopians)\n"
            "  -0, --null       med paths: varje sökväg avslutas med NUL\n"
            "  -b, --bytes      storlekar i byte\n"
            "  -o, --output FIL filen att skriva (utan den: standard ut)\n"
            "  -f, -E, -x, -d, --links, --larger, --smaller, --newer, --older, --threads, --memory: som för "
            "tabellen\n\n"
            "Slutstatus: 0 klart, 1 inget skrevs, 2 användningsfel, 3 klart men en fil eller katalog kunde inte "
            "läsas.\n"),
        QStringLiteral(
            "Usage: vindra duplicates [OPTION]... DIRECTORY...\n"
            "Shows every group of two or more files with the same content below the directories, most space "
            "wasted first.\nNothing is deleted or linked.\n\n"
            "  --verify bytes   also compare every pair reported byte for byte\n"
            "  --empty          empty files are duplicates of each other\n"
            "  --format FORMAT  text (the default), csv, json, html or paths (every name but the first copy's)\n"
            "  -0, --null       with paths: each path ended by NUL\n"
            "  -b, --bytes      sizes in bytes\n"
            "  -o, --output FILE the file to write (without it: standard output)\n"
            "  -f, -E, -x, -d, --links, --larger, --smaller, --newer, --older, --threads, --memory: as for the "
            "table\n\n"
            "Exit status: 0 done, 1 nothing written, 2 usage error, 3 done but a file or folder could not be "
            "read.\n"));
}

int RunDuplicatesCommand(const QList<QByteArray>& arguments)
{
    Own own;
    // TakeOwn fills own as a side effect of this line, so own holds nothing useful before it.
    const CommandLine command = ParseCommandLine(TakeOwn(arguments, own));
    const bool swedish = command.swedish;
    const auto usage = [&](const QString& text) {
        PrintError(text);
        std::fputs(qPrintable(PickText(swedish, QStringLiteral("Se 'vindra duplicates --help' för mer information.\n"),
                       QStringLiteral("Try 'vindra duplicates --help' for more information.\n"))),
            stderr);
        return int(ExitUsage);
    };
    if (!command.usageError.isEmpty())
        return usage(command.usageError);
    // Help is answered before --verify, the folders and the format are looked at, so it needs none
    // of them to be right. A usage error from the parser still goes ahead of it.
    if (command.help) {
        std::fputs(qPrintable(DuplicatesUsageText(swedish)), stdout);
        return ExitSuccess;
    }
    if (own.verifyWithoutValue || !own.badVerify.isEmpty())
        return usage(PickText(swedish, QStringLiteral("flaggan '--verify' behöver bytes, inte '%1'"),
            QStringLiteral("option '--verify' needs bytes, not '%1'"))
                         .arg(QFile::decodeName(own.badVerify)));
    QList<QByteArray> folders = own.folders;
    if (command.directoryGiven)
        folders.prepend(command.directory);
    if (folders.isEmpty())
        return usage(InputProblemText(InputProblem::NoDirectory, swedish));
    // No value means a format outside the five named in the message.
    const std::optional<DuplicatesFormat> format = DuplicatesFormatFor(ChosenFormat(command));
    if (!format)
        return usage(PickText(swedish, QStringLiteral("dubbletter skrivs som text, csv, json, html eller paths"),
            QStringLiteral("duplicates are written as text, csv, json, html or paths")));
    // All the folders are checked before the search begins, and the first that is no directory
    // ends the run, even if the others exist.
    for (const QByteArray& folder : folders) {
        if (!IsExistingDirectory(folder)) {
            PrintError(InputProblemText(InputProblem::NoDirectory, swedish) + u' ' + QFile::decodeName(folder));
            return ExitFailure;
        }
    }
    const QByteArray output = command.outputGiven ? command.output : QByteArrayLiteral("-");
    if (output == "-" && StandardOutputClosed()) {
        PrintError(StandardOutputClosedText(swedish));
        return ExitUsage;
    }

    DuplicatesRequest request;
    const TableRequest table = RequestFor(command);
    // Copies just the Selection part of the table's request. It has to come before the lines
    // below, since it would overwrite whatever of that part they had set.
    static_cast<Selection&>(request) = table;
    // Duplicates are looked for in every folder below unless a depth says otherwise; a link is no copy of
    // its target, so links are left out unless --links says to follow them.
    request.recursive = true;
    if (!command.named.contains("--links") && !command.named.contains("--no-follow"))
        request.links = LinkPolicy::Self;
    for (const QByteArray& path : command.excludeFiles) {
        QString reason;
        if (!ReadExcludeFile(path, swedish, request.excludes, reason)) {
            PrintError(QFile::decodeName(path) + QStringLiteral(": ") + reason);
            return ExitFailure;
        }
    }
    request.directories = folders;
    request.verifyBytes = own.verifyBytes;
    request.emptyFiles = own.emptyFiles;
    request.threads = command.threads;
    request.memoryBudget = command.memoryBudget;
    // Only the address is kept, so the words must outlive the call to RunDuplicates.
    request.words = &Words(swedish);
    request.collation = table.collation;
    request.separators = table.separators;
    request.format = *format;
    request.sizesInBytes = command.sizesInBytes;
    request.nullEnded = command.nullEnded;

    JobMonitor monitor;
    DuplicatesJobResult result;
    {
        // The monitor is declared outside this block because both objects here use it. Leaving the
        // block destroys the progress line first and the signal handling second, before any
        // message below is printed.
        const SignalsCancel signalsCancel(monitor);
        std::optional<ProgressLine> progress;
        if (!command.quiet && StandardErrorIsTerminal() && !OutputIsTheTerminalOfStandardError(output))
            progress.emplace(monitor, swedish);
        result = RunDuplicates(request,
            output == "-" ? JobOutput::toDescriptor(StandardOutputDescriptor()) : JobOutput::toFile(output), &monitor);
    }
    // Tested first, so that a run stopped by the user is not reported as a failure to read or
    // save.
    if (result.cancelled)
        return CancelledExitStatus();
    if (result.folderUnreadable) {
        PrintError(FolderUnreadableText(swedish) + u' ' + result.error);
        return ExitFailure;
    }
    // What could not be read is told before the write is checked, so these messages appear even
    // when saving failed.
    for (const SkippedFolder& skipped : result.found.unreadable)
        PrintError(
            PickText(swedish, QStringLiteral("kunde inte läsa katalogen "), QStringLiteral("cannot read directory "))
            + skipped.path + QStringLiteral(": ") + skipped.reason);
    for (const SkippedFolder& file : result.found.unread)
        PrintError(PickText(swedish, QStringLiteral("kunde inte läsa "), QStringLiteral("cannot read ")) + file.path
            + QStringLiteral(": ") + file.reason);
    if (!result.written) {
        PrintError(NotSavedText(swedish) + u' ' + result.outputPath + QStringLiteral(": ") + result.error);
        return ExitFailure;
    }
    // The output is written, but a file that could not be read may have belonged to a group, so
    // the status is then 3 and not 0.
    return result.found.unread.isEmpty() && result.found.unreadable.isEmpty() ? ExitSuccess : ExitUnverified;
}
