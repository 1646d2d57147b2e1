#pragma once

// The headless mode: the table job driven from the command line.

#include <QByteArray>
#include <QList>
#include <QString>

enum ExitCode { ExitSuccess = 0, ExitFailure = 1, ExitUsage = 2, ExitInterrupted = 130, ExitTerminated = 143 };

struct CommandLine
{
    bool headless = false; // a table option or a directory was given
    bool help = false;
    bool version = false;
    bool recursive = false;
    bool sizesInBytes = false;
    bool quiet = false; // no progress line
    QString filter = QStringLiteral("*.*");
    // Paths as the arguments gave them, byte for byte; decoded only to be shown.
    QByteArray output;
    QByteArray directory;
    QString usageError; // set when the arguments cannot be understood
};

// Parses the arguments, without the program's own path. The language switches are taken out;
// they only choose the language.
CommandLine ParseCommandLine(const QList<QByteArray>& arguments);

// Runs the parsed command: the table job, help or version. Returns the exit status.
int RunCommandLine(const CommandLine& command, bool swedish);

QString UsageText();
