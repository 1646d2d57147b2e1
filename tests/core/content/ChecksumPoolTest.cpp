#include "core/content/ChecksumPool.h"

#include "core/model/JobMonitor.h"
#include "tests/TempTree.h"
#include "tests/core/os/SeenFileOf.h"

#include <QThread>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The pool wakes its sleeping threads for batches of files; a batch the walk stops adding to, as in a
// long stretch of folders without a match, must still be read before the walk ends.
TEST(ChecksumPool, AFewFilesAreReadWithoutMoreComingOrAWait)
{
    TempTree tree;
    JobMonitor monitor;
    ChecksumPool pool(DigestAlgorithm::Xxh128, 4, &monitor);
    QThread::msleep(50); // every thread asleep for want of files
    DigestSlot slots[3];
    const int folder = ::open(tree.native(u"."_qs).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (int i = 0; i < 3; ++i) {
        const QString name = u"f%1"_qs.arg(i);
        ASSERT_TRUE(tree.file(name, "abc"));
        pool.add(folder, i > 0, name.toUtf8().constData(), SeenFileOf(tree.native(name)), &slots[i], quint64(i),
            FolderTable::kBase, name);
    }
    ::close(folder); // the pool holds its own
    // No more files and no waitIdle(): what was queued is read all the same.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (monitor.progress().contentRead < 9 && std::chrono::steady_clock::now() < until)
        QThread::msleep(1);
    EXPECT_EQ(monitor.progress().contentRead, 9);
    pool.waitIdle();
    for (const DigestSlot& slot : slots)
        EXPECT_EQ(slot.status, FileDigest::Read);
}

// Folders of one file each, more than the pool holds open at once, the walk closing its descriptor
// of each as it goes: every file is read from the folder it was found in, and one that stopped being
// that file is named as unverified, in the walk's order.
TEST(ChecksumPool, ManyFoldersAreReadFromTheirOwnDescriptors)
{
    TempTree tree;
    JobMonitor monitor;
    ChecksumPool pool(DigestAlgorithm::Xxh128, 2, &monitor);
    constexpr int kFolders = 300;
    std::vector<DigestSlot> slots(kFolders);
    for (int i = 0; i < kFolders; ++i) {
        const QString name = u"d%1/f"_qs.arg(i);
        ASSERT_TRUE(tree.file(name, "abc"));
        const SeenFile seen = SeenFileOf(tree.native(name));
        if (i == 7 || i == 200) {
            // Replaced after the walk saw it.
            ASSERT_EQ(::unlink(tree.native(name).constData()), 0);
            ASSERT_TRUE(tree.fifo(name));
        }
        const int folder = ::open(tree.native(u"d%1"_qs.arg(i)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        pool.add(folder, false, "f", seen, &slots[size_t(i)], quint64(i), FolderTable::Index(i), u"f"_qs);
        ::close(folder);
    }
    pool.waitIdle();
    for (int i = 0; i < kFolders; ++i)
        EXPECT_EQ(slots[size_t(i)].status, i == 7 || i == 200 ? FileDigest::Replaced : FileDigest::Read) << i;
    const std::vector<UnverifiedFile> unverified = pool.takeUnverified();
    ASSERT_EQ(unverified.size(), 2u);
    EXPECT_EQ(unverified[0].sequence, 7u);
    EXPECT_EQ(unverified[1].sequence, 200u);
    EXPECT_EQ(unverified[1].status, FileDigest::Replaced);
}
