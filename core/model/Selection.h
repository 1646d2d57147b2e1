#pragma once

#include "core/os/FileDigest.h"

#include <QString>
#include <QStringList>
#include <limits>
#include <optional>

// No bound on a file's time.
inline constexpr qint64 kAnyTime = std::numeric_limits<qint64>::min();

// What the walk makes of a symbolic link.
enum class LinkPolicy : unsigned char {
    Follow, // entered or measured at its target, wherever that lies
    Inside, // followed only to a target inside the base, as the kernel resolves it; else as Self
    Self, // a row of its own: the link's own size and time, its target text as its content
    Skip, // left out
};

// "follow", "inside", "self", "skip".
QString LinkPolicyName(LinkPolicy links);
std::optional<LinkPolicy> LinkPolicyNamed(QStringView name);
QString LinkPolicyNames(); // "follow, inside, self, skip"

// What a file's size is: its bytes, or the blocks it takes on disk.
enum class SizeKind : unsigned char {
    Apparent, // the bytes a reader gets
    Allocated, // the blocks it takes (st_blocks x 512); a file with several names counts once
};

// "apparent", "allocated".
QString SizeKindName(SizeKind kind);
std::optional<SizeKind> SizeKindNamed(QStringView name);
QString SizeKindNames(); // "apparent, allocated"

// Which files are listed and what is measured of each: one value for the table, a folder side of
// the comparison, the command line and the walk, each taking it whole rather than copying its fields.
struct Selection
{
    QStringList filters { QStringLiteral("*.*") }; // a file is listed when its name matches one
    bool recursive = false;
    // Which files: a file or folder matching one of excludes is left out, and an excluded folder is
    // never read. A pattern without "/" matches names at any depth; one with "/" matches the path below
    // the base ("**" spans folders); a closing "/" matches folders only.
    QStringList excludes;
    LinkPolicy links = LinkPolicy::Follow;
    bool oneFileSystem = false; // enter no folder on another file system than the base
    int maxDepth = -1; // levels of folders entered below the base; -1: no limit (0 lists the base only)
    // Files by size and modified time: of more bytes than larger, fewer than smaller (-1: any), modified
    // after newer, before older (seconds since the epoch; kAnyTime: any). A file whose size or time
    // cannot be told passes no such test. Folder rows count the files that pass.
    qint64 larger = -1;
    qint64 smaller = -1;
    qint64 newer = kAnyTime;
    qint64 older = kAnyTime;
    bool timeBounded() const { return newer != kAnyTime || older != kAnyTime; }
    bool bySizeOrTime() const { return larger >= 0 || smaller >= 0 || timeBounded(); }
    // Whether a file of this size and time passes the bounds; known: both could be told.
    bool admits(bool known, qint64 size, qint64 modified) const
    {
        if (!bySizeOrTime())
            return true;
        return known && (larger < 0 || size > larger) && (smaller < 0 || size < smaller)
            && (newer == kAnyTime || modified > newer) && (older == kAnyTime || modified < older);
    }
    // Allocated: each file shows the blocks it takes and a file with several hard links counts once in
    // every total (the first row of it carries its blocks, the others show 0); each folder's own blocks
    // count in the totals, and with folder rows every folder the walk entered gets one, as du counts.
    SizeKind sizeKind = SizeKind::Apparent;
    bool allocated() const { return sizeKind == SizeKind::Allocated; }
    bool times = false; // a modified-time column
    bool folders = false; // one row per folder with matching files in it or below, instead of per file
    // Folder rows only down to this many levels below the base (0: the base alone), each with the
    // total of everything below it, however deep the walk went; -1: every folder.
    int folderDepth = -1;
    // A checksum column: every listed file's content read and summed (not in the classic table nor
    // with folder rows).
    DigestAlgorithm checksum = DigestAlgorithm::None;
};
