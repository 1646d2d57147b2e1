#pragma once

// The walk: the first stage that touches the tree. Its parts:
//  - WalkTree (DirWalk_linux.cpp): depth first on the calling thread, which makes every decision
//    and every visitor call in order, so the output never depends on timing;
//  - reading threads (DirReadAhead_linux.h): open, read and stat folders the walk will enter soon;
//  - the per-entry rules both share (DirWalkEntries_linux.h): names decoded, matched, excluded;
//  - what is listed and what is left out: NameFilter (Wildcard.h) and PathFilter (Exclude.h).
// A folder's path is kept once, in the FolderTable; files reach the visitor one by one.

#include "core/model/FolderTable.h"
#include "core/model/Selection.h"
#include "core/walk/ReaderCount.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <limits>

class NameFilter;
class PathFilter;

// Not an errno: the walk came back to a folder's path and found another folder there.
inline constexpr int kFolderReplaced = -1;

// A file the walk lists; its texts and its folder's descriptor are valid during the call only.
struct WalkFile
{
    QStringView name; // decoded: U+FFFD for each byte that is not valid UTF-8
    QByteArrayView inexactBytes; // the name's bytes when name shows U+FFFD for some; else empty
    const char* native = nullptr; // the name's bytes, ended by NUL
    int folder = -1; // WalkOptions::folderDescriptors: its folder's, to reach it by name without a path
    qint64 size = 0; // 0 when it is no regular file or cannot be stat'ed
    qint64 modified = std::numeric_limits<qint64>::min(); // seconds since the epoch, when stat'ed
    // What was stat'ed, when it was: the file a later read must find under that name.
    quint64 device = 0;
    quint64 inode = 0;
    bool stated = false;
    bool regular = false;
    bool link = false; // the name is a link the walk followed to the file
    bool linkItself = false; // the name is a link listed as itself: its size is its target text's
    bool special = false; // a FIFO, socket or device, as its folder entry said, stat'ed or not
    bool shared = false; // stated: it has other hard links, or a link led here; the walk may meet it again
};

// The request's selection (recursion, links, one file system, depth, times; entries that need no stat
// for their size get one for their time), with its patterns compiled, and how the walk may run.
// The walk reads neither the selection's filters nor its excludes as text.
struct WalkOptions : Selection
{
    bool folderDescriptors = false; // each file comes with its folder's descriptor, for a later read
    // Entries left out, asked before anything of them is read: an excluded folder is never opened.
    const PathFilter* excludeFilter = nullptr;
    // Threads that open and read folders and stat their entries ahead of the walk, so a cold disk has
    // several requests at once; 1 reads everything on the calling thread. The visitor's calls and the
    // folders never depend on it: the calling thread makes every decision and every call in order.
    int threads = 1;
    // More threads start, up to this, while the walk waits on a device, and stop again once it does
    // not; at most threads: the number stays as it is.
    int mostThreads = 0;
    ReaderPacing pacing;
};

class WalkVisitor
{
public:
    virtual ~WalkVisitor() = default;
    // The files that follow lie in this folder of the walk's table. Called only for folders with
    // matching files.
    virtual void enterDirectory(FolderTable::Index folder) = 0;
    // A matching file of the current directory.
    virtual void file(const WalkFile& file) = 0;
    // Sizes allocated: a folder just entered and the blocks it takes itself (0 when it cannot be
    // stat'ed), before its files. Every folder entered is kept then, listed files or not.
    virtual void folderItself(FolderTable::Index folder, qint64 bytes)
    {
        Q_UNUSED(folder);
        Q_UNUSED(bytes);
    }
    // A directory below the base that could not be opened or read (its path as shown), with errno
    // or kFolderReplaced; the walk goes on without it.
    virtual void unreadable(const QString& path, int errorNumber) = 0;
    // The base itself could not be opened or read: the walk ends at once, so nothing or only part
    // of the base was listed.
    virtual void baseUnreadable(const QString& path, int errorNumber) { unreadable(path, errorNumber); }
    // The walk is about to read this folder of its table.
    virtual void reading(FolderTable::Index folder) { Q_UNUSED(folder); }
    // Asked before each entry: true ends the walk at once.
    virtual bool stopped() const { return false; }
};

// The threads a walk uses when the user names no number: enough requests in flight to keep a cold disk
// busy, 4 or 8 by the machine's cores.
int DefaultWalkThreads();
// The most a walk grows to when the user names no number: requests a cold disk still gains on.
int MostWalkThreads();

// Walks base depth-first: a directory's matching files in the order the file system gives them,
// then each subdirectory, in the byte order of their names, when recursive. Every entry that is
// not a directory is a file; "." and ".." are skipped. Real directories are always entered; a link
// to a directory is followed only the first time the walk reaches that directory through a link,
// and never to a directory on the current path. So the work is bounded by the directories and
// files on disk, however many links lead to them. Each entry is stat'ed once, and only when its
// name matches or it may be a directory to enter; an excluded entry is not stat'ed at all (one whose
// type the directory entry does not tell may be, when some exclude matches folders only).
// Every directory entered is added to folders; those with no listed file in or below them are
// dropped again once left, before any other is added. base reaches the file system byte for byte;
// baseText is how messages show it.
void WalkTree(const QByteArray& base, const QString& baseText, const NameFilter& filter, const WalkOptions& options,
    FolderTable& folders, WalkVisitor& visitor);
