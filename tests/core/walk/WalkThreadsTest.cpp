#include "core/model/FolderTable.h"
#include "core/walk/DirWalk.h"
#include "core/walk/Exclude.h"
#include "core/walk/Wildcard.h"
#include "tests/AsNobody.h"
#include "tests/TempTree.h"

#include <QDir>
#include <QStringList>
#include <cerrno>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utility>

namespace {

// Every call the walk makes, in order, as text; the stops asked are counted, and the walk is told to
// stop once stopAfter of them were asked.
class Recorder : public WalkVisitor
{
public:
    explicit Recorder(const FolderTable& folders, qint64 stopAfter = -1, std::function<void()> onDeep = {})
        : m_folders(folders)
        , m_stopAfter(stopAfter)
        , m_onDeep(std::move(onDeep))
    {
    }
    void enterDirectory(FolderTable::Index folder) override { calls << u"enter %1"_qs.arg(path(folder)); }
    void file(const WalkFile& file) override
    {
        calls << u"file %1 [%2] %3 %4"_qs
                     .arg(file.name.toString(), QString::fromLatin1(file.inexactBytes.toByteArray().toHex()))
                     .arg(file.size)
                     .arg(file.modified);
    }
    void unreadable(const QString& path, int errorNumber) override
    {
        calls << u"unreadable %1 %2"_qs.arg(path).arg(errorNumber);
    }
    void baseUnreadable(const QString& path, int errorNumber) override
    {
        calls << u"base unreadable %1 %2"_qs.arg(path).arg(errorNumber);
    }
    void reading(FolderTable::Index folder) override
    {
        calls << u"reading %1"_qs.arg(path(folder));
        if (folder >= 70 && m_onDeep)
            std::exchange(m_onDeep, nullptr)();
    }
    bool stopped() const override { return m_stopAfter >= 0 && ++m_asked > m_stopAfter; }

    QStringList calls;
    mutable qint64 m_asked = 0;

private:
    QString path(FolderTable::Index folder) const
    {
        QString text;
        m_folders.path(folder, text);
        return text;
    }

