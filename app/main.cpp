#include "CommandLine.h"
#include "Language.h"

#include "ui/Start.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine command = ParseCommandLine(arguments);
    if (!command.headless && !command.help && !command.version && command.usageError.isEmpty())
        return RunDesktop(argc, argv);
    // The headless path never touches a widget: no display is needed.
    QCoreApplication app(argc, argv);
    return RunCommandLine(command, IsSwedish());
}
