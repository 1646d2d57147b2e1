#pragma once

// The table job: builds the table of a directory's files and writes it to a file, in the job shell
// that the comparison shares (JobShell.h tells how the jobs fit together).

#include "core/model/TableRequest.h"
#include "core/text/FileSizes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class JobMonitor;

struct TableResult
{
    bool written = false;
    QString outputPath;
    QString error; // why the table was not written, from the system; empty when written
    bool folderUnreadable = false; // the folder to list could not be opened or read: nothing was written
    QStringList unreadable; // "path: reason" of each directory that could not be read
    QStringList unverified; // "path: reason" of each file listed without the checksum asked for
    bool cancelled = false; // stopped through the monitor: nothing was written
    qint64 fileCount = 0;
    ByteTotal totalSize = 0;
};

// Lists the files below the request's directory whose names match its filter, orders them in the
// user's collation, measures them and writes the table to outputPath (bytes, as the file system
// takes them). The output is found as the system would open it and checked before the walk, so a
// bad one fails at once; the old file there is replaced only when the whole table has been written,
// keeping its mode and owner. A device, a FIFO or one of the process's own descriptors
// (/dev/stdout, /proc/self/fd/N) is written in place. On failure the old file stays as it was and
// the result says why; a folder below the directory that cannot be read is only skipped, but the
// directory itself is a failure. With a monitor, the job reports its progress there and stops as soon as it
// is cancelled, leaving the old file as it was.
TableResult WriteTable(const TableRequest& request, const QByteArray& outputPath, JobMonitor* monitor = nullptr);

// The same table, written to an open file descriptor (standard output for "-o -").
TableResult WriteTableTo(const TableRequest& request, int fd, JobMonitor* monitor = nullptr);

// The same from texts, the paths encoded as the file system's names.
TableResult TableJob(const QString& directory, const QString& filter, bool recursive, bool sizesInBytes,
    const Wording& words, const QString& outputPath, JobMonitor* monitor = nullptr);

// The same table, written to an open file descriptor (standard output for "-o -").
TableResult TableJobToDescriptor(const QString& directory, const QString& filter, bool recursive, bool sizesInBytes,
    const Wording& words, int fd, JobMonitor* monitor = nullptr);
