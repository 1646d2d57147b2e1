// What the listing reader refuses: input it would have to hold whole (no listing at all, strings,
// rows, a header or nesting past its limits), a path or key twice, numbers past their ranges. Each
// refusal gives its reason and the byte, however the text is cut into reads and batches.

#include "core/listing/ListingReader.h"

#include "core/compare/Compare.h"
#include "core/text/ByteSink.h"
#include "words/Words.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

std::ostream& operator<<(std::ostream& out, const ListingError& error)
{
    return out << "problem " << int(error.code) << " at " << error.offset << " (\"" << error.text << "\", "
               << error.value << ", " << error.count << ", " << error.expected << ", " << quint64(error.limit >> 64)
               << ':' << quint64(error.limit) << ')';
}

void PrintTo(const ListingError& error, std::ostream* out)
{
    *out << error;
}

namespace {

using enum ListingProblem;

constexpr ByteTotal kMax64 = std::numeric_limits<quint64>::max();

const std::string kHead = "{\"format\":\"vindra-listing\",\"version\":1,\"filters\":[\"*\"],\"recursive\":true,"
                          "\"listing\":\"files\",\"files\":[";

std::string Listing(const std::string& rows, const std::string& tail = "]}")
{
    return kHead + rows + tail;
}

// A report's data block in a page, its rows in the compact layout.
std::string Page(const std::string& rows, const std::string& dirs = "[-1,\"\"]")
{
    return "<!DOCTYPE html>\n<script type=\"application/json\" id=\"vindra-listing\">"
           "{\"format\":\"vindra-listing\",\"version\":1,\"filters\":[\"*\"],\"recursive\":true,\"listing\":\"files\","
           "\"layout\":\"compact\","
           "\"columns\":[\"folder\",\"name\",\"size\",\"modified\"],\"rows\":["
        + rows + "],\"dirs\":[" + dirs + "]}</script>\n";
}

// Where text has what first, as an offset.
qint64 At(const std::string& text, const std::string& what, size_t from = 0)
{
    const size_t at = text.find(what, from);
    EXPECT_NE(at, std::string::npos) << what;
    return qint64(at);
}

// Where a page's first row starts.
const qint64 kPageRows = At(Page(""), "\"rows\":[") + 8;

struct Refused
{
    const char* name;
    std::string text;
    ListingError error;
};

// Read whole, in pieces of 7 bytes and row by row: refused at the same byte, for the same reason.
void ExpectRefused(const Refused& c)
{
    for (const auto& [batch, piece] : { std::pair<size_t, size_t> { 0, 0 }, { 0, 7 }, { 1, 4096 } }) {
        SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece) + ", batch " + std::to_string(batch));
        CompareSide side;
        ListingError error;
        EXPECT_FALSE(ReadListingText(c.text, side, error, batch, piece));
        EXPECT_EQ(error, c.error);
    }
}

std::string Repeated(const std::string& part, size_t times)
{
    std::string text;
    text.reserve(part.size() * times);
    for (size_t k = 0; k < times; ++k)
        text += part;
    return text;
}

} // namespace

