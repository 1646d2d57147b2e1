#pragma once

// The directory walk under the file list: one platform file implements WalkTree.

#include <QByteArray>
#include <QString>
#include <QStringView>

class WildcardPattern;

class WalkVisitor
{
public:
    virtual ~WalkVisitor() = default;
    // The files that follow lie in this directory: its path below the base, ending in the path
    // separator; empty for the base itself. Called only for directories with matching files.
    virtual void enterDirectory(const QString& relative) = 0;
    // A matching file of the current directory: its name (valid during the call only) and size
    // (0 when it is no regular file or cannot be stat'ed).
    virtual void file(QStringView name, qint64 size) = 0;
    // A directory that could not be opened or read; the walk goes on without it.
    virtual void unreadable(const QString& path, int errorNumber) = 0;
    // The walk is about to read this directory (its path below the base).
    virtual void reading(const QString& relative) { Q_UNUSED(relative); }
    // Asked before each entry: true ends the walk at once.
    virtual bool stopped() const { return false; }
};

// Walks base depth-first: a directory's matching files in the order the file system gives them,
// then each subdirectory in turn when recursive. Every entry that is not a directory is a file;
// "." and ".." are skipped; links to directories are followed, except to a directory already on
// the current path. Each entry is stat'ed at most once, and only when its name matches or it
// may be a directory to enter.
// base reaches the file system byte for byte; baseText is how messages show it.
void WalkTree(const QByteArray& base, const QString& baseText, const WildcardPattern& filter, bool recursive,
    WalkVisitor& visitor);

// Decodes UTF-8 into UTF-16 code units, one U+FFFD for each byte that is not part of a valid
// sequence. out must hold at least length units; returns the number written.
qsizetype DecodeFileName(const char* bytes, qsizetype length, char16_t* out);
