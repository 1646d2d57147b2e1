#pragma once

// Telling files apart cheaply before reading them whole: the first and last bytes of a file, summed,
// and two files compared byte for byte. One platform file makes the system calls.

#include <QByteArray>
#include <QtGlobal>
#include <array>

// Bytes read from each end of a file for its sample; a file of up to twice this is sampled whole.
inline constexpr qint64 kSampleBytes = 4096;

struct FileSample
{
    enum Status : unsigned char {
        Read, // digest holds the sum of the first and last bytes
        Failed, // could not be opened or read: error holds errno
        Replaced, // the path no longer leads to the file seen (its device, inode or size differ)
    };
    Status status = Failed;
    int error = 0;
    std::array<unsigned char, 16> digest {};
};

// The sample of the file at path (bytes, as the file system takes them), which must still be the
// regular file of that device, inode and size; a link on the way is followed only when follow.
FileSample SampleFile(const QByteArray& path, quint64 device, quint64 inode, qint64 size, bool follow);

// Whether the two files hold the same bytes, read side by side. Reading stops at the first
// difference; when either cannot be read, error holds errno and the answer is false.
bool SameBytes(const QByteArray& a, const QByteArray& b, int& error);
