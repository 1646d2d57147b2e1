#pragma once

// A file read from start to end in pieces, as a listing is: one platform file implements this.

#include <QByteArray>
#include <cstddef>

class InputFile
{
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens path (bytes, as the file system takes them); false with error() set.
    bool open(const QByteArray& path);
    // Reads the next piece into buffer: the bytes read, 0 at the end, -1 with error() set.
    qint64 read(char* buffer, size_t size);
    void close();

    int error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};
