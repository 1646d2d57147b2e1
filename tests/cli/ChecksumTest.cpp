// --checksum through the binary: the column in each format read back by a parser of its own, the
// same bytes whatever the threads, no checksum for what cannot be read, and the comparison as an audit.

#include "RunVindra.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The files of the fixture: empty, one byte, across the read buffer (1 MiB), and one in a subfolder.
const std::map<QString, QByteArray>& Contents()
{
    static const std::map<QString, QByteArray> contents {
        { u"empty"_qs, QByteArray() },
        { u"one"_qs, QByteArray("a") },
        { u"big.bin"_qs, ContentPattern((1 << 20) + 4097) },
        { u"sub/deeper.txt"_qs, QByteArray("deeper\n") },
    };
    return contents;
}

bool MakeFixture(TempTree& tree)
{
    for (const auto& [path, bytes] : Contents()) {
        if (!tree.file(u"d/"_qs + path, bytes))
            return false;
    }
    return true;
}

// Each CSV record's cells by the header's names, keyed by its cell at column key; no field of these
// fixtures needs quotes.
std::map<QString, std::map<QString, QString>> CsvRows(const QByteArray& csv, int key = 0)
{
    const QStringList lines = QString::fromUtf8(csv).split(u"\r\n"_qs, Qt::SkipEmptyParts);
    std::map<QString, std::map<QString, QString>> rows;
    if (lines.isEmpty())
        return rows;
    const QStringList names = lines[0].split(u',');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(u',');
        std::map<QString, QString> row;
        for (qsizetype k = 0; k < names.size() && k < cells.size(); ++k)
            row[names[k]] = cells[k];
        rows[cells.value(key)] = row;
    }
    return rows;
}

TEST(Checksum, EachFormatCarriesTheDigestOfEveryByte)
{
    TempTree tree;
    ASSERT_TRUE(MakeFixture(tree));
    const QString dir = tree.path(u"d"_qs);

    const Outcome json = Vindra({ u"-r"_qs, u"--checksum"_qs, u"sha256"_qs, u"--format"_qs, u"json"_qs, dir });
    ASSERT_EQ(json.status, 0) << json.err.constData();
    const QJsonObject listing = QJsonDocument::fromJson(json.out).object();
    EXPECT_EQ(listing[u"checksum"_qs].toString(), u"sha256"_qs);
    EXPECT_TRUE(listing[u"unverified"_qs].toArray().isEmpty());
    const QJsonArray files = listing[u"files"_qs].toArray();
    ASSERT_EQ(size_t(files.size()), Contents().size());
    for (const QJsonValue file : files) {
        const QString path = file.toObject()[u"path"_qs].toString();
        EXPECT_EQ(file.toObject()[u"checksum"_qs].toString().toLatin1(), Sha256(Contents().at(path)))
            << path.toStdString();
    }

    const Outcome csv = Vindra({ u"-r"_qs, u"--checksum"_qs, u"sha256"_qs, u"--format"_qs, u"csv"_qs, dir });
    ASSERT_EQ(csv.status, 0) << csv.err.constData();
    EXPECT_TRUE(csv.out.startsWith("path,path_base64,size,sha256\r\n")) << csv.out.constData();
    const auto rows = CsvRows(csv.out);
    ASSERT_EQ(rows.size(), Contents().size());
    for (const auto& [path, bytes] : Contents())
        EXPECT_EQ(rows.at(path).at(u"sha256"_qs).toLatin1(), Sha256(bytes)) << path.toStdString();

    // Text: the checksum is the row's last column, named in the header.
    const Outcome text = Vindra({ u"-r"_qs, u"--checksum"_qs, u"sha256"_qs, u"--format"_qs, u"text"_qs, dir });
    ASSERT_EQ(text.status, 0) << text.err.constData();
    EXPECT_TRUE(text.out.contains("\nChecksum: sha256\n")) << text.out.constData();
    for (const QByteArray& line : text.out.split('\n')) {
        if (line.startsWith("one ")) {
            EXPECT_TRUE(line.endsWith(QByteArray("    " + Sha256("a")))) << line.constData();
        }
    }

    // xxh128 as xxhsum writes it; the empty input's digest is the published one.
    const Outcome xxh
        = Vindra({ u"--checksum"_qs, u"xxh128"_qs, u"--format"_qs, u"csv"_qs, u"-f"_qs, u"empty"_qs, dir });
    ASSERT_EQ(xxh.status, 0) << xxh.err.constData();
    EXPECT_EQ(CsvRows(xxh.out).at(u"empty"_qs).at(u"xxh128"_qs), u"99aa06d3014798d86001c324468d497f"_qs);
}

