// What the listing reader refuses: input it would have to hold whole (no listing at all, strings,
// rows, a header or nesting past its limits), a path or key twice, numbers past their ranges. Each
// refusal names the byte, however the text is cut into reads and batches.

#include "core/compare/ListingReader.h"

#include "core/text/ByteSink.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <limits>

namespace {

const std::string kHead = "{\"format\":\"vindra-listing\",\"version\":1,\"listing\":\"files\",\"files\":[";

std::string Listing(const std::string& rows, const std::string& tail = "]}")
{
    return kHead + rows + tail;
}

// A report's data block in a page, its rows in the compact layout.
std::string Page(const std::string& rows, const std::string& dirs = "[-1,\"\"]")
{
    return "<!DOCTYPE html>\n<script type=\"application/json\" id=\"vindra-listing\">"
           "{\"format\":\"vindra-listing\",\"version\":1,\"listing\":\"files\",\"layout\":\"compact\","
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
    qint64 offset;
    const char* reason;
};

// Read whole, in pieces of 7 bytes and row by row: refused at the same byte, for the same reason.
void ExpectRefused(const Refused& c)
{
    for (const auto& [batch, piece] : { std::pair<size_t, size_t> { 0, 0 }, { 0, 7 }, { 1, 4096 } }) {
        SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece) + ", batch " + std::to_string(batch));
        CompareSide side;
        ListingError error;
        EXPECT_FALSE(ReadListingText(c.text, side, error, false, batch, piece));
        EXPECT_EQ(error.offset, c.offset) << error.message.toStdString();
        EXPECT_TRUE(error.message.contains(QString::number(c.offset))) << error.message.toStdString();
        EXPECT_TRUE(error.message.contains(QString::fromUtf8(c.reason))) << error.message.toStdString();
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
        { "zero bytes", std::string(64, '\0'), 0, "neither a JSON listing nor an HTML page" },
        { "an array", "\n  [[[[", 3, "neither a JSON listing nor an HTML page" },
        { "a byte order mark cut short", "\xEF\xBB{}", 2, "neither a JSON listing nor an HTML page" },
        { "a long path", Listing("{\"path\":\"" + megabyte + "\",\"size\":1}"), qint64(path + (256 << 10)),
            "a string longer than 256 KiB" },
        { "a long string in the header", "{\"directory\":\"" + megabyte + "\"}", 14 + (256 << 10),
            "a string longer than 256 KiB" },
        { "a long row", Listing("{\"path\":\"a\",\"size\":1,\"x\":[" + Repeated("\"aaaaaa\",", 150000) + "1]}"),
            qint64(kHead.size() + (1 << 20)), "a row longer than 1 MiB" },
        { "a long header", "{\"x\":[" + Repeated("\"aaaaaa\",", 150000) + "1]}", 1 << 20,
            "more than 1 MiB outside the rows" },
        { "the header after the rows", Listing("{\"path\":\"a\",\"size\":1}", "],\"x\":[" + Repeated("1,", 600000)),
            (1 << 20) + 21, "more than 1 MiB outside the rows" },
        { "deep brackets", "{\"a\":" + std::string(100000, '['), 5 + 31, "more than 32 levels" },
        { "deep in a row", Listing("{\"path\":" + std::string(100000, '[')), qint64(kHead.size() + 8 + 29),
            "more than 32 levels" },
        { "a page's deep block", Page(std::string(100000, '[')), kPageRows + 30, "more than 32 levels" },
    };
    for (const Refused& c : cases)
        ExpectRefused(c);

    // A byte order mark is skipped, and counts in the offsets.
    const std::string bom = "\xEF\xBB\xBF";
    for (const std::string& text : { bom + Listing("{\"path\":\"a\",\"size\":1}"), bom + Page("[0,\"a\",1,null]") }) {
        CompareSide side;
        ListingError error;
        EXPECT_TRUE(ReadListingText(text, side, error, false, 0, 1)) << error.message.toStdString();
        EXPECT_EQ(side.rows.size(), 1u);
    }
    ExpectRefused(
        { "after a byte order mark", bom + Listing("x"), qint64(bom.size() + kHead.size()), "not valid JSON" });
}

