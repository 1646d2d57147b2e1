#include "core/os/FileDigest.h"

#include "tests/AsNobody.h"
#include "tests/TempTree.h"
#include "tests/core/os/SeenFileOf.h"

#include <QCryptographicHash>
#include <QDir>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

namespace {

// What the libraries give for the bytes in one call: the reference for the reading in blocks.
QByteArray OneShot(DigestAlgorithm algorithm, const QByteArray& bytes)
{
    if (algorithm == DigestAlgorithm::Sha256)
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.constData(), size_t(bytes.size())));
    return QByteArray(reinterpret_cast<const char*>(canonical.digest), 16).toHex();
}

QByteArray Hex(DigestAlgorithm algorithm, const FileDigest& digest)
{
    return DigestHex(digest.bytes.data(), DigestLength(algorithm));
}

TEST(FileDigest, KnownVectorsAndFilesAcrossTheBuffer)
{
    TempTree tree;
    // Published digests of the empty input and of "a".
    struct Known
    {
        DigestAlgorithm algorithm;
        QByteArray bytes;
        QByteArray hex;
    };
    const Known known[] = {
        { DigestAlgorithm::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { DigestAlgorithm::Sha256, "a", "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb" },
        { DigestAlgorithm::Xxh128, "", "99aa06d3014798d86001c324468d497f" },
    };
    for (const Known& k : known) {
        ASSERT_TRUE(tree.file(QStringLiteral("k"), k.bytes));
        FileDigester digester(k.algorithm, 7);
        const FileDigest d = digester.digest(tree.native(QStringLiteral("k")));
        ASSERT_EQ(d.status, FileDigest::Read);
        EXPECT_EQ(Hex(k.algorithm, d), k.hex) << DigestAlgorithmName(k.algorithm).toStdString();
    }
    // One digester per algorithm, reused from file to file as a reading thread does; buffers of 64
    // bytes, so files end just before, on and after a buffer's end.
    for (const DigestAlgorithm algorithm : { DigestAlgorithm::Xxh128, DigestAlgorithm::Sha256 }) {
        FileDigester digester(algorithm, 64);
        for (const int length : { 0, 1, 63, 64, 65, 128, 1000, 5000 }) {
            const QByteArray bytes = ContentPattern(length);
            ASSERT_TRUE(tree.file(QStringLiteral("f"), bytes));
            const FileDigest d = digester.digest(tree.native(QStringLiteral("f")));
            ASSERT_EQ(d.status, FileDigest::Read) << length;
            EXPECT_EQ(Hex(algorithm, d), OneShot(algorithm, bytes)) << length;
        }
    }
}

// Holes are skipped in the reading, not in the sum: a sparse file's digest is that of the same bytes
// written out, with data before, between and after holes, and holes across the read buffer's end.
TEST(FileDigest, SparseFilesAreTheirZeros)
{
    TempTree tree;
    constexpr qint64 kMiB = 1 << 20;
    struct Piece
    {
        qint64 at;
        int length;
    };
    struct Layout
    {
        const char* what;
        qint64 size;
        std::vector<Piece> data;
    };
    const Layout layouts[] = {
        { "all hole", 3 * kMiB, {} },
        { "data after a hole", 2 * kMiB + 5000, { { 2 * kMiB, 5000 } } },
        { "data, hole, data, hole to the end", 6 * kMiB, { { 0, 10000 }, { 3 * kMiB + 100, 70000 } } },
    };
    for (const Layout& layout : layouts) {
        QByteArray dense(layout.size, '\0');
        ASSERT_TRUE(tree.sparse(QStringLiteral("sparse"), layout.size));
        const int fd = ::open(tree.native(QStringLiteral("sparse")).constData(), O_WRONLY);
        ASSERT_GE(fd, 0);
        for (const Piece& piece : layout.data) {
            const QByteArray bytes = ContentPattern(piece.length);
            dense.replace(piece.at, piece.length, bytes);
            ASSERT_EQ(::pwrite(fd, bytes.constData(), size_t(bytes.size()), piece.at), bytes.size());
        }
        ::close(fd);
        ASSERT_TRUE(tree.file(QStringLiteral("dense"), dense));
        for (const DigestAlgorithm algorithm : { DigestAlgorithm::Xxh128, DigestAlgorithm::Sha256 }) {
            SCOPED_TRACE(std::string(layout.what) + ", " + DigestAlgorithmName(algorithm).toStdString());
            // An odd buffer: no read ends where a hole does.
            FileDigester digester(algorithm, 3001);
            std::atomic<qint64> read { 0 };
            const FileDigest sparse = digester.digest(tree.native(QStringLiteral("sparse")), nullptr, &read);
            ASSERT_EQ(sparse.status, FileDigest::Read);
            EXPECT_EQ(Hex(algorithm, sparse), OneShot(algorithm, dense));
            EXPECT_EQ(Hex(algorithm, sparse), Hex(algorithm, digester.digest(tree.native(QStringLiteral("dense")))));
            // The progress counts the holes too: bytes read of bytes to read ends at the size.
            EXPECT_EQ(read.load(), layout.size);
        }
    }
}

TEST(FileDigest, NoDigestOfWhatCannotBeReadOrIsNotTheFileSeen)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(QStringLiteral("f"), "content"));
    FileDigester digester(DigestAlgorithm::Xxh128);

    const FileDigest missing = digester.digest(tree.native(QStringLiteral("gone")));
    EXPECT_EQ(missing.status, FileDigest::Failed);
    EXPECT_EQ(missing.error, ENOENT);

    ASSERT_TRUE(tree.fifo(QStringLiteral("pipe")));
    EXPECT_EQ(digester.digest(tree.native(QStringLiteral("pipe"))).status, FileDigest::NotRegular);

    struct stat st;
    ASSERT_EQ(::stat(tree.native(QStringLiteral("f")).constData(), &st), 0);
    const SeenFile same { qint64(st.st_size), qint64(st.st_mtim.tv_sec) };
    EXPECT_EQ(digester.digest(tree.native(QStringLiteral("f")), &same).status, FileDigest::Read);
    // The walk saw another size or time: the bytes read now are not those of the row.
    const SeenFile grown { qint64(st.st_size) + 1, qint64(st.st_mtim.tv_sec) };
    EXPECT_EQ(digester.digest(tree.native(QStringLiteral("f")), &grown).status, FileDigest::Changed);
    const SeenFile older { qint64(st.st_size), qint64(st.st_mtim.tv_sec) - 10 };
    EXPECT_EQ(digester.digest(tree.native(QStringLiteral("f")), &older).status, FileDigest::Changed);

    ASSERT_TRUE(tree.chmod(QStringLiteral("f"), 0));
    FileDigest locked;
    if (!AsNobody([&] { locked = digester.digest(tree.native(QStringLiteral("f"))); }))
        GTEST_SKIP() << "root cannot give up its rights here";
    EXPECT_EQ(locked.status, FileDigest::Failed);
    EXPECT_EQ(locked.error, EACCES);
}

