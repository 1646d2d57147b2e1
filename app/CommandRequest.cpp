/*
 * Turns a parsed command into the request that the table job takes, and reads exclude files.
 * OptionsRequest copies the values and settles the format through ChosenFormat; RequestFor adds
 * the user's locales to that. ReadExcludeFile stands apart and appends to a list the caller owns,
 * so it is called once the request exists.
 */
#include "app/CommandLine.h"
#include "core/os/FileSystem.h"
#include "core/os/SmallFile.h"
#include "core/text/Language.h"
#include "words/Words.h"

#include <QDateTime>
#include <QFile>

TableFormatKind ChosenFormat(const CommandLine& command)
{
    if (command.format)
        return *command.format;
    // Without -o and with "-o -" the table goes to the same place.
    const bool toStandardOutput = !command.outputGiven || command.output == "-";
    return FormatForOutput(command.output, toStandardOutput);
}

TableRequest OptionsRequest(const CommandLine& command)
{
    TableRequest request;
    // Copies the shared Selection base in one step; the assignments below add the rest.
    static_cast<Selection&>(request) = command;
    // A depth of 0 counts too; a negative one means no limit was given.
    request.recursive = command.recursive || command.maxDepth >= 0;
    request.directory = command.directory;
    request.directoryText = QFile::decodeName(command.directory);
    request.sizesInBytes = command.sizesInBytes;
    request.words = &Words(command.swedish);
    request.format = ChosenFormat(command);
    request.memoryBudget = command.memoryBudget;
    request.threads = command.threads;
    request.byteOrderMark = command.byteOrderMark;
    request.nullEnded = command.nullEnded;
    request.order = command.order;
    request.top = command.top;
    return request;
}

TableRequest RequestFor(const CommandLine& command)
{
    return WithUserLocales(OptionsRequest(command));
}

bool ReadExcludeFile(const QByteArray& path, bool swedish, QStringList& patterns, QString& error, qint64 maxSize)
{
    QByteArray data;
    int errorNumber = 0;
    switch (ReadSmallFile(path, maxSize, data, errorNumber)) {
    case SmallRead::Read:
        break;
    case SmallRead::Failed:
        error = SystemErrorText(errorNumber);
        return false;
    case SmallRead::NotRegular:
        error = PickText(swedish, QStringLiteral("ingen vanlig fil"), QStringLiteral("not a regular file"));
        return false;
    case SmallRead::TooLarge:
        error = PickText(swedish, QStringLiteral("större än %1 byte"), QStringLiteral("larger than %1 bytes"))
                    .arg(maxSize);
        return false;
    }
    // A UTF-8 byte order mark would otherwise become part of the first pattern.
    if (data.startsWith("\xef\xbb\xbf"))
        data.remove(0, 3);
    for (QByteArray& line : data.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QString text = QString::fromUtf8(line);
        if (text.trimmed().isEmpty() || text.startsWith(u'#'))
            continue;
        // Trimming served the blank test only: the pattern keeps its spaces.
        patterns.append(text);
    }
    return true;
}
