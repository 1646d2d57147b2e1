// The table job, stage by stage:
//
//  1. The output is looked at first (OutputFile::prepare), so a bad path fails before a long walk;
//     nothing is created yet, so the table never lists its own temporary file.
//  2. Collecting (OrderedFiles): one thread walks the folder (WalkTree, the platform's file) and
//     keeps each file as its folder's index, its name and its size, in chunks of a few thousand.
//     Each full chunk is prepared while the walk goes on, on a second thread: collation keys, its
//     own sorted order and the format's measures (column widths).
//     Past the memory budget, the prepared chunks are merged into one sorted run in a scratch file
//     (SortedRun) and let go, so memory stays bounded whatever the number of files.
//  3. Ordering: a k-way merge of the sorted runs on disk and the chunks in memory hands the files
//     over in collation order.
//  4. Writing (TableFormat): the format writes the header, each file and the totals into a
//     buffered sink; the output replaces the old file only once everything is written.
//
// Memory or the scratch file's disk running out at any stage ends the job with the system's reason,
// and the old file stays.

#include "core/job/TableJob.h"

#include "core/formats/TableFormat.h"
#include "core/model/JobMonitor.h"
#include "core/order/OrderedFiles.h"
#include "core/order/SortedRun.h"
#include "core/os/FileSystem.h"
#include "core/os/OutputFile.h"
#include "core/text/Toolz.h"

#include <QFile>
#include <cerrno>
#include <new>

namespace {

constexpr qint64 kRowsBetweenCancelChecks = 4096;

// The table of one request: collected, ordered and measured first, written afterwards.
class Table
{
public:
    Table(const TableRequest& request, JobMonitor* monitor)
        : m_request(request)
        , m_base(AddPathSeparator(
              request.directoryText.isEmpty() ? QFile::decodeName(request.directory) : request.directoryText))
        , m_format(MakeTableFormat(request))
        , m_files(request, m_base, *m_format, monitor)
        , m_monitor(monitor)
    {
    }

    void collect(TableResult& result)
    {
        m_files.collect();
        result.fileCount = m_files.count();
        result.totalSize = m_files.total();
        for (const SkippedFolder& skipped : m_files.skipped())
            result.unreadable.append(skipped.path + QStringLiteral(": ") + skipped.reason);
        if (const int error = m_files.baseError()) {
            result.folderUnreadable = true;
            result.error = SystemErrorText(error);
        }
    }

    // False when a write failed or the job was cancelled.
    bool write(QIODevice& device) const
    {
        const TableSummary summary { m_request, m_base, m_files.count(), m_files.total(), m_files.rows(),
            m_files.widths(), m_created, m_files.skipped() };
        ByteSink out(device);
        m_format->header(summary, out);
        qint64 rows = 0;
        const qint64 allRows = m_files.rows();
        const int runs = m_files.runsOnDisk();
        if (m_monitor)
            m_monitor->writing(0, allRows, runs);
        const bool complete = m_files.visitInOrder([&](const FileRow& file) {
            if (++rows % kRowsBetweenCancelChecks == 0 && m_monitor) {
                if (m_monitor->cancelled())
                    return false;
                m_monitor->writing(rows, allRows, runs);
            }
            m_format->row(file, out);
            return true;
        });
        if (m_monitor)
            m_monitor->writing(rows, allRows, runs);
        if (!complete)
            return false;
        m_format->totals(summary, out);
        return out.flush();
    }

private:
    const TableRequest& m_request;
    const QString m_base;
    const QDateTime m_created = QDateTime::currentDateTime();
    const std::unique_ptr<TableFormat> m_format;
    OrderedFiles m_files;
    JobMonitor* m_monitor;
};

bool Cancelled(const JobMonitor* monitor)
{
    return monitor && monitor->cancelled();
}

// Runs the job into the file at outputPath, or into fd when it is not negative.
TableResult RunUnguarded(const TableRequest& request, const QByteArray& outputPath, int fd, JobMonitor* monitor)
{
    TableResult result;
    result.outputPath = fd >= 0 ? QStringLiteral("-") : QFile::decodeName(outputPath);
    OutputFile output(monitor);
    // A bad output is told at once, not after a long walk; nothing is created until the walk ends,
    // so the table never lists its own temporary file.
    if (fd >= 0) {
        output.useDescriptor(fd);
    } else if (!output.prepare(outputPath)) {
        result.error = output.errorString();
        return result;
    }
    Table table(request, monitor);
    table.collect(result);
    if (Cancelled(monitor)) {
        result.cancelled = true;
        return result;
    }
    // Not even the folder could be read: an empty table would pass for the truth. The output was
    // only looked at, so the old file stays untouched.
    if (result.folderUnreadable)
        return result;

    const bool complete = output.begin() && table.write(output);
    if (Cancelled(monitor)) {
        output.discard(); // the old file stays as it was
        result.cancelled = true;
        return result;
    }
    result.written = complete && output.commit();
    if (!result.written) {
        result.error = output.errorString();
        output.discard();
    }
    return result;
}

// Memory running out anywhere in the job (walk, preparing, merge, write) ends it with the reason;
// nothing was written, and the old file stays, since it is replaced only at the end.
TableResult RunTable(const TableRequest& request, const QByteArray& outputPath, int fd, JobMonitor* monitor)
{
    try {
        return RunUnguarded(request, outputPath, fd, monitor);
    } catch (const std::bad_alloc&) {
        TableResult result;
        result.outputPath = fd >= 0 ? QStringLiteral("-") : QFile::decodeName(outputPath);
        result.error = SystemErrorText(ENOMEM);
        return result;
    } catch (const ScratchFailure& failure) {
        // The rows outgrew memory and the scratch file's disk could not take them.
        TableResult result;
        result.outputPath = fd >= 0 ? QStringLiteral("-") : QFile::decodeName(outputPath);
        result.error
            = QFile::decodeName(failure.directory) + QStringLiteral(": ") + SystemErrorText(failure.errorNumber);
        return result;
    }
}

TableRequest RequestOf(const QString& directory, const QString& filter, bool recursive, bool sizesInBytes, bool swedish)
{
    TableRequest request;
    request.directory = QFile::encodeName(directory);
    request.directoryText = directory;
    request.filters = QStringList { filter };
    request.recursive = recursive;
    request.sizesInBytes = sizesInBytes;
    request.swedish = swedish;
    return WithUserLocales(std::move(request));
}

} // namespace

TableResult WriteTable(const TableRequest& request, const QByteArray& outputPath, JobMonitor* monitor)
{
    return RunTable(request, outputPath, -1, monitor);
}

TableResult WriteTableTo(const TableRequest& request, int fd, JobMonitor* monitor)
{
    return RunTable(request, QByteArray(), fd, monitor);
}

TableResult TableJob(const QString& directory, const QString& filter, bool recursive, bool sizesInBytes, bool swedish,
    const QString& outputPath, JobMonitor* monitor)
{
    return WriteTable(
        RequestOf(directory, filter, recursive, sizesInBytes, swedish), QFile::encodeName(outputPath), monitor);
}

TableResult TableJobToDescriptor(const QString& directory, const QString& filter, bool recursive, bool sizesInBytes,
    bool swedish, int fd, JobMonitor* monitor)
{
    return WriteTableTo(RequestOf(directory, filter, recursive, sizesInBytes, swedish), fd, monitor);
}
