#pragma once

// Progress and cancelling of a running table job, shared between the job's thread and whoever
// watches it (a window's timer, a terminal line, a signal handler).

#include "core/os/Cancellation.h"

#include <QString>
#include <atomic>
#include <mutex>

// What the job is doing: each stage can take long on a large tree.
enum class JobStage {
    Reading, // walking the folders
    Ordering, // the last chunks being sorted
    Writing, // rows merged in order and written
};

struct JobProgress
{
    qint64 files = 0;
    qint64 bytes = 0;
    QString folder; // the folder being read, as the user would write its path
    JobStage stage = JobStage::Reading;
    qint64 rowsWritten = 0; // when writing
    qint64 rows = 0; // when writing: all there are
    int runsOnDisk = 0; // sorted runs being merged back from a scratch file
    // With checksums: the bytes of content read so far, of those of the files found so far.
    qint64 contentRead = 0;
    qint64 contentToRead = 0;
};

// cancel() is safe from any thread and from a signal handler.
class JobMonitor : public Cancellation
{
public:
    JobProgress progress() const
    {
        JobProgress p;
        p.files = m_files.load(std::memory_order_relaxed);
        p.bytes = m_bytes.load(std::memory_order_relaxed);
        p.stage = m_stage.load(std::memory_order_relaxed);
        p.rowsWritten = m_rowsWritten.load(std::memory_order_relaxed);
        p.rows = m_rows.load(std::memory_order_relaxed);
        p.runsOnDisk = m_runs.load(std::memory_order_relaxed);
        p.contentRead = m_contentRead.load(std::memory_order_relaxed);
        p.contentToRead = m_contentToRead.load(std::memory_order_relaxed);
        std::lock_guard lock(m_mutex);
        p.folder = m_folder;
        return p;
    }

    // The job's side: counts so far, and the folder it is reading now.
    void publish(qint64 files, qint64 bytes)
    {
        m_files.store(files, std::memory_order_relaxed);
        m_bytes.store(bytes, std::memory_order_relaxed);
    }
    void reading(const QString& folder)
    {
        std::lock_guard lock(m_mutex);
        m_folder = folder;
    }
    void ordering() { m_stage.store(JobStage::Ordering, std::memory_order_relaxed); }
    void writing(qint64 rowsWritten, qint64 rows, int runsOnDisk)
    {
        m_rowsWritten.store(rowsWritten, std::memory_order_relaxed);
        m_rows.store(rows, std::memory_order_relaxed);
        m_runs.store(runsOnDisk, std::memory_order_relaxed);
        m_stage.store(JobStage::Writing, std::memory_order_relaxed);
    }

    // The reading threads add what they read; the walk what it hands them.
    std::atomic<qint64>* contentRead() { return &m_contentRead; }
    void toRead(qint64 bytes) { m_contentToRead.fetch_add(bytes, std::memory_order_relaxed); }

private:
    std::atomic<qint64> m_contentRead { 0 };
    std::atomic<qint64> m_contentToRead { 0 };
    std::atomic<qint64> m_files { 0 };
    std::atomic<qint64> m_bytes { 0 };
    std::atomic<JobStage> m_stage { JobStage::Reading };
    std::atomic<qint64> m_rowsWritten { 0 };
    std::atomic<qint64> m_rows { 0 };
    std::atomic<int> m_runs { 0 };
    mutable std::mutex m_mutex;
    QString m_folder;
};
