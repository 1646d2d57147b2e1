#pragma once

// The platform's facades, each header here beside the one file per platform that makes its system
// calls: paths (this header), reading a file in pieces (InputFile), replacing a file whole or writing
// a descriptor (OutputFile), unnamed scratch space (ScratchFile), small files read whole (SmallFile).
//
// The few questions Vindra asks of the file system about single paths.

#include <QByteArray>
#include <QString>
#include <string>

// The path names an existing directory (links followed). Paths are bytes as the file system takes
// them; the text forms encode them as its names.
bool IsExistingDirectory(const QByteArray& path);
bool IsExistingDirectory(const QString& path);

// The path of what the descriptor has open, as the kernel names it (links resolved, no "." or "..");
// false when the kernel cannot say.
bool KernelPathOf(int fd, std::string& path);

// The path names an existing entry that is not a directory; a dangling link counts.
bool IsExistingFile(const QByteArray& path);
bool IsExistingFile(const QString& path);

// Both paths name one existing file that is not a directory, as the kernel finds it: links
// followed, the same device and inode.
bool IsSameFile(const QByteArray& path, const QByteArray& other);

// What a path names as the kernel finds it, links followed: an entry, and whether it is a directory;
// when nothing is found, the error of the lookup (ENOENT, EACCES, ENOTDIR for a part that is no
// directory, ...).
struct PathLookup
{
    bool found = false;
    bool directory = false;
    int error = 0;
};
PathLookup LookUpPath(const QByteArray& path);

// When what path names was last modified, links followed, in seconds since the epoch; false when
// nothing is found there.
bool ModifiedTime(const QByteArray& path, qint64& secondsSinceEpoch);

// A path typed as a file manager reads it: "~" and "~/..." start at the home folder ($HOME, else the
// user's entry in the password database), "~name" and "~name/..." at that user's. Any other path, or
// one whose user or home is unknown, comes back as it is.
QByteArray WithHomeFolder(const QByteArray& path);

// The system's text for an error number.
QString SystemErrorText(int errorNumber);
