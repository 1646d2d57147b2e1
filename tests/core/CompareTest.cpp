// Comparing listings through the core: a folder against its own earlier listing after each kind of
// change, listings that break, and each output read back by a parser of its own.

#include "core/Compare.h"

#include "../TempTree.h"
#include "core/ByteSink.h"
#include "core/ListingReader.h"
#include "core/TableJob.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <set>
#include <sys/stat.h>

namespace {

// Both sides of the folder test get their scope from here: the listing written first and the later
// ListFolder() walk. Pass the same times and folders for both, or the two sides no longer describe
// the same kind of rows. The filters keep the request's defaults.
TableRequest RequestFor(const QByteArray& folder, bool times = false, bool folders = false)
{
    TableRequest request;
    request.directory = folder;
    request.recursive = true;
    request.times = times;
    request.folders = folders;
    request.format = TableFormatKind::Json;
    return request;
}

// Failures are recorded with EXPECT, since gtest's ASSERT macros only compile in functions
// returning void; the test goes on and gets whatever bytes could be read. The callers here ignore
// the returned bytes and read the file at output again through ReadListing().
QByteArray ListingOf(const QByteArray& folder, const QByteArray& output, bool times = false, bool folders = false)
{
    const TableResult result = WriteTable(RequestFor(folder, times, folders), output);
    EXPECT_TRUE(result.written) << result.error.toStdString();
    QFile file(QFile::decodeName(output));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Sets access and modification time alike, to a whole second. With the flags at 0 a symbolic link
// is followed, so its target would get the time.
bool SetTime(const QByteArray& path, qint64 seconds)
{
    const timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    return ::utimensat(AT_FDCWD, path.constData(), times, 0) == 0 || FixtureFailed("cannot set time", path);
}

// "+path", "-path" or "~path", the path's exact bytes.
std::set<std::string> Marks(const CompareResult& result)
{
    // A set drops the order and merges duplicates, so a caller that cares about either has to
    // check it separately.
    std::set<std::string> marks;
    for (const Difference& d : result.differences) {
        const char mark = d.kind == ChangeKind::Added ? '+' : d.kind == ChangeKind::Removed ? '-' : '~';
        // An added entry has no old side, so the path comes from the new one; in the other cases
        // the old entry supplies it. std::string keeps bytes that are not UTF-8 and line breaks as
        // they are.
        marks.insert(mark + std::string(SideRows::pathOf(d.oldEntry ? d.oldEntry : d.newEntry)));
    }
    return marks;
}

// Gives the comparison's output as bytes in memory, so that the JSON, CSV and text checks need no
// file.
QByteArray Written(const CompareSide& a, const CompareSide& b, const CompareResult& result, TableFormatKind format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The sink refers to the buffer, so it is declared after it and ends with the inner block,
        // before the data is taken. The flush comes first, so that no bytes are still held back in
        // the sink when the buffer is read.
        ByteSink out(buffer);
        CompareOutputOptions options;
        options.format = format;
        options.sizesInBytes = true;
        WriteComparison(a, b, result, options, out);
        out.flush();
    }
    return buffer.data();
}

// One change to the sample folder and the marks it must give. The change returns false when the
// fixture could not be altered, which ends the test instead of comparing an unchanged folder.
struct ChangeCase
{
    const char* name;
    // Whether both the old listing and the new walk carry modification times; without them a
    // changed time must not show.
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
    // Each change starts from the same five files. A changed size or time gives one "~" mark,
    // while a new name for the same content gives two marks, "-" and "+", since paths are matched
    // by their bytes and not by what the files hold.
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
                // The composed name has to be unlinked: the decomposed one is a different sequence
                // of bytes, so writing it alone would leave both files and give only the "+" mark.
                return ::unlink(QByteArray(t.native(u"d"_qs) + '/' + nfc).constData()) == 0
                    && t.rawFile(u"d"_qs, nfd, "same");
            },
            { "-" + nfc.toStdString(), "+" + nfd.toStdString() } },
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, so that one change cannot leak into the next.
        TempTree tree;
        // The name with the byte 0xff cannot be written as plain JSON text, so even the identical
        // case needs it to survive the trip through the listing and match the name found on disk.
        ASSERT_TRUE(tree.file(u"d/a.txt"_qs, "aaa") && tree.file(u"d/b.txt"_qs, "bb")
            && tree.file(u"d/sub/c.txt"_qs, "c") && tree.rawFile(u"d"_qs, "x\xff.bin", "x")
            && tree.rawFile(u"d"_qs, nfc, "same"));
        // A fixed starting time, far from the 1'000'000'000 that the time cases set later, so the
        // difference never depends on when the test runs.
        ASSERT_TRUE(SetTime(tree.native(u"d/b.txt"_qs), 1'600'000'000));
        // The listing has to be written before the change. It lies beside the folder d and not in
        // it, or it would itself turn up as an added file.
        ListingOf(tree.native(u"d"_qs), tree.native(u"old.json"_qs), c.times);
        ASSERT_TRUE(c.change(tree));

        CompareSide before;
        ListingError error;
        ASSERT_TRUE(ReadListing(tree.native(u"old.json"_qs), before, error, false)) << error.message.toStdString();
        // The flag comes back from the listing itself, and the comparison can only look at times
        // when the old side has them.
        EXPECT_EQ(before.description.times, c.times);
        CompareSide now;
        QStringList unreadable;
        QString reason;
        // The second side is walked directly from the disk and never passes through JSON, so this
        // also compares a parsed path with a native one.
        ASSERT_TRUE(ListFolder(RequestFor(tree.native(u"d"_qs), c.times), now, unreadable, reason));
        const CompareResult result = CompareSides(before, now, QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(Marks(result), c.expected);
        // The counters must add up to the number of marks. This catches a difference reported
        // twice, which the set would hide: the renamed "å" gives 1 added + 1 removed + 0 changed =
        // 2.
        EXPECT_EQ(result.added + result.removed + result.changed, qint64(c.expected.size()));
    }
}

// Two listings of folder rows: a grown file changes its folder and every folder above it.
TEST(Compare, FolderListingsCompareFolderTotals)
{
    TempTree tree;
    // Three files of one byte each, in the top folder, two levels down and in a sibling folder
    // that stays untouched.
    ASSERT_TRUE(
        tree.file(u"d/top.txt"_qs, "t") && tree.file(u"d/a/b/deep.txt"_qs, "1") && tree.file(u"d/c/x.txt"_qs, "x"));
    ListingOf(tree.native(u"d"_qs), tree.native(u"old.json"_qs), false, true);
    // deep.txt grows from 1 to 5 bytes and more.txt adds a file of no bytes, so a/b and the
    // folders above it each gain 4 bytes and one file.
    ASSERT_TRUE(tree.file(u"d/a/b/deep.txt"_qs, "12345") && tree.file(u"d/a/b/more.txt"_qs, ""));
    ListingOf(tree.native(u"d"_qs), tree.native(u"new.json"_qs), false, true);

    CompareSide before, after;
    ListingError error;
    ASSERT_TRUE(ReadListing(tree.native(u"old.json"_qs), before, error, false));
    ASSERT_TRUE(ReadListing(tree.native(u"new.json"_qs), after, error, false));
    EXPECT_TRUE(before.description.folders);
    const CompareResult result = CompareSides(before, after, QLocale::c());
    EXPECT_TRUE(result.foldersCompared);
    // "." is the listed folder itself. Folder c is missing because neither its size nor its file
    // count changed.
    EXPECT_EQ(Marks(result), (std::set<std::string> { "~.", "~a", "~a/b" }));
    // The same 4 bytes count once in each of the three folder rows, as the totals include
    // subfolders: 3 * 4 = 12.
    EXPECT_EQ(result.grown - result.shrunk, ByteTotal(3 * 4));

    // The file count alone changed (an empty file) is a change too: read back, the JSON says so.
    const QJsonObject json = QJsonDocument::fromJson(Written(before, after, result, TableFormatKind::Json)).object();
    const QJsonArray changes = json[u"changes"_qs].toArray();
    ASSERT_EQ(changes.size(), 3);
    // The changes come in the order ".", "a", "a/b", so the innermost folder is the last of the
    // three.
    EXPECT_EQ(changes[2].toObject()[u"path"_qs].toString(), u"a/b"_qs);
    EXPECT_EQ(changes[2].toObject()[u"old_files"_qs].toInt(), 1);
    EXPECT_EQ(changes[2].toObject()[u"new_files"_qs].toInt(), 2);
}

// Listings that break: the message gives the byte where, whether the rows go to the parser in one
// batch or row by row.
TEST(Compare, BrokenListingsGiveTheOffset)
{
    // The broken texts are all derived from this one, and their offsets are searched for in it
    // instead of counted by hand. Changing its rows may move the offsets but keeps them right, as
    // long as the searched pieces still occur first where they do now.
    const std::string good
        = "{\"format\":\"vindra-listing\",\"version\":1,\"directory\":\"d\",\"filters\":[\"*.*\"],"
          "\"recursive\":true,\"listing\":\"files\",\"created\":null,\"files\":[\n"
          "{\"path\":\"a\",\"size\":1},\n{\"path\":\"b\",\"size\":2},\n{\"path\":\"c\",\"size\":3}\n],\n"
          "\"totals\":{\"files\":3,\"size\":6},\n\"unreadable\":[]}\n";
    const size_t second = good.find("{\"path\":\"b\"");
    // Works on a copy and replaces the first occurrence only. A piece that is not in the text
    // makes std::string::replace throw, so a mistyped case cannot pass unnoticed.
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
    // A cut text fails at its end: with second + 5 bytes kept, the last row is {"pat and the
    // offset equals the length. A malformed number is reported at its first digit, so 2x gives the
    // position of the 2, not of the x. After a stray comma the error is at the bracket that
    // follows: in 3},\n] it stands 4 bytes after the 3. The invalid byte is 9 bytes into its row,
    // after {"path":".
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
        // 0 hands all rows to the parser at once, 1 hands them over singly. The offset must count
        // from the start of the whole text in both, not from the start of a batch.
        for (const size_t batch : { size_t(0), size_t(1) }) {
            SCOPED_TRACE(std::string(c.name) + (batch ? ", row by row" : ", one batch"));
            CompareSide side;
            ListingError error;
            EXPECT_FALSE(ReadListingText(c.text, side, error, false, batch));
            EXPECT_EQ(error.offset, c.offset) << error.message.toStdString();
            // The number has to be in the message as well, since that is what a user sees.
            EXPECT_TRUE(error.message.contains(QString::number(c.offset))) << error.message.toStdString();
        }
    }
    // Row by row or at once, the same rows.
    CompareSide whole, pieces;
    ListingError error;
    ASSERT_TRUE(ReadListingText(good, whole, error, false, 0));
    ASSERT_TRUE(ReadListingText(good, pieces, error, false, 1));
    ASSERT_EQ(whole.rows.size(), 3u);
    ASSERT_EQ(pieces.rows.size(), 3u);
    // The last row is checked in the version read singly, where the rows had to be joined from
    // three batches.
    EXPECT_EQ(SideRows::decode(pieces.rows.entry(2)).size, ByteTotal(3));

    // Valid JSON that is no listing this program knows: no offset, the reason.
    const std::pair<std::string, const char*> unknown[] = {
        { replaced("\"version\":1", "\"version\":2"), "version 2" },
        { replaced("vindra-listing", "other"), "vindra-listing" },
    };
    for (const auto& [text, reason] : unknown) {
        CompareSide side;
        ListingError failure;
        EXPECT_FALSE(ReadListingText(text, side, failure, false));
        // -1 stands for "no position", as no single byte is at fault.
        EXPECT_EQ(failure.offset, -1);
        EXPECT_TRUE(failure.message.contains(QLatin1String(reason))) << failure.message.toStdString();
    }
}

