#pragma once

// The headless mode: the table job driven from the command line.

#include <QByteArray>
#include <QList>
#include <QString>

// A job cancelled by a signal ends with 128 + its number, as shells report it.
enum ExitCode { ExitSuccess = 0, ExitFailure = 1, ExitUsage = 2 };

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
    QByteArray output {};
    bool outputGiven = false; // without -o the table goes to standard output
    QByteArray directory {};
    QString usageError {}; // set when the arguments cannot be understood
    bool swedish = false; // the language of the messages: /SWEDISH or /ENGLISH, else the locale
};

// The arguments without Qt's own options (-style Fusion, -platform xcb, -reverse, ...) and their
// values, which only the window uses; its QApplication takes them from the full argument vector.
QList<QByteArray> WithoutQtOptions(const QList<QByteArray>& arguments);

// Parses the arguments, without the program's own path. The language switches are taken out;
// they only choose the language (swedish), also of the usage error.
CommandLine ParseCommandLine(const QList<QByteArray>& arguments);

// Runs the parsed command: the table job, help or version. Returns the exit status.
int RunCommandLine(const CommandLine& command);

QString UsageText(bool swedish);