// The first bytes tell a listing from a page or from anything else, and nothing outside the rows grows
// without bound: each limit stops the reading at the byte that breaks it.
TEST(ListingReader, KeepsNothingPastItsLimits)
{
    const std::string megabyte(size_t(1) << 20, 'a');
    const size_t path = kHead.size() + 9; // the first byte of the first row's path
    const Refused cases[] = {
        { "zero bytes", std::string(64, '\0'), { .code = NotAListing, .offset = 0 } },
        { "an array", "\n  [[[[", { .code = NotAListing, .offset = 3 } },
        { "a byte order mark cut short", "\xEF\xBB{}", { .code = NotAListing, .offset = 2 } },
        { "a long path", Listing("{\"path\":\"" + megabyte + "\",\"size\":1}"),
            { .code = StringTooLong, .offset = qint64(path + (256 << 10)) } },
        { "a long string in the header", "{\"directory\":\"" + megabyte + "\"}",
            { .code = StringTooLong, .offset = 14 + (256 << 10) } },
        { "a long row", Listing("{\"path\":\"a\",\"size\":1,\"x\":[" + Repeated("\"aaaaaa\",", 150000) + "1]}"),
            { .code = RowTooLong, .offset = qint64(kHead.size() + (1 << 20)) } },
        { "a long header", "{\"x\":[" + Repeated("\"aaaaaa\",", 150000) + "1]}",
            { .code = HeaderTooLarge, .offset = 1 << 20 } },
        { "the header after the rows", Listing("{\"path\":\"a\",\"size\":1}", "],\"x\":[" + Repeated("1,", 600000)),
            { .code = HeaderTooLarge, .offset = (1 << 20) + 21 } },
        { "deep brackets", "{\"a\":" + std::string(100000, '['), { .code = TooDeep, .offset = 5 + 31 } },
        { "deep in a row", Listing("{\"path\":" + std::string(100000, '[')),
            { .code = TooDeep, .offset = qint64(kHead.size() + 8 + 29) } },
        { "a page's deep block", Page(std::string(100000, '[')), { .code = TooDeep, .offset = kPageRows + 30 } },
    };
    for (const Refused& c : cases)
        ExpectRefused(c);

    // A byte order mark is skipped, and counts in the offsets.
    const std::string bom = "\xEF\xBB\xBF";
    for (const std::string& text : { bom + Listing("{\"path\":\"a\",\"size\":1}"), bom + Page("[0,\"a\",1,null]") }) {
        CompareSide side;
        ListingError error;
        EXPECT_TRUE(ReadListingText(text, side, error, 0, 1)) << error;
        EXPECT_EQ(side.rows.size(), 1u);
    }
    ExpectRefused({ "after a byte order mark", bom + Listing("x"),
        { .code = RowNotObject, .offset = qint64(bom.size() + kHead.size()) } });
}

// A path is on a side once: the same bytes twice, however they are spelled, and a key twice at the top.
TEST(ListingReader, OnePathPerSide)
{
    const std::string a = "{\"path\":\"a\\u00e5\",\"size\":1},\n";
    const size_t second = kHead.size() + a.size();
    const Refused cases[] = {
        { "the same text", Listing(a + a + "{\"path\":\"b\",\"size\":1}"),
            { .code = PathTwice, .offset = qint64(second), .text = "a\u00e5" } },
        { "escaped and not", Listing(a + "{\"path\":\"a\u00e5\",\"size\":2}"),
            { .code = PathTwice, .offset = qint64(second), .text = "a\u00e5" } },
        { "base64 and text", Listing(a + "{\"path\":\"x\",\"path_base64\":\"YcOl\",\"size\":2}"),
            { .code = PathTwice, .offset = qint64(second), .text = "a\u00e5" } },
        { "apart", Listing(a + "{\"path\":\"b\",\"size\":1},\n" + a.substr(0, a.size() - 2)),
            { .code = PathTwice, .offset = qint64(second + 23), .text = "a\u00e5" } },
        { "a report's rows", Page("[0,\"a\",1,null],[1,\"b\",1,null],[0,\"a\",2,null]", "[-1,\"\"],[0,\"b\"]"),
            { .code = PathTwice, .offset = kPageRows + 30, .text = "a" } },
        { "a folder and a file named alike", Page("[0,\"b/c\",1,null],[1,\"c\",1,null]", "[-1,\"\"],[0,\"b\"]"),
            { .code = PathTwice, .offset = kPageRows + 17, .text = "b/c" } },
        { "one folder twice in the dirs", Page("[1,\"c\",1,null],[2,\"c\",1,null]", "[-1,\"\"],[0,\"b\"],[0,\"b\"]"),
            { .code = PathTwice, .offset = kPageRows + 15, .text = "b/c" } },
        { "two row arrays", Listing("{\"path\":\"a\",\"size\":1}", "],\"files\":[]}"),
            { .code = KeyTwice, .offset = qint64(kHead.size() + 23), .text = "files" } },
        { "a key in the header", "{\"format\":\"vindra-listing\",\"version\":1,\"vers\\u0069on\":1,\"files\":[]}",
            { .code = KeyTwice, .offset = 39, .text = "version" } },
        { "after the rows", Listing("", "],\"totals\":{},\"totals\":{}}"),
            { .code = KeyTwice, .offset = qint64(kHead.size() + 14), .text = "totals" } },
    };
    for (const Refused& c : cases)
        ExpectRefused(c);
}

