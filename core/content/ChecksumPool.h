#pragma once

// Reading threads for file content: the walk hands each listed file over as it finds it and goes
// on; a fixed number of threads read and sum the files meanwhile, each with one read buffer, and
// write the digest into the file's slot in its chunk. The queue is bounded, so the walk waits for
// the device rather than memory growing with the tree.

#include "core/model/FolderTable.h"
#include "core/os/FileDigest.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class JobMonitor;

// A file's digest as its chunk keeps it; written once by a reading thread, read after waitIdle().
struct DigestSlot
{
    FileDigest::Status status = FileDigest::NotRegular;
    std::array<unsigned char, kMaxDigestLength> bytes {};
};

// A file that was listed but got no digest.
struct UnverifiedFile
{
    quint64 sequence; // the walk's order
    FolderTable::Index folder;
    QString name;
    FileDigest::Status status; // Failed or Changed
    int error;
};

class ChecksumPool
{
public:
    ChecksumPool(DigestAlgorithm algorithm, int threads, JobMonitor* monitor);
    ~ChecksumPool();
    ChecksumPool(const ChecksumPool&) = delete;
    ChecksumPool& operator=(const ChecksumPool&) = delete;

    DigestAlgorithm algorithm() const { return m_algorithm; }

    // Queues the file native in the folder open as folderFd, which is valid during the call only;
    // sameFolder: as the file queued before. Waits while the queue is full or holds too many folders.
    // slot must stay put until waitIdle() returns.
    void add(int folderFd, bool sameFolder, const char* native, const SeenFile& seen, DigestSlot* slot,
        quint64 sequence, FolderTable::Index folder, QStringView name);

    // Waits until every file queued is read (or the job is cancelled); the slots are then complete.
    void waitIdle();

    // The files that got no digest, in the walk's order whatever the threads' timing.
    std::vector<UnverifiedFile> takeUnverified();

private:
    // A folder's own descriptor, held while files of it are queued or read.
    struct OpenFolder
    {
        OpenFolder(int fd, std::atomic<int>& open);
        ~OpenFolder();
        HeldFolder held;
        std::atomic<int>& count;
    };

    struct Task
    {
        std::shared_ptr<const OpenFolder> folderFd;
        QByteArray native;
        SeenFile seen;
        DigestSlot* slot;
        quint64 sequence;
        FolderTable::Index folder;
        QString name;
    };

    void work();
    bool cancelled() const;

    const DigestAlgorithm m_algorithm;
    const size_t m_maxQueued;
    JobMonitor* m_monitor;
    std::mutex m_mutex;
    std::condition_variable m_work; // a task queued, or quitting
    std::condition_variable m_room; // room in the queue, or every task finished
    std::deque<Task> m_queue;
    std::chrono::steady_clock::time_point m_firstQueued; // of the oldest task queued
    bool m_released = false; // the queued tasks are for any thread, not only those awake
    int m_busy = 0;
    int m_idle = 0; // threads asleep for want of tasks
    bool m_waiting = false; // on m_room
    bool m_quit = false;
    std::vector<UnverifiedFile> m_unverified;
    std::shared_ptr<const OpenFolder> m_folder; // of the file queued last
    std::atomic<int> m_openFolders { 0 };
    std::vector<std::thread> m_threads; // last: started once all above is ready
};
