#pragma once

// A file read from start to end in pieces, as a listing is: one platform file implements this.

#include <QByteArray>
#include <cstddef>

class Cancellation;

class InputFile
{
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens path (bytes, as the file system takes them); false with error() set. A signal that
    // interrupts a wait, for a FIFO's writer or a slow pipe's data, ends it with ECANCELED once
    // cancel (may be null) is set; other interruptions are waited through.
    bool open(const QByteArray& path, const Cancellation* cancel = nullptr);
    // Reads the next piece into buffer: the bytes read, 0 at the end, -1 with error() set.
    qint64 read(char* buffer, size_t size);
    void close();

    int error() const { return m_error; }

private:
    bool cancelled() const;

    int m_fd = -1;
    int m_error = 0;
    const Cancellation* m_cancel = nullptr;
};