// Sizes up to 2^64 - 1 and counts up to 2^63 - 1 come back whole, and the net change of any sides
// read is exact; past them a listing is refused. The smallest time is a time.
TEST(ListingReader, NumbersInTheirRanges)
{
    const std::string max = "18446744073709551615";
    CompareSide before, after;
    ListingError error;
    ASSERT_TRUE(ReadListingText(Listing("{\"path\":\"a\",\"size\":0},{\"path\":\"b\",\"size\":0}"), before, error));
    ASSERT_TRUE(ReadListingText(
        Listing("{\"path\":\"a\",\"size\":" + max + "},{\"path\":\"b\",\"size\":" + max + "}"), after, error))
        << error;
    const CompareResult result = CompareSides(before, after, QLocale::c());
    EXPECT_EQ(result.grown - result.shrunk, 2 * ByteTotal(std::numeric_limits<quint64>::max()));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        ByteSink out(buffer);
        CompareOutputOptions options;
        options.words = &Words(false);
        options.format = TableFormatKind::Json;
        WriteComparison(before, after, result, options, out);
        out.flush();
    }
    EXPECT_TRUE(buffer.data().contains("\"size_change\":36893488147419103230}"));

    const std::string folders = "{\"format\":\"vindra-listing\",\"version\":1,\"filters\":[\"*\"],\"recursive\":true,"
                                "\"listing\":\"folders\",\"folders\":[";
    CompareSide counted;
    ASSERT_TRUE(
        ReadListingText(folders + "{\"path\":\".\",\"files\":9223372036854775807,\"size\":1}]}", counted, error));
    EXPECT_EQ(SideRows::decode(counted.rows.entry(0)).files, std::numeric_limits<qint64>::max());

    CompareSide timed;
    ASSERT_TRUE(ReadListingText(Page("[0,\"a\",1,-9223372036854775808]"), timed, error));
    const SideRow row = SideRows::decode(timed.rows.entry(0));
    EXPECT_TRUE(row.hasTime);
    EXPECT_EQ(row.modified, std::numeric_limits<qint64>::min());

    const qint64 size = qint64(kHead.size()) + 19;
    const std::string negative = folders + "{\"path\":\".\",\"files\":-1,\"size\":1}]}";
    const std::string uncounted = folders + "{\"path\":\"a\",\"size\":18446744073709551616}]}";
    const std::string leap = Listing("{\"path\":\"a\",\"size\":1,\"modified\":\"2023-02-29T00:00:00Z\"}");
    const Refused cases[] = {
        { "a size of 2^64", Listing("{\"path\":\"a\",\"size\":18446744073709551616}"),
            { .code = SizeTooLarge, .offset = size, .limit = kMax64 } },
        { "a size of 40 digits", Listing("{\"path\":\"a\",\"size\":" + max + max + "}"),
            { .code = SizeTooLarge, .offset = size, .limit = kMax64 } },
        { "a report's size", Page("[0,\"a\",18446744073709551616,null]"),
            { .code = SizeTooLarge, .offset = kPageRows + 7, .limit = kMax64 } },
        { "fewer than no files", negative, { .code = FileCountNotWhole, .offset = At(negative, "-1") } },
        { "a folder without its count of files", uncounted,
            { .code = FolderRowWithoutFiles, .offset = At(uncounted, "]}") } },
        { "a time that is no day", leap, { .code = ModifiedNotTime, .offset = At(leap, "\"2023") } },
    };
    for (const Refused& c : cases)
        ExpectRefused(c);
}

