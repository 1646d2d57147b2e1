#include "CommandLine.h"
#include "Language.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine command = ParseCommandLine(arguments);
    if (!command.headless && !command.help && !command.version && command.usageError.isEmpty()) {
        std::fputs(qPrintable(UsageText()), stdout);
        return ExitSuccess;
    }
    QCoreApplication app(argc, argv);
    return RunCommandLine(command, IsSwedish());
}
