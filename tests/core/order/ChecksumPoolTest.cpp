#include "core/order/ChecksumPool.h"

#include "core/model/JobMonitor.h"
#include "tests/TempTree.h"

#include <QThread>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>

using ordering::ChecksumPool;
using ordering::DigestSlot;

// The pool wakes its sleeping threads for batches of files; a batch the walk stops adding to, as in a
// long stretch of folders without a match, must still be read before the walk ends.
TEST(ChecksumPool, AFewFilesAreReadWithoutMoreComingOrAWait)
{
    TempTree tree;
    JobMonitor monitor;
    ChecksumPool pool(DigestAlgorithm::Xxh128, 4, &monitor);
    QThread::msleep(50); // every thread asleep for want of files
    DigestSlot slots[3];
    for (int i = 0; i < 3; ++i) {
        const QString name = u"f%1"_qs.arg(i);
        ASSERT_TRUE(tree.file(name, "abc"));
        struct stat st;
        ASSERT_EQ(::stat(tree.native(name).constData(), &st), 0);
        pool.add(tree.native(name), { qint64(st.st_size), qint64(st.st_mtim.tv_sec) }, &slots[i], quint64(i),
            FolderTable::kBase, name);
    }
    // No more files and no waitIdle(): what was queued is read all the same.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (monitor.progress().contentRead < 9 && std::chrono::steady_clock::now() < until)
        QThread::msleep(1);
    EXPECT_EQ(monitor.progress().contentRead, 9);
    pool.waitIdle();
    for (const DigestSlot& slot : slots)
        EXPECT_EQ(slot.status, FileDigest::Read);
}