namespace {

// A report's data block laid out by column: blocks of rows, each an object with an array per column.
std::string ColumnsPage(const std::string& blocks, const std::string& dirs = "[-1,\"\"]",
    const std::string& columns = "\"folder\",\"name\",\"size\",\"modified\"")
{
    return "<!DOCTYPE html>\n<script type=\"application/json\" id=\"vindra-listing\">"
           "{\"format\":\"vindra-listing\",\"version\":1,\"filters\":[\"*\"],\"recursive\":true,\"listing\":\"files\","
           "\"layout\":\"columns\","
           "\"columns\":["
        + columns + "],\"blocks\":[" + blocks + "],\"dirs\":[" + dirs + "]}</script>\n";
}

using ReadRow = std::tuple<std::string, ByteTotal, qint64, bool, qint64>;

std::vector<ReadRow> RowsOf(const std::string& text, size_t batch = 0, size_t piece = 0)
{
    CompareSide side;
    ListingError error;
    EXPECT_TRUE(ReadListingText(text, side, error, batch, piece)) << error;
    std::vector<ReadRow> rows;
    std::string room;
    for (size_t k = 0; k < side.rows.size(); ++k) {
        const SideRow row = SideRows::decode(side.rows.entry(k));
        rows.emplace_back(
            std::string(side.rows.path(side.rows.entry(k), room)), row.size, row.files, row.hasTime, row.modified);
    }
    return rows;
}

} // namespace

// Reports of before the blocks (rows as arrays) and of now (blocks by column) read to the same rows:
// files in folders, a path that is not UTF-8, a size above 2^53 - 1, times and none, folder listings;
// a column added since is counted and skipped, in any order of the keys.
TEST(ListingReader, BothReportLayoutsReadAlike)
{
    const std::string dirs = "[-1,\"\"],[0,\"d\"],[1,\"\\u003cs\"]";
    const std::string compact = Page("[0,\"a.txt\",1,5],[2,\"b\",\"9007199254740993\",null],"
                                     "[1,\"x\\ufffd\",0,7,\"ZC94/w==\"],[1,\"y\",3,8]",
        dirs);
    const std::string columns
        = ColumnsPage("{\"count\":2,\"folder\":[0,2],\"name\":\"a.txt/b\","
                      "\"size\":[1,\"9007199254740993\"],\"modified\":[5,null],\"owner\":[1,2]},\n"
                      "{\"modified\":[7,8],\"owner\":[\"f00\",null],\"count\":2,"
                      "\"path_base64\":[[0,\"ZC94/w==\"]],\"size\":[0,3],\"name\":\"x\\ufffd/y\","
                      "\"folder\":[1,1]}",
            dirs, "\"folder\",\"name\",\"size\",\"modified\",\"owner\"");
    const std::vector<ReadRow> old = RowsOf(compact);
    ASSERT_EQ(old.size(), 4u);
    EXPECT_EQ(old[0], ReadRow("a.txt", 1, -1, true, 5)); // sorted by their bytes
    EXPECT_EQ(old[1], ReadRow("d/<s/b", 9007199254740993ULL, -1, false, 0));
    EXPECT_EQ(std::get<0>(old[2]), "d/x\xFF");
    for (const auto& [batch, piece] : { std::pair<size_t, size_t> { 0, 0 }, { 1, 7 }, { 1, 1 } })
        EXPECT_EQ(RowsOf(columns, batch, piece), old) << batch << ", " << piece;

    const auto folders = [](const std::string& layout, const std::string& rows) {
        return "<script type=\"application/json\" "
               "id=\"vindra-listing\">{\"format\":\"vindra-listing\",\"version\":1,\"filters\":[\"*\"],\"recursive\":"
               "true,"
               "\"listing\":\"folders\",\"layout\":\""
            + layout + "\",\"columns\":[\"path\",\"files\",\"size\"]," + rows + "}</script>";
    };
    const std::vector<ReadRow> oldFolders
        = RowsOf(folders("compact", "\"rows\":[[\".\",2,4],[\"a/b\",1,3],[\"\\ufffd\",1,1,\"/w==\"]]"));
    ASSERT_EQ(oldFolders.size(), 3u);
    EXPECT_EQ(RowsOf(folders("columns",
                  "\"blocks\":[{\"count\":3,\"path\":[\".\",\"a/b\",\"\\ufffd\"],\"files\":[2,1,1],\"size\":[4,3,1],"
                  "\"path_base64\":[[2,\"/w==\"]]}]")),
        oldFolders);
}

