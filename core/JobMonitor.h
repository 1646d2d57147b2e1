#pragma once

// Progress and cancelling of a running table job, shared between the job's thread and whoever
// watches it (a window's timer, a terminal line, a signal handler).

#include <QString>
#include <atomic>
#include <mutex>

struct JobProgress
{
    qint64 files = 0;
    qint64 bytes = 0;
    QString folder; // the folder being read, as the user would write its path
};

class JobMonitor
{
public:
    // Safe from any thread and from a signal handler.
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

    JobProgress progress() const
    {
        JobProgress p;
        p.files = m_files.load(std::memory_order_relaxed);
        p.bytes = m_bytes.load(std::memory_order_relaxed);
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

private:
    std::atomic<bool> m_cancelled { false };
    std::atomic<qint64> m_files { 0 };
    std::atomic<qint64> m_bytes { 0 };
    mutable std::mutex m_mutex;
    QString m_folder;
};
