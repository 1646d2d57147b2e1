// vindra duplicates through the binary: the groups a careful byte-by-byte comparison would give, hard
// links as one file, a file that cannot be read named and left out, and nothing on disk touched.

#include "RunVindra.h"
#include "tests/TempTree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Random-looking bytes that are the same for the same seed.
QByteArray Bytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = char(seed >> 24);
    }
    return bytes;
}

bool Link(TempTree& tree, const QString& from, const QString& to)
{
    return ::link(tree.native(from).constData(), tree.native(to).constData()) == 0;
}

// The groups of a JSON answer as sets of paths below the tree, each with its copies.
QList<QSet<QString>> Groups(const QByteArray& json, const QString& base)
{
    QList<QSet<QString>> groups;
    for (const QJsonValue group : QJsonDocument::fromJson(json).object()[u"groups"_qs].toArray()) {
        QSet<QString> paths;
        for (const QJsonValue file : group[u"files"_qs].toArray())
            paths.insert(file[u"path"_qs].toString().remove(base));
        groups.append(paths);
    }
    return groups;
}

} // namespace

// The tricky cases side by side: each pair below either is a group or is not.
TEST(Duplicates, GroupsAreTheFilesWithTheSameBytes)
{
    TempTree tree;
    const QByteArray big = Bytes(300000, 1);
    QByteArray lastByte = big;
    lastByte[lastByte.size() - 1] = char(lastByte.back() ^ 1);
    QByteArray middle = big;
    middle[150000] = char(middle[150000] ^ 1);
    ASSERT_TRUE(tree.file(u"d/same/one"_qs, big) && tree.file(u"d/same/two"_qs, big)
        && tree.file(u"d/other/three"_qs, big)
        // Same size, other bytes; same first and last bytes, another middle; another last byte only.
        && tree.file(u"d/size/a"_qs, Bytes(300000, 2)) && tree.file(u"d/middle/a"_qs, middle)
        && tree.file(u"d/last/a"_qs, lastByte)
        // Small files are read whole at once.
        && tree.file(u"d/small/a"_qs, "tiny") && tree.file(u"d/small/b"_qs, "tiny")
        && tree.file(u"d/small/c"_qs, "tinY")
        // Empty files, and a sparse pair that differs only at its end.
        && tree.file(u"d/empty/a"_qs) && tree.file(u"d/empty/b"_qs) && tree.sparse(u"d/holes/a"_qs, 64 << 20)
        && tree.sparse(u"d/holes/b"_qs, 64 << 20) && tree.sparse(u"d/holes/c"_qs, 64 << 20)
        && tree.rawFile(u"d/odd"_qs, "n\xff", "tiny"));
    {
        const int fd = ::open(tree.native(u"d/holes/c"_qs).constData(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "x", 1, (64 << 20) - 1), 1);
        ::close(fd);
    }
    // Hard links: one file, never wasted space; a file with two names and no copy is no group.
    ASSERT_TRUE(Link(tree, u"d/same/two"_qs, u"d/same/two-again"_qs) && tree.file(u"d/alone"_qs, Bytes(5000, 9))
        && Link(tree, u"d/alone"_qs, u"d/alone-again"_qs));
    // A symbolic link is no copy of its target: left out.
    ASSERT_TRUE(tree.symlink(u"same/one"_qs, u"d/to-one"_qs));
    const QString dir = tree.path(u"d"_qs);
    const QString base = dir + u'/';

    // With a tiny budget the first walk keeps no files and a second one finds the candidates.
    for (const char* more : { "", "--verify=bytes", "--memory=1K" }) {
        QStringList arguments { u"duplicates"_qs, u"--format=json"_qs, dir };
        if (*more)
            arguments.append(QString::fromLatin1(more));
        const Outcome run = Vindra(arguments);
        ASSERT_EQ(run.status, 0) << run.err.constData();
        const QList<QSet<QString>> groups = Groups(run.out, base);
        // Most space wasted first: the sparse pair, the big file's three copies, then the small ones.
        ASSERT_EQ(groups.size(), 3) << run.out.constData();
        EXPECT_EQ(groups[0], QSet<QString>({ u"holes/a"_qs, u"holes/b"_qs }));
        EXPECT_EQ(
            groups[1], QSet<QString>({ u"same/one"_qs, u"same/two"_qs, u"same/two-again"_qs, u"other/three"_qs }));
        EXPECT_EQ(groups[2], QSet<QString>({ u"small/a"_qs, u"small/b"_qs, u"odd/n\ufffd"_qs }));
        const QJsonObject copies = QJsonDocument::fromJson(run.out).object()[u"groups"_qs][1].toObject();
        EXPECT_EQ(copies[u"copies"_qs].toInt(), 3);
        EXPECT_EQ(copies[u"wasted"_qs].toInteger(), 600000);
    }

    // Empty files only when asked; the text says how much each group wastes; the paths are every name but
    // the first copy's, for scripts.
    const Outcome empty = Vindra({ u"duplicates"_qs, u"--empty"_qs, u"--format=json"_qs, dir });
    EXPECT_TRUE(Groups(empty.out, base).contains(QSet<QString>({ u"empty/a"_qs, u"empty/b"_qs })));
    const Outcome text = Vindra({ u"duplicates"_qs, u"-b"_qs, dir });
    EXPECT_TRUE(text.out.startsWith("2 copies of 67,108,864 B, 67,108,864 B wasted\n")) << text.out.constData();
    EXPECT_TRUE(text.out.contains(
        QByteArray("  " + (base + u"same/two-again (a hard link of "_qs + base + u"same/two)").toUtf8())))
        << text.out.constData();
    EXPECT_TRUE(text.out.endsWith("Groups: 3\nFiles: 9\nWasted: 67,708,872 B\n")) << text.out.constData();
    const Outcome paths = Vindra({ u"duplicates"_qs, u"--format=paths"_qs, u"-0"_qs, dir });
    const QList<QByteArray> names = paths.out.split('\0');
    // holes/b; other/three is the big file's first copy, so same/one and both names of same/two; odd/n\xff is
    // the small one's first, so small/a and small/b; then what follows the last NUL.
    EXPECT_EQ(names.size(), 7);
    EXPECT_TRUE(names.contains(tree.native(u"d/same/two-again"_qs)));
    EXPECT_TRUE(names.contains(tree.native(u"d/holes/b"_qs)));
    EXPECT_FALSE(names.contains(tree.native(u"d/holes/a"_qs)));
    EXPECT_EQ(Vindra({ u"duplicates"_qs, u"--verify=hash"_qs, dir }).status, 2);
    EXPECT_EQ(Vindra({ u"duplicates"_qs, u"--format=jsonl"_qs, dir }).status, 2);
}