TEST(Checksum, SameBytesWhateverTheThreadsAndTheMemory)
{
    TempTree tree;
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(tree.file(u"d/f%1/n%2"_qs.arg(i % 7).arg(i), ContentPattern(i * 37)));
    QByteArray first;
    for (const char* threads : { "1", "3", "16" }) {
        for (const char* memory : { "1G", "64K" }) {
            const Outcome run = VindraRaw({ "-r", "--checksum", "xxh128", "--format", "json", "--threads", threads,
                "--memory", memory, tree.native(u"d"_qs) });
            ASSERT_EQ(run.status, 0) << run.err.constData();
            // The created time is the only field that may differ.
            const QByteArray files = run.out.mid(run.out.indexOf("\"files\":"));
            if (first.isEmpty())
                first = files;
            EXPECT_EQ(files, first) << threads << ' ' << memory;
        }
    }
    EXPECT_EQ(first.count("\"checksum\":\""), 300);
}

TEST(Checksum, WhatCannotBeReadHasNoChecksumAndTheStatusSaysSo)
{
    TempTree tree;
    ASSERT_TRUE(MakeFixture(tree));
    ASSERT_TRUE(tree.fifo(u"d/pipe"_qs));
    // A FIFO is listed and never opened: it has no content to vouch for, and nothing is wrong.
    const Outcome fifo
        = Vindra({ u"-r"_qs, u"--checksum"_qs, u"sha256"_qs, u"--format"_qs, u"json"_qs, tree.path(u"d"_qs) });
    ASSERT_EQ(fifo.status, 0) << fifo.err.constData();
    for (const QJsonValue file : QJsonDocument::fromJson(fifo.out).object()[u"files"_qs].toArray()) {
        if (file.toObject()[u"path"_qs].toString() == u"pipe"_qs) {
            EXPECT_TRUE(file.toObject()[u"checksum"_qs].isNull());
        }
    }

    // A file the kernel makes up has no content to vouch for; reading some (the kernel log) takes it
    // from others, so it is never opened, also when a link is followed to it.
    ASSERT_TRUE(tree.symlink(u"/proc/self/mem"_qs, u"d/mem"_qs));
    const Outcome run = Vindra({ u"-r"_qs, u"--links"_qs, u"follow"_qs, u"--checksum"_qs, u"sha256"_qs, u"--format"_qs,
        u"json"_qs, tree.path(u"d"_qs) });
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(run.err.contains(QByteArray("no checksum for " + tree.native(u"d/mem"_qs)
        + ": on a file system the kernel makes up: no content to certify")))
        << run.err.constData();
    const QJsonObject listing = QJsonDocument::fromJson(run.out).object();
    const QJsonArray unverified = listing[u"unverified"_qs].toArray();
    ASSERT_EQ(unverified.size(), 1);
    EXPECT_EQ(unverified[0].toObject()[u"path"_qs].toString(), tree.path(u"d/mem"_qs));
    for (const QJsonValue file : listing[u"files"_qs].toArray()) {
        const QString path = file.toObject()[u"path"_qs].toString();
        EXPECT_EQ(file.toObject()[u"checksum"_qs].isNull(), path == u"mem"_qs || path == u"pipe"_qs)
            << path.toStdString();
    }
    // And the audit of a folder with it cannot pass.
    const Outcome audit = Vindra({ u"compare"_qs, u"--links"_qs, u"follow"_qs, u"--checksum"_qs, u"sha256"_qs,
        tree.path(u"d"_qs), tree.path(u"d"_qs) });
    EXPECT_EQ(audit.status, 2);
    EXPECT_TRUE(audit.err.contains("no checksum for")) << audit.err.constData();

    // By default a catalogue lists the link itself: the checksum of its target text, nothing opened.
    const Outcome itself
        = Vindra({ u"-r"_qs, u"--checksum"_qs, u"sha256"_qs, u"--format"_qs, u"json"_qs, tree.path(u"d"_qs) });
    EXPECT_EQ(itself.status, 0) << itself.err.constData();
    const QJsonObject catalogue = QJsonDocument::fromJson(itself.out).object();
    EXPECT_EQ(catalogue[u"links"_qs].toString(), u"self"_qs);
    for (const QJsonValue file : catalogue[u"files"_qs].toArray()) {
        if (file.toObject()[u"path"_qs].toString() == u"mem"_qs) {
            EXPECT_EQ(file.toObject()[u"size"_qs].toInteger(), 14);
            EXPECT_EQ(file.toObject()[u"checksum"_qs].toString(),
                QString::fromLatin1(QCryptographicHash::hash("/proc/self/mem", QCryptographicHash::Sha256).toHex()));
        }
    }
}