// Between the walk and the read the name is made to lead elsewhere: nothing is read but the file the
// walk saw, and what was not read says why.
TEST(FileDigest, OnlyTheFileTheWalkSawIsRead)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"secret"_qs, "not in the folder"));
    ASSERT_TRUE(tree.file(u"target"_qs, "linked"));
    const auto rename = [&](const QString& from, const QString& to) {
        return ::rename(tree.native(from).constData(), tree.native(to).constData()) == 0;
    };
    struct Case
    {
        const char* name;
        bool link; // the walk followed a link to the file
        std::function<bool()> swap;
        FileDigest::Status status;
    };
    const Case cases[] = {
        { "unchanged", false, [] { return true; }, FileDigest::Read },
        { "followed link", true, [] { return true; }, FileDigest::Read },
        { "now a link", false,
            [&] { return rename(u"d/f"_qs, u"old"_qs) && tree.symlink(tree.path(u"secret"_qs), u"d/f"_qs); },
            FileDigest::Replaced },
        { "link retargeted", true,
            [&] {
                return ::unlink(tree.native(u"d/f"_qs).constData()) == 0
                    && tree.symlink(tree.path(u"secret"_qs), u"d/f"_qs);
            },
            FileDigest::Replaced },
        { "another file", false, [&] { return tree.file(u"other"_qs, "same size") && rename(u"other"_qs, u"d/f"_qs); },
            FileDigest::Replaced },
        { "a fifo", false, [&] { return rename(u"d/f"_qs, u"old"_qs) && tree.fifo(u"d/f"_qs); }, FileDigest::Replaced },
        { "a folder", false, [&] { return rename(u"d/f"_qs, u"old"_qs) && tree.dir(u"d/f"_qs); },
            FileDigest::Replaced },
        { "gone", false, [&] { return rename(u"d/f"_qs, u"old"_qs); }, FileDigest::Failed },
        // The folder is found by its descriptor, not by a path that now leads elsewhere.
        { "folder now a link", false,
            [&] {
                return tree.file(u"elsewhere/f"_qs, "elsewhere") && rename(u"d"_qs, u"old"_qs)
                    && tree.symlink(tree.path(u"elsewhere"_qs), u"d"_qs);
            },
            FileDigest::Read },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& rel : { u"d"_qs, u"old"_qs }) {
            if (::unlink(tree.native(rel).constData()) != 0)
                QDir(tree.path(rel)).removeRecursively();
        }
        ASSERT_TRUE(tree.dir(u"d"_qs));
        ASSERT_TRUE(c.link ? tree.symlink(tree.path(u"target"_qs), u"d/f"_qs) : tree.file(u"d/f"_qs, "same size"));
        const SeenFile seen = SeenFileOf(tree.native(u"d/f"_qs), c.link);
        const int folder = ::open(tree.native(u"d"_qs).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        ASSERT_TRUE(c.swap());
        FileDigester digester(DigestAlgorithm::Sha256);
        const FileDigest digest = digester.digestAt(folder, "f", seen);
        ::close(folder);
        EXPECT_EQ(digest.status, c.status);
        if (c.status == FileDigest::Read) {
            EXPECT_EQ(Hex(DigestAlgorithm::Sha256, digest),
                OneShot(DigestAlgorithm::Sha256, c.link ? "linked" : "same size"));
        }
    }
}

