/*
 * Runs RunJob with a work that fails at a chosen point and checks the outcome, the error text and
 * what is left on disk. Each case starts from an old file in a fresh tree; RunJob makes the work
 * through the factory, then collects and writes. A second test shows that an output which cannot
 * be opened ends the job before the factory is called.
 */
#include "core/job/JobShell.h"

#include "core/model/JobMonitor.h"
#include "core/order/SortedRun.h"
#include "core/text/ByteSink.h"
#include "tests/TempTree.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <new>

namespace {

// A work that ends its collecting or its writing as told, writing "new" when it writes at all.
enum class Fault { None, FailCollect, CancelCollect, CancelWrite, NoMemoryWriting, ScratchFullCollecting };

class ScriptedWork : public JobWork
{
public:
    ScriptedWork(Fault fault, JobMonitor& monitor)
        : m_fault(fault)
        , m_monitor(monitor)
    {
    }

    Collected collect() override
    {
        if (m_fault == Fault::ScratchFullCollecting)
            throw ScratchFailure(ENOSPC, "/scratch");
        if (m_fault == Fault::CancelCollect)
            return Collected::Cancelled;
        return m_fault == Fault::FailCollect ? Collected::Failed : Collected::Ready;
    }

    bool write(ByteSink& out) override
    {
        out.append("new");
        out.flush(); // the temporary file now holds bytes that must not survive
        if (m_fault == Fault::NoMemoryWriting)
            throw std::bad_alloc();
        if (m_fault == Fault::CancelWrite) {
            // RunJob holds the same monitor, and must report this false as Cancelled, not
            // WorkFailed.
            m_monitor.cancel();
            return false;
        }
        return true;
    }

private:
    Fault m_fault;
    // Not owned: the monitor must outlive the work, so the test declares it before calling RunJob.
    JobMonitor& m_monitor;
};

QString Reason(int errorNumber)
{
    // The system's text can vary with the locale, so expected errors are built from the number.
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

} // namespace

TEST(JobShell, OnlyAWrittenJobReplacesTheOldFileAndNothingIsLeftBehind)
{
    const struct
    {
        Fault fault;
        JobEnd end;
        QString error;
    } cases[] = {
        { Fault::None, JobEnd::Written, QString() },
        { Fault::FailCollect, JobEnd::WorkFailed, QString() },
        { Fault::CancelCollect, JobEnd::Cancelled, QString() },
        { Fault::CancelWrite, JobEnd::Cancelled, QString() },
        { Fault::NoMemoryWriting, JobEnd::OutOfMemory, Reason(ENOMEM) },
        { Fault::ScratchFullCollecting, JobEnd::OutOfMemory, u"/scratch: "_qs + Reason(ENOSPC) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.fault));
        TempTree tree;
        tree.file(u"out.txt"_qs, "old");
        JobMonitor monitor;
        const JobShellResult result = RunJob(JobOutput::toFile(tree.native(u"out.txt"_qs)), &monitor,
            [&] { return std::make_unique<ScriptedWork>(c.fault, monitor); });
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(tree.read(u"out.txt"_qs), c.end == JobEnd::Written ? "new" : "old");
        // Hidden files are listed too, so a leftover temporary file with a dot name would show.
        EXPECT_EQ(QDir(tree.root()).entryList(QDir::Files | QDir::Hidden), QStringList { u"out.txt"_qs });
    }
}

TEST(JobShell, ABadOutputFailsBeforeTheWorkIsMade)
{
    TempTree tree;
    bool made = false;
    // The folder "missing" was never created, hence ENOENT.
    const JobShellResult result = RunJob(JobOutput::toFile(tree.native(u"missing/out.txt"_qs)), nullptr, [&] {
        made = true;
        return std::unique_ptr<JobWork>();
    });
    EXPECT_EQ(result.end, JobEnd::OutputFailed);
    EXPECT_EQ(result.error, Reason(ENOENT));
    EXPECT_FALSE(made);
}
