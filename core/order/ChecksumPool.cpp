#include "core/order/ChecksumPool.h"

#include "core/model/JobMonitor.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>

namespace ordering {

namespace {

    // A few files per thread keep every thread busy while the walk finds the next ones.
    constexpr size_t kQueuedPerThread = 64;
    // A sleeping thread is woken for a batch of files, or for one that waited this long: a wake per
    // file costs more than reading and summing a small one from the cache.
    constexpr size_t kWakeBatch = 16;
    constexpr auto kWakeAfter = std::chrono::milliseconds(1);

} // namespace

ChecksumPool::ChecksumPool(DigestAlgorithm algorithm, int threads, JobMonitor* monitor)
    : m_algorithm(algorithm)
    , m_maxQueued(size_t(std::max(threads, 1)) * kQueuedPerThread)
    , m_monitor(monitor)
{
    try {
        for (int i = 0; i < std::max(threads, 1); ++i)
            m_threads.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        if (m_threads.empty())
            throw;
    }
}

ChecksumPool::~ChecksumPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_queue.clear();
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

bool ChecksumPool::cancelled() const
{
    return m_monitor && m_monitor->cancelled();
}

void ChecksumPool::add(QByteArray path, const SeenFile& seen, DigestSlot* slot, quint64 sequence,
    FolderTable::Index folder, QStringView name)
{
    std::unique_lock lock(m_mutex);
    if (m_queue.size() >= m_maxQueued) {
        // Waits for room for many, so that the threads are not woken back and forth for each file.
        m_waiting = true;
        // A cancel is no event to wait for: it is looked at now and then.
        while (m_queue.size() > m_maxQueued / 2 && !cancelled())
            m_room.wait_for(lock, std::chrono::milliseconds(100));
        m_waiting = false;
    }
    if (cancelled())
        return;
    const auto now = std::chrono::steady_clock::now();
    const bool first = m_queue.empty();
    if (first)
        m_firstQueued = now;
    m_queue.push_back({ std::move(path), seen, slot, sequence, folder, name.toString() });
    const bool wake = m_idle > 0 && (m_queue.size() >= kWakeBatch || now - m_firstQueued >= kWakeAfter);
    if (wake)
        m_released = true;
    lock.unlock();
    // The first file of a batch wakes a thread too, to time it: else a few files could wait as long
    // as the walk finds no more.
    if (wake || (first && m_idle > 0))
        m_work.notify_one();
}

void ChecksumPool::waitIdle()
{
    std::unique_lock lock(m_mutex);
    if (!m_queue.empty())
        m_work.notify_all();
    m_waiting = true;
    while (!(m_queue.empty() && m_busy == 0) && !cancelled())
        m_room.wait_for(lock, std::chrono::milliseconds(100));
    m_waiting = false;
}

std::vector<UnverifiedFile> ChecksumPool::takeUnverified()
{
    std::lock_guard lock(m_mutex);
    std::sort(m_unverified.begin(), m_unverified.end(),
        [](const UnverifiedFile& a, const UnverifiedFile& b) { return a.sequence < b.sequence; });
    return std::move(m_unverified);
}

void ChecksumPool::work()
{
    std::unique_ptr<FileDigester> digester;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_queue.empty() && !m_quit) {
            ++m_idle;
            m_work.wait(lock, [this] { return m_quit || !m_queue.empty(); });
            // Woken with a small batch: it goes once it fills, ages or is waited for.
            while (!m_quit && !m_queue.empty() && !m_released && !m_waiting && m_queue.size() < kWakeBatch) {
                if (m_work.wait_until(lock, m_firstQueued + kWakeAfter) == std::cv_status::timeout)
                    m_released = true;
            }
            --m_idle;
            if (m_queue.empty() && !m_quit)
                continue;
        }
        if (m_quit)
            return;
        Task task = std::move(m_queue.front());
        m_queue.pop_front();
        if (m_queue.empty())
            m_released = false;
        ++m_busy;
        // Woken for a batch: the others asleep share it.
        const bool more = !m_queue.empty() && m_idle > 0;
        lock.unlock();
        if (more)
            m_work.notify_one();
        FileDigest digest;
        try {
            if (!digester)
                digester = std::make_unique<FileDigester>(m_algorithm);
            digest = digester->digest(task.path, &task.seen, m_monitor ? m_monitor->contentRead() : nullptr, m_monitor);
        } catch (const std::bad_alloc&) {
            digest.status = FileDigest::Failed;
            digest.error = ENOMEM;
        } catch (const std::system_error& e) {
            // No library to sum with: each file says so, as an unreadable one says why.
            digest.status = FileDigest::Failed;
            digest.error = e.code().value();
        }
        task.slot->status = digest.status;
        task.slot->bytes = digest.bytes;
        lock.lock();
        if (digest.status == FileDigest::Failed || digest.status == FileDigest::Changed) {
            try {
                m_unverified.push_back(
                    { task.sequence, task.folder, std::move(task.name), digest.status, digest.error });
            } catch (const std::bad_alloc&) {
                // The file still has no digest; only its warning is lost.
            }
        }
        --m_busy;
        if (m_waiting && (m_queue.size() <= m_maxQueued / 2 || (m_queue.empty() && m_busy == 0)))
            m_room.notify_all();
    }
}

} // namespace ordering