    const FolderTable& m_folders;
    const qint64 m_stopAfter;
    std::function<void()> m_onDeep;
};

struct Walked
{
    QStringList calls;
    QStringList folders; // the table at the end: each folder's path and bytes
    qint64 asked = 0;
};

Walked Walk(const QByteArray& base, const NameFilter& filter, WalkOptions options, int threads, qint64 stopAfter = -1)
{
    options.threads = threads;
    FolderTable folders;
    Recorder visitor(folders, stopAfter);
    WalkTree(base, u"base/"_qs, filter, options, folders, visitor);
    Walked walked { visitor.calls, {}, visitor.m_asked };
    QString path;
    QByteArray bytes;
    for (FolderTable::Index i = 0; i < folders.size(); ++i) {
        folders.path(i, path);
        folders.bytes(i, bytes);
        walked.folders << path + u' ' + QString::fromLatin1(bytes.toHex());
    }
    return walked;
}

int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

// Odd names, links that loop, that meet, that lead up and that dangle, a FIFO, many folders side by
// side (more than the threads read ahead at once), a folder of many entries and a chain deeper than the walk keeps
// open, with folders after it that must be opened again.
bool MakeTree(TempTree& tree)
{
    bool ok = MakeOddNames(tree, u"t/odd"_qs, "12345");
    for (const OddName& name : OddNames()) {
        const QByteArray folder = tree.native(u"t/odd"_qs) + '/' + name.bytes + ".d";
        ok = ok && (::mkdir(folder.constData(), 0755) == 0 || FixtureFailed("cannot make", folder));
        ok = ok && TempTree::WriteFile(folder + "/x", "abc");
    }
    for (int i = 0; i < 40 && ok; ++i)
        ok = tree.file(u"t/wide/%1/%2/f"_qs.arg(i).arg(i % 3), QByteArray(i, 'w'));
    // A folder longer than one read of its entries, which readers stat in another order than read.
    ok = ok && tree.dir(u"t/long"_qs);
    for (int i = 0; i < 2500 && ok; ++i)
        ok = TempTree::WriteFile(tree.native(u"t/long"_qs) + "/entry " + QByteArray::number(i * 7919 % 2500)
                + " with a name long enough to fill reads",
            "");
    ok = ok && !tree.chain(u"t/deep"_qs, "c", 80).isEmpty();
    ok = ok && tree.file(u"t/deep/c/c/mid.txt"_qs, "mid") && tree.file(u"t/eafter/z.txt"_qs, "after");
    ok = ok && tree.file(u"t/shared/s.txt"_qs, "shared") && tree.file(u"t/top.txt"_qs, "top");
    ok = ok && tree.symlink(tree.path(u"t/shared"_qs), u"t/l1"_qs) && tree.symlink(u"shared"_qs, u"t/l2"_qs);
    ok = ok && tree.symlink(u".."_qs, u"t/wide/3/up"_qs) && tree.symlink(tree.path(u"t"_qs), u"t/odd/root"_qs);
    ok = ok && tree.symlink(u"nowhere"_qs, u"t/dangling"_qs) && tree.symlink(u"top.txt"_qs, u"t/tolink.txt"_qs);
    ok = ok && tree.symlink(u"deep/c/c/c"_qs, u"t/zdeep"_qs) && tree.fifo(u"t/wide/7/pipe"_qs);
    return ok;
}

struct Case
{
    const char* what;
    QString filter;
    QStringList excludes;
    std::function<void(WalkOptions&)> set;
};

TEST(WalkThreads, EveryThreadCountWalksAsOne)
{
    TempTree tree;
    ASSERT_TRUE(MakeTree(tree));
    const QList<Case> cases {
        { "everything", u"*.*"_qs, {}, [](WalkOptions&) {} },
        { "a name filter", u"*e*"_qs, {}, [](WalkOptions&) {} },
        { "times", u"*.*"_qs, {}, [](WalkOptions& o) { o.times = true; } },
        { "links as links", u"*.*"_qs, {}, [](WalkOptions& o) { o.links = LinkPolicy::Self; } },
        { "links inside", u"*.*"_qs, {}, [](WalkOptions& o) { o.links = LinkPolicy::Inside; } },
        { "one file system", u"*.*"_qs, {}, [](WalkOptions& o) { o.oneFileSystem = true; } },
        { "depth 0", u"*.*"_qs, {}, [](WalkOptions& o) { o.maxDepth = 0; } },
        { "depth 2", u"*.*"_qs, {}, [](WalkOptions& o) { o.maxDepth = 2; } },
        { "depth 70", u"*.*"_qs, {}, [](WalkOptions& o) { o.maxDepth = 70; } },
        { "not recursive", u"*.*"_qs, {}, [](WalkOptions& o) { o.recursive = false; } },
        { "excludes by name and path", u"*.*"_qs, { u"*.txt"_qs, u"wide/1"_qs, u"/deep/c/c/c/c"_qs }, {} },
        { "an exclude of folders only", u"*e*"_qs, { u"shared/"_qs, u"*1/"_qs }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WildcardPattern filter(c.filter);
        const std::unique_ptr<PathFilter> excludes = MakeExcludeFilter(c.excludes);
        WalkOptions options;
        options.recursive = true;
        options.excludeFilter = excludes.get();
        if (c.set)
            c.set(options);
        const Walked one = Walk(tree.native(u"t"_qs), filter, options, 1);
        ASSERT_FALSE(one.calls.isEmpty());
        for (const int threads : { 2, 4, 8 }) {
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(threads);
                const Walked many = Walk(tree.native(u"t"_qs), filter, options, threads);
                EXPECT_EQ(many.calls, one.calls);
                EXPECT_EQ(many.folders, one.folders);
                EXPECT_EQ(many.asked, one.asked);
            }
        }
    }
    // The cases do walk what they claim: the chain's leaf, the shared folder once, the excluded left out.
    const WildcardPattern everything(u"*.*"_qs);
    WalkOptions options;
    options.recursive = true;
    const QString calls = Walk(tree.native(u"t"_qs), everything, options, 4).calls.join(u'\n');
    EXPECT_TRUE(calls.contains(u"file leaf"_qs));
    EXPECT_EQ(calls.count(u"file s.txt"_qs), 2); // shared/ and through the first link, l1
    EXPECT_TRUE(calls.contains(u"file z.txt"_qs));
}

TEST(WalkThreads, ReadersGrowOnDeviceReadsAndShrinkWithout)
{
    struct Step
    {
        int current;
        bool waited, deviceRead;
        int next;
    };
    // From 4 to 32: doubled only while the walk waits on a device, halved back once nothing is read.
    const Step steps[] = {
        { 4, true, true, 8 }, { 16, true, true, 32 }, { 32, true, true, 32 }, // no further than most
        { 8, false, true, 8 }, // reads, but the walk keeps up
        { 4, true, false, 4 }, // the walk waits on warm folders: short of cores, not requests
        { 32, true, false, 16 }, { 16, false, false, 8 }, { 5, false, false, 4 }, // never fewer than least
    };
    for (const Step& step : steps)
        EXPECT_EQ(NextReaderCount(step.current, 4, 32, { step.waited, step.deviceRead }), step.next)
            << step.current << ' ' << step.waited << ' ' << step.deviceRead;
}

TEST(WalkThreads, ReadersThatComeAndGoWalkAsOne)
{
    // The readers are counted again at every folder, the device said to read in runs of three
    // periods and then not: their number goes up and down all through the walk.
    TempTree tree;
    ASSERT_TRUE(MakeTree(tree));
    const WildcardPattern everything(u"*.*"_qs);
    const std::unique_ptr<PathFilter> excludes = MakeExcludeFilter({ u"wide/1"_qs, u"shared/"_qs });
    for (const PathFilter* exclude : std::initializer_list<const PathFilter*> { nullptr, excludes.get() }) {
        for (const qint64 stopAfter : { qint64(-1), qint64(120) }) {
            SCOPED_TRACE(stopAfter);
            WalkOptions options;
            options.recursive = true;
            options.excludeFilter = exclude;
            const Walked one = Walk(tree.native(u"t"_qs), everything, options, 1, stopAfter);
            int asked = 0;
            options.mostThreads = 16;
            options.pacing.period = {};
            options.pacing.deviceRead = [&asked] { return asked++ / 3 % 2 == 0; };
            const int before = OpenDescriptors();
            for (int round = 0; round < 3; ++round) {
                const Walked adaptive = Walk(tree.native(u"t"_qs), everything, options, 2, stopAfter);
                EXPECT_EQ(adaptive.calls, one.calls);
                EXPECT_EQ(adaptive.folders, one.folders);
                EXPECT_EQ(adaptive.asked, one.asked);
                EXPECT_EQ(OpenDescriptors(), before);
            }
            EXPECT_GT(asked, 12); // grown and shrunk more than once
        }
    }
}

TEST(WalkThreads, UnreadableFoldersAreReportedAlike)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"t/a/locked/hidden.txt"_qs, "h") && tree.file(u"t/b/open.txt"_qs, "o"));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(tree.file(u"t/c%1/f"_qs.arg(i), "f"));
    ASSERT_TRUE(tree.dir(u"t/c3/sealed"_qs));
    ASSERT_TRUE(tree.chmod(u""_qs, 0755)); // nobody reaches the base
    ASSERT_TRUE(tree.chmod(u"t/a/locked"_qs, 0000));
    ASSERT_TRUE(tree.chmod(u"t/c3/sealed"_qs, 0300)); // opens, but cannot be read
    const WildcardPattern everything(u"*.*"_qs);
    WalkOptions options;
    options.recursive = true;
    QList<Walked> walks;
    const bool ran = AsNobody([&] {
        for (const int threads : { 1, 2, 4, 8, 8, 8 })
            walks.append(Walk(tree.native(u"t"_qs), everything, options, threads));
    });
    if (!ran)
        GTEST_SKIP() << "root cannot give up its rights here, so no folder is unreadable";
    const QString calls = walks[0].calls.join(u'\n');
    EXPECT_TRUE(calls.contains(u"unreadable base/a/locked/ %1"_qs.arg(EACCES))) << calls.toStdString();
    EXPECT_TRUE(calls.contains(u"unreadable base/c3/sealed/ %1"_qs.arg(EACCES))) << calls.toStdString();
    for (const Walked& walk : walks) {
        EXPECT_EQ(walk.calls, walks[0].calls);
        EXPECT_EQ(walk.folders, walks[0].folders);
    }
}

