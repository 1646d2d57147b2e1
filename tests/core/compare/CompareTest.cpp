// Comparing listings through the core: a folder against its own earlier listing after each kind of
// change, listings that break, an HTML report read back as its listing, and each output read back by
// a parser of its own.

#include "core/compare/Compare.h"

#include "core/job/TableJob.h"
#include "core/listing/ListingReader.h"
#include "core/text/ByteSink.h"
#include "core/text/TimeText.h"
#include "tests/TempTree.h"
#include "words/Words.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>

namespace {

TableRequest RequestFor(const QByteArray& folder, bool times = false, bool folders = false)
{
    TableRequest request;
    request.words = &Words(false);
    request.directory = folder;
    request.recursive = true;
    request.times = times;
    request.folders = folders;
    request.format = TableFormatKind::Json;
    return request;
}

QByteArray ListingOf(const QByteArray& folder, const QByteArray& output, bool times = false, bool folders = false,
    TableFormatKind format = TableFormatKind::Json)
{
    TableRequest request = RequestFor(folder, times, folders);
    request.format = format;
    const TableResult result = WriteTable(request, output);
    EXPECT_TRUE(result.written) << result.error.toStdString();
    QFile file(QFile::decodeName(output));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

bool SetTime(const QByteArray& path, qint64 seconds)
{
    const timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    return ::utimensat(AT_FDCWD, path.constData(), times, 0) == 0 || FixtureFailed("cannot set time", path);
}

// "+path", "-path" or "~path", the path's exact bytes.
std::string PathOf(const Difference& d, const CompareSide& oldSide, const CompareSide& newSide)
{
    std::string room;
    return std::string(d.oldEntry ? oldSide.rows.path(d.oldEntry, room) : newSide.rows.path(d.newEntry, room));
}

std::set<std::string> Marks(const CompareResult& result, const CompareSide& oldSide, const CompareSide& newSide)
{
    std::set<std::string> marks;
    VisitDifferences(result, [&](const Difference& d) {
        const char mark = d.kind == ChangeKind::Added ? '+' : d.kind == ChangeKind::Removed ? '-' : '~';
        marks.insert(mark + PathOf(d, oldSide, newSide));
    });
    return marks;
}

QByteArray Written(const CompareSide& a, const CompareSide& b, const CompareResult& result, TableFormatKind format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        ByteSink out(buffer);
        CompareOutputOptions options;
        options.words = &Words(false);
        options.format = format;
        options.sizesInBytes = true;
        WriteComparison(a, b, result, options, out);
        out.flush();
    }
    return buffer.data();
}

struct ChangeCase
{
    const char* name;
    bool times;
    std::function<bool(TempTree&)> change;
    std::set<std::string> expected;
};

} // namespace