// A path is on a side once: the same bytes twice, however they are spelled, and a key twice at the top.
TEST(ListingReader, OnePathPerSide)
{
    const std::string a = "{\"path\":\"a\\u00e5\",\"size\":1},\n";
    const size_t second = kHead.size() + a.size();
    const Refused cases[] = {
        { "the same text", Listing(a + a + "{\"path\":\"b\",\"size\":1}"), qint64(second),
            "\"a\u00e5\" is in the listing twice" },
        { "escaped and not", Listing(a + "{\"path\":\"a\u00e5\",\"size\":2}"), qint64(second), "twice" },
        { "base64 and text", Listing(a + "{\"path\":\"x\",\"path_base64\":\"YcOl\",\"size\":2}"), qint64(second),
            "twice" },
        { "apart", Listing(a + "{\"path\":\"b\",\"size\":1},\n" + a.substr(0, a.size() - 2)), qint64(second + 23),
            "twice" },
        { "a report's rows", Page("[0,\"a\",1,null],[1,\"b\",1,null],[0,\"a\",2,null]", "[-1,\"\"],[0,\"b\"]"),
            kPageRows + 30, "\"a\" is in the listing twice" },
        { "a folder and a file named alike", Page("[0,\"b/c\",1,null],[1,\"c\",1,null]", "[-1,\"\"],[0,\"b\"]"),
            kPageRows + 17, "\"b/c\" is in the listing twice" },
        { "two row arrays", Listing("{\"path\":\"a\",\"size\":1}", "],\"files\":[]}"), qint64(kHead.size() + 23),
            "the key \"files\" is there twice" },
        { "a key in the header", "{\"format\":\"vindra-listing\",\"version\":1,\"vers\\u0069on\":1,\"files\":[]}", 39,
            "the key \"version\" is there twice" },
        { "after the rows", Listing("", "],\"totals\":{},\"totals\":{}}"), qint64(kHead.size() + 14),
            "the key \"totals\" is there twice" },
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
    ASSERT_TRUE(
        ReadListingText(Listing("{\"path\":\"a\",\"size\":0},{\"path\":\"b\",\"size\":0}"), before, error, false));
    ASSERT_TRUE(ReadListingText(
        Listing("{\"path\":\"a\",\"size\":" + max + "},{\"path\":\"b\",\"size\":" + max + "}"), after, error, false))
        << error.message.toStdString();
    const CompareResult result = CompareSides(before, after, QLocale::c());
    EXPECT_EQ(result.grown - result.shrunk, 2 * ByteTotal(std::numeric_limits<quint64>::max()));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        ByteSink out(buffer);
        CompareOutputOptions options;
        options.format = TableFormatKind::Json;
        WriteComparison(before, after, result, options, out);
        out.flush();
    }
    EXPECT_TRUE(buffer.data().contains("\"size_change\":36893488147419103230}"));

    const std::string folders = "{\"format\":\"vindra-listing\",\"version\":1,\"listing\":\"folders\",\"folders\":[";
    CompareSide counted;
    ASSERT_TRUE(ReadListingText(
        folders + "{\"path\":\".\",\"files\":9223372036854775807,\"size\":1}]}", counted, error, false));
    EXPECT_EQ(SideRows::decode(counted.rows.entry(0)).files, std::numeric_limits<qint64>::max());

    CompareSide timed;
    ASSERT_TRUE(ReadListingText(Page("[0,\"a\",1,-9223372036854775808]"), timed, error, false));
    const SideRow row = SideRows::decode(timed.rows.entry(0));
    EXPECT_TRUE(row.hasTime);
    EXPECT_EQ(row.modified, std::numeric_limits<qint64>::min());

    const qint64 size = qint64(kHead.size()) + 19;
    const std::string negative = folders + "{\"path\":\".\",\"files\":-1,\"size\":1}]}";
    const std::string leap = Listing("{\"path\":\"a\",\"size\":1,\"modified\":\"2023-02-29T00:00:00Z\"}");
    const Refused cases[] = {
        { "a size of 2^64", Listing("{\"path\":\"a\",\"size\":18446744073709551616}"), size,
            "beyond what this program reads at byte" },
        { "a size of 40 digits", Listing("{\"path\":\"a\",\"size\":" + max + max + "}"), size,
            "larger than 18446744073709551615" },
        { "a report's size", Page("[0,\"a\",18446744073709551616,null]"), kPageRows + 7, "larger than" },
        { "fewer than no files", negative, At(negative, "-1"), "the file count is no whole number" },
        { "a time that is no day", leap, At(leap, "\"2023"), "modified is no time" },
    };
    for (const Refused& c : cases)
        ExpectRefused(c);
}
