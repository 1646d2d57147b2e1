// Trees that make a walk explode (links that fan in, very deep chains) and running out of memory:
// the binary must do work in proportion to what is on disk, and end with a clear message when
// memory runs out.

#include "RunVindra.h"

#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Measured
{
    int status = -1; // the exit status, -1 when ended by a signal
    long peakKib = 0; // maximum resident size
    QByteArray err;
};

// Runs vindra as a child of its own, so its peak memory is its own, optionally under an
// address-space limit; standard output and error go to files in tree.
Measured RunMeasured(const TempTree& tree, const QStringList& arguments, rlim_t addressLimit = RLIM_INFINITY)
{
    std::vector<QByteArray> storage { QByteArray(VINDRA_BINARY) };
    for (const QString& a : arguments)
        storage.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QList<QByteArray> envStorage = RunEnvironment({});
    const std::vector<char*> envp = ExecList(envStorage);
    const QByteArray outPath = tree.native(u"stdout.txt"_qs);
    const QByteArray errPath = tree.native(u"stderr.txt"_qs);

    Measured run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only system calls between fork and exec.
        const int out = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        const rlimit limit { addressLimit, addressLimit };
        ::setrlimit(RLIMIT_AS, &limit);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0)
        return run;
    int status = 0;
    rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKib = usage.ru_maxrss;
    run.err = tree.read(u"stderr.txt"_qs);
    return run;
}

QList<QByteArray> FirstColumn(const QByteArray& table)
{
    QList<QByteArray> names;
    for (const QByteArray& row : Rows(table))
        names.append(row.left(row.indexOf(' ')));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(HostileWalk, LinksThatFanInAreFollowedOnce)
{
    TempTree tree;
    // 23 folders, each with two links to the next: 2^22 paths, 23 folders.
    for (int i = 0; i <= 22; ++i)
        tree.file(u"L/l%1/f"_qs.arg(i), "x\n");
    for (int i = 0; i < 22; ++i) {
        tree.symlink(u"../l%1"_qs.arg(i + 1), u"L/l%1/b"_qs.arg(i));
        tree.symlink(u"../l%1"_qs.arg(i + 1), u"L/l%1/a"_qs.arg(i));
    }
    const Measured run
        = RunMeasured(tree, { u"-r"_qs, u"-b"_qs, u"-o"_qs, tree.path(u"out.txt"_qs), tree.path(u"L/l0"_qs) });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Each folder once, through the first link in byte order.
    QList<QByteArray> expected;
    QByteArray path = "f";
    for (int i = 0; i <= 22; ++i, path.prepend("a/"))
        expected.append(path);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FirstColumn(tree.read(u"out.txt"_qs)), expected);
    if (!kSanitized) {
        EXPECT_LT(run.peakKib, 100 * 1024);
    }
}

TEST(HostileWalk, ALinkedFolderIsListedUnderItsFirstLinkOnly)
{
    TempTree tree;
    tree.file(u"target/x"_qs, "1");
    tree.file(u"d/real/y"_qs, "22");
    tree.file(u"d/v1/old"_qs, "333");
    tree.file(u"d/v2/new"_qs, "4444");
    // Made out of byte order, so the file system's order cannot be what decides.
    tree.symlink(tree.path(u"target"_qs), u"d/z"_qs);
    tree.symlink(tree.path(u"target"_qs), u"d/m"_qs);
    tree.symlink(tree.path(u"target"_qs), u"d/c/deep"_qs);
    tree.symlink(u"real"_qs, u"d/alias"_qs);
    tree.symlink(u"v2"_qs, u"d/latest"_qs);

    const Outcome run = Vindra({ u"-r"_qs, u"-b"_qs, u"--format=table"_qs, u"-o"_qs, u"-"_qs, tree.path(u"d"_qs) });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Real folders always count, so a link to one lists its files under both names.
    EXPECT_EQ(Rows(run.out),
        (QList<QByteArray> {
            "alias/y           2 B",
            "c/deep/x          1 B",
            "latest/new        4 B",
            "real/y            2 B",
            "v1/old            3 B",
            "v2/new            4 B",
        }));
}

