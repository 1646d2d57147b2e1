#pragma once

// Rows in order, written to a scratch file and read back: what lets a table outgrow memory. A run
// is the rows of several chunks merged; the final merge streams every run from disk.

#include "core/model/FolderTable.h"
#include "core/os/ScratchFile.h"

#include <QByteArrayView>
#include <QStringView>
#include <exception>
#include <string_view>
#include <vector>

// One file's row as the ordering sees it, from a chunk in memory or from a run on disk. The views
// stay valid until the next row is asked of the same source.
struct RowRecord
{
    FolderTable::Index folder = FolderTable::kBase;
    QStringView name;
    std::string_view key; // its collation key's bytes; empty when ordered by code units
    qint64 size = 0;
    qint64 modified = 0;
    QByteArrayView inexactBytes; // the name's bytes when they are not valid UTF-8
    QByteArrayView digest; // the content's checksum, when asked for and read; else empty
};

struct SortedRun
{
    quint64 offset = 0; // in the scratch file
    quint64 length = 0;
    quint64 rows = 0;
};

// Appends rows to the scratch file in large sequential writes. Throws ScratchFailure.
class RunWriter
{
public:
    explicit RunWriter(ScratchFile& file);
    void add(const RowRecord& row);
    SortedRun finish(); // writes what is buffered

private:
    void flush();

    ScratchFile& m_file;
    SortedRun m_run;
    std::vector<char> m_buffer;
};

// Reads one run back in large sequential reads. Throws ScratchFailure.
class RunReader
{
public:
    RunReader(ScratchFile& file, const SortedRun& run, size_t bufferBytes);
    // The next row; false after the last.
    bool next(RowRecord& row);

private:
    // Makes at least want bytes from m_pos available; false at the run's end.
    bool fill(size_t want);

    ScratchFile& m_file;
    quint64 m_fileAt;
    quint64 m_fileEnd;
    std::vector<quint64> m_buffer; // 8-byte words: records are aligned to them
    size_t m_pos = 0; // in bytes
    size_t m_end = 0;
};