// A block that does not add up is refused with the reason, at the block (or the value) that is wrong;
// a block holds at most 4,096 rows and 1 MiB, so a reader keeps one at a time.
TEST(ListingReader, ReportBlocksThatDoNotAddUp)
{
    const qint64 first = At(ColumnsPage(""), "\"blocks\":[") + 10;
    const std::string many = "{\"count\":4097,\"folder\":[" + Repeated("0,", 4096) + "0]}";
    const std::string wide = "{\"count\":5000}";
    const std::string huge = "{\"count\":1,\"x\":[" + Repeated("\"aaaaaa\",", 150000) + "1]}";
    const std::string longColumn = "{\"count\":1,\"size\":[" + Repeated("1,", 5000) + "1]}";
    const std::string badSum = ColumnsPage("{\"count\":1,\"folder\":[0],\"name\":\"a\",\"size\":[1],"
                                           "\"modified\":[null],\"checksum\":[\"0g\"]}",
        "[-1,\"\"]", "\"folder\",\"name\",\"size\",\"modified\",\"checksum\"");
    const Refused cases[] = {
        { "fewer sizes than rows",
            ColumnsPage("{\"count\":2,\"folder\":[0,0],\"name\":\"a/b\",\"size\":[1],"
                        "\"modified\":[null,null]}"),
            { .code = ColumnLength, .offset = first, .text = "size", .count = 1, .expected = 2 } },
        { "more names than rows",
            ColumnsPage("{\"count\":1,\"folder\":[0],\"name\":\"a/b\",\"size\":[1],"
                        "\"modified\":[null]}"),
            { .code = ColumnLength, .offset = first, .text = "name", .count = 2, .expected = 1 } },
        { "a column missing", ColumnsPage("{\"count\":1,\"folder\":[0],\"name\":\"a\",\"size\":[1]}"),
            { .code = ColumnLength, .offset = first, .text = "modified", .count = 0, .expected = 1 } },
        { "no count", ColumnsPage("{\"folder\":[0],\"name\":\"a\",\"size\":[1],\"modified\":[null]}"),
            { .code = BlockWithoutCount, .offset = first } },
        { "a count twice", ColumnsPage("{\"count\":1,\"count\":1}"),
            { .code = BlockKeyTwice, .offset = first + 19, .text = "count" } },
        { "too many rows", ColumnsPage(many), { .code = BlockTooManyRows, .offset = first + 9, .limit = 4096 } },
        { "a count past the block", ColumnsPage(wide),
            { .code = BlockTooManyRows, .offset = first + 9, .limit = 4096 } },
        { "a column past the block", ColumnsPage(longColumn),
            { .code = ColumnTooLong, .offset = first + 18, .limit = 4096 } },
        { "a block past 1 MiB", ColumnsPage(huge), { .code = RowTooLong, .offset = first + (1 << 20) } },
        { "a row of path_base64 past the block",
            ColumnsPage("{\"count\":1,\"folder\":[0],\"name\":\"a\",\"size\":[1],\"modified\":[null],"
                        "\"path_base64\":[[1,\"YQ==\"]]}"),
            { .code = ExactRowPastBlock, .offset = first, .count = 1, .expected = 1 } },
        { "a block that is no object", ColumnsPage("[0,\"a\",1,null]"), { .code = BlockNotObject, .offset = first } },
        { "a checksum that is no hexadecimal", badSum, { .code = ChecksumNotHex, .offset = At(badSum, "[\"0g\"]") } },
    };
    for (const Refused& c : cases)
        ExpectRefused(c);

    // Columns that would be read from a block's own keys, or twice.
    for (const std::string columns :
        { "\"folder\",\"name\",\"size\",\"count\"", "\"folder\",\"name\",\"size\",\"size\"" }) {
        CompareSide side;
        ListingError error;
        EXPECT_FALSE(ReadListingText(ColumnsPage("", "[-1,\"\"]", columns), side, error));
        EXPECT_EQ(error.code, UnknownColumns) << error;
    }
}