TEST(Checksum, UsageErrors)
{
    TempTree tree;
    ASSERT_TRUE(MakeFixture(tree));
    const QString dir = tree.path(u"d"_qs);
    struct Case
    {
        QStringList arguments;
        QByteArray err;
    };
    const Case cases[] = {
        { { u"--checksum"_qs, u"md5"_qs, u"--format"_qs, u"csv"_qs, dir }, "needs xxh128, sha256 or none, not 'md5'" },
        { { u"--checksum"_qs, u"sha256"_qs, u"--folders"_qs, u"--format"_qs, u"csv"_qs, dir }, "not '--folders'" },
        // The classic table has no column for it, named or chosen for a file.
        { { u"--checksum"_qs, u"sha256"_qs, u"--format"_qs, u"table"_qs, dir }, "html formats, not table" },
        { { u"--checksum"_qs, u"sha256"_qs, u"-o"_qs, tree.path(u"list.txt"_qs), dir }, "not table" },
    };
    for (const Case& c : cases) {
        const Outcome run = Vindra(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.constData();
    }
    EXPECT_FALSE(QFile::exists(tree.path(u"list.txt"_qs)));
}

// A catalogue with checksums, then the folder against it: only the catalogue names the algorithm. The
// JSON listing and the report's data block alike; the report's name that is not UTF-8 comes apart from
// the others, with its checksum.
TEST(Checksum, CompareIsAnAuditOfContent)
{
    TempTree tree;
    ASSERT_TRUE(MakeFixture(tree));
    ASSERT_TRUE(tree.rawFile(u"d/sub"_qs, "odd\xff", "odd"));
    const QString dir = tree.path(u"d"_qs);
    const QStringList catalogues = { tree.path(u"catalogue.json"_qs), tree.path(u"report.html"_qs) };
    for (const QString& catalogue : catalogues) {
        ASSERT_EQ(Vindra({ u"-r"_qs, u"-t"_qs, u"--checksum"_qs, u"xxh128"_qs, u"-o"_qs, catalogue, dir }).status, 0);
        const Outcome same = Vindra({ u"compare"_qs, catalogue, dir });
        EXPECT_EQ(same.status, 0) << same.out.constData() << same.err.constData();
    }

    // Bytes changed in place, the times put back as a copy tool that keeps times would.
    const auto rewrite = [&](const QByteArray& path, const QByteArray& bytes) {
        struct stat before;
        ASSERT_EQ(::stat(path.constData(), &before), 0);
        const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
        const struct timespec times[2] = { before.st_atim, before.st_mtim };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    };
    rewrite(tree.native(u"d/sub/deeper.txt"_qs), "DEEPER\n");
    rewrite(tree.native(u"d/sub"_qs) + "/odd\xff", "ODD");

    for (const QString& catalogue : catalogues) {
        SCOPED_TRACE(catalogue.toStdString());
        const Outcome json = Vindra({ u"compare"_qs, u"--format"_qs, u"json"_qs, catalogue, dir });
        EXPECT_EQ(json.status, 1) << json.err.constData();
        const QJsonObject result = QJsonDocument::fromJson(json.out).object();
        EXPECT_EQ(result[u"old"_qs].toObject()[u"checksum"_qs].toString(), u"xxh128"_qs);
        EXPECT_EQ(result[u"new"_qs].toObject()[u"checksum"_qs].toString(), u"xxh128"_qs);
        const QJsonArray changes = result[u"changes"_qs].toArray();
        ASSERT_EQ(changes.size(), 2) << json.out.constData();
        for (const QJsonValue& value : changes) {
            const QJsonObject change = value.toObject();
            EXPECT_EQ(change[u"change"_qs].toString(), u"changed"_qs);
            EXPECT_EQ(change[u"reasons"_qs].toArray(), QJsonArray { u"content"_qs });
            EXPECT_EQ(change[u"old_size"_qs], change[u"new_size"_qs]);
        }
        EXPECT_EQ(changes[0].toObject()[u"path"_qs].toString(), u"sub/deeper.txt"_qs);
    }

    // Size and content at once, in CSV and text.
    ASSERT_TRUE(tree.file(u"d/one"_qs, "ab"));
    const QString& catalogue = catalogues[0];
    const Outcome csv = Vindra({ u"compare"_qs, u"--format"_qs, u"csv"_qs, catalogue, dir });
    EXPECT_EQ(csv.status, 1);
    EXPECT_TRUE(csv.out.contains(",old_checksum,new_checksum,reasons,new_path,new_path_base64\r\n"))
        << csv.out.constData();
    std::map<QString, std::map<QString, QString>> byPath;
    for (const auto& [rowPath, row] : CsvRows(csv.out, 1))
        byPath[rowPath] = row;
    ASSERT_EQ(byPath.size(), 3u) << csv.out.constData();
    EXPECT_EQ(byPath.at(u"sub/deeper.txt"_qs).at(u"reasons"_qs), u"content"_qs);
    // The time too when the second turned since the catalogue was made.
    const QString reasons = byPath.at(u"one"_qs).at(u"reasons"_qs);
    EXPECT_TRUE(reasons == u"size content"_qs || reasons == u"size time content"_qs) << reasons.toStdString();
    EXPECT_EQ(byPath.at(u"one"_qs).at(u"new_checksum"_qs).size(), 32);

    const Outcome text = Vindra({ u"compare"_qs, catalogue, dir });
    EXPECT_EQ(text.status, 1);
    EXPECT_TRUE(text.out.contains("checksum xxh128")) << text.out.constData();
    EXPECT_TRUE(text.out.contains("Reasons")) << text.out.constData();

    // Another algorithm than the catalogue's would compare no content: refused, never a pass.
    const Outcome other = Vindra({ u"compare"_qs, u"--checksum"_qs, u"sha256"_qs, catalogue, dir });
    EXPECT_EQ(other.status, 2);
    EXPECT_TRUE(other.err.contains("listed with checksum xxh128, so '--checksum sha256' could not compare the content"))
        << other.err.constData();
    // The comparison's text to a file is no classic table: the checksum is welcome there.
    const Outcome logged = Vindra(
        { u"compare"_qs, u"--checksum"_qs, u"xxh128"_qs, u"-o"_qs, tree.path(u"audit.log"_qs), catalogue, dir });
    EXPECT_EQ(logged.status, 1) << logged.err.constData();
    EXPECT_TRUE(tree.read(u"audit.log"_qs).contains("~ sub/deeper.txt")) << tree.read(u"audit.log"_qs).constData();
}

// A listing's checksums are read as strictly as its sizes: an unknown algorithm or a digest that is no
// hexadecimal is trouble, not a silent comparison without content.
TEST(Checksum, ListingsWithWrongChecksumsAreRefused)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"d/a"_qs, "a"));
    const QByteArray head
        = R"({"format":"vindra-listing","version":1,"directory":"d","filters":["*.*"],"recursive":false,)";
    struct Case
    {
        QByteArray listing;
        QByteArray err;
    };
    const Case cases[] = {
        { head + R"("checksum":"md5","files":[{"path":"a","size":1,"checksum":"00"}]})", "unknown checksum \"md5\"" },
        { head + R"("checksum":"sha256","files":[{"path":"a","size":1,"checksum":"0g"}]})",
            "checksum is no hexadecimal" },
        { head + R"("checksum":"sha256","files":[{"path":"a","size":1,"checksum":"abc"}]})",
            "checksum is no hexadecimal" },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(tree.file(u"listing.json"_qs, c.listing));
        const Outcome run = Vindra({ u"compare"_qs, tree.path(u"listing.json"_qs), tree.path(u"d"_qs) });
        EXPECT_EQ(run.status, 2) << c.listing.constData();
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.constData();
    }
    // A null checksum is a file that was not verified when it was listed: of the same size, it is
    // neither the same nor changed but unverified, in every output, and the audit cannot pass.
    ASSERT_TRUE(tree.file(
        u"listing.json"_qs, head + R"("checksum":"sha256","files":[{"path":"a","size":1,"checksum":null}]})"));
    struct Shape
    {
        QStringList options;
        QByteArray row;
        QByteArray total;
    };
    const Shape shapes[] = {
        { {}, "\n? a ", "Added: 0, removed: 0, changed: 0, moved: 0, unverified: 1; size change: 0 B" },
        { { u"/swedish"_qs }, "\n? a ",
            "Tillagda: 0, borttagna: 0, \xc3\xa4ndrade: 0, flyttade: 0, ej verifierade: 1;" },
        { { u"--format"_qs, u"csv"_qs }, "\r\nunverified,a,", "" },
        { { u"--format"_qs, u"json"_qs }, "{\"change\":\"unverified\",\"path\":\"a\"",
            "\"changed\":0,\"moved\":0,\"unverified\":1," },
    };
    for (const Shape& s : shapes) {
        const Outcome run = Vindra(QStringList { u"compare"_qs } + s.options
            + QStringList { tree.path(u"listing.json"_qs), tree.path(u"d"_qs) });
        EXPECT_EQ(run.status, 2) << s.options.join(u' ').toStdString() << run.err.constData();
        EXPECT_TRUE(run.out.contains(s.row)) << run.out.constData();
        EXPECT_TRUE(run.out.contains(s.total)) << run.out.constData();
    }
}

