// The command-line parser over any argument vector. The outcome is a usage error or a request, never
// both; an error names what it quotes in whole characters. A request holds its paths as bytes of the
// arguments, and written out again in one fixed spelling of the options it parses to itself.
// Input: the arguments, separated by NUL bytes as the kernel hands them over.

#include "app/CommandLine.h"

#include <QDateTime>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Ends the process through abort, which the fuzzer records as a crash together with the input that
// led to it. Being a plain function and not an assert, it also works in builds that define NDEBUG.
void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// Compares member by member, so a member added to CommandLine stays out of both the round trip and
// the usage-error check until it is listed here. The usage error is compared too: a respelled
// request that the parser rejects therefore counts as different.
bool Same(const CommandLine& a, const CommandLine& b)
{
    return a.headless == b.headless && a.help == b.help && a.version == b.version && a.recursive == b.recursive
        && a.sizesInBytes == b.sizesInBytes && a.quiet == b.quiet && a.filters == b.filters && a.output == b.output
        && a.outputGiven == b.outputGiven && a.directory == b.directory && a.usageError == b.usageError
        && a.format == b.format && a.times == b.times && a.folders == b.folders && a.byteOrderMark == b.byteOrderMark
        && a.excludes == b.excludes && a.excludeFiles == b.excludeFiles && a.links == b.links
        && a.oneFileSystem == b.oneFileSystem && a.maxDepth == b.maxDepth && a.larger == b.larger
        && a.smaller == b.smaller && a.newer == b.newer && a.older == b.older && a.nullEnded == b.nullEnded
        && a.folderDepth == b.folderDepth && a.sizeKind == b.sizeKind && a.order.by == b.order.by
        && a.order.reverse == b.order.reverse && a.top == b.top;
}

// Whether the bytes are an argument or the end of one, as an attached value is.
bool FromArguments(const QByteArray& bytes, const QList<QByteArray>& arguments)
{
    // Comparing ends covers both spellings of a value: "out.txt" is the end of "--output=out.txt"
    // and also the whole of a separate argument. Empty bytes match any argument, but an empty list
    // matches nothing, not even them.
    for (const QByteArray& argument : arguments) {
        if (argument.endsWith(bytes))
            return true;
    }
    return false;
}

