#include "core/job/JobShell.h"

#include "core/model/JobMonitor.h"
#include "core/order/SortedRun.h"
#include "core/os/FileSystem.h"
#include "core/os/OutputFile.h"
#include "core/text/ByteSink.h"

#include <QFile>
#include <cerrno>
#include <new>
#include <system_error>

namespace {

bool Cancelled(const JobMonitor* monitor)
{
    return monitor && monitor->cancelled();
}

JobShellResult Ended(JobEnd end, const QString& error = QString())
{
    return { end, error };
}

bool WriteAll(OutputFile& file, JobWork& work)
{
    if (!file.begin())
        return false;
    ByteSink out(file);
    return work.write(out) && out.flush();
}

JobShellResult RunUnguarded(const JobOutput& output, JobMonitor* monitor, const MakeJobWork& makeWork)
{
    OutputFile file(monitor);
    if (output.descriptor >= 0)
        file.useDescriptor(output.descriptor);
    else if (!file.prepare(output.path))
        return Ended(JobEnd::OutputFailed, file.errorString());

    const std::unique_ptr<JobWork> work = makeWork();
    switch (work->collect()) {
    case Collected::Ready:
        break;
    case Collected::Failed:
        return Ended(JobEnd::WorkFailed); // the output was only looked at: the old file stays untouched
    case Collected::Cancelled:
        return Ended(JobEnd::Cancelled);
    }
    if (Cancelled(monitor))
        return Ended(JobEnd::Cancelled);

    const bool complete = WriteAll(file, *work);
    if (Cancelled(monitor)) {
        file.discard();
        return Ended(JobEnd::Cancelled);
    }
    if (!complete || !file.commit()) {
        const QString error = file.errorString();
        file.discard();
        return Ended(JobEnd::OutputFailed, error);
    }
    return Ended(JobEnd::Written);
}

} // namespace

QString JobOutput::shown() const
{
    return descriptor >= 0 ? QStringLiteral("-") : QFile::decodeName(path);
}

JobShellResult RunJob(const JobOutput& output, JobMonitor* monitor, const MakeJobWork& makeWork)
{
    try {
        return RunUnguarded(output, monitor, makeWork);
    } catch (const CancelledWork&) {
        // A long step of the work (a sort, a merge, a writer's loop) saw the cancel; the output file
        // went with the unwinding, the old one as it was.
        return Ended(JobEnd::Cancelled);
    } catch (const std::bad_alloc&) {
        return Ended(JobEnd::OutOfMemory, SystemErrorText(ENOMEM));
    } catch (const std::system_error& error) {
        // Not a thread could be started where the work needs one: memory or the process limit ran out.
        return Ended(JobEnd::OutOfMemory, SystemErrorText(error.code().value()));
    } catch (const ScratchFailure& failure) {
        // The rows outgrew memory and the scratch file's disk could not take them.
        return Ended(JobEnd::OutOfMemory,
            QFile::decodeName(failure.directory) + QStringLiteral(": ") + SystemErrorText(failure.errorNumber));
    }
}
