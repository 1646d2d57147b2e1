#pragma once

// The headless mode: the table job driven from the command line.

#include "core/TableRequest.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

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
    std::optional<TableFormatKind> format {}; // as --format named it; else the output decides
    bool times = false;
    bool folders = false;
    bool byteOrderMark = false; // only with CSV, named or by the output's extension
};

// The arguments without Qt's own options (-style Fusion, -platform xcb, -reverse, ...) and their
// values, which only the window uses; its QApplication takes them from the full argument vector.
QList<QByteArray> WithoutQtOptions(const QList<QByteArray>& arguments);

// Parses the arguments, without the program's own path. The language switches are taken out;
// they only choose the language (swedish), also of the usage error.
CommandLine ParseCommandLine(const QList<QByteArray>& arguments);

// The format the table is written in: --format, else the output's extension, else text for standard
// output on a terminal and the classic table for everything else.
TableFormatKind ChosenFormat(const CommandLine& command, bool standardOutputIsTerminal);

// What the job is asked for, the user's locales included.
TableRequest RequestFor(const CommandLine& command, bool standardOutputIsTerminal);

// Runs the parsed command: the table job, help or version. Returns the exit status.
int RunCommandLine(const CommandLine& command);

QString UsageText(bool swedish);