// The request in long options, every value attached, the directory after "--".
QList<QByteArray> Spelled(const CommandLine& command)
{
    QList<QByteArray> arguments;
    if (command.help)
        arguments.append("--help");
    if (command.version)
        arguments.append("--version");
    if (command.quiet)
        arguments.append("-q");
    // Outside the headless mode the caller has already checked that the table options hold their
    // defaults, so nothing below needs spelling.
    if (!command.headless)
        return arguments;
    if (command.recursive)
        arguments.append("--recursive");
    if (command.sizesInBytes)
        arguments.append("--bytes");
    if (command.times)
        arguments.append("--time");
    if (command.folders)
        arguments.append("--folders");
    // Spelled only when a format was given, since an unset format and a set one compare as
    // different in Same.
    if (command.format)
        arguments.append("--format=" + TableFormatName(*command.format).toUtf8());
    if (command.byteOrderMark)
        arguments.append("--bom");
    // Always: with a checksum the default is another.
    arguments.append("--links=" + LinkPolicyName(command.links).toUtf8());
    if (command.oneFileSystem)
        arguments.append("--one-file-system");
    // A negative number means no limit was given. Zero is a limit of its own and is spelled as
    // "--max-depth=0".
    if (command.maxDepth >= 0)
        arguments.append("--max-depth=" + QByteArray::number(command.maxDepth));
    if (command.folderDepth >= 0)
        arguments.append("--folder-depth=" + QByteArray::number(command.folderDepth));
    arguments.append("--size=" + SizeKindName(command.sizeKind).toUtf8());
    arguments.append("--sort=" + SortKeyName(command.order.by).toUtf8());
    if (command.order.reverse)
        arguments.append("--reverse");
    if (command.top >= 0)
        arguments.append("--top=" + QByteArray::number(command.top));
    if (command.larger >= 0)
        arguments.append("--larger=" + QByteArray::number(command.larger));
    if (command.smaller >= 0)
        arguments.append("--smaller=" + QByteArray::number(command.smaller));
    // A time as UTC, which reads back as the same second.
    if (command.newer != kAnyTime)
        arguments.append(
            "--newer=" + QDateTime::fromSecsSinceEpoch(command.newer, Qt::UTC).toString(Qt::ISODate).toUtf8());
    if (command.older != kAnyTime)
        arguments.append(
            "--older=" + QDateTime::fromSecsSinceEpoch(command.older, Qt::UTC).toString(Qt::ISODate).toUtf8());
    if (command.nullEnded)
        arguments.append("--null");
    // The list keeps its order, which matters because Same compares the lists element by element.
    // The patterns are text here and go back to bytes in the file name encoding, while the paths
    // below are bytes already.
    for (const QString& filter : command.filters)
        arguments.append("--filter=" + QFile::encodeName(filter));
    for (const QString& exclude : command.excludes)
        arguments.append("--exclude=" + QFile::encodeName(exclude));
    for (const QByteArray& path : command.excludeFiles)
        arguments.append("--exclude-from=" + path);
    // Decided by the flag and not by the text, because Same compares the flag as well.
    if (command.outputGiven)
        arguments.append("--output=" + command.output);
    // After "--" a directory such as "-x" is not taken for an option.
    if (!command.directory.isEmpty()) {
        arguments.append("--");
        arguments.append(command.directory);
    }
    return arguments;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QList<QByteArray> arguments;
    // Splitting empty bytes would give one empty argument, so no input is kept as no arguments at
    // all. A NUL at the end does add an empty one: "a", NUL gives "a" and "".
    if (size > 0)
        arguments = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0');

    const CommandLine command = ParseCommandLine(arguments);
    if (!command.usageError.isEmpty()) {
        // A default command carrying just the error text: comparing with it demands that every
        // other member Same looks at still has its default.
        CommandLine errorOnly;
        errorOnly.usageError = command.usageError;
        Check(Same(command, errorOnly), "a usage error comes with a request");
        // Cutting a quoted argument between the two halves of a surrogate pair would leave a lone
        // surrogate, which is not valid UTF-16.
        Check(command.usageError.isValidUtf16(), "a usage error splits a character");
        return 0;
    }

    Check(command.directory.isEmpty() || arguments.contains(command.directory), "the directory is no argument");
    Check(command.outputGiven || command.output.isEmpty(), "an output without -o");
    // The empty case is tested first, as FromArguments would say no to it when there are no
    // arguments.
    Check(command.output.isEmpty() || FromArguments(command.output, arguments), "the output is no argument's bytes");
    if (!command.headless) {
        // The filters' default is the single pattern "*.*", not an empty list.
        Check(command.directory.isEmpty() && command.output.isEmpty() && !command.recursive && !command.sizesInBytes
                && !command.outputGiven && command.filters == QStringList { QStringLiteral("*.*") } && !command.format
                && !command.times && !command.folders && !command.byteOrderMark && command.excludes.isEmpty()
                && command.excludeFiles.isEmpty() && command.links == LinkPolicy::Follow && !command.oneFileSystem
                && !command.bySizeOrTime() && !command.nullEnded && command.maxDepth < 0 && !command.allocated()
                && command.order.byPathAlone() && command.top < 0,
            "a table option without the headless mode");
    }
    // A null QString equals an empty one, so this finds both.
    Check(!command.filters.isEmpty() && !command.filters.contains(QString()) && !command.excludes.contains(QString()),
        "an empty pattern");
    Check(command.maxDepth < 0 || command.recursive, "a depth without recursion");
    for (const QByteArray& path : command.excludeFiles)
        Check(FromArguments(path, arguments), "an exclude file is no argument's bytes");
    // Without an explicit format, the one derived from the output decides whether the mark is
    // allowed.
    Check(!command.byteOrderMark
            || command.format.value_or(FormatForOutput(command.output, false)) == TableFormatKind::Csv,
        "a byte order mark without CSV");
    // Respelling "-o", "x" gives "--output=x", for example, and parsing that must lead to an equal
    // command. This runs last, since Spelled relies on the checks above for what it leaves out.
    Check(Same(ParseCommandLine(Spelled(command)), command), "the request spelled out parses differently");
    return 0;
}
