#pragma once

// Duplicates: every group of two or more files with the same bytes below one or more folders. Sizes
// are counted on a first walk, which keeps the files as well while they take less than 64 MiB; past
// that, a second walk keeps only the files whose size another shares, so memory follows the
// candidates, not the tree. A size's candidates are told apart by a sample
// of their first and last bytes, then summed whole with XXH3-128. Paths that are hard links to one file
// are one file. Nothing is ever deleted or linked: this only reports.

#include "core/model/JobMonitor.h"
#include "core/model/Rows.h"
#include "core/model/Selection.h"
#include "core/model/TableRequest.h"
#include "core/model/Wording.h"
#include "core/text/FileSizes.h"

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>
#include <array>
#include <optional>
#include <vector>

class ByteSink;

enum class DuplicatesFormat : unsigned char { Text, Csv, Json, Paths, Html };

struct DuplicatesRequest : Selection
{
    QList<QByteArray> directories; // byte for byte as given
    bool verifyBytes = false; // every pair reported compared byte for byte too
    bool emptyFiles = false; // empty files are duplicates of each other
    int threads = 0; // threads that read files; 0: chosen from the machine
    qint64 memoryBudget = 0; // what the first walk may keep files in (--memory); 0: 64 MiB
    const Wording* words = nullptr;
    QLocale collation = QLocale::c();
    NumberSeparators separators;
    // How it is written.
    DuplicatesFormat format = DuplicatesFormat::Text;
    bool sizesInBytes = false;
    bool nullEnded = false; // paths: each ended by NUL
};

struct DuplicateFile
{
    QByteArray path; // as the file system takes it: the folder as given, "/", the path below it
    QString shown; // the folder as typed, then the path below it, U+FFFD for bytes that are not UTF-8
    int linkOf = -1; // another name (a hard link) of the file at this index of the group; -1: its own
};

struct DuplicateGroup
{
    qint64 size = 0;
    std::array<unsigned char, 16> checksum {};
    std::vector<DuplicateFile> files; // in collation order of their shown paths
    int copies = 0; // files of their own: files without linkOf
    ByteTotal wasted() const { return ByteTotal(size) * ByteTotal(copies - 1); }
};

struct DuplicatesResult
{
    std::vector<DuplicateGroup> groups; // most space wasted first
    QList<SkippedFolder> unreadable; // folders
    QList<SkippedFolder> unread; // files that could not be read, with why
    qint64 filesSeen = 0; // files the walk listed
    int baseError = 0; // a directory given could not be read: errno
    QString baseErrorPath;
    ByteTotal wasted = 0;
    qint64 files = 0; // in the groups
};

// Finds the groups; monitor, when given, hears progress (files found, then bytes read of bytes to read)
// and can cancel.
DuplicatesResult FindDuplicates(const DuplicatesRequest& request, JobMonitor* monitor = nullptr);

// The form a table's format gives duplicates: the classic table and text as text, the others as they
// are; none for formats that hold no groups (sums, JSON lines).
std::optional<DuplicatesFormat> DuplicatesFormatFor(TableFormatKind format);

// The groups in the request's format.
void WriteDuplicates(const DuplicatesRequest& request, const DuplicatesResult& result, ByteSink& out);
