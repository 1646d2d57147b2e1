#include "app/CommandLine.h"
#include "app/ProgressLine.h"
#include "app/Terminal.h"
#include "core/job/TableJob.h"
#include "core/model/JobMonitor.h"
#include "core/text/Toolz.h"
#include "core/text/Version.h"
#include "words/Words.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

void PrintError(const QString& text)
{
    // Names can hold control characters; they must not reach the terminal as they are.
    std::fputs(qPrintable(QStringLiteral("vindra: ") + PrintableText(text) + u'\n'), stderr);
}

// Shown as typed, in quotes when blanks or control characters would make its ends unclear.
QString ShownPath(const QByteArray& path)
{
    const QString text = QFile::decodeName(path);
    const bool quote = std::any_of(
        text.cbegin(), text.cend(), [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; });
    return quote ? u'\'' + text + u'\'' : text;
}

} // namespace

int RunCommandLine(const CommandLine& command)
{
    const bool swedish = command.swedish;
    if (!command.usageError.isEmpty()) {
        PrintError(command.usageError);
        std::fputs(qPrintable(TryHelpText(swedish, false) + u'\n'), stderr);
        return ExitUsage;
    }
    if (command.help) {
        std::fputs(qPrintable(UsageText(swedish)), stdout);
        return ExitSuccess;
    }
    if (command.version) {
        std::fputs("vindra " VINDRA_VERSION "\n", stdout);
        return ExitSuccess;
    }

    // Options and no directory: a usage error, not a folder that could not be listed.
    if (!command.directoryGiven) {
        PrintError(InputProblemText(InputProblem::NoDirectory, swedish));
        std::fputs(qPrintable(TryHelpText(swedish, false) + u'\n'), stderr);
        return ExitUsage;
    }
    const QByteArray output = command.outputGiven ? command.output : QByteArrayLiteral("-");
    if (const InputProblem problem = CheckInputs(command.directory, command.filters.value(0), output);
        problem != InputProblem::None) {
        PrintError(InputProblemText(problem, swedish));
        // A folder that was named is named on a line of its own, with the reason.
        if (problem == InputProblem::NoDirectory) {
            if (const QString why = DirectoryProblemText(command.directory, ShownPath(command.directory), swedish);
                !why.isEmpty())
                PrintError(why);
        }
        return ExitFailure;
    }
    // Standard output's number may now be held by the null device: nothing would reach anyone.
    if (output == "-" && StandardOutputClosed()) {
        PrintError(StandardOutputClosedText(swedish));
        return ExitUsage;
    }

    QStringList fileExcludes;
    for (const QByteArray& path : command.excludeFiles) {
        QString reason;
        if (!ReadExcludeFile(path, swedish, fileExcludes, reason)) {
            PrintError(ShownPath(path) + QStringLiteral(": ") + reason);
            return ExitFailure;
        }
    }

    JobMonitor monitor;
    TableResult result;
    {
        const SignalsCancel signalsCancel(monitor);
        std::optional<ProgressLine> progress;
        // The progress line would overwrite and erase the rows of a table printed on the same terminal.
        if (!command.quiet && StandardErrorIsTerminal() && !OutputIsTheTerminalOfStandardError(output))
            progress.emplace(monitor, swedish);
        TableRequest request = RequestFor(command);
        request.excludes += fileExcludes;
        result = output == "-" ? WriteTableTo(request, StandardOutputDescriptor(), &monitor)
                               : WriteTable(request, output, &monitor);
    }
    if (result.cancelled)
        return CancelledExitStatus();
    if (result.folderUnreadable) {
        PrintError(FolderUnreadableText(swedish) + u' ' + QFile::decodeName(command.directory) + QStringLiteral(": ")
            + result.error);
        return ExitFailure;
    }
    for (const QString& skipped : result.unreadable)
        PrintError(
            PickText(swedish, QStringLiteral("kunde inte läsa katalogen "), QStringLiteral("cannot read directory "))
            + skipped);
    for (const QString& file : result.unverified)
        PrintError(
            PickText(swedish, QStringLiteral("ingen kontrollsumma för "), QStringLiteral("no checksum for ")) + file);
    if (!result.written) {
        PrintError(NotSavedText(swedish) + u' ' + result.outputPath + QStringLiteral(": ") + result.error);
        return ExitFailure;
    }
    // A table that left something out says so, as find does: a folder skipped, a file without its checksum.
    return result.unverified.isEmpty() && result.unreadable.isEmpty() ? ExitSuccess : ExitUnverified;
}