// Sizes past 64 bits (folder totals) and times with odd offsets come back exactly.
TEST(Compare, ListingNumbersAndTimesComeBackExactly)
{
    // The size is 2 to the power of 65, too large for any 64-bit integer. The first time has an
    // offset with seconds, and taking 00:53:28 from 00:53:28 leaves midnight UTC. The second row
    // gives its path twice, readable and as base64.
    const std::string text = "{\"format\":\"vindra-listing\",\"version\":1,\"listing\":\"folders\",\"folders\":["
                             "{\"path\":\".\",\"files\":2,\"size\":36893488147419103232,"
                             "\"modified\":\"1890-01-01T00:53:28+00:53:28\"},"
                             "{\"path\":\"x\",\"path_base64\":\"eP8=\",\"files\":1,\"size\":1,\"modified\":null}]}";
    CompareSide side;
    ListingError error;
    ASSERT_TRUE(ReadListingText(text, side, error, false)) << error.message.toStdString();
    ASSERT_EQ(side.rows.size(), 2u);
    const SideRow root = SideRows::decode(side.rows.entry(0));
    // The 1 is made a ByteTotal before the shift; shifting a plain int by 65 would be undefined.
    EXPECT_EQ(root.size, ByteTotal(1) << 65);
    EXPECT_EQ(root.files, 2);
    ASSERT_TRUE(root.hasTime);
    EXPECT_EQ(root.modified, qint64(-2524521600)); // 1890-01-01T00:00:00Z
    const SideRow named = SideRows::decode(side.rows.entry(1));
    // The base64 form wins over "path", which holds only the readable "x".
    EXPECT_EQ(named.path, std::string_view("x\xff"));
    // A null time is read as no time, not as second 0.
    EXPECT_FALSE(named.hasTime);

    // One instant written in three ways: 14:31:07 minus two hours and 10:31:07 plus two hours are
    // both 12:31:07 UTC.
    for (const char* time : { "2026-07-02T14:31:07+02:00", "2026-07-02T12:31:07Z", "2026-07-02T10:31:07-02:00" }) {
        qint64 seconds = 0;
        EXPECT_TRUE(ParseIsoTime(time, seconds)) << time;
        EXPECT_EQ(seconds, 1782995467) << time;
    }
    qint64 ignored = 0;
    // Refused are a date without a time, month 13 and an offset without its minutes.
    for (const char* wrong : { "2026-07-02", "2026-13-02T00:00:00Z", "2026-07-02T14:31:07+02" })
        EXPECT_FALSE(ParseIsoTime(wrong, ignored)) << wrong;
}

