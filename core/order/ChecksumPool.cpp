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
    // A cancel is no event to wait for: it is looked at now and then.
    while (m_queue.size() >= m_maxQueued && !cancelled())
        m_room.wait_for(lock, std::chrono::milliseconds(100));
    if (cancelled())
        return;
    m_queue.push_back({ std::move(path), seen, slot, sequence, folder, name.toString() });
    lock.unlock();
    m_work.notify_one();
}

void ChecksumPool::waitIdle()
{
    std::unique_lock lock(m_mutex);
    while (!(m_queue.empty() && m_busy == 0) && !cancelled())
        m_room.wait_for(lock, std::chrono::milliseconds(100));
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
        m_work.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        if (m_quit)
            return;
        Task task = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_busy;
        lock.unlock();
        m_room.notify_all();
        FileDigest digest;
        try {
            if (!digester)
                digester = std::make_unique<FileDigester>(m_algorithm);
            digest = digester->digest(task.path, &task.seen, m_monitor ? m_monitor->contentRead() : nullptr, m_monitor);
        } catch (const std::bad_alloc&) {
            digest.status = FileDigest::Failed;
            digest.error = ENOMEM;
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
        m_room.notify_all();
    }
}

} // namespace ordering
