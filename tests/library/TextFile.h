#pragma once

// Saving a text as a file, one byte per character. The table job does not use these: it writes
// through its format.

#include <QByteArray>
#include <QString>

// Replaces the file at path with the text, one byte per code unit; returns false and the
// system's reason in error when the old file could not be replaced.
bool SaveTextFile(const QString& path, const QString& text, QString* error = nullptr);

// One byte per UTF-16 code unit: Latin-1 as it is, "?" for every unit above U+00FF.
QByteArray ToSingleByteText(const QString& text);