// Catalogues of two algorithms hold nothing to compare content by: sizes and times are, and every
// output says that was all.
TEST(Checksum, ContentNotComparedIsSaid)
{
    TempTree tree;
    ASSERT_TRUE(MakeFixture(tree));
    const QString dir = tree.path(u"d"_qs);
    const QString sha = tree.path(u"sha.json"_qs), xxh = tree.path(u"xxh.json"_qs), plain = tree.path(u"plain.json"_qs);
    ASSERT_EQ(Vindra({ u"-r"_qs, u"--checksum"_qs, u"sha256"_qs, u"-o"_qs, sha, dir }).status, 0);
    ASSERT_EQ(Vindra({ u"-r"_qs, u"--checksum"_qs, u"xxh128"_qs, u"-o"_qs, xxh, dir }).status, 0);
    ASSERT_EQ(Vindra({ u"-r"_qs, u"--format"_qs, u"json"_qs, u"-o"_qs, plain, dir }).status, 0);
    const Outcome text = Vindra({ u"compare"_qs, sha, xxh });
    EXPECT_EQ(text.status, 0) << text.err.constData();
    EXPECT_TRUE(text.out.endsWith("Content not compared (checksums sha256 and xxh128): only sizes and times were.\n"))
        << text.out.constData();
    EXPECT_EQ(text.out.count("Content not compared"), 2) << text.out.constData(); // under the sides too
    const Outcome swedish = Vindra({ u"/swedish"_qs, u"compare"_qs, plain, sha });
    EXPECT_TRUE(swedish.out.contains("(kontrollsummor ingen och sha256)")) << swedish.out.constData();
    const Outcome json = Vindra({ u"compare"_qs, u"--format"_qs, u"json"_qs, sha, xxh });
    EXPECT_FALSE(
        QJsonDocument::fromJson(json.out).object()[u"totals"_qs].toObject()[u"content_compared"_qs].toBool(true))
        << json.out.constData();
    // One algorithm on both sides: nothing to say.
    EXPECT_FALSE(Vindra({ u"compare"_qs, sha, dir }).out.contains("Content not compared"));
}

