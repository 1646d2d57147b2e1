#include "core/duplicates/Duplicates.h"

#include "core/os/FileDigest.h"
#include "core/os/FileSample.h"
#include "core/os/FileSystem.h"
#include "core/text/Collation.h"
#include "core/walk/DirWalk.h"
#include "core/walk/Exclude.h"
#include "core/walk/Wildcard.h"

#include <QCollatorSortKey>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace {

// A file the second walk kept: its size is shared with another.
struct Candidate
{
    qint64 size;
    quint64 device;
    quint64 inode;
    qint64 modified;
    QByteArray path;
    QString shown;
};

// Sizes seen once, and those seen more: the first walk's whole memory.
using SizeCounts = std::unordered_map<qint64, unsigned char>;

// Walks one folder given, handing each regular file it lists to take(); folders that could not be
// read go to the result.
class Walked final : public WalkVisitor
{
public:
    using Take = std::function<void(const Walked&, const WalkFile&, FolderTable::Index)>;
    Walked(const QByteArray& base, const QString& shownBase, const FolderTable& folders, DuplicatesResult& result,
        const Wording& words, JobMonitor* monitor, const Take& take)
        : m_base(base)
        , m_shownBase(shownBase)
        , m_folders(folders)
        , m_result(result)
        , m_words(words)
        , m_monitor(monitor)
        , m_take(take)
    {
    }
    void enterDirectory(FolderTable::Index folder) override { m_folder = folder; }
    void file(const WalkFile& file) override
    {
        if (!file.stated || !file.regular || file.linkItself)
            return;
        m_take(*this, file, m_folder);
        if (m_monitor && ++m_seen % 1024 == 0)
            m_monitor->publish(m_result.filesSeen + m_seen, 0);
    }
    void unreadable(const QString& path, int errorNumber) override
    {
        if (m_recordSkipped)
            m_result.unreadable.append({ path,
                errorNumber == kFolderReplaced ? m_words.phrase(Phrase::FolderReplaced)
                                               : SystemErrorText(errorNumber) });
    }
    void baseUnreadable(const QString& path, int errorNumber) override
    {
        if (m_result.baseError == 0) {
            m_result.baseError = errorNumber;
            m_result.baseErrorPath = path;
        }
    }
    bool stopped() const override { return m_monitor && m_monitor->cancelled(); }

    // The path of a file of the current folder: as the file system takes it, and as it is shown.
    void pathOf(const WalkFile& file, FolderTable::Index folder, QByteArray& bytes, QString& shown) const
    {
        m_folders.bytes(folder, bytes);
        bytes.prepend(m_base);
        bytes.append(file.native);
        m_folders.path(folder, shown);
        shown.prepend(m_shownBase);
        shown.append(file.name);
    }
    qint64 seen() const { return m_seen; }
    bool m_recordSkipped = true;

private:
    const QByteArray& m_base;
    const QString& m_shownBase;
    const FolderTable& m_folders;
    DuplicatesResult& m_result;
    const Wording& m_words;
    JobMonitor* m_monitor;
    const Take& m_take;
    FolderTable::Index m_folder = FolderTable::kBase;
    qint64 m_seen = 0;
};

// Walks every folder given, handing take(visitor, file, folder) each regular file.
void WalkAll(const DuplicatesRequest& request, DuplicatesResult& result, JobMonitor* monitor, bool firstWalk,
    const Walked::Take& take)
{
    const std::unique_ptr<NameFilter> filter = MakeNameFilter(request.filters);
    const std::unique_ptr<PathFilter> excludes = MakeExcludeFilter(request.excludes);
    WalkOptions options;
    static_cast<Selection&>(options) = request;
    options.excludeFilter = excludes.get();
    options.threads = request.threads > 0 ? request.threads : DefaultWalkThreads();
    options.mostThreads = request.threads > 0 ? request.threads : MostWalkThreads();
    for (const QByteArray& directory : request.directories) {
        QByteArray base = directory;
        if (!base.endsWith('/'))
            base.append('/');
        const QString shownBase = QFile::decodeName(base);
        FolderTable folders;
        Walked visitor(base, shownBase, folders, result, *request.words, monitor, take);
        // Folders that could not be read are told once, by the first walk.
        visitor.m_recordSkipped = firstWalk;
        WalkTree(directory, shownBase, *filter, options, folders, visitor);
        if (firstWalk)
            result.filesSeen += visitor.seen();
        if (monitor && monitor->cancelled())
            return;
    }
}