TEST(HostileWalk, DeepChainOfLongNamesTakesLittleMemory)
{
    TempTree tree;
    ASSERT_FALSE(tree.chain(u"d"_qs, QByteArray(255, 'n'), 3000).isEmpty());

    const Measured run = RunMeasured(tree, { u"-r"_qs, u"-o"_qs, tree.path(u"out.txt"_qs), tree.path(u"d"_qs) });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QList<QByteArray> rows = Rows(tree.read(u"out.txt"_qs));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().size(), 3000 * 256 + 4 + 4 + 3); // the path, the gap, "0 B"
    EXPECT_TRUE(rows.first().endsWith("/leaf    0 B"));
    if (kSanitized)
        GTEST_SKIP() << "memory is not measured under AddressSanitizer";
    EXPECT_LT(run.peakKib, 100 * 1024);
}

TEST(HostileWalk, RunningOutOfMemoryKeepsTheOldFile)
{
    if (kSanitized)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
    TempTree tree;
    tree.dir(u"empty"_qs);
    tree.file(u"old.txt"_qs, "precious");
    const QStringList onEmpty { u"-r"_qs, u"-o"_qs, u"/dev/null"_qs, tree.path(u"empty"_qs) };

    // The least address space in which the program runs a job at all, to 4 MiB.
    rlim_t low = 0, high = rlim_t(4) << 30;
    ASSERT_EQ(RunMeasured(tree, onEmpty, high).status, 0) << "does not even start in 4 GiB";
    while (high - low > (rlim_t(4) << 20)) {
        const rlim_t mid = low + (high - low) / 2;
        (RunMeasured(tree, onEmpty, mid).status == 0 ? high : low) = mid;
    }

    // Long names: about 1 KB per file while collecting, 100 MB in all, where 32 MB are left.
    const QByteArray stem(200, 'x');
    for (int i = 0; i < 100000; ++i) {
        if (i % 1000 == 0)
            tree.dir(u"big/%1"_qs.arg(i / 1000));
        const QByteArray file = tree.native(u"big/%1"_qs.arg(i / 1000)) + '/' + stem + QByteArray::number(i);
        ::close(::open(file.constData(), O_CREAT | O_WRONLY, 0644));
    }
    const Measured run
        = RunMeasured(tree, { u"-r"_qs, u"-o"_qs, tree.path(u"old.txt"_qs), tree.path(u"big"_qs) }, high + (32 << 20));
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QByteArray(std::strerror(ENOMEM)))) << run.err.toStdString() << run.status;
    EXPECT_EQ(tree.read(u"old.txt"_qs), "precious");
    EXPECT_EQ(
        QDir(tree.root()).entryList({ u"old.txt*"_qs }, QDir::Files | QDir::Hidden), QStringList { u"old.txt"_qs });

    // Wherever memory runs out (a reading thread, a summing one, starting either), the run ends with a
    // status, never an abort.
    for (rlim_t extra = 0; extra <= (rlim_t(40) << 20); extra += rlim_t(5) << 20) {
        for (const QStringList& more : { QStringList { u"--checksum"_qs, u"sha256"_qs, u"--format"_qs, u"json"_qs },
                 QStringList { u"--folders"_qs }, QStringList { u"duplicates"_qs } }) {
            const Measured ended = RunMeasured(tree,
                more.startsWith(u"duplicates"_qs)
                    ? more + QStringList { u"-o"_qs, tree.path(u"old.txt"_qs), tree.path(u"big"_qs) }
                    : QStringList { u"-r"_qs, u"-o"_qs, tree.path(u"old.txt"_qs), tree.path(u"big"_qs) } + more,
                high + extra);
            EXPECT_TRUE(ended.status == 1 || ended.status == 0 || ended.status == 3)
                << (extra >> 20) << " MiB more, " << more.join(u' ').toStdString() << ": " << ended.err.toStdString();
        }
    }
}