// The selection a listing records is checked as the command line checks its options: a folder side is
// listed with it, so a missing or wrong one would report files that never changed.
TEST(ListingReader, RecordedSelectionCheckedAsTheCommandLine)
{
    const std::string head = "{\"format\":\"vindra-listing\",\"version\":1,";
    const auto listing = [&](const std::string& selection) { return head + selection + "\"files\":[]}"; };
    const std::string all = "\"filters\":[\"*\"],\"recursive\":true,";
    const std::string noFilters = listing("\"recursive\":true,");
    const std::string noRecursive = listing("\"filters\":[\"*\"],");
    const std::string noPattern = listing("\"filters\":[],\"recursive\":true,");
    const std::string emptyFilter = listing("\"filters\":[\"*\",\"\"],\"recursive\":true,");
    const std::string emptyExclude = listing(all + "\"excludes\":[\"\"],");
    const std::string negative = listing(all + "\"max_depth\":-1,");
    const std::string fraction = listing(all + "\"max_depth\":1.5,");
    const std::string page = "<!DOCTYPE html>\n<script type=\"application/json\" id=\"vindra-listing\">\n"
                             "{\"format\":\"vindra-listing\",\"version\":1,\"recursive\":true,\"layout\":\"columns\","
                             "\"columns\":[\"folder\",\"name\",\"size\"],\"blocks\":[],\"dirs\":[[-1,\"\"]]}</script>";
    const Refused cases[] = {
        { "no filters", noFilters, { .code = MissingSelection, .offset = 0, .text = "filters" } },
        { "no recursive", noRecursive, { .code = MissingSelection, .offset = 0, .text = "recursive" } },
        { "a report without filters", page, { .code = MissingSelection, .offset = At(page, "{"), .text = "filters" } },
        { "no pattern", noPattern, { .code = FiltersWithoutPattern, .offset = At(noPattern, "[]") } },
        { "an empty filter", emptyFilter,
            { .code = EmptyPattern, .offset = At(emptyFilter, "\"\""), .text = "filters" } },
        { "an empty exclude", emptyExclude,
            { .code = EmptyPattern, .offset = At(emptyExclude, "\"\""), .text = "excludes" } },
        { "a negative depth", negative, { .code = MaxDepthNotWhole, .offset = At(negative, "-1") } },
        { "a depth that is no whole number", fraction, { .code = MaxDepthNotWhole, .offset = At(fraction, "1.5") } },
    };
    for (const Refused& c : cases)
        ExpectRefused(c);

    // Deeper than an int holds is still a limit, as on the command line.
    for (const auto& [depth, expected] :
        { std::pair { "0", 0 }, { "7", 7 }, { "99999999999999999999999", std::numeric_limits<int>::max() } }) {
        CompareSide side;
        ListingError error;
        ASSERT_TRUE(ReadListingText(listing(all + "\"max_depth\":" + depth + ","), side, error)) << error;
        EXPECT_EQ(side.description.maxDepth, expected);
    }
}

// A page is read up to its data block only so far: endless markup is refused, not read to its end.
TEST(ListingReader, PageBeforeItsDataBlockHasALimit)
{
    const qint64 limit = qint64(16) << 20;
    const std::string tag = "<script type=\"application/json\" id=\"vindra-listing\">";
    const std::string block
        = "{\"format\":\"vindra-listing\",\"version\":1,\"filters\":[\"*\"],\"recursive\":true,"
          "\"layout\":\"columns\",\"columns\":[\"folder\",\"name\",\"size\"],\"blocks\":["
          "{\"count\":1,\"folder\":[0],\"name\":\"a\",\"size\":[1]}],\"dirs\":[[-1,\"\"]]}</script>";
    // The start tag's last byte is the last one the limit allows.
    const std::string within = "<" + std::string(size_t(limit) - 1 - tag.size(), 'a') + tag + block;
    CompareSide side;
    ListingError error;
    ASSERT_TRUE(ReadListingText(within, side, error, 0, 1 << 16)) << error;
    EXPECT_EQ(side.rows.size(), 1u);

    ExpectRefused({ "one byte more", "<a" + within.substr(1), { .code = TooMuchBeforeDataBlock, .offset = limit } });
    ExpectRefused({ "endless markup", "<" + std::string(size_t(limit) + 100, '<'),
        { .code = TooMuchBeforeDataBlock, .offset = limit } });
}

