// The table job, stage by stage:
//
//  1. The shell (JobShell.h) looks at the output first, so a bad path fails before a long walk;
//     nothing is created yet, so the table never lists its own temporary file.
//  2. Collecting (OrderedFiles): one thread walks the folder (WalkTree, the platform's file) and
//     keeps each file as its folder's index, its name and its size, in chunks of a few thousand.
//     Each full chunk is prepared while the walk goes on, on a second thread: collation keys, its
//     own sorted order and the format's measures (column widths).
//     Past the memory budget, the prepared chunks are merged into one sorted run in a scratch file
//     (SortedRun) and let go, so memory stays bounded whatever the number of files.
//  3. Ordering: a k-way merge of the sorted runs on disk and the chunks in memory hands the files
//     over in collation order.
//  4. Writing (TableFormat): the format writes the header, each file and the totals into the
//     shell's buffered sink; the output replaces the old file only once everything is written.
//
// Memory or the scratch file's disk running out at any stage ends the job with the system's reason
// (the shell catches it), and the old file stays.

#include "core/job/TableJob.h"

#include "core/formats/TableFormat.h"
#include "core/job/JobShell.h"
#include "core/model/JobMonitor.h"
#include "core/order/OrderedFiles.h"
#include "core/os/FileSystem.h"
#include "core/text/ByteSink.h"
#include "core/text/Toolz.h"

#include <QFile>
#include <memory>

namespace {

constexpr qint64 kRowsBetweenCancelChecks = 4096;

// The table of one request: collected, ordered and measured first, written afterwards. What the
// collecting found goes into the result at once.
class Table : public JobWork
{
public:
    Table(const TableRequest& request, TableResult& result, JobMonitor* monitor)
        : m_request(request)
        , m_base(AddPathSeparator(
              request.directoryText.isEmpty() ? QFile::decodeName(request.directory) : request.directoryText))
        , m_format(MakeTableFormat(request))
        , m_files(request, m_base, *m_format, monitor)
        , m_result(result)
        , m_monitor(monitor)
    {
    }

    Collected collect() override
    {
        m_files.collect();
        m_result.fileCount = m_files.count();
        m_result.totalSize = m_files.total();
        for (const SkippedFolder& skipped : m_files.skipped())
            m_result.unreadable.append(skipped.path + QStringLiteral(": ") + skipped.reason);
        for (const SkippedFolder& file : m_files.unverified())
            m_result.unverified.append(file.path + QStringLiteral(": ") + file.reason);
        if (const int error = m_files.baseError()) {
            m_result.folderUnreadable = true;
            m_result.error = SystemErrorText(error);
        }
        if (m_monitor && m_monitor->cancelled())
            return Collected::Cancelled;
        // Not even the folder could be read: an empty table would pass for the truth.
        return m_result.folderUnreadable ? Collected::Failed : Collected::Ready;
    }

    bool write(ByteSink& out) override
    {
        const TableSummary summary { m_request, m_base, m_files.count(), m_files.total(), m_files.rows(),
            m_files.widths(), m_created, m_files.skipped(), m_files.unverified() };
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
        return true;
    }

private:
    const TableRequest& m_request;
    const QString m_base;
    const QDateTime m_created = QDateTime::currentDateTime();
    const std::unique_ptr<TableFormat> m_format;
    OrderedFiles m_files;
    TableResult& m_result;
    JobMonitor* m_monitor;
};

TableResult RunTable(const TableRequest& request, const JobOutput& output, JobMonitor* monitor)
{
    TableResult result;
    const JobShellResult shell
        = RunJob(output, monitor, [&] { return std::make_unique<Table>(request, result, monitor); });
    // What was collected before memory ran out is no result.
    if (shell.end == JobEnd::OutOfMemory)
        result = TableResult();
    result.outputPath = output.shown();
    result.written = shell.end == JobEnd::Written;
    result.cancelled = shell.end == JobEnd::Cancelled;
    if (shell.end == JobEnd::OutputFailed || shell.end == JobEnd::OutOfMemory)
        result.error = shell.error;
    return result;
}

TableRequest RequestOf(
    const QString& directory, const QString& filter, bool recursive, bool sizesInBytes, const Wording& words)
{
    TableRequest request;
    request.directory = QFile::encodeName(directory);
    request.directoryText = directory;
    request.filters = QStringList { filter };
    request.recursive = recursive;
    request.sizesInBytes = sizesInBytes;
    request.words = &words;
    return WithUserLocales(std::move(request));
}

} // namespace

TableResult WriteTable(const TableRequest& request, const QByteArray& outputPath, JobMonitor* monitor)
{
    return RunTable(request, JobOutput::toFile(outputPath), monitor);
}

TableResult WriteTableTo(const TableRequest& request, int fd, JobMonitor* monitor)
{
    return RunTable(request, JobOutput::toDescriptor(fd), monitor);
}

TableResult TableJob(const QString& directory, const QString& filter, bool recursive, bool sizesInBytes,
    const Wording& words, const QString& outputPath, JobMonitor* monitor)
{
    return WriteTable(
        RequestOf(directory, filter, recursive, sizesInBytes, words), QFile::encodeName(outputPath), monitor);
}

TableResult TableJobToDescriptor(const QString& directory, const QString& filter, bool recursive, bool sizesInBytes,
    const Wording& words, int fd, JobMonitor* monitor)
{
    return WriteTableTo(RequestOf(directory, filter, recursive, sizesInBytes, words), fd, monitor);
}
