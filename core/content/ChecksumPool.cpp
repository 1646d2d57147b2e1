#include "core/content/ChecksumPool.h"

#include "core/model/JobMonitor.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>

namespace {

// A few files per thread keep every thread busy while the walk finds the next ones.
constexpr size_t kQueuedPerThread = 64;
// A sleeping thread is woken for a batch of files, or for one that waited this long: a wake per
// file costs more than reading and summing a small one from the cache.
constexpr size_t kWakeBatch = 16;
constexpr auto kWakeAfter = std::chrono::milliseconds(1);
// Folders held open for the files queued: within the descriptors the walk leaves, however many
// folders of one file each the queue holds.
constexpr int kMostOpenFolders = 64;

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
    } catch (const std::bad_alloc&) {
        // Threads already started must be joined, never dropped by the unwinding.
        if (m_threads.empty())
            throw;
    }
}

ChecksumPool::OpenFolder::OpenFolder(int fd, std::atomic<int>& open)
    : held(fd)
    , count(open)
{
    count.fetch_add(1, std::memory_order_relaxed);
}

ChecksumPool::OpenFolder::~OpenFolder()
{
    count.fetch_sub(1, std::memory_order_release);
}

ChecksumPool::~ChecksumPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_queue.clear();
        m_folder.reset();
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

bool ChecksumPool::cancelled() const
{
    return m_monitor && m_monitor->cancelled();
}

void ChecksumPool::add(int folderFd, bool sameFolder, const char* native, const SeenFile& seen, DigestSlot* slot,
    quint64 sequence, FolderTable::Index folder, QStringView name)
{
    std::unique_lock lock(m_mutex);
    const bool newFolder = !sameFolder || !m_folder;
    if (newFolder)
        m_folder.reset();
    const auto full = [&] {
        return m_queue.size() >= m_maxQueued
            || (newFolder && m_openFolders.load(std::memory_order_acquire) >= kMostOpenFolders);
    };
    if (full()) {
        // Waits for room for many, so that the threads are not woken back and forth for each file.
        m_waiting = true;
        // A cancel is no event to wait for: it is looked at now and then.
        while ((m_queue.size() > m_maxQueued / 2
                   || (newFolder && m_openFolders.load(std::memory_order_acquire) >= kMostOpenFolders))
            && !cancelled())
            m_room.wait_for(lock, std::chrono::milliseconds(100));
        m_waiting = false;
    }
    if (cancelled())
        return;
    if (newFolder) {
        // The walk closes its own once it leaves the folder; the reading threads may come later.
        auto held = std::make_shared<const OpenFolder>(folderFd, m_openFolders);
        if (const int error = held->held.error()) {
            slot->status = FileDigest::Failed;
            m_unverified.push_back({ sequence, folder, name.toString(), FileDigest::Failed, error });
            return;
        }
        m_folder = std::move(held);
    }
    if (cancelled())
        return;
    const auto now = std::chrono::steady_clock::now();
    const bool first = m_queue.empty();
    if (first)
        m_firstQueued = now;
    m_queue.push_back({ m_folder, QByteArray(native), seen, slot, sequence, folder, name.toString() });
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
            digest = digester->digestAt(task.folderFd->held.fd(), task.native.constData(), task.seen,
                m_monitor ? m_monitor->contentRead() : nullptr, m_monitor);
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
        task.folderFd.reset(); // counted out before the lock, so a walk waiting for a folder sees it
        lock.lock();
        if (digest.status != FileDigest::Read && digest.status != FileDigest::NotRegular
            && digest.status != FileDigest::Cancelled) {
            try {
                m_unverified.push_back(
                    { task.sequence, task.folder, std::move(task.name), digest.status, digest.error });
            } catch (const std::bad_alloc&) {
                // The file still has no digest; only its warning is lost.
            }
        }
        --m_busy;
        if (m_waiting
            && (m_queue.size() <= m_maxQueued / 2 || (m_queue.empty() && m_busy == 0)
                || m_openFolders.load(std::memory_order_acquire) < kMostOpenFolders))
            m_room.notify_all();
    }
}
