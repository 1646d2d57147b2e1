/*
 * Searches for duplicates, then writes the groups found. RunDuplicates hands RunJob a Duplicates
 * object whose collect() stores the groups in the result, and write() reads them back from there,
 * so the result must outlive the work.
 */
#include "core/job/DuplicatesJob.h"

#include "core/os/FileSystem.h"
#include "core/text/ByteSink.h"

namespace {

class Duplicates : public JobWork
{
public:
    Duplicates(const DuplicatesRequest& request, DuplicatesJobResult& result, JobMonitor* monitor)
        : m_request(request)
        , m_result(result)
        , m_monitor(monitor)
    {
    }

    Collected collect() override
    {
        m_result.found = FindDuplicates(m_request, m_monitor);
        // Asked before the error, so a stopped search ends as cancelled even if a base error was
        // noted too.
        if (m_monitor && m_monitor->cancelled())
            return Collected::Cancelled;
        if (m_result.found.baseError != 0) {
            m_result.folderUnreadable = true;
            m_result.error
                = m_result.found.baseErrorPath + QStringLiteral(": ") + SystemErrorText(m_result.found.baseError);
            return Collected::Failed;
        }
        return Collected::Ready;
    }

    bool write(ByteSink& out) override
    {
        WriteDuplicates(m_request, m_result.found, out);
        // False on a cancel skips the shell's flush, and the shell then discards the new file.
        return !(m_monitor && m_monitor->cancelled());
    }

private:
    const DuplicatesRequest& m_request;
    DuplicatesJobResult& m_result;
    JobMonitor* m_monitor;
};

} // namespace

DuplicatesJobResult RunDuplicates(const DuplicatesRequest& request, const JobOutput& output, JobMonitor* monitor)
{
    DuplicatesJobResult result;
    const JobShellResult shell
        = RunJob(output, monitor, [&] { return std::make_unique<Duplicates>(request, result, monitor); });
    if (shell.end == JobEnd::OutOfMemory)
        result.found = DuplicatesResult();
    result.outputPath = output.shown();
    result.written = shell.end == JobEnd::Written;
    result.cancelled = shell.end == JobEnd::Cancelled;
    // WorkFailed is left out because collect() has already set the error.
    if (shell.end == JobEnd::OutputFailed || shell.end == JobEnd::OutOfMemory)
        result.error = shell.error;
    return result;
}
