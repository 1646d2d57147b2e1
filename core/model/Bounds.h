#pragma once

// Sizes and times as people type them, for the bounds of a selection and the memory a job may use:
// the command line and the window read them the same way.

#include <QByteArray>
#include <QtGlobal>
#include <optional>

// A size as --memory takes it: digits, then K, M, G or T (powers of 1024; a closing "B" or "iB" is
// allowed). 0 when the text is no such size, is 0 or does not fit.
qint64 ParseMemorySize(const QByteArray& text);

// A size as --larger and --smaller take it: as ParseMemorySize, and 0 is a size too.
std::optional<qint64> SizeNamed(const QByteArray& text);

// A time as --newer and --older take it: an ISO 8601 date, or date and time (a blank for the "T"
// too; local time unless an offset is given), else the modified time of the file it names.
std::optional<qint64> TimeNamed(const QByteArray& text);