// Runs work(i) for i below count on the request's threads.
template<typename Work> void OnThreads(size_t count, int threads, const Work& work)
{
    const size_t n = std::min<size_t>(count, size_t(std::max(threads, 1)));
    std::atomic<size_t> next { 0 };
    std::mutex failing;
    std::exception_ptr failure;
    // Memory running out on a thread ends every thread's work and comes back on the calling one.
    const auto run = [&] {
        try {
            for (size_t i = next++; i < count; i = next++)
                work(i);
        } catch (...) {
            next = count;
            const std::lock_guard lock(failing);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> started;
    try {
        for (size_t t = 1; t < n; ++t)
            started.emplace_back(run);
    } catch (const std::system_error&) {
        // Fewer threads: the calling one does the rest.
    } catch (const std::bad_alloc&) {
    }
    run();
    for (std::thread& thread : started)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

using Digest = std::array<unsigned char, 16>;

// The files a first walk keeps, in bytes, before it keeps only their sizes' counts.
constexpr size_t kKeptOnFirstWalk = size_t(64) << 20;

QString SampleProblem(const FileSample& sample, const Wording& words)
{
    return sample.status == FileSample::Replaced ? words.unverified(FileDigest::Replaced, 0)
                                                 : words.unverified(FileDigest::Failed, sample.error);
}

} // namespace

DuplicatesResult FindDuplicates(const DuplicatesRequest& request, JobMonitor* monitor)
{
    DuplicatesResult result;
    const auto stop = [monitor] { return monitor && monitor->cancelled(); };
    const auto wanted = [&request](const WalkFile& file) { return file.size > 0 || request.emptyFiles; };

    // First walk: how many files have each size. Every file is kept too while they take little room, which
    // spares a small tree the second walk; past that, only the counts.
    SizeCounts sizes;
    std::vector<Candidate> candidates;
    size_t keptBytes = 0; // what the files kept take, about
    bool keeping = true;
    QByteArray bytes;
    QString shown;
    WalkAll(
        request, result, monitor, true, [&](const Walked& visitor, const WalkFile& file, FolderTable::Index folder) {
            if (!wanted(file))
                return;
            unsigned char& count = sizes[file.size];
            count = std::min<unsigned char>(count + 1, 2);
            if (!keeping)
                return;
            visitor.pathOf(file, folder, bytes, shown);
            keptBytes += sizeof(Candidate) + size_t(bytes.size()) * 3 + 64;
            if (keptBytes > (request.memoryBudget > 0 ? size_t(request.memoryBudget) : kKeptOnFirstWalk)) {
                keeping = false;
                std::vector<Candidate>().swap(candidates);
                return;
            }
            candidates.push_back({ file.size, file.device, file.inode, file.modified, bytes, shown });
        });
    if (result.baseError != 0 || stop())
        return result;
    const auto shared = [&sizes](qint64 size) {
        const auto found = sizes.find(size);
        return found != sizes.end() && found->second >= 2;
    };
    if (keeping) {
        std::erase_if(candidates, [&](const Candidate& c) { return !shared(c.size); });
    } else {
        // Second walk: only the files whose size another has.
        WalkAll(request, result, monitor, false,
            [&](const Walked& visitor, const WalkFile& file, FolderTable::Index folder) {
                if (!wanted(file) || !shared(file.size))
                    return;
                visitor.pathOf(file, folder, bytes, shown);
                candidates.push_back({ file.size, file.device, file.inode, file.modified, bytes, shown });
            });
    }
    SizeCounts().swap(sizes);
    if (stop())
        return result;

    // By size, largest first; within a size by file, so that names of one file lie together.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.size != b.size)
            return a.size > b.size;
        if (a.device != b.device)
            return a.device < b.device;
        return a.inode < b.inode;
    });
    // The files of their own (one name each), with the other names of each.
    struct Own
    {
        size_t first; // in candidates: the first name of this file
        size_t names;
        Digest key {}; // the sample, then the whole file's sum
        bool read = true;
    };
    std::vector<Own> own;
    for (size_t i = 0; i < candidates.size();) {
        size_t j = i + 1;
        while (j < candidates.size() && candidates[j].size == candidates[i].size
            && candidates[j].device == candidates[i].device && candidates[j].inode == candidates[i].inode)
            ++j;
        own.push_back({ i, j - i });
        i = j;
    }
    // A size whose names all lead to one file holds no duplicate.
    const auto sizeShared = [&](size_t k) {
        const qint64 size = candidates[own[k].first].size;
        return (k > 0 && candidates[own[k - 1].first].size == size)
            || (k + 1 < own.size() && candidates[own[k + 1].first].size == size);
    };
    std::vector<size_t> toSample;
    for (size_t k = 0; k < own.size(); ++k) {
        if (sizeShared(k))
            toSample.push_back(k);
        else
            own[k].read = false;
    }
    const int threads = request.threads > 0 ? request.threads : DefaultWalkThreads();
    const bool follow = request.links != LinkPolicy::Self && request.links != LinkPolicy::Skip;
    std::vector<QString> problems(own.size());
    std::atomic<qint64>* progress = monitor ? monitor->contentRead() : nullptr;
    if (monitor) {
        qint64 bytesToRead = 0;
        for (const size_t k : toSample)
            bytesToRead += std::min(candidates[own[k].first].size, 2 * kSampleBytes);
        monitor->toRead(bytesToRead);
    }
    OnThreads(toSample.size(), threads, [&](size_t i) {
        if (stop())
            return;
        Own& file = own[toSample[i]];
        const Candidate& c = candidates[file.first];
        const FileSample sample = SampleFile(c.path, c.device, c.inode, c.size, follow);
        if (progress)
            progress->fetch_add(std::min(c.size, 2 * kSampleBytes), std::memory_order_relaxed);
        if (sample.status != FileSample::Read) {
            file.read = false;
            problems[toSample[i]] = SampleProblem(sample, *request.words);
            return;
        }
        file.key = sample.digest;
    });
    if (stop())
        return result;

    // Within a size, the files whose samples match; a file past the sample is read whole.
    const auto sameKeyRuns = [&](const auto& visit) {
        for (size_t k = 0; k < own.size();) {
            const qint64 size = candidates[own[k].first].size;
            size_t end = k;
            while (end < own.size() && candidates[own[end].first].size == size)
                ++end;
            std::map<Digest, std::vector<size_t>> byKey;
            for (size_t m = k; m < end; ++m) {
                if (own[m].read)
                    byKey[own[m].key].push_back(m);
            }
            for (auto& [key, members] : byKey) {
                if (members.size() >= 2)
                    visit(size, members);
            }
            k = end;
        }
    };
    std::vector<size_t> toRead;
    sameKeyRuns([&](qint64 size, const std::vector<size_t>& members) {
        if (size > 2 * kSampleBytes)
            toRead.insert(toRead.end(), members.begin(), members.end());
    });
    if (monitor) {
        qint64 bytesToRead = 0;
        for (const size_t k : toRead)
            bytesToRead += candidates[own[k].first].size;
        monitor->toRead(bytesToRead);
    }
    OnThreads(toRead.size(), threads, [&](size_t i) {
        thread_local std::unique_ptr<FileDigester> digester;
        if (!digester)
            digester = std::make_unique<FileDigester>(DigestAlgorithm::Xxh128);
        if (stop())
            return;
        Own& file = own[toRead[i]];
        const Candidate& c = candidates[file.first];
        SeenFile seen;
        seen.size = c.size;
        seen.modified = c.modified;
        seen.identified = true;
        seen.regular = true;
        seen.link = follow;
        seen.device = c.device;
        seen.inode = c.inode;
        const FileDigest digest = digester->digest(c.path, &seen, progress, monitor);
        if (digest.status != FileDigest::Read) {
            file.read = false;
            if (digest.status != FileDigest::Cancelled)
                problems[toRead[i]] = request.words->unverified(digest.status, digest.error);
            return;
        }
        std::copy_n(digest.bytes.begin(), file.key.size(), file.key.begin());
    });
    if (stop())
        return result;
    for (size_t k = 0; k < own.size(); ++k) {
        if (!problems[k].isEmpty())
            result.unread.append({ candidates[own[k].first].shown, problems[k] });
    }

    // The groups: each file's names in collation order, a hard link after the name it is one of.
    CollationKeys collation(request.collation);
    sameKeyRuns([&](qint64 size, const std::vector<size_t>& members) {
        DuplicateGroup group;
        group.size = size;
        group.checksum = own[members.front()].key;
        std::vector<size_t> kept = members;
        if (request.verifyBytes) {
            // A sum that matches over bytes that do not: kept apart, never reported.
            std::vector<size_t> same { kept.front() };
            for (size_t m = 1; m < kept.size(); ++m) {
                int error = 0;
                if (SameBytes(candidates[own[kept.front()].first].path, candidates[own[kept[m]].first].path, error))
                    same.push_back(kept[m]);
                else if (error != 0)
                    result.unread.append({ candidates[own[kept[m]].first].shown, SystemErrorText(error) });
            }
            kept = same;
            if (kept.size() < 2)
                return;
        }
        struct Named
        {
            size_t candidate;
            size_t file; // index in kept
            QCollatorSortKey key;
        };
        std::vector<Named> names;
        for (size_t f = 0; f < kept.size(); ++f) {
            const Own& file = own[kept[f]];
            for (size_t n = file.first; n < file.first + file.names; ++n)
                names.push_back({ n, f, collation.key(candidates[n].shown) });
        }
        std::stable_sort(
            names.begin(), names.end(), [](const Named& a, const Named& b) { return a.key.compare(b.key) < 0; });
        std::vector<int> firstName(kept.size(), -1);
        for (const Named& name : names) {
            DuplicateFile file;
            file.path = candidates[name.candidate].path;
            file.shown = candidates[name.candidate].shown;
            if (firstName[name.file] >= 0)
                file.linkOf = firstName[name.file];
            else
                firstName[name.file] = int(group.files.size());
            group.files.push_back(std::move(file));
        }
        group.copies = int(kept.size());
        result.files += qint64(group.files.size());
        result.wasted += group.wasted();
        result.groups.push_back(std::move(group));
    });
    // Most space wasted first; then the first path, in collation order.
    std::vector<QCollatorSortKey> firstKeys;
    std::vector<size_t> order(result.groups.size());
    for (size_t g = 0; g < result.groups.size(); ++g) {
        order[g] = g;
        firstKeys.push_back(collation.key(result.groups[g].files.front().shown));
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const ByteTotal wa = result.groups[a].wasted(), wb = result.groups[b].wasted();
        if (wa != wb)
            return wa > wb;
        return firstKeys[a].compare(firstKeys[b]) < 0;
    });
    std::vector<DuplicateGroup> sorted;
    sorted.reserve(order.size());
    for (const size_t g : order)
        sorted.push_back(std::move(result.groups[g]));
    result.groups = std::move(sorted);
    return result;
}
