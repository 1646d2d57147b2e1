#pragma once

// The few questions Vindra asks of the file system about single paths. One file per platform.

#include <QString>

// The path names an existing directory (links followed).
bool IsExistingDirectory(const QString& path);

// The path names an existing entry that is not a directory; a dangling link counts.
bool IsExistingFile(const QString& path);

// The path names a device, a FIFO or a socket (links followed): such an output is written in
// place, never replaced.
bool IsSpecialFile(const QString& path);

// The final target of a chain of links, as a path; the path itself when it is no link or the
// chain cannot be followed.
QString ResolvedLinkTarget(const QString& path);

// The system's text for an error number.
QString SystemErrorText(int errorNumber);

// The same questions of a path given as bytes, which reach the system unchanged.
bool IsExistingDirectory(const QByteArray& path);
bool IsExistingFile(const QByteArray& path);
