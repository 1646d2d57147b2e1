#pragma once

// One line on a terminal's standard error, redrawn at most ten times a second, cleared at the end.

#include <condition_variable>
#include <mutex>
#include <thread>

class JobMonitor;

class ProgressLine
{
public:
    ProgressLine(const JobMonitor& monitor, bool swedish);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    void run();
    void draw() const;

    const JobMonitor& m_monitor;
    const bool m_swedish;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};