// A copy made as cp -a makes it keeps links as links: its catalogue's audit checks them as links, not
// the files they lead to, which for an absolute link are the original's.
TEST(Checksum, ACopyAuditsItsLinksAsLinks)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"d/real/f.txt"_qs, "hello"));
    ASSERT_TRUE(tree.file(u"elsewhere/e.txt"_qs, "outside"));
    ASSERT_TRUE(tree.symlink(tree.path(u"d/real/f.txt"_qs), u"d/absolute"_qs));
    ASSERT_TRUE(tree.symlink(u"real/f.txt"_qs, u"d/relative"_qs));
    ASSERT_TRUE(tree.symlink(u"real"_qs, u"d/folder"_qs));
    ASSERT_TRUE(tree.symlink(tree.path(u"elsewhere"_qs), u"d/out"_qs));
    ASSERT_TRUE(tree.symlink(u"loop"_qs, u"d/loop"_qs));
    ASSERT_TRUE(tree.symlink(u"nowhere"_qs, u"d/dangling"_qs));
    const QString catalogue = tree.path(u"catalogue.json"_qs);
    const Outcome made = Vindra({ u"-r"_qs, u"--checksum"_qs, u"sha256"_qs, u"-o"_qs, catalogue, tree.path(u"d"_qs) });
    ASSERT_EQ(made.status, 0) << made.err.constData();
    ASSERT_EQ(QProcess::execute(u"cp"_qs, { u"-a"_qs, tree.path(u"d"_qs), tree.path(u"copy"_qs) }), 0);
    // The original changes after the copy: the copy's absolute link still leads there, and is not read.
    ASSERT_TRUE(tree.file(u"d/real/f.txt"_qs, "HELLO"));
    const Outcome clean = Vindra({ u"compare"_qs, catalogue, tree.path(u"copy"_qs) });
    EXPECT_EQ(clean.status, 0) << clean.out.constData() << clean.err.constData();

    // A link pointed elsewhere, and a link replaced by the file it led to, are changes.
    ASSERT_EQ(::unlink(tree.native(u"copy/relative"_qs).constData()), 0);
    ASSERT_TRUE(tree.symlink(u"./real/f.txt"_qs, u"copy/relative"_qs));
    ASSERT_EQ(::unlink(tree.native(u"copy/absolute"_qs).constData()), 0);
    ASSERT_TRUE(tree.file(u"copy/absolute"_qs, "hello"));
    const Outcome changed = Vindra({ u"compare"_qs, catalogue, tree.path(u"copy"_qs) });
    EXPECT_EQ(changed.status, 1);
    EXPECT_TRUE(changed.out.contains("~ absolute")) << changed.out.constData();
    EXPECT_TRUE(changed.out.contains("~ relative")) << changed.out.constData();
    EXPECT_TRUE(changed.out.contains("changed: 2")) << changed.out.constData();
}

