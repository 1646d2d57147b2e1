/*
 * Checks which names a folder shows while an output file is being written and once the writing has
 * ended by commit, discard, cancellation or a kill. Each case lists the folder first, then takes
 * an OutputFile through prepare, begin and write, and lists the folder again to compare. An output
 * that was there before must keep its content unless the new one is committed. Whether nothing
 * shows during the writing depends on the file system taking files without a name, so that is
 * probed first: without it one test leaves out a check and the other is skipped.
 */
#include "core/os/OutputFile.h"

#include "core/os/Cancellation.h"
#include "tests/TempTree.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Every name in folder, by bytes, sorted.
std::vector<std::string> Names(const QByteArray& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list.
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name(entry->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir() promises no order, and the lists are compared whole.
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the file system takes a file without a name in folder: only there is none ever seen.
bool TakesUnnamedFiles(const QByteArray& folder)
{
    // With O_TMPFILE the path is the folder, not a file in it. The probe is never linked to a
    // name, so closing it removes it. Any failure to open counts as a no.
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

mode_t Umask()
{
    // The mask can only be read by setting it, so it is put back at once. It belongs to the whole
    // process: no other thread may create files in between.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

TEST(OutputFile, TheFolderHoldsOnlyTheOutput)
{
    TempTree tree;
    const bool unnamed = TakesUnnamedFiles(tree.native(u""_qs));
    enum class End { Commit, Discard, Cancel };
    struct Case
    {
        const char* name;
        bool old;
        End end;
    };
    const Case cases[] = {
        { "new-written", false, End::Commit },
        { "new-discarded", false, End::Discard },
        { "new-cancelled", false, End::Cancel },
        { "old-written", true, End::Commit },
        { "old-discarded", true, End::Discard },
        { "old-cancelled", true, End::Cancel },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QString::fromLatin1(c.name);
        tree.dir(folder);
        if (c.old) {
            tree.file(folder + u"/out.txt"_qs, "old");
            // 0640 is not what a new file gets under the usual mask of 022, which is 0644, so a
            // mode that was carried over can be told from a default one.
            ASSERT_TRUE(tree.chmod(folder + u"/out.txt"_qs, 0640));
        }
        const std::vector<std::string> before = Names(tree.native(folder));
        // Declared before the file that keeps a pointer to it, so it is destroyed after it.
        Cancellation monitor;
        OutputFile file(&monitor);
        ASSERT_TRUE(file.prepare(tree.native(folder + u"/out.txt"_qs))) << file.errorString().toStdString();
        ASSERT_TRUE(file.begin()) << file.errorString().toStdString();
        ASSERT_EQ(file.write("new"), 3);
        if (unnamed) {
            EXPECT_EQ(Names(tree.native(folder)), before); // nothing named while it is written
        }
        switch (c.end) {
        case End::Commit:
            ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
            break;
        case End::Discard:
            file.discard();
            break;
        case End::Cancel:
            monitor.cancel();
            // Cancelling shows up as a failed write; the caller still discards the file.
            EXPECT_EQ(file.write("more"), -1);
            file.discard();
            break;
        }
        EXPECT_EQ(Names(tree.native(folder)),
            (c.old || c.end == End::Commit) ? std::vector<std::string> { "out.txt" } : std::vector<std::string> {});
        if (c.old || c.end == End::Commit) {
            EXPECT_EQ(tree.read(folder + u"/out.txt"_qs), c.end == End::Commit ? "new" : "old");
            struct stat st;
            ASSERT_EQ(::stat(tree.native(folder + u"/out.txt"_qs).constData(), &st), 0);
            // A replaced file keeps the mode of the old one, while a new file gets 0666 less the
            // mask.
            EXPECT_EQ(st.st_mode & 07777, c.old ? 0640u : 0666u & ~Umask());
        }
    }
    // Only at the end, so that all the other checks have run even where this one was left out.
    if (!unnamed)
        GTEST_SKIP() << "the test's file system takes no file without a name: the temporary one was seen";
}

TEST(OutputFile, AKilledWriterLeavesNoName)
{
    TempTree tree;
    if (!TakesUnnamedFiles(tree.native(u""_qs)))
        GTEST_SKIP() << "the test's file system takes no file without a name: a killed writer leaves one";
    for (const bool old : { false, true }) {
        SCOPED_TRACE(old ? "replacing" : "new");
        const QString folder = old ? u"old"_qs : u"new"_qs;
        tree.dir(folder);
        if (old)
            tree.file(folder + u"/out.txt"_qs, "old");
        const std::vector<std::string> before = Names(tree.native(folder));
        const QByteArray path = tree.native(folder + u"/out.txt"_qs);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must never leave this block: it would go on running the tests and destroy its
        // own copy of the tree, which stands for the same folders as the parent's.
        if (child == 0) {
            // Writes part of the table, says so, and waits to be killed.
            ::close(ready[0]);
            OutputFile file;
            const bool writing = file.prepare(path) && file.begin() && file.write("partial") == 7;
            // Reports failure as well, so the parent is not left waiting for a byte.
            [[maybe_unused]] const ssize_t n = ::write(ready[1], writing ? "w" : "f", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char said = 0;
        // The parent has closed its own writing end by now, so if the child dies without a word
        // this read ends with 0 instead of blocking for ever.
        const bool heard = ::read(ready[0], &said, 1) == 1;
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Checked only after the kill and the wait, since returning earlier would leave the child
        // paused for good.
        ASSERT_TRUE(heard && said == 'w') << "the writer did not start";
        // Death by signal means that no destructor or exit handler of the child could have tidied
        // up.
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(Names(tree.native(folder)), before);
        if (old) {
            EXPECT_EQ(tree.read(folder + u"/out.txt"_qs), "old");
        }
    }
}
