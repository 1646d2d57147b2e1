#pragma once

// The jobs and the shell they run in.
//
// A job collects first and writes afterwards. The table (TableJob.h) walks a folder and orders its
// files; the comparison (CompareJob.h) reads two listings, or lists a folder now, and compares them.
// The window and the command line build a request, run the job and tell its result.
//
// The shell (RunJob) is what every job does alike: it looks at the output before the work, so a bad
// one fails at once; it creates nothing until the work has collected, so a table never lists its own
// temporary file; it writes through a buffered sink and replaces the old file only once every byte
// is written. Cancelling, a failure of the work or of the output, and memory or the scratch file's
// disk running out all leave the old file as it was.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class ByteSink;
class JobMonitor;

// Where a job's output goes: a file named by its bytes, as the file system takes them, or an open
// descriptor (standard output for "-o -"), which stays open and is written in place.
struct JobOutput
{
    QByteArray path;
    int descriptor = -1; // used when not negative

    static JobOutput toFile(const QByteArray& path) { return { path, -1 }; }
    static JobOutput toDescriptor(int fd) { return { QByteArray(), fd }; }

    // As messages name it: "-" for a descriptor.
    QString shown() const;
};

// How a job's collecting ended.
enum class Collected {
    Ready, // go on and write
    Failed, // the work itself failed and keeps why; nothing is written
    Cancelled,
};

class JobWork
{
public:
    virtual ~JobWork() = default;
    virtual Collected collect() = 0;
    // False when a write failed or the job was cancelled; the shell flushes the sink after it.
    virtual bool write(ByteSink& out) = 0;
};

// Made once the output has been looked at, and let go before memory running out is told, which
// itself needs a little.
using MakeJobWork = std::function<std::unique_ptr<JobWork>()>;

enum class JobEnd {
    Written,
    OutputFailed, // the output could not be prepared, written or put in place; error says why
    OutOfMemory, // memory ran out, or the scratch file's disk that stood in for it; error says why
    WorkFailed, // collect() said so
    Cancelled,
};

struct JobShellResult
{
    JobEnd end = JobEnd::OutputFailed;
    QString error;
};

JobShellResult RunJob(const JobOutput& output, JobMonitor* monitor, const MakeJobWork& makeWork);