// A renamed file and a moved folder of files are moves when both sides carry checksums; without
// them, a removal and an addition each.
TEST(Checksum, RenamesAndMovedFoldersAreMoves)
{
    TempTree tree;
    ASSERT_TRUE(MakeFixture(tree));
    const QString catalogue = tree.path(u"catalogue.json"_qs), plain = tree.path(u"plain.json"_qs);
    const QString dir = tree.path(u"d"_qs);
    ASSERT_EQ(Vindra({ u"-r"_qs, u"--checksum"_qs, u"xxh128"_qs, u"-o"_qs, catalogue, dir }).status, 0);
    ASSERT_EQ(Vindra({ u"-r"_qs, u"--format"_qs, u"json"_qs, u"-o"_qs, plain, dir }).status, 0);
    ASSERT_EQ(::rename(tree.native(u"d/one"_qs).constData(), tree.native(u"d/uno"_qs).constData()), 0);
    ASSERT_EQ(::rename(tree.native(u"d/sub"_qs).constData(), tree.native(u"d/moved"_qs).constData()), 0);
    const Outcome text = Vindra({ u"compare"_qs, catalogue, dir });
    EXPECT_EQ(text.status, 1);
    EXPECT_TRUE(text.out.contains("\n> one \xe2\x86\x92 uno ")) << text.out.constData();
    EXPECT_TRUE(text.out.contains("\n> sub/deeper.txt \xe2\x86\x92 moved/deeper.txt ")) << text.out.constData();
    EXPECT_TRUE(text.out.contains("Added: 0, removed: 0, changed: 0, moved: 2,")) << text.out.constData();
    const Outcome json = Vindra({ u"compare"_qs, u"--format"_qs, u"json"_qs, catalogue, dir });
    const QJsonObject totals = QJsonDocument::fromJson(json.out).object()[u"totals"_qs].toObject();
    EXPECT_EQ(totals[u"moved"_qs].toInt(), 2) << json.out.constData();
    const Outcome sizesOnly = Vindra({ u"compare"_qs, plain, dir });
    EXPECT_TRUE(sizesOnly.out.contains("Added: 2, removed: 2, changed: 0;")) << sizesOnly.out.constData();
}

