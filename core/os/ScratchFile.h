#pragma once

// Room on disk for what does not fit in memory: one platform file implements this.

#include <QByteArray>
#include <cstddef>
#include <exception>

// A file of the job's own that no one else can open and that is gone once closed, however the process
// ends: success, failure, cancel, a signal or a crash. In $TMPDIR, else /tmp.
class ScratchFile
{
public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // False with error() set when no such file can be made.
    bool open();
    // Appends at the end; false with error() set when not everything could be written.
    bool append(const char* data, size_t length);
    // Reads exactly length bytes from offset; false with error() set otherwise.
    bool readAt(quint64 offset, char* data, size_t length);

    quint64 size() const { return m_size; }
    int error() const { return m_error; }
    // Where the file lies, as messages show it.
    const QByteArray& directory() const { return m_directory; }

private:
    int m_fd = -1;
    quint64 m_size = 0;
    int m_error = 0;
    QByteArray m_directory;
};

// The machine's physical memory in bytes; 0 when it cannot be told.
quint64 PhysicalMemory();

// The scratch file could not be made, written or read: the job ends with the system's reason.
class ScratchFailure : public std::exception
{
public:
    ScratchFailure(int error, const QByteArray& where)
        : errorNumber(error)
        , directory(where)
    {
    }
    const char* what() const noexcept override { return "scratch file"; }

    int errorNumber;
    QByteArray directory;
};