// A copy that cannot be read is named with its reason and left out; the others still group; exit 3.
TEST(Duplicates, AFileThatCannotBeReadIsNamedAndLeftOut)
{
    TempTree tree;
    const QByteArray bytes = Bytes(10000, 3);
    ASSERT_TRUE(tree.file(u"d/a"_qs, bytes) && tree.file(u"d/b"_qs, bytes) && tree.file(u"d/c"_qs, bytes)
        && tree.chmod(u"d/c"_qs, 0));
    // Root reads everything; as root it runs as nobody.
    const auto [program, prefix] = Unprivileged(tree);
    if (program.isEmpty())
        GTEST_SKIP() << "running as root without setpriv: no file is unreadable";
    const Outcome run = Vindra({ u"duplicates"_qs, u"--format=json"_qs, tree.path(u"d"_qs) }, program, prefix);
    EXPECT_EQ(run.status, 3) << run.err.constData();
    EXPECT_TRUE(run.err.contains(QByteArray("cannot read " + tree.native(u"d/c"_qs) + ": " + std::strerror(EACCES))))
        << run.err.constData();
    EXPECT_EQ(Groups(run.out, tree.path(u"d/"_qs)), QList<QSet<QString>>({ { u"a"_qs, u"b"_qs } }));
}

// The page: self-contained, nothing loaded, names escaped, each group a disclosure, in the language in force.
TEST(Duplicates, APageOfGroups)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"d/<b>&amp;"_qs, "same") && tree.file(u"d/sub/copy"_qs, "same"));
    const Outcome run = Vindra({ u"/SWEDISH"_qs, u"duplicates"_qs, u"--format=html"_qs, tree.path(u"d"_qs) });
    ASSERT_EQ(run.status, 0) << run.err.constData();
    EXPECT_TRUE(run.out.startsWith("<!DOCTYPE html>\n<html lang=\"sv\">")) << run.out.constData();
    EXPECT_TRUE(run.out.contains("content=\"default-src 'none'\""));
    EXPECT_FALSE(run.out.contains("<script") || run.out.contains("<b>"));
    EXPECT_TRUE(run.out.contains("/&lt;b&gt;&amp;amp;</li>")) << run.out.constData();
    EXPECT_TRUE(run.out.contains("<summary>2 kopior på 4 B, 4 B i onödan</summary>")) << run.out.constData();
    EXPECT_TRUE(
        run.out.contains(QByteArray("<tr><th scope=\"row\">" + tree.native(u"d/sub"_qs) + "</th><td>4 B <meter")))
        << run.out.constData();
}