// Each output read back by a reader of its own; differences in the collation's order.
TEST(Compare, OutputsReadBack)
{
    const std::string head
        = "{\"format\":\"vindra-listing\",\"version\":1,\"directory\":\"d\",\"filters\":[\"*.*\"],"
          "\"recursive\":false,\"listing\":\"files\",\"created\":\"2026-01-01T00:00:00+00:00\",\"files\":[";
    // Against the new listing, z grows from 5 to 7 bytes, "ä" and the name that is not UTF-8 are
    // gone, and b is new with 100. The name with comma, quotes and line break has 2 bytes on both
    // sides, so it is no difference and none of the outputs may count it.
    const std::string oldText = head
        + "{\"path\":\"z\",\"size\":5},{\"path\":\"\\u00e4\",\"size\":1},{\"path\":\"a,\\\"q\\\"\\n\",\"size\":2},"
          "{\"path\":\"\\ufffd\",\"path_base64\":\"/w==\",\"size\":9}]}";
    const std::string newText
        = head + "{\"path\":\"z\",\"size\":7},{\"path\":\"a,\\\"q\\\"\\n\",\"size\":2},{\"path\":\"b\",\"size\":100}]}";
    CompareSide before, after;
    ListingError error;
    ASSERT_TRUE(ReadListingText(oldText, before, error, false));
    ASSERT_TRUE(ReadListingText(newText, after, error, false));
    // Text read from memory comes with no file name, so the sources are set by hand for the
    // outputs to show.
    before.description.source = "old.json";
    after.description.source = "new.json";

    // Swedish puts "ä" after "z", English before it.
    const CompareResult sv = CompareSides(before, after, QLocale(QLocale::Swedish, QLocale::Sweden));
    const CompareResult en = CompareSides(before, after, QLocale(QLocale::English, QLocale::UnitedStates));
    // Unlike Marks() this keeps the order, which is what the two locales are compared by.
    const auto paths = [](const CompareResult& r) {
        std::vector<std::string> out;
        for (const Difference& d : r.differences)
            out.emplace_back(SideRows::pathOf(d.oldEntry ? d.oldEntry : d.newEntry));
        return out;
    };
    // The path that is not valid UTF-8 comes last in both languages.
    EXPECT_EQ(paths(sv), (std::vector<std::string> { "b", "z", "\xc3\xa4", "\xff" }));
    EXPECT_EQ(paths(en), (std::vector<std::string> { "\xc3\xa4", "b", "z", "\xff" }));

    const QJsonDocument json = QJsonDocument::fromJson(Written(before, after, en, TableFormatKind::Json));
    ASSERT_TRUE(json.isObject());
    const QJsonObject root = json.object();
    EXPECT_EQ(root[u"format"_qs].toString(), u"vindra-compare"_qs);
    EXPECT_EQ(root[u"old"_qs].toObject()[u"argument"_qs].toString(), u"old.json"_qs);
    const QJsonArray changes = root[u"changes"_qs].toArray();
    // From here on the English order holds: "ä" removed, b added, z changed, then the undecodable
    // name removed.
    ASSERT_EQ(changes.size(), 4);
    EXPECT_EQ(changes[0].toObject()[u"change"_qs].toString(), u"removed"_qs);
    // An added file has no old size, and null keeps that apart from an old size of 0.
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
    // Each pass reads one record. A line end after the last record leaves at equal to the size, so
    // no empty record follows.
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
                // Only a CR LF outside quotes ends a record. The break skips the loop's own ++at,
                // so at is moved past both bytes here.
                at += 2;
                break;
            } else {
                field += c;
            }
        }
        // The last field has no comma after it and is added once the record has ended.
        record.append(field);
        records.append(record);
    }
    ASSERT_EQ(records.size(), 5);
    EXPECT_EQ(records[0], (QList<QByteArray> { "change", "path", "path_base64", "old_size", "new_size" }));
    // The path column shows the replacement character as UTF-8, and path_base64 carries the real
    // byte. The missing new size is an empty field, not 0.
    EXPECT_EQ(records[4], (QList<QByteArray> { "removed", "\xef\xbf\xbd", "/w==", "9", "" }));
    EXPECT_EQ(records[3], (QList<QByteArray> { "changed", "z", "", "5", "7" }));

    // Text: one line per difference with its mark, then the totals.
    const QList<QByteArray> lines = Written(before, after, en, TableFormatKind::Text).split('\n');
    QList<QByteArray> marked;
    // Keeps the mark and the path up to the first space, leaving out the columns after it; this
    // works because none of these paths contains a space.
    for (const QByteArray& line : lines)
        if (line.startsWith("+ ") || line.startsWith("- ") || line.startsWith("~ "))
            marked.append(line.left(1) + line.mid(2).split(' ').first());
    EXPECT_EQ(marked, (QList<QByteArray> { "-\xc3\xa4", "+b", "~z", "-\xef\xbf\xbd" }));
    // The list is searched for a whole line, so extra text or a carriage return at its end would
    // fail too.
    EXPECT_TRUE(lines.contains("Added: 1, removed: 2, changed: 1; size change: +92")) << lines.join('\n').constData();
}
