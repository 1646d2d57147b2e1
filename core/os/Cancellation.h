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

// Thrown by CancelPoll out of work that has no way to stop of its own, such as a sort.
struct CancelledWork
{
};

// Looks at a cancellation every so many steps (a sort's comparisons, a loop's rows), so a long step
// of a job still ends soon after a signal; throws CancelledWork once it is set. cancel may be null.
class CancelPoll
{
public:
    explicit CancelPoll(const Cancellation* cancel)
        : m_cancel(cancel)
    {
    }

    void operator()()
    {
        if (m_cancel && ++m_steps % kStepsBetweenLooks == 0 && m_cancel->cancelled())
            throw CancelledWork();
    }

private:
    static constexpr unsigned kStepsBetweenLooks = 4096;
    const Cancellation* m_cancel;
    unsigned m_steps = 0;
};