// A manifest in the sum tools' own shape: sha256sum -c, run in the folder, checks every file by it,
// whatever bytes the names hold; a name with a backslash or a line end is escaped as GNU writes it.
TEST(Checksum, ManifestIsCheckedBySha256sum)
{
    TempTree tree;
    ASSERT_TRUE(MakeFixture(tree));
    ASSERT_TRUE(tree.file(u"d/with space.txt"_qs, "s") && tree.file(u"d/back\\slash"_qs, "b")
        && tree.file(u"d/sub/line\nend"_qs, "n") && tree.file(u"d/carriage\rreturn"_qs, "r"));
    ASSERT_TRUE(tree.rawFile(u"d/sub"_qs, "odd\xff", "o"));
    // The tools follow links, so the list does too.
    ASSERT_TRUE(tree.symlink(u"one"_qs, u"d/link"_qs));
    const QString sums = tree.path(u"SHA256SUMS"_qs);
    const Outcome run = Vindra({ u"-r"_qs, u"--checksum"_qs, u"sha256"_qs, u"--format"_qs, u"sha256sum"_qs, u"-o"_qs,
        sums, tree.path(u"d"_qs) });
    ASSERT_EQ(run.status, 0) << run.err.constData();
    const QByteArray manifest = tree.read(u"SHA256SUMS"_qs);
    EXPECT_TRUE(manifest.contains("  back\\\\slash\n")) << manifest.constData();
    EXPECT_TRUE(manifest.contains("  sub/line\\nend\n")) << manifest.constData();
    EXPECT_TRUE(manifest.contains("  sub/odd\xff\n")) << manifest.constData();

    QProcess check;
    check.setWorkingDirectory(tree.path(u"d"_qs));
    QProcessEnvironment english = QProcessEnvironment::systemEnvironment();
    english.insert(u"LC_ALL"_qs, u"C"_qs); // its "OK" in no other language
    check.setProcessEnvironment(english);
    check.start(u"sha256sum"_qs, { u"--check"_qs, u"--strict"_qs, sums });
    ASSERT_TRUE(check.waitForFinished(60000));
    if (check.error() == QProcess::FailedToStart)
        GTEST_SKIP() << "no sha256sum on this machine";
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().constData()
                                   << check.readAllStandardError().constData();
    EXPECT_EQ(check.readAllStandardOutput().count(": OK\n"), manifest.count('\n'));

    // Read back as a side, the list audits the folder: clean, then with the byte changed.
    const Outcome clean = Vindra({ u"compare"_qs, sums, tree.path(u"d"_qs) });
    EXPECT_EQ(clean.status, 0) << clean.out.constData() << clean.err.constData();

    // One byte changed: the tool finds it by the manifest, and so does the comparison.
    ASSERT_TRUE(tree.file(u"d/with space.txt"_qs, "S"));
    check.start(u"sha256sum"_qs, { u"--check"_qs, u"--quiet"_qs, sums });
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 1);
    const Outcome changed = Vindra({ u"compare"_qs, u"--format"_qs, u"csv"_qs, sums, tree.path(u"d"_qs) });
    EXPECT_EQ(changed.status, 1);
    // No size on the list's side, so only the content tells.
    EXPECT_TRUE(changed.out.contains("\r\nchanged,with space.txt,,,1,")) << changed.out.constData();
    EXPECT_TRUE(changed.out.contains(",content,,\r\n")) << changed.out.constData();
}

