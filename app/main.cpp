#include "app/CommandLine.h"
#include "app/CompareCommand.h"
#include "app/DuplicatesCommand.h"
#include "app/Terminal.h"
#include "app/WindowModule.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    HoldStandardDescriptors();
    // Paths reach the file system as the arguments hold them, valid UTF-8 or not.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    if (IsCompareCommand(arguments)) {
        QCoreApplication app(argc, argv);
        return RunCompareCommand(arguments);
    }
    if (IsDuplicatesCommand(arguments)) {
        QCoreApplication app(argc, argv);
        return RunDuplicatesCommand(arguments);
    }
    const CommandLine command = ParseCommandLine(WithoutQtOptions(arguments));
    if (!command.headless && !command.help && !command.version && command.usageError.isEmpty())
        return OpenWindow(argc, argv);
    // The headless path never loads the window's libraries: no display is needed.
    QCoreApplication app(argc, argv);
    return RunCommandLine(command);
}
