#pragma once

// A request to stop, set from any thread or a signal handler and polled by whoever does the work.

#include <atomic>

class Cancellation
{
public:
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_cancelled { false };
};
