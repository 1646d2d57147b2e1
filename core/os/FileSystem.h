#pragma once

// The few questions Vindra asks of the file system about single paths. One file per platform.

#include <QByteArray>
#include <QString>

// The path names an existing directory (links followed). Paths are bytes as the file system takes
// them; the text forms encode them as its names.
bool IsExistingDirectory(const QByteArray& path);
bool IsExistingDirectory(const QString& path);

// The path names an existing entry that is not a directory; a dangling link counts.
bool IsExistingFile(const QByteArray& path);
bool IsExistingFile(const QString& path);

// The system's text for an error number.
QString SystemErrorText(int errorNumber);