// A list of checksums from elsewhere: "./" paths and "*" (binary mode) as the tools write them; what
// is no such list, or leads out of the folder, is refused at its line.
TEST(Checksum, ChecksumListsAsSides)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"d/a"_qs, "a") && tree.file(u"d/s/b"_qs, "b"));
    const QByteArray a = QCryptographicHash::hash("a", QCryptographicHash::Sha256).toHex();
    const QByteArray b = QCryptographicHash::hash("b", QCryptographicHash::Sha256).toHex();
    struct Case
    {
        const char* name;
        QByteArray list;
        int status;
        QByteArray said; // in standard output, or in standard error for trouble
    };
    const Case cases[] = {
        { "as find and sha256sum write it", a + "  ./a\n" + b + " *./s/b\n", 0, "unverified: 0" },
        { "a file gone from the folder", a + "  a\n" + b + "  s/b\n" + a + "  gone\n", 1, "\n- gone" },
        { "no line end at the end", a + "  a\n" + b + "  s/b", 0, "changed: 0" },
        { "a path out of the folder", a + "  ../a\n", 2, "the line at byte 0 is not" },
        { "an absolute path", b + "  s/b\n" + a + "  /etc/a\n", 2, "the line at byte 70 is not" },
        { "two algorithms", a + "  a\n" + a.left(32) + "  s/b\n", 2, "another length" },
        { "one blank only", a + " a\n", 2, "the line at byte 0 is not" },
        { "a path twice", a + "  a\n" + a + "  ./a\n", 2, "twice" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(tree.file(u"list"_qs, c.list));
        const Outcome run = Vindra({ u"compare"_qs, tree.path(u"list"_qs), tree.path(u"d"_qs) });
        EXPECT_EQ(run.status, c.status) << run.err.constData();
        EXPECT_TRUE((c.status == 2 ? run.err : run.out).contains(c.said)) << run.out.constData() << run.err.constData();
    }
}

} // namespace
