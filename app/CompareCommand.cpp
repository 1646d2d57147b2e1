/*
 * Runs the comparison of two sides from the command line. The arguments are split in two:
 * TakeSides collects the sides, and what is left goes through the table's parser, so both commands
 * share options and error texts. The parsed command then becomes a CompareRequest, whose job runs
 * under a monitor that signals can cancel. Messages go to standard error, apart from the result,
 * and the outcome is folded into one exit status.
 */
#include "app/CompareCommand.h"

#include "app/CommandLine.h"
#include "app/ListingErrorText.h"
#include "app/OptionTable.h"
#include "app/Terminal.h"
#include "core/job/CompareJob.h"
#include "core/model/JobMonitor.h"
#include "core/text/Language.h"
#include "core/text/Toolz.h"
#include "words/Words.h"

#include <QFile>
#include <cstdio>

namespace {

void PrintError(const QString& text)
{
    // Names can hold control characters; they must not reach the terminal as they are.
    std::fputs(qPrintable(QStringLiteral("vindra compare: ") + PrintableText(text) + u'\n'), stderr);
}

// The two sides taken out of the arguments; the rest goes to the table's parser, which knows the
// options. An option's value is never a side: -o -x writes to a file named "-x".
QList<QByteArray> TakeSides(const QList<QByteArray>& arguments, QList<QByteArray>& sides)
{
    QList<QByteArray> rest;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        // A language switch goes to the parser, except after "--", where it counts as a side.
        if (optionsEnded || argument == "-" || !argument.startsWith('-') || IsLanguageSwitch(argument)) {
            if (IsLanguageSwitch(argument) && !optionsEnded)
                rest.append(argument);
            else
                sides.append(argument);
            continue;
        }
        // Dropped, not passed on: what follows it goes to sides, so the parser has no use for it.
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        rest.append(argument);
        // The value moves along with its option, or it would be taken for a side.
        if (ValueFollows(argument) && i + 1 < arguments.size())
            rest.append(arguments[++i]);
    }
    return rest;
}

// The comparison is written as text, CSV or JSON; false for any other format.
bool OutputOptionsFor(const CommandLine& command, CompareOutputOptions& options)
{
    // Without --format the output's name decides. The classic table is no form for a comparison,
    // so it falls back to text.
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
        return false;
    }
    options.words = &Words(command.swedish);
    options.sizesInBytes = command.sizesInBytes;
    options.byteOrderMark = command.byteOrderMark;
    return true;
}

QString Shown(const QByteArray& path)
{
    return QFile::decodeName(path);
}

} // namespace

bool IsCompareCommand(const QList<QByteArray>& arguments)
{
    // The first argument that is no language switch decides, so "compare" counts as the command
    // only in that place.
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
        // Removes the first match only, which is the command itself once IsCompareCommand has
        // held. In "compare compare new" the second one stays and becomes a side.
        if (withoutName[i] == "compare") {
            withoutName.removeAt(i);
            break;
        }
    }
    QList<QByteArray> sides;
    // TakeSides fills sides while the parser's argument is being made, so sides is ready once this
    // line is done.
    const CommandLine command = ParseCommandLine(TakeSides(withoutName, sides), ParsedFor::Compare);
    const bool swedish = command.swedish;
    const auto usage = [&](const QString& text) {
        PrintError(text);
        std::fputs(qPrintable(TryHelpText(swedish, true) + u'\n'), stderr);
        return ExitTrouble;
    };
    if (!command.usageError.isEmpty())
        return usage(command.usageError);
    // Comes before the sides are counted, so that help needs none.
    if (command.help) {
        std::fputs(qPrintable(CompareUsageText(swedish)), stdout);
        return ExitSuccess;
    }
    if (sides.size() != 2)
        return usage(PickText(swedish, QStringLiteral("två sidor behövs, GAMMAL och NY"),
            QStringLiteral("two sides are needed, OLD and NEW")));
    CompareRequest request { sides[0], sides[1], RequestFor(command), {}, {}, {} };
    if (!OutputOptionsFor(command, request.output))
        return usage(PickText(swedish, QStringLiteral("en jämförelse skrivs som text, csv eller json"),
            QStringLiteral("a comparison is written as text, csv or json")));
    request.output.separators = request.selection.separators;
    const auto named = [&](const char* name) { return command.named.contains(name); };
    // The values are matched to the members by position, so their order must follow the struct.
    // --max-depth appears twice: it is a choice of its own and also implies recursion.
    request.chosen = { named("--filter"), named("--recursive") || named("--max-depth"),
        named("--exclude") || named("--exclude-from"), named("--links") || named("--no-follow"),
        named("--one-file-system"), named("--max-depth"),
        named("--larger") || named("--smaller") || named("--newer") || named("--older"), named("--folder-depth"),
        named("--size") };
    // The patterns are appended after those of -E. The first file that cannot be read ends the
    // command before anything is compared.
    for (const QByteArray& path : command.excludeFiles) {
        QString reason;
        if (!ReadExcludeFile(path, swedish, request.selection.excludes, reason)) {
            PrintError(Shown(path) + QStringLiteral(": ") + reason);
            return ExitTrouble;
        }
    }
    request.folderSkipped = [swedish](const QString& skipped) {
        PrintError(
            PickText(swedish, QStringLiteral("kunde inte läsa katalogen "), QStringLiteral("cannot read directory "))
            + skipped);
    };

    const QByteArray output = command.outputGiven ? command.output : QByteArrayLiteral("-");
    // Checked before the job, so that a long comparison is not made for nothing.
    if (output == "-" && StandardOutputClosed()) {
        PrintError(StandardOutputClosedText(swedish));
        return ExitTrouble;
    }
    JobMonitor monitor;
    CompareJobResult result;
    {
        // The braces limit the signal handling to the job: it ends before the result is looked at,
        // and before the monitor it refers to goes away.
        const SignalsCancel signalsCancel(monitor);
        result = RunCompareJob(request,
            output == "-" ? JobOutput::toDescriptor(StandardOutputDescriptor()) : JobOutput::toFile(output), &monitor);
    }
    // Cancelling is tested first, so that a job stopped by a signal is not reported as a failed
    // write.
    if (result.cancelled)
        return CancelledExitStatus();
    if (!result.written) {
        PrintError(result.listingError.failed()
                ? Shown(result.listingPath) + QStringLiteral(": ") + ListingErrorText(result.listingError, swedish)
                : result.error);
        return ExitTrouble;
    }
    // A file that could not be read was not verified: the audit cannot say its bytes are the same.
    for (const QString& file : result.unverified)
        PrintError(
            PickText(swedish, QStringLiteral("ingen kontrollsumma för "), QStringLiteral("no checksum for ")) + file);
    // Trouble outranks a difference: with one unverified file and other files that differ, the
    // status is 2, not 1. unverifiedRows counts even when no file is named.
    if (!result.unverified.isEmpty() || result.unverifiedRows > 0)
        return ExitTrouble;
    return result.differ ? ExitDiffer : ExitSuccess;
}