// A folder's size adds up its files', past 64 bits; a side's sizes together stay within 128 bits, so
// the net change in size stays exact. A file's size stays within 64 bits.
TEST(ListingReader, FolderTotalsPast64Bits)
{
    const std::string folders = "{\"format\":\"vindra-listing\",\"version\":1,\"filters\":[\"*\"],"
                                "\"recursive\":true,\"listing\":\"folders\",\"folders\":[";
    const std::string max128 = "340282366920938463463374607431768211455";
    CompareSide side;
    ListingError error;
    ASSERT_TRUE(ReadListingText(folders + "{\"path\":\".\",\"files\":3,\"size\":" + max128 + "}]}", side, error))
        << error;
    EXPECT_EQ(SideRows::decode(side.rows.entry(0)).size, ~ByteTotal(0));

    const std::string past = folders + "{\"path\":\".\",\"files\":3,\"size\":" + max128 + "0}]}";
    const std::string twice
        = folders + "{\"path\":\".\",\"files\":3,\"size\":" + max128 + "},{\"path\":\"a\",\"files\":1,\"size\":1}]}";
    const std::string file = Listing("{\"path\":\"a\",\"size\":18446744073709551616}");
    const std::string report
        = "<script type=\"application/json\" id=\"vindra-listing\">{\"format\":\"vindra-listing\",\"version\":1,"
          "\"filters\":[\"*\"],\"recursive\":true,\"layout\":\"columns\",\"columns\":[\"path\",\"files\",\"size\"],"
          "\"blocks\":[{\"count\":1,\"path\":[\".\"],\"files\":[1],\"size\":[\""
        + max128 + "0\"]}]}</script>";
    const Refused cases[] = {
        { "a folder past 128 bits", past,
            { .code = SizeTooLarge, .offset = At(past, max128), .limit = ~ByteTotal(0) } },
        { "folders adding up past 128 bits", twice, { .code = FolderSizesTooLarge, .offset = At(twice, "1}]}") } },
        { "a file past 64 bits", file, { .code = SizeTooLarge, .offset = At(file, "1844"), .limit = kMax64 } },
        { "a report's folder past 128 bits", report,
            { .code = SizeTooLarge, .offset = At(report, "[\"" + max128), .limit = ~ByteTotal(0) } },
    };
    for (const Refused& c : cases)
        ExpectRefused(c);
}

// A long path's pieces come before its row; one without its row, or in a row, is refused.
TEST(ListingReader, PathPiecesBelongToARow)
{
    const std::string alone = Listing("{\"path\":\"a\",\"size\":1},{\"path_piece\":\"b\"}");
    const std::string inRow = Listing("{\"path_piece\":\"b\",\"size\":1}");
    const std::string blockRows
        = "<script type=\"application/json\" id=\"vindra-listing\">{\"format\":\"vindra-"
          "listing\",\"version\":1,\"filters\":[\"*\"],\"recursive\":true,\"layout\":\"columns\","
          "\"columns\":[\"path\",\"files\",\"size\"],\"blocks\":[{\"count\":1,\"path_piece\":"
          "\"a\",\"path\":[\"b\"],\"files\":[1],\"size\":[1]}]}</script>";
    const std::string fileBlock = ColumnsPage("{\"count\":0,\"path_piece\":\"d/\"},{\"count\":1,\"folder\":[0],"
                                              "\"name\":\"a\",\"size\":[1],\"modified\":[null]}");
    const Refused cases[] = {
        { "a piece at the end", alone, { .code = PieceWithoutRow, .offset = At(alone, "{\"path_piece") } },
        { "a piece in a row", inRow, { .code = PieceInRow, .offset = At(inRow, "{\"path_piece") } },
        { "a piece in a block of rows", blockRows,
            { .code = PieceBlockHasRows, .offset = At(blockRows, "{\"count\":1") } },
        { "a file row's piece without its bytes", fileBlock,
            { .code = PieceWithoutRow, .offset = At(fileBlock, "{\"count\":0") } },
    };
    for (const Refused& c : cases)
        ExpectRefused(c);

    // The pieces and the row's path, each spelled either way, make one path.
    CompareSide side;
    ListingError error;
    ASSERT_TRUE(ReadListingText(
        Listing("{\"path_piece\":\"a/\"},{\"path_piece\":\"x\\ufffd\",\"path_base64\":\"eP8=\"},{\"path\":\"/c\","
                "\"size\":1}"),
        side, error, 1, 5))
        << error;
    ASSERT_EQ(side.rows.size(), 1u);
    std::string room;
    EXPECT_EQ(side.rows.path(side.rows.entry(0), room), "a/x\xFF/c");
}
