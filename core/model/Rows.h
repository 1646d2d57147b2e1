#pragma once

// The rows every stage after the walk passes on: measured while they are ordered, handed in order to
// whoever writes them.

#include "core/model/FolderTable.h"
#include "core/text/FileSizes.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <limits>
#include <optional>

// A modified time that is not known (the entry could not be stat'ed).
inline constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();

// What rows are ordered by: their paths in the user's collation, their sizes or their modified times.
enum class SortKey : unsigned char { Name, Size, Time };

// "name", "size", "time".
QString SortKeyName(SortKey key);
std::optional<SortKey> SortKeyNamed(QStringView name);
QString SortKeyNames(); // "name, size, time"

// Rows by a key, ties by path; reversed, the key runs the other way (largest or newest first) while
// ties stay in path order, and by name the paths run backwards.
struct RowOrder
{
    SortKey by = SortKey::Name;
    bool reverse = false;
    bool byPathAlone() const { return by == SortKey::Name && !reverse; }
    // Below 0 when a goes first by the key alone, 0 when the key ties (then the paths decide).
    int byKey(qint64 sizeA, qint64 timeA, qint64 sizeB, qint64 timeB) const
    {
        int c = 0;
        if (by == SortKey::Size)
            c = sizeA < sizeB ? -1 : sizeA > sizeB;
        else if (by == SortKey::Time)
            c = timeA < timeB ? -1 : timeA > timeB;
        return reverse ? -c : c;
    }
    // The paths' comparison as this order takes it.
    int byPath(int c) const { return by == SortKey::Name && reverse ? -c : c; }
};

// What a format must know of all rows before it writes the first: the widest cells.
struct ColumnWidths
{
    qsizetype path = 0;
    int size = 0;
    int files = 0; // folder rows: the file count's cell

    // The format's own between calls on one chunk, whose files come folder by folder: the last folder
    // measured and what it measured there, so a folder's path is looked at once per run of its files.
    FolderTable::Index lastFolder = ~FolderTable::Index(0);
    qsizetype lastFolderWidth = 0;

    void widen(const ColumnWidths& other)
    {
        path = std::max(path, other.path);
        size = std::max(size, other.size);
        files = std::max(files, other.files);
    }
};

// A row as it is measured, before its path is put together.
struct MeasuredRow
{
    const FolderTable& folders;
    FolderTable::Index folder; // the file's folder, or the folder the row is
    QStringView name; // empty in a folder row
    ByteTotal size;
    qint64 files; // folder rows: the matching files in it and below; -1 in a file row
};

// One row, in table order.
struct FileRow
{
    // File rows: the folder below the base, each name followed by "/", empty for the base.
    // Folder rows: the folder's path without a closing "/", "." for the base.
    QStringView folder;
    QStringView name; // empty in a folder row
    ByteTotal size = 0;
    qint64 files = -1; // folder rows: the matching files in it and below; -1 in a file row
    qint64 modified = kNoTime; // seconds since the epoch, when the request asks for times
    // The path's exact bytes below the base ("/" between names, as folder + name) when some name in
    // it is not valid UTF-8, so folder and name show U+FFFD; empty when their UTF-8 is exact.
    QByteArrayView exactPath;
    // The digest's bytes when the request asks for checksums and the file was read whole; else empty.
    QByteArrayView checksum;
};

// A folder below the base that was skipped.
struct SkippedFolder
{
    QString path; // as messages show it: the base as typed, then the path below it
    QString reason; // the system's
};

// What must be known of all rows before the first is written (the formats' widest cells).
class RowMeasure
{
public:
    virtual ~RowMeasure() = default;

    // Sees every row before anything is written, on the threads that order them (file rows a chunk
    // at a time, each chunk with widths of its own), so it must not change anything it shares.
    virtual void measure(const MeasuredRow& row, ColumnWidths& widths) const
    {
        Q_UNUSED(row);
        Q_UNUSED(widths);
    }
};