TEST(FileDigest, KernelFilesAreNeverRead)
{
    TempTree tree;
    for (const char* path : { "/proc/version", "/proc/self/mem" }) {
        SCOPED_TRACE(path);
        struct stat st;
        if (::stat(path, &st) != 0)
            GTEST_SKIP() << "no /proc mounted here";
        ::unlink(tree.native(u"k"_qs).constData());
        ASSERT_TRUE(tree.symlink(QString::fromLatin1(path), u"k"_qs));
        FileDigester digester(DigestAlgorithm::Xxh128);
        EXPECT_EQ(digester.digestAt(AT_FDCWD, tree.native(u"k"_qs).constData(), SeenFileOf(tree.native(u"k"_qs), true))
                      .status,
            FileDigest::KernelFile);
        EXPECT_EQ(digester.digest(QByteArray(path)).status, FileDigest::KernelFile);
    }
}

// A writer that waits for the read to begin, then changes the file under it: bytes the file never
// held all at once must get no digest, also when the writer puts the modified time back. A writer
// scheduled only after the whole read is a fair "Read", so that alone is tried again; a digester
// that misses changes says "Read" every time.
TEST(FileDigest, ChangedWhileReadGetsNoDigest)
{
    TempTree tree;
    for (const bool keepTime : { false, true }) {
        FileDigest::Status status = FileDigest::Read;
        for (int attempt = 0; attempt < 5 && status == FileDigest::Read; ++attempt) {
            ASSERT_TRUE(tree.sparse(QStringLiteral("big"), qint64(1) << 30));
            const QByteArray path = tree.native(QStringLiteral("big"));
            struct stat st;
            ASSERT_EQ(::stat(path.constData(), &st), 0);
            std::atomic<qint64> read { 0 };
            std::thread writer([&] {
                while (read.load() == 0)
                    std::this_thread::yield();
                const int fd = ::open(path.constData(), O_WRONLY);
                if (fd < 0)
                    return;
                // In place: the size stays.
                if (::pwrite(fd, "x", 1, 0) != 1)
                    ADD_FAILURE() << "fixture: cannot write";
                if (keepTime) {
                    const struct timespec times[2] = { st.st_atim, st.st_mtim };
                    ::futimens(fd, times);
                }
                ::close(fd);
            });
            FileDigester digester(DigestAlgorithm::Xxh128, 64 << 10);
            status = digester.digest(path, nullptr, &read).status;
            writer.join();
        }
        EXPECT_EQ(status, FileDigest::Changed) << keepTime;
    }
}

} // namespace