// Readers hold descriptors of folders read ahead; past the process's limit a folder would be reported
// unreadable for the walk's own doing.
TEST(WalkThreads, ManyReadersStayWithinTheDescriptorLimit)
{
    TempTree tree;
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(tree.file(u"t/d%1/s/f"_qs.arg(i), "f"));
    const WildcardPattern everything(u"*.*"_qs);
    WalkOptions options;
    options.recursive = true;
    const Walked one = Walk(tree.native(u"t"_qs), everything, options, 1);
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    const int open = OpenDescriptors();
    ASSERT_LT(open, 80) << "the test process holds too many descriptors for this test";
    struct rlimit low = old;
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 160); // 64 readers would want 384
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const Walked many = Walk(tree.native(u"t"_qs), everything, options, 64);
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(many.calls, one.calls);
    EXPECT_EQ(many.folders, one.folders);
}

TEST(WalkThreads, StoppingEndsTheWalkAtTheSameCallAndLeaksNoDescriptor)
{
    TempTree tree;
    ASSERT_TRUE(MakeTree(tree));
    const WildcardPattern everything(u"*.*"_qs);
    WalkOptions options;
    options.recursive = true;
    const qint64 all = Walk(tree.native(u"t"_qs), everything, options, 1).asked;
    const int before = OpenDescriptors();
    for (const qint64 stopAfter : { qint64(0), qint64(1), qint64(30), qint64(200), all / 2 }) {
        SCOPED_TRACE(stopAfter);
        const Walked one = Walk(tree.native(u"t"_qs), everything, options, 1, stopAfter);
        EXPECT_LT(one.calls.size(), Walk(tree.native(u"t"_qs), everything, options, 1).calls.size());
        for (const int threads : { 2, 4, 8 }) {
            const Walked many = Walk(tree.native(u"t"_qs), everything, options, threads, stopAfter);
            EXPECT_EQ(many.calls, one.calls);
            EXPECT_EQ(many.folders, one.folders);
            EXPECT_EQ(OpenDescriptors(), before);
        }
    }
}