// A folder listed, changed, and compared with its listing: only what changed shows, by exact bytes.
TEST(Compare, FolderAgainstItsEarlierListing)
{
    const QByteArray nfc = "\xc3\xa5.txt"; // "å" composed
    const QByteArray nfd = "a\xcc\x8a.txt"; // "å" as "a" and a combining ring: looks the same
    const ChangeCase cases[] = {
        { "identical", false, [](TempTree&) { return true; }, {} },
        { "added", false, [](TempTree& t) { return t.file(u"d/sub/new.txt"_qs, "n"); }, { "+sub/new.txt" } },
        { "removed", false, [](TempTree& t) { return QFile::remove(t.path(u"d/b.txt"_qs)); }, { "-b.txt" } },
        { "size changed", false, [](TempTree& t) { return t.file(u"d/b.txt"_qs, "longer"); }, { "~b.txt" } },
        { "time changed, times kept", true, [](TempTree& t) { return SetTime(t.native(u"d/b.txt"_qs), 1'000'000'000); },
            { "~b.txt" } },
        { "time changed, no times", false, [](TempTree& t) { return SetTime(t.native(u"d/b.txt"_qs), 1'000'000'000); },
            {} },
        { "invalid UTF-8 name grows", false, [](TempTree& t) { return t.rawFile(u"d"_qs, "x\xff.bin", "grown"); },
            { "~x\xff.bin" } },
        { "CR and LF in names", false,
            [](TempTree& t) { return t.rawFile(u"d"_qs, "line\nbreak", "") && t.rawFile(u"d"_qs, "cr\r", "1"); },
            { "+line\nbreak", "+cr\r" } },
        { "NFC replaced by NFD", false,
            [&](TempTree& t) {
                return ::unlink(QByteArray(t.native(u"d"_qs) + '/' + nfc).constData()) == 0
                    && t.rawFile(u"d"_qs, nfd, "same");
            },
            { "-" + nfc.toStdString(), "+" + nfd.toStdString() } },
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        ASSERT_TRUE(tree.file(u"d/a.txt"_qs, "aaa") && tree.file(u"d/b.txt"_qs, "bb")
            && tree.file(u"d/sub/c.txt"_qs, "c") && tree.rawFile(u"d"_qs, "x\xff.bin", "x")
            && tree.rawFile(u"d"_qs, nfc, "same"));
        ASSERT_TRUE(SetTime(tree.native(u"d/b.txt"_qs), 1'600'000'000));
        ListingOf(tree.native(u"d"_qs), tree.native(u"old.json"_qs), c.times);
        ASSERT_TRUE(c.change(tree));

        CompareSide before;
        ListingError error;
        ASSERT_TRUE(ReadListing(tree.native(u"old.json"_qs), before, error)) << int(error.code);
        EXPECT_EQ(before.description.times, c.times);
        CompareSide now;
        QStringList unreadable;
        QString reason;
        ASSERT_TRUE(ListFolder(RequestFor(tree.native(u"d"_qs), c.times), now, unreadable, reason));
        const CompareResult result = CompareSides(before, now, QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(Marks(result, before, now), c.expected);
        EXPECT_EQ(result.added + result.removed + result.changed + result.unverified, qint64(c.expected.size()));
    }
}

// Two listings of folder rows: a grown file changes its folder and every folder above it.
TEST(Compare, FolderListingsCompareFolderTotals)
{
    TempTree tree;
    ASSERT_TRUE(
        tree.file(u"d/top.txt"_qs, "t") && tree.file(u"d/a/b/deep.txt"_qs, "1") && tree.file(u"d/c/x.txt"_qs, "x"));
    ListingOf(tree.native(u"d"_qs), tree.native(u"old.json"_qs), false, true);
    ASSERT_TRUE(tree.file(u"d/a/b/deep.txt"_qs, "12345") && tree.file(u"d/a/b/more.txt"_qs, ""));
    ListingOf(tree.native(u"d"_qs), tree.native(u"new.json"_qs), false, true);

    CompareSide before, after;
    ListingError error;
    ASSERT_TRUE(ReadListing(tree.native(u"old.json"_qs), before, error));
    ASSERT_TRUE(ReadListing(tree.native(u"new.json"_qs), after, error));
    EXPECT_TRUE(before.description.folders);
    const CompareResult result = CompareSides(before, after, QLocale::c());
    EXPECT_TRUE(result.foldersCompared);
    EXPECT_EQ(Marks(result, before, after), (std::set<std::string> { "~.", "~a", "~a/b" }));
    EXPECT_EQ(result.grown - result.shrunk, ByteTotal(3 * 4));

    // The file count alone changed (an empty file) is a change too: read back, the JSON says so.
    const QJsonObject json = QJsonDocument::fromJson(Written(before, after, result, TableFormatKind::Json)).object();
    const QJsonArray changes = json[u"changes"_qs].toArray();
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes[2].toObject()[u"path"_qs].toString(), u"a/b"_qs);
    EXPECT_EQ(changes[2].toObject()[u"old_files"_qs].toInt(), 1);
    EXPECT_EQ(changes[2].toObject()[u"new_files"_qs].toInt(), 2);
}

// A side keeps each folder once and its rows by folder, but the two sides meet by their paths' bytes:
// names that run on past a folder's name (" ", "." and "0" sort around "/"), a file named as a folder,
// an empty name. The same paths as a flat listing and as a report's folders are the same rows.
TEST(Compare, RowsByFolderMeetByTheirBytes)
{
    const std::vector<std::pair<std::string, std::string>> paths
        = { { "", "a" }, { "a b/", "x" }, { "a.b/", "x" }, { "a/", "b" }, { "a/b/", "c" }, { "a/", "b c" },
              { "a/", "bc" }, { "a/b//", "d" }, { "", "a0" }, { "ab/", "c" }, { "a/b/c/", "d" } };
    std::string flat, rows, dirs = "[-1,\"\"]";
    std::map<std::string, int> index { { "", 0 } };
    for (auto k = paths.rbegin(); k != paths.rend(); ++k) {
        const auto& [folder, name] = *k;
        flat += (flat.empty() ? "" : ",") + ("{\"path\":\"" + folder + name + "\",\"size\":1}");
        // The report's folders, each after its parent.
        for (size_t end = folder.find('/'); end != std::string::npos; end = folder.find('/', end + 1)) {
            const std::string path = folder.substr(0, end + 1);
            if (index.count(path))
                continue;
            const std::string parent = path.substr(0, path.rfind('/', path.size() - 2) + 1);
            const size_t nameAt = parent.size();
            dirs
                += ",[" + std::to_string(index[parent]) + ",\"" + path.substr(nameAt, path.size() - nameAt - 1) + "\"]";
            const int next = int(index.size());
            index[path] = next;
        }
        rows += (rows.empty() ? "[" : ",[") + std::to_string(index[folder]) + ",\"" + name + "\",1,null]";
    }
    const std::string listing = "{\"format\":\"vindra-listing\",\"version\":1,\"filters\":[\"*\"],\"recursive\":true,"
                                "\"listing\":\"files\",\"files\":[";
    const std::string page = "<script type=\"application/json\" id=\"vindra-listing\">{\"format\":\"vindra-listing\","
                             "\"version\":1,\"filters\":[\"*\"],\"recursive\":true,\"listing\":\"files\",\"layout\":"
                             "\"compact\",\"columns\":[\"folder\","
                             "\"name\",\"size\",\"modified\"],\"rows\":["
        + rows + "],\"dirs\":[" + dirs + "]}</script>";
    CompareSide before, after;
    ListingError error;
    ASSERT_TRUE(ReadListingText(listing + flat + "]}", before, error)) << int(error.code);
    ASSERT_TRUE(ReadListingText(page, after, error)) << int(error.code);
    EXPECT_EQ(Marks(CompareSides(before, after, QLocale::c()), before, after), std::set<std::string>());

    // Without one row in the middle, that row alone is missing.
    CompareSide fewer;
    const std::string dropped = "{\"path\":\"a/b c\",\"size\":1},";
    ASSERT_NE(flat.find(dropped), std::string::npos);
    ASSERT_TRUE(ReadListingText(listing + flat.replace(flat.find(dropped), dropped.size(), "") + "]}", fewer, error))
        << int(error.code);
    EXPECT_EQ(Marks(CompareSides(fewer, after, QLocale::c()), fewer, after), std::set<std::string> { "+a/b c" });
}

// Under a tiny budget each row, and each difference, goes to disk as a sorted run of its own; merged
// back, the comparison, its output in the collation's order and the check for a path twice are what
// they are in memory.
TEST(Compare, RowsThroughDiskCompareAsInMemory)
{
    // Every 10th file grown, every 13th left out of the old side, names of both cases.
    const auto listing = [](bool old, int twice = -1) {
        std::string text = "{\"format\":\"vindra-listing\",\"version\":1,\"filters\":[\"*\"],\"recursive\":true,"
                           "\"listing\":\"files\",\"files\":[";
        for (int k = 0; k < 300; ++k) {
            const int n = k * 7 % 300; // out of order
            if (old && n % 13 == 0)
                continue;
            const std::string path = "d" + std::to_string(n % 7) + (n % 3 ? "/s/F" : "/f") + std::to_string(n);
            text += (text.back() == '[' ? "" : ",") + ("{\"path\":\"" + path)
                + "\",\"size\":" + std::to_string(!old && n % 10 == 0 ? n + 1 : n) + "}";
            if (n == twice)
                text += ",{\"path\":\"" + path + "\",\"size\":1}";
        }
        return text + "]}";
    };
    const auto read = [](const std::string& text, qint64 budget, CompareSide& side) {
        side.rows.setMemoryBudget(budget);
        ListingError error;
        const bool ok = ReadListingText(text, side, error);
        EXPECT_EQ(ok, !error.failed());
        return error;
    };
    for (const QLocale& collation : { QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates) }) {
        QByteArray inMemory[2];
        for (const auto& [oldBudget, newBudget] : { std::pair<qint64, qint64> { 0, 0 }, { 0, 1 }, { 1, 1 } }) {
            SCOPED_TRACE(collation.name().toStdString() + ", budgets " + std::to_string(oldBudget) + " and "
                + std::to_string(newBudget));
            CompareSide before, after;
            ASSERT_FALSE(read(listing(true), oldBudget, before).failed());
            ASSERT_FALSE(read(listing(false), newBudget, after).failed());
            EXPECT_EQ(after.rows.spilled(), newBudget > 0);
            EXPECT_EQ(after.rows.size(), 300u);
            const CompareResult result = CompareSides(before, after, collation);
            EXPECT_EQ(result.onDisk != nullptr, newBudget > 0);
            EXPECT_EQ(result.added, 24); // 0, 13, ..., 299
            EXPECT_EQ(result.changed, 27); // multiples of 10 that are not of 13
            EXPECT_EQ(Marks(result, before, after).count("+d5/s/F299"), 1u);
            const QByteArray written[2] = { Written(before, after, result, TableFormatKind::Text),
                Written(before, after, result, TableFormatKind::Json) };
            if (oldBudget == 0 && newBudget == 0) {
                inMemory[0] = written[0];
                inMemory[1] = written[1];
            } else {
                EXPECT_EQ(written[0], inMemory[0]);
                EXPECT_EQ(written[1], inMemory[1]);
            }
        }
    }
    CompareSide twice;
    const ListingError error = read(listing(false, 100), 1, twice);
    EXPECT_EQ(error.code, ListingProblem::PathTwice);
    EXPECT_EQ(error.text, "d2/s/F100");
}

// Removed and added files of one content are moves, paired in collation order whether the rows and
// the differences are in memory or on disk; what has no partner stays removed or added.
TEST(Compare, MovesPairInCollationOrderWhereverTheRowsAre)
{
    // Four contents, each its own size; x/k for the old side, y/k (k < 50) and x/55..x/59 for the new.
    const auto listing = [](bool old) {
        std::string text = "{\"format\":\"vindra-listing\",\"version\":1,\"filters\":[\"*\"],\"recursive\":true,"
                           "\"listing\":\"files\",\"checksum\":\"xxh128\",\"files\":[";
        const auto row = [&text](const std::string& path, int k) {
            text += (text.back() == '[' ? "{\"path\":\"" : ",{\"path\":\"") + path + "\",\"size\":"
                + std::to_string(10 + k % 4) + ",\"checksum\":\"" + std::string(31, '0') + char('a' + k % 4) + "\"}";
        };
        for (int k = 0; k < 60; ++k) {
            if (old || k >= 55)
                row("x/" + std::to_string(k), k);
            if (!old && k < 50)
                row("y/" + std::to_string(k), k);
        }
        return text + "]}";
    };
    QByteArray inMemory[3];
    for (const qint64 budget : { qint64(0), qint64(1) }) {
        SCOPED_TRACE(budget);
        CompareSide before, after;
        ListingError error;
        before.rows.setMemoryBudget(budget);
        after.rows.setMemoryBudget(budget);
        ASSERT_TRUE(ReadListingText(listing(true), before, error)) << error.text;
        ASSERT_TRUE(ReadListingText(listing(false), after, error)) << error.text;
        const CompareResult result = CompareSides(before, after, QLocale::c());
        EXPECT_EQ(result.onDisk != nullptr, budget > 0);
        EXPECT_EQ(result.moved, 50);
        EXPECT_EQ(result.removed, 5);
        EXPECT_EQ(result.added, 0);
        // What is left: one of the first content, one of the second, two of the third, one of the fourth.
        EXPECT_EQ(result.grown, 0u);
        EXPECT_EQ(result.shrunk, 10u + 11u + 2 * 12u + 13u);
        const QByteArray written[3] = { Written(before, after, result, TableFormatKind::Text),
            Written(before, after, result, TableFormatKind::Csv),
            Written(before, after, result, TableFormatKind::Json) };
        // In order, the first x of a content with the first y of it: x/52 is the 13th of its four.
        EXPECT_TRUE(written[0].contains("\n> x/0 \xe2\x86\x92 y/0 ")) << written[0].constData();
        EXPECT_TRUE(written[0].contains("\n> x/52 \xe2\x86\x92 y/8 ")) << written[0].constData();
        EXPECT_TRUE(written[0].contains("\n- x/8 ")) << written[0].constData();
        EXPECT_TRUE(written[0].contains("moved: 50, unverified: 0;")) << written[0].constData();
        EXPECT_TRUE(written[1].contains("\r\nmoved,x/52,,10,10,") && written[1].contains(",,y/8,\r\n"))
            << written[1].constData();
        EXPECT_TRUE(written[2].contains("{\"change\":\"moved\",\"path\":\"x/52\",\"new_path\":\"y/8\","))
            << written[2].constData();
        for (int k = 0; k < 3; ++k) {
            if (budget == 0)
                inMemory[k] = written[k];
            else
                EXPECT_EQ(written[k], inMemory[k]);
        }
    }
}

// Listings that break: the message gives the byte where, whether the rows go to the parser in one
// batch or row by row.
TEST(Compare, BrokenListingsGiveTheOffset)
{
    const std::string good
        = "{\"format\":\"vindra-listing\",\"version\":1,\"directory\":\"d\",\"filters\":[\"*.*\"],"
          "\"recursive\":true,\"listing\":\"files\",\"created\":null,\"files\":[\n"
          "{\"path\":\"a\",\"size\":1},\n{\"path\":\"b\",\"size\":2},\n{\"path\":\"c\",\"size\":3}\n],\n"
          "\"totals\":{\"files\":3,\"size\":6},\n\"unreadable\":[]}\n";
    const size_t second = good.find("{\"path\":\"b\"");
    const auto replaced = [&](const std::string& what, const std::string& with) {
        std::string text = good;
        text.replace(text.find(what), what.size(), with);
        return text;
    };
    struct Broken
    {
        const char* name;
        std::string text;
        qint64 offset;
    };
    const Broken cases[] = {
        { "truncated in a row", good.substr(0, second + 5), qint64(second + 5) },
        { "truncated after the rows", good.substr(0, good.find("\"totals\"")), qint64(good.find("\"totals\"")) },
        { "a letter in a size", replaced("\"size\":2}", "\"size\":2x}"), qint64(good.find("2}")) },
        { "a closing bracket of the wrong kind", replaced("}\n],", "}\n},"), qint64(good.find("}\n],") + 2) },
        { "a comma before the end of the rows", replaced("3}\n]", "3},\n]"), qint64(good.find("3}\n]") + 4) },
        { "text after the document", good + "x", qint64(good.size()) },
        { "a byte that is not UTF-8", replaced("\"b\"", "\"\xff\""), qint64(second + 9) },
    };
    for (const Broken& c : cases) {
        for (const size_t batch : { size_t(0), size_t(1) }) {
            SCOPED_TRACE(std::string(c.name) + (batch ? ", row by row" : ", one batch"));
            CompareSide side;
            ListingError error;
            EXPECT_FALSE(ReadListingText(c.text, side, error, batch));
            EXPECT_EQ(error.offset, c.offset) << int(error.code);
        }
    }
    // Row by row or at once, the same rows.
    CompareSide whole, pieces;
    ListingError error;
    ASSERT_TRUE(ReadListingText(good, whole, error, 0));
    ASSERT_TRUE(ReadListingText(good, pieces, error, 1));
    ASSERT_EQ(whole.rows.size(), 3u);
    ASSERT_EQ(pieces.rows.size(), 3u);
    EXPECT_EQ(SideRows::decode(pieces.rows.entry(2)).size, ByteTotal(3));

    // Valid JSON that is no listing this program knows: no offset, the reason.
    const std::pair<std::string, ListingError> unknown[] = {
        { replaced("\"version\":1", "\"version\":2"), { .code = ListingProblem::UnknownVersion, .value = 2 } },
        { replaced("vindra-listing", "other"), { .code = ListingProblem::NotVindraListing } },
    };
    for (const auto& [text, reason] : unknown) {
        CompareSide side;
        ListingError failure;
        EXPECT_FALSE(ReadListingText(text, side, failure));
        EXPECT_TRUE(failure == reason) << int(failure.code) << " at " << failure.offset;
    }
}

// The largest size and times with odd offsets come back exactly.
TEST(Compare, ListingNumbersAndTimesComeBackExactly)
{
    const std::string text = "{\"format\":\"vindra-listing\",\"version\":1,\"filters\":[\"*\"],\"recursive\":true,"
                             "\"listing\":\"folders\",\"folders\":["
                             "{\"path\":\".\",\"files\":2,\"size\":18446744073709551615,"
                             "\"modified\":\"1890-01-01T00:53:28+00:53:28\"},"
                             "{\"path\":\"x\",\"path_base64\":\"eP8=\",\"files\":1,\"size\":1,\"modified\":null}]}";
    CompareSide side;
    ListingError error;
    ASSERT_TRUE(ReadListingText(text, side, error)) << int(error.code);
    ASSERT_EQ(side.rows.size(), 2u);
    const SideRow root = SideRows::decode(side.rows.entry(0));
    EXPECT_EQ(root.size, ByteTotal(std::numeric_limits<quint64>::max()));
    EXPECT_EQ(root.files, 2);
    ASSERT_TRUE(root.hasTime);
    EXPECT_EQ(root.modified, qint64(-2524521600)); // 1890-01-01T00:00:00Z
    const SideRow named = SideRows::decode(side.rows.entry(1));
    std::string room;
    EXPECT_EQ(side.rows.path(side.rows.entry(1), room), std::string_view("x\xff"));
    EXPECT_FALSE(named.hasTime);

    for (const char* time : { "2026-07-02T14:31:07+02:00", "2026-07-02T12:31:07Z", "2026-07-02T10:31:07-02:00" }) {
        qint64 seconds = 0;
        EXPECT_TRUE(ParseIsoTime(time, seconds)) << time;
        EXPECT_EQ(seconds, 1782995467) << time;
    }
    qint64 ignored = 0;
    for (const char* wrong : { "2026-07-02", "2026-13-02T00:00:00Z", "2026-07-02T14:31:07+02" })
        EXPECT_FALSE(ParseIsoTime(wrong, ignored)) << wrong;
}

// Each output read back by a reader of its own; differences in the collation's order.
TEST(Compare, OutputsReadBack)
{
    const std::string head
        = "{\"format\":\"vindra-listing\",\"version\":1,\"directory\":\"d\",\"filters\":[\"*.*\"],"
          "\"recursive\":false,\"listing\":\"files\",\"created\":\"2026-01-01T00:00:00+00:00\",\"files\":[";
    const std::string oldText = head
        + "{\"path\":\"z\",\"size\":5},{\"path\":\"\\u00e4\",\"size\":1},{\"path\":\"a,\\\"q\\\"\\n\",\"size\":2},"
          "{\"path\":\"\\ufffd\",\"path_base64\":\"/w==\",\"size\":9}]}";
    const std::string newText
        = head + "{\"path\":\"z\",\"size\":7},{\"path\":\"a,\\\"q\\\"\\n\",\"size\":2},{\"path\":\"b\",\"size\":100}]}";
    CompareSide before, after;
    ListingError error;
    ASSERT_TRUE(ReadListingText(oldText, before, error));
    ASSERT_TRUE(ReadListingText(newText, after, error));
    before.description.source = "old.json";
    after.description.source = "new.json";

    // Swedish puts "ä" after "z", English before it.
    const CompareResult sv = CompareSides(before, after, QLocale(QLocale::Swedish, QLocale::Sweden));
    const CompareResult en = CompareSides(before, after, QLocale(QLocale::English, QLocale::UnitedStates));
    const auto paths = [&](const CompareResult& r) {
        std::vector<std::string> out;
        for (const Difference& d : r.differences)
            out.push_back(PathOf(d, before, after));
        return out;
    };
    EXPECT_EQ(paths(sv), (std::vector<std::string> { "b", "z", "\xc3\xa4", "\xff" }));
    EXPECT_EQ(paths(en), (std::vector<std::string> { "\xc3\xa4", "b", "z", "\xff" }));

    const QJsonDocument json = QJsonDocument::fromJson(Written(before, after, en, TableFormatKind::Json));
    ASSERT_TRUE(json.isObject());
    const QJsonObject root = json.object();
    EXPECT_EQ(root[u"format"_qs].toString(), u"vindra-compare"_qs);
    EXPECT_EQ(root[u"old"_qs].toObject()[u"argument"_qs].toString(), u"old.json"_qs);
    const QJsonArray changes = root[u"changes"_qs].toArray();
    ASSERT_EQ(changes.size(), 4);
    EXPECT_EQ(changes[0].toObject()[u"change"_qs].toString(), u"removed"_qs);
    EXPECT_TRUE(changes[1].toObject()[u"old_size"_qs].isNull());
    EXPECT_EQ(changes[2].toObject()[u"new_size"_qs].toInt(), 7);
    EXPECT_EQ(changes[3].toObject()[u"path_base64"_qs].toString(), u"/w=="_qs);
    const QJsonObject totals = root[u"totals"_qs].toObject();
    EXPECT_EQ(totals[u"added"_qs].toInt(), 1);
    EXPECT_EQ(totals[u"removed"_qs].toInt(), 2);
    EXPECT_EQ(totals[u"changed"_qs].toInt(), 1);
    EXPECT_EQ(totals[u"size_change"_qs].toInt(), 100 + 2 - 1 - 9);

    // CSV: RFC 4180 read by hand; the quoted path comes back whole.
    const QByteArray csv = Written(before, after, en, TableFormatKind::Csv);
    QList<QList<QByteArray>> records;
    qsizetype at = 0;
    while (at < csv.size()) {
        QList<QByteArray> record;
        QByteArray field;
        bool quoted = false;
        for (; at < csv.size(); ++at) {
            const char c = csv[at];
            if (quoted) {
                if (c == '"' && at + 1 < csv.size() && csv[at + 1] == '"')
                    field += csv[++at];
                else if (c == '"')
                    quoted = false;
                else
                    field += c;
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                record.append(field);
                field.clear();
            } else if (c == '\r' && at + 1 < csv.size() && csv[at + 1] == '\n') {
                at += 2;
                break;
            } else {
                field += c;
            }
        }
        record.append(field);
        records.append(record);
    }
    ASSERT_EQ(records.size(), 5);
    EXPECT_EQ(records[0], (QList<QByteArray> { "change", "path", "path_base64", "old_size", "new_size" }));
    EXPECT_EQ(records[4], (QList<QByteArray> { "removed", "\xef\xbf\xbd", "/w==", "9", "" }));
    EXPECT_EQ(records[3], (QList<QByteArray> { "changed", "z", "", "5", "7" }));

    // Text: one line per difference with its mark, then the totals.
    const QList<QByteArray> lines = Written(before, after, en, TableFormatKind::Text).split('\n');
    QList<QByteArray> marked;
    for (const QByteArray& line : lines)
        if (line.startsWith("+ ") || line.startsWith("- ") || line.startsWith("~ "))
            marked.append(line.left(1) + line.mid(2).split(' ').first());
    EXPECT_EQ(marked, (QList<QByteArray> { "-\xc3\xa4", "+b", "~z", "-\xef\xbf\xbd" }));
    EXPECT_TRUE(lines.contains("Added: 1, removed: 2, changed: 1; size change: +92")) << lines.join('\n').constData();
}

namespace {

// Names a report must carry through its markup and its compact rows: not UTF-8 in a file and in a
// folder, CR and LF, "</script>" as a path (a folder "<" and a file "script>"), "å" composed and not.
bool AwkwardTree(TempTree& tree)
{
    return tree.file(u"d/a.txt"_qs, "aaa") && tree.file(u"d/sub/deep/c.txt"_qs, "c") && tree.file(u"d/sub/s.txt"_qs)
        && tree.rawFile(u"d"_qs, "x\xff.bin", "x") && tree.rawFile(u"d"_qs, "line\nbreak", "lf")
        && tree.rawFile(u"d"_qs, "cr\r", "1") && tree.file(u"d/</script>"_qs, "tag")
        && tree.rawFile(u"d"_qs, "\xc3\xa5.txt", "nfc") && tree.rawFile(u"d"_qs, "a\xcc\x8a.txt", "nfd!")
        && (::mkdir(QByteArray(tree.native(u"d"_qs) + "/f\xfe").constData(), 0755) == 0
            || FixtureFailed("cannot make", "f\xfe"))
        && tree.rawFile(u"d"_qs, "f\xfe/in.txt", "in") && SetTime(tree.native(u"d/a.txt"_qs), -1'000'000);
}

CompareSide Read(const QByteArray& path)
{
    CompareSide side;
    ListingError error;
    EXPECT_TRUE(ReadListing(path, side, error)) << path.constData() << ": " << int(error.code);
    return side;
}

} // namespace

// The same tree written as a JSON listing and as an HTML report reads back the same: no differences
// between them or against the folder, however the report is cut into reads and batches.
TEST(Compare, ReportReadsBackAsItsListing)
{
    TempTree tree;
    ASSERT_TRUE(AwkwardTree(tree));
    const QByteArray folder = tree.native(u"d"_qs);
    const QLocale collation(QLocale::English, QLocale::UnitedStates);
    for (const bool folders : { false, true }) {
        for (const bool times : { false, true }) {
            SCOPED_TRACE(std::string(folders ? "folders" : "files") + (times ? ", times" : ""));
            ListingOf(folder, tree.native(u"l.json"_qs), times, folders);
            const QByteArray page = ListingOf(folder, tree.native(u"r.html"_qs), times, folders, TableFormatKind::Html);
            CompareSide json = Read(tree.native(u"l.json"_qs));
            CompareSide report = Read(tree.native(u"r.html"_qs));
            const SideDescription& j = json.description;
            const SideDescription& r = report.description;
            EXPECT_EQ(r.folders, folders);
            EXPECT_EQ(r.times, times);
            EXPECT_EQ(std::tie(r.directory, r.filters, r.recursive), std::tie(j.directory, j.filters, j.recursive));
            // Written one after the other, so a second may tick between them on a busy machine.
            qint64 reportMade = 0;
            qint64 listingMade = 0;
            ASSERT_TRUE(ParseIsoTime(r.created.toStdString(), reportMade)) << r.created.toStdString();
            ASSERT_TRUE(ParseIsoTime(j.created.toStdString(), listingMade)) << j.created.toStdString();
            EXPECT_LE(reportMade - listingMade, 2);
            EXPECT_GE(reportMade, listingMade);
            ASSERT_EQ(report.rows.size(), folders ? 5u : 10u);
            ASSERT_EQ(report.rows.size(), json.rows.size());
            EXPECT_TRUE(CompareSides(json, report, collation).differences.empty());

            CompareSide now;
            QStringList unreadable;
            QString reason;
            ASSERT_TRUE(ListFolder(RequestFor(folder, times, folders), now, unreadable, reason));
            const CompareResult againstNow = CompareSides(report, now, collation);
            EXPECT_TRUE(againstNow.differences.empty()) << Marks(againstNow, report, now).size();
            EXPECT_EQ(againstNow.timesCompared, times);

            // One byte a read and one row a batch: the tags and every array are cut everywhere.
            for (const size_t piece : { size_t(1), size_t(5), size_t(4096) }) {
                CompareSide cut;
                ListingError error;
                ASSERT_TRUE(ReadListingText(page.toStdString(), cut, error, 1, piece))
                    << piece << ": " << int(error.code);
                EXPECT_TRUE(CompareSides(json, cut, collation).differences.empty()) << piece;
            }
        }
    }
}

// A report of a folder that has changed since: the rows as for a JSON listing.
TEST(Compare, ReportAgainstAChangedFolder)
{
    TempTree tree;
    ASSERT_TRUE(AwkwardTree(tree));
    const QByteArray folder = tree.native(u"d"_qs);
    ListingOf(folder, tree.native(u"r.html"_qs), true, false, TableFormatKind::Html);
    ASSERT_TRUE(tree.file(u"d/sub/new/n.txt"_qs) && QFile::remove(tree.path(u"d/sub/deep/c.txt"_qs))
        && tree.rawFile(u"d"_qs, "f\xfe/in.txt", "grown") && SetTime(folder + "/</script>", 1'000'000'000));
    CompareSide report = Read(tree.native(u"r.html"_qs));
    CompareSide now;
    QStringList unreadable;
    QString reason;
    ASSERT_TRUE(ListFolder(RequestFor(folder, true), now, unreadable, reason));
    const CompareResult result = CompareSides(report, now, QLocale::c());
    EXPECT_EQ(Marks(result, report, now),
        (std::set<std::string> { "+sub/new/n.txt", "-sub/deep/c.txt", "~f\xfe/in.txt", "~</script>" }));
    EXPECT_EQ(result.grown - result.shrunk, ByteTotal(3 - 1));
}

// A report cut short, a page without the block, and blocks this program does not know: the reason,
// with the byte in the file where the text breaks, however the page is cut into reads.
TEST(Compare, BrokenReportsGiveTheReason)
{
    TempTree tree;
    ASSERT_TRUE(tree.file(u"d/a.txt"_qs, "aaa") && tree.file(u"d/sub/b.txt"_qs, "b"));
    const std::string page
        = ListingOf(tree.native(u"d"_qs), tree.native(u"r.html"_qs), false, false, TableFormatKind::Html).toStdString();
    const size_t block = page.find("id=\"vindra-listing\">");
    const size_t names = page.find("\"name\":\"a.txt/b.txt\"");
    const size_t sizes = page.find("\"size\":[3,1]");
    const size_t dirs = page.find("[0,\"sub\"]");
    ASSERT_TRUE(block != std::string::npos && names != std::string::npos && sizes != std::string::npos
        && dirs != std::string::npos);
    const auto replaced = [&](const std::string& what, const std::string& with) {
        std::string text = page;
        text.replace(text.find(what), what.size(), with);
        return text;
    };
    struct Broken
    {
        const char* name;
        std::string text;
        ListingError error; // offset -1: the reason is not where the text breaks
    };
    using enum ListingProblem;
    const Broken cases[] = {
        { "cut in a block", page.substr(0, names + 4), { .code = EndsEarly, .offset = qint64(names + 4) } },
        { "cut in the folders", page.substr(0, dirs + 3), { .code = EndsEarly, .offset = qint64(dirs + 3) } },
        { "the block ends in a name", replaced("a.txt/b.txt\"", "a.txt/b.txt</SCRIPT"),
            { .code = EndsEarly, .offset = qint64(names + 19) } },
        { "a letter in a size", replaced("\"size\":[3,1]", "\"size\":[3,1x]"),
            { .code = SizeNotWhole, .offset = qint64(sizes + 7) } },
        { "cut before the block", page.substr(0, block), { .code = NoDataBlock } },
        { "a page without the block", "<!DOCTYPE html>\n<p>vindra-listing</p>\n", { .code = NoDataBlock } },
        { "a folder before its parent", replaced("[0,\"sub\"]", "[2,\"sub\"]"),
            { .code = FolderMalformed, .offset = qint64(dirs + 9), .value = 1 } },
        { "a row in a folder not there", replaced("\"folder\":[0,1]", "\"folder\":[0,7]"),
            { .code = MissingFolder, .value = 7 } },
        { "version 2", replaced("\"version\":1", "\"version\":2"), { .code = UnknownVersion, .value = 2 } },
        { "another layout", replaced("\"layout\":\"columns\"", "\"layout\":\"wide\""),
            { .code = UnknownLayout, .text = "wide" } },
        { "the old layout's name", replaced("\"layout\":\"columns\"", "\"layout\":\"compact\""),
            { .code = UnknownLayout, .text = "compact" } },
        { "other columns", replaced("[\"folder\",\"name\",\"size\"]", "[\"name\",\"size\"]"),
            { .code = UnknownColumns, .columns = { QStringLiteral("name"), QStringLiteral("size") } } },
    };
    for (const Broken& c : cases) {
        for (const size_t piece : { size_t(0), size_t(1), size_t(7) }) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            CompareSide side;
            ListingError error;
            EXPECT_FALSE(ReadListingText(c.text, side, error, 1, piece));
            EXPECT_TRUE(error == c.error) << int(error.code) << " at " << error.offset;
        }
    }
}