TEST(WalkThreads, AFolderReplacedWhileClosedIsReportedAsReplaced)
{
    // base/a/L leads down a chain deeper than the walk keeps open, so a is closed meanwhile; coming
    // back from the link, ".." leads elsewhere and a is looked up by name again: by then it is another
    // folder, after its other subfolder z may already have been read ahead.
    for (const int threads : { 1, 2, 4, 8 }) {
        SCOPED_TRACE(threads);
        TempTree tree;
        QString chain = u"t"_qs;
        for (int i = 0; i < 80; ++i)
            chain += u"/c"_qs;
        ASSERT_TRUE(tree.file(chain + u"/deep"_qs));
        ASSERT_TRUE(tree.file(u"base/a/z/lost"_qs) && tree.file(u"base/a/z2/lost2"_qs));
        ASSERT_TRUE(tree.symlink(tree.path(u"t"_qs), u"base/a/L"_qs));
        FolderTable folders;
        Recorder visitor(folders, -1, [&] {
            ASSERT_TRUE(QDir().rename(tree.path(u"base/a"_qs), tree.path(u"a-old"_qs)));
            tree.dir(u"base/a"_qs);
        });
        const WildcardPattern everything(u"*.*"_qs);
        WalkOptions options;
        options.recursive = true;
        options.threads = threads;
        const int before = OpenDescriptors();
        WalkTree(tree.native(u"base"_qs), u"base/"_qs, everything, options, folders, visitor);
        EXPECT_EQ(OpenDescriptors(), before);

        QStringList files, skipped;
        for (const QString& call : visitor.calls) {
            if (call.startsWith(u"file "_qs))
                files << call.section(u' ', 1, 1);
            else if (call.startsWith(u"unreadable "_qs))
                skipped << call;
        }
        EXPECT_EQ(files, QStringList { u"deep"_qs });
        EXPECT_EQ(skipped, QStringList { u"unreadable base/a/ %1"_qs.arg(kFolderReplaced) });
    }
}

} // namespace
