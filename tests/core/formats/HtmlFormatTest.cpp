/*
 * Builds listing pages in memory from hand-made requests and entries, then reads them back and
 * compares the result with what went in. Write produces a page, DataBlock cuts the JSON out of its
 * script element, ReadData parses that, and Rows turns the column-wise blocks back into rows in
 * the order written. Two tests also pass the whole page to ReadListingText, so page and reader are
 * checked against each other. The rest look at the escaped markup, the content security policy and
 * the choice of format from a file name. Each test writes its own page and shares no changing
 * state.
 */
#include "core/formats/TableFormat.h"
#include "core/listing/ListingReader.h"
#include "tests/core/formats/FormatRows.h"
#include "words/Words.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <set>

namespace {

// As the job drives a format: header, rows, totals into one sink.
QByteArray Write(const TableRequest& request, const QList<Entry>& entries, const QList<SkippedFolder>& skipped = {})
{
    const std::unique_ptr<TableFormat> format = MakeTableFormat(request);
    // The sum is a ByteTotal because one test adds the largest qint64 to two other sizes, which a
    // qint64 could not hold.
    ByteTotal total = 0;
    qint64 files = 0;
    for (const Entry& e : entries) {
        total += ByteTotal(e.size);
        // A count of zero or more marks a folder row, which adds nothing to the number of files; a
        // file's own entry carries -1.
        files += e.files >= 0 ? 0 : 1;
    }
    // The totals go in with the summary, so they must be complete before WriteRows starts. The
    // path holds each character that HTML needs escaped, and a tab, so every page written here
    // puts them through the heading. The data block's directory is checked against
    // request.directory instead.
    TableSummary summary { request, u"/data/<b>&\"'\t/"_qs, files, total, qint64(entries.size()), ColumnWidths {},
        QDateTime::fromSecsSinceEpoch(1797397509), skipped, {} };
    return WriteRows(*format, summary, entries);
}

TableRequest HtmlRequest(bool times = false, bool folders = false)
{
    TableRequest request;
    request.words = &Words(false);
    request.directory = "/data";
    // The second filter holds markup characters and a quote, so it must survive both as JSON and
    // as escaped text in the heading.
    request.filters = QStringList { u"*.*"_qs, u"*<x>&\"y"_qs };
    request.recursive = true;
    request.format = TableFormatKind::Html;
    request.times = times;
    request.folders = folders;
    // Fixed separators keep the expected texts independent of the locale the tests run in.
    request.separators = NumberSeparators { '\xA0', ',' };
    return request;
}

// Must match the page byte for byte, since DataBlock finds the block by searching for it.
const QByteArray kDataStart = "<script type=\"application/json\" id=\"vindra-listing\">";

// The data block as the browser finds it: up to the first "</script" after its start.
QByteArray DataBlock(const QByteArray& page)
{
    const qsizetype start = page.indexOf(kDataStart);
    EXPECT_GE(start, 0);
    const qsizetype from = start + kDataStart.size();
    // A raw "</script" inside a name would cut the block short here, and the JSON would then fail
    // to parse in ReadData.
    return page.mid(from, page.indexOf("</script", from) - from);
}

// A parse error is recorded as a failure of the calling test, which goes on with an empty object.
QJsonObject ReadData(const QByteArray& page)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(DataBlock(page), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

// The blocks' rows, each as an array in the order of the columns, then the exact path's base64 when
// the block gives one.
QJsonArray Rows(const QJsonObject& data)
{
    const QJsonArray columns = data[u"columns"].toArray();
    QJsonArray rows;
    for (const QJsonValue& value : data[u"blocks"].toArray()) {
        const QJsonObject block = value.toObject();
        const qsizetype count = block[u"count"].toInteger();
        EXPECT_GT(count, 0);
        EXPECT_LE(count, 4096);
        QList<QJsonArray> cells;
        for (const QJsonValue& column : columns) {
            const QJsonValue cell = block[column.toString()];
            // A column given as one string holds its values joined by "/", which no file name can
            // contain: "a/b" gives two rows. A folder listing's paths may contain it, so they have
            // to come as an array or the count below would not match.
            const QJsonArray values
                = cell.isString() ? QJsonArray::fromStringList(cell.toString().split(u'/')) : cell.toArray();
            EXPECT_EQ(values.size(), count) << column.toString().toStdString();
            cells.append(values);
        }
        // Each pair is a row number, counted from 0 within this block, and the base64 of that
        // row's exact path. The bytes of "x\xFF" come as "eP8=".
        QMap<qsizetype, QJsonValue> exact;
        for (const QJsonValue& pair : block[u"path_base64"].toArray())
            exact.insert(pair.toArray()[0].toInteger(), pair.toArray()[1]);
        for (qsizetype k = 0; k < count; ++k) {
            QJsonArray row;
            for (const QJsonArray& values : cells)
                row.append(values[k]);
            // The extra cell makes this row one longer than the columns, which is how the tests
            // tell that exact bytes were given.
            if (exact.contains(k))
                row.append(exact[k]);
            rows.append(row);
        }
    }
    return rows;
}

// Each file with the exact path a reader must get back. A deep folder comes before its parents' own
// files, and a folder name is not UTF-8. A name never holds "/": "</script>" is a folder and a file.
QList<Awkward> AwkwardNames()
{
    // The last argument is given only where the path is not valid UTF-8; its text then shows
    // U+FFFD and only the base64 can restore the bytes. The "e" with a combining accent must come
    // back as two code points, not composed into one.
    return {
        AwkwardRow("d1/d2/d3/", u"deep.txt"_qs, 3, "d1/d2/d3/deep.txt"),
        AwkwardRow("", u"a \"q\" & b.txt"_qs, 1, "a \"q\" & b.txt"),
        AwkwardRow("</", u"script><script>alert(1)<!--"_qs, 22, "</script><script>alert(1)<!--"),
        AwkwardRow("", u"cr\rlf\ntab\t#.txt"_qs, 333, "cr\rlf\ntab\t#.txt"),
        AwkwardRow("", u"x\uFFFD"_qs, 0, "x\xFF", "x\xFF"),
        AwkwardRow("d1/", u"\u65E5\u672C\u8A9E.txt"_qs, 1234567, "d1/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt"),
        AwkwardRow("d1/", u"e\u0301.txt"_qs, 7, "d1/e\xCC\x81.txt"),
        AwkwardRow(
            "d1/b\uFFFD/", u"\U0001F600.txt"_qs, 8, "d1/b\xFE/\xF0\x9F\x98\x80.txt", "d1/b\xFE/\xF0\x9F\x98\x80.txt"),
        AwkwardRow("d1/d2/", u"k.txt"_qs, 9, "d1/d2/k.txt"),
    };
}

TEST(HtmlFormat, DataBlockReadsBackExactlyAndCannotEndItsScript)
{
    const QList<Awkward> awkward = AwkwardNames();
    for (const bool times : { false, true }) {
        SCOPED_TRACE(times ? "with times" : "without times");
        QList<Entry> entries = Entries(awkward);
        // The time column must carry a null for this row. The check of the times below counts on
        // it being the last one.
        entries.last().modified = kNoTime;
        const QByteArray page
            = Write(HtmlRequest(times), entries, { SkippedFolder { u"/data/</script>"_qs, u"Permission denied"_qs } });
        const QByteArray block = DataBlock(page);
        EXPECT_FALSE(block.contains('<')) << "a name may end the block early";

        const QJsonObject data = ReadData(page);
        EXPECT_EQ(data[u"format"].toString(), u"vindra-listing"_qs);
        EXPECT_EQ(data[u"directory"].toString(), u"/data"_qs);
        EXPECT_EQ(data[u"filters"].toArray(), QJsonArray({ u"*.*"_qs, u"*<x>&\"y"_qs }));
        EXPECT_EQ(data[u"listing"].toString(), u"files"_qs);
        EXPECT_EQ(data[u"layout"].toString(), u"columns"_qs);
        // A row holds the folder's index in dirs, the name, the size and, with times, the
        // modification time; the cell numbers used below follow from this order.
        EXPECT_EQ(data[u"columns"].toArray().size(), times ? 4 : 3);
        EXPECT_EQ(data[u"unreadable"].toArray()[0].toObject()[u"path"].toString(), u"/data/</script>"_qs);
        EXPECT_EQ(data[u"totals"].toObject()[u"files"].toInteger(), awkward.size());
        EXPECT_EQ(data[u"totals"].toObject()[u"size"].toInteger(), 1 + 22 + 333 + 0 + 1234567 + 7 + 8 + 9 + 3);

        // Every folder once, after its parent.
        const QJsonArray dirs = data[u"dirs"].toArray();
        QStringList dirPaths;
        for (qsizetype d = 0; d < dirs.size(); ++d) {
            const QJsonArray dir = dirs[d].toArray();
            const qint64 parent = dir[0].toInteger();
            // The parent's path is looked up while the list is still growing, so a parent listed
            // later would be read past its end. For the base, at index 0, this demands a parent
            // below zero.
            ASSERT_LT(parent, d);
            // The path of a folder is its parent's path, its own name and a slash: d1 becomes
            // "d1/", and d2 under it "d1/d2/".
            dirPaths.append(d == 0 ? QString() : dirPaths[parent] + dir[1].toString() + u'/');
        }
        EXPECT_EQ(dirPaths.size(), QSet<QString>(dirPaths.begin(), dirPaths.end()).size());
        EXPECT_EQ(dirPaths.size(), 6); // the base, d1, d1/d2, d1/d2/d3, < and d1/b?

        const QJsonArray rows = Rows(data);
        ASSERT_EQ(rows.size(), awkward.size());

        // Each folder's own files and bytes, as its rows add up.
        std::vector<std::pair<qint64, qint64>> own(size_t(dirs.size()));
        for (const QJsonValue& value : rows) {
            const QJsonArray row = value.toArray();
            // Only files directly in the folder count. For d1 that is two files and 1234567 + 7 =
            // 1234574 bytes, without those in d1/d2.
            ++own[size_t(row[0].toInteger())].first;
            own[size_t(row[0].toInteger())].second += row[2].toInteger();
        }
        const QJsonArray dirTotals = data[u"dir_totals"].toArray();
        ASSERT_EQ(dirTotals.size(), dirs.size());
        for (qsizetype d = 0; d < dirs.size(); ++d) {
            EXPECT_EQ(dirTotals[d].toArray()[0].toInteger(), own[size_t(d)].first) << d;
            EXPECT_EQ(dirTotals[d].toArray()[1].toInteger(), own[size_t(d)].second) << d;
        }

        const qsizetype columns = data[u"columns"].toArray().size();
        for (qsizetype k = 0; k < rows.size(); ++k) {
            SCOPED_TRACE(awkward[k].path.toStdString());
            const QJsonArray row = rows[k].toArray();
            // An index outside the list yields "?", so a wrong one shows up as a differing path
            // and not as a crash.
            const QString path = dirPaths.value(row[0].toInt(), u"?"_qs) + row[1].toString();
            EXPECT_EQ(path, awkward[k].entry.folder + awkward[k].entry.name);
            // Without exact bytes, the text alone must encode back to the real path. Otherwise the
            // replacement character has lost a byte, and the cell after the columns must give the
            // whole path back.
            if (awkward[k].entry.exact.isEmpty()) {
                EXPECT_EQ(row.size(), columns);
                EXPECT_EQ(path.toUtf8(), awkward[k].path);
            } else {
                ASSERT_EQ(row.size(), columns + 1);
                EXPECT_EQ(QByteArray::fromBase64(row[columns].toString().toLatin1()), awkward[k].path);
            }
            EXPECT_EQ(row[2].toInteger(), awkward[k].entry.size);
            if (times) {
                if (k + 1 == rows.size())
                    EXPECT_TRUE(row[3].isNull());
                else
                    EXPECT_EQ(row[3].toInteger(), awkward[k].entry.modified);
            }
        }
    }
}

TEST(HtmlFormat, HeaderIsEscapedInTheLanguageInForce)
{
    struct Case
    {
        bool swedish;
        QList<QByteArray> expected;
    };
    // The two files add up to 1234568 bytes; divided by 1048576 that is 1.177, shown with the
    // decimal comma as 1,18 MB. The tab in the path from Write shows as "?".
    const QList<Case> cases {
        { false,
            { "<html lang=\"en\">",
                "<p id=\"where\">/data/&lt;b&gt;&amp;&quot;&#39;?/*.*;*&lt;x&gt;&amp;&quot;y (Recursive = Yes)</p>",
                "<dt>Total - Files</dt><dd>2 #</dd>", "<dt>Total - Size</dt><dd>1,18 MB</dd>",
                "<li>/data/&lt;x&gt;: Permission denied</li>" } },
        { true,
            { "<html lang=\"sv\">", "(Rekursivt = Ja)</p>", "<dt>Totalt - Filer</dt><dd>2 #</dd>",
                "<dt>Totalt - Storlek</dt>", "<h2>Kunde inte läsas</h2>" } },
    };
    for (const Case& c : cases) {
        TableRequest request = HtmlRequest();
        request.words = &Words(c.swedish);
        const QByteArray page
            = Write(request, { { u""_qs, u"a"_qs, 1234567, {}, kNoTime, -1 }, { u""_qs, u"b"_qs, 1, {}, kNoTime, -1 } },
                { SkippedFolder { u"/data/<x>"_qs, u"Permission denied"_qs } });
        for (const QByteArray& expected : c.expected)
            EXPECT_TRUE(page.contains(expected)) << expected.constData();
        // Outside the data block and the inline style and script, no name's markup survives.
        const QByteArray markup = page.left(page.indexOf("<script"));
        // Both come from the path in Write, which would put a bold tag and a tab into the page if
        // copied as it is.
        EXPECT_FALSE(markup.contains("<b>"));
        EXPECT_FALSE(markup.contains('\t'));
    }
}

TEST(HtmlFormat, PolicyAllowsExactlyTheInlineStyleAndScript)
{
    const QByteArray page = Write(HtmlRequest(), { { u""_qs, u"a"_qs, 1, {}, kNoTime, -1 } });
    const QRegularExpression meta(u"<meta http-equiv=\"Content-Security-Policy\" content=\"([^\"]*)\">"_qs);
    const QString policy = meta.match(QString::fromUtf8(page)).captured(1);
    // Stops here because the check for "http" below would pass on an empty policy.
    ASSERT_FALSE(policy.isEmpty());
    EXPECT_TRUE(policy.startsWith(u"default-src 'none';"_qs)) << policy.toStdString();
    EXPECT_FALSE(policy.contains(u"http"_qs));
    const auto between = [&](const QByteArray& open, const QByteArray& close) {
        // The data block's tag has attributes, so the bare "<script>" matches only the page's own
        // script.
        const qsizetype start = page.lastIndexOf(open) + open.size();
        return page.mid(start, page.indexOf(close, start) - start);
    };
    // A browser hashes the exact bytes between the tags, white space included, and refuses the
    // element when the policy has another hash. One changed byte in the style or script therefore
    // needs a new hash.
    const auto hash = [](const QByteArray& text) -> QString {
        return u"'sha256-"_qs
            + QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64()) + u'\'';
    };
    EXPECT_TRUE(policy.contains(u"style-src "_qs + hash(between("<style>", "</style>"))));
    EXPECT_TRUE(policy.contains(u"script-src "_qs + hash(between("<script>", "</script>"))));
    // One is the data block, the other the page's own script.
    EXPECT_EQ(page.count("<script"), 2);
    EXPECT_FALSE(page.contains(" src=")) << "nothing is loaded from elsewhere";
}

TEST(HtmlFormat, FolderRowsKeepTheirPathsAndCounts)
{
    // A folder row keeps its path in the folder field and leaves the name empty; its last two
    // values are the time and the number of files.
    const QByteArray page = Write(HtmlRequest(true, true),
        { { u"."_qs, {}, 10, {}, 5, 3 }, { u"a<b"_qs, {}, 9, {}, kNoTime, 2 },
            { u"a<b/\uFFFD"_qs, {}, 1, "a<b/\xFF", 7, 1 } });
    const QJsonObject data = ReadData(page);
    EXPECT_EQ(data[u"listing"].toString(), u"folders"_qs);
    // Each row has its whole path here, so there is no folder list to point into.
    EXPECT_FALSE(data.contains(u"dirs"_qs));
    EXPECT_EQ(data[u"columns"].toArray(), QJsonArray({ u"path"_qs, u"files"_qs, u"size"_qs, u"modified"_qs }));
    const QJsonArray rows = Rows(data);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toArray(), QJsonArray({ u"."_qs, 3, 10, 5 }));
    EXPECT_EQ(rows[1].toArray(), QJsonArray({ u"a<b"_qs, 2, 9, QJsonValue::Null }));
    // Cell 4 is the one Rows adds after the four columns.
    EXPECT_EQ(QByteArray::fromBase64(rows[2].toArray()[4].toString().toLatin1()), "a<b/\xFF");
}

// A page's script reads numbers as doubles: a size above 2^53 - 1 comes as a string of its digits, so
// the page keeps every one, and a comparison still reads the size back exactly.
TEST(HtmlFormat, SizesAboveTheLargestExactDoubleAsStrings)
{
    const qint64 largest = (qint64(1) << 53) - 1;
    for (const bool folders : { false, true }) {
        SCOPED_TRACE(folders ? "folders" : "files");
        // largest + 2 is 2^53 + 1 = 9007199254740993, the first whole number a double cannot hold;
        // it would round to 9007199254740992.
        const QList<Entry> entries = folders
            ? QList<Entry> { { u"."_qs, {}, std::numeric_limits<qint64>::max(), {}, kNoTime, 3 },
                  { u"a"_qs, {}, largest, {}, kNoTime, 1 }, { u"b"_qs, {}, largest + 2, {}, kNoTime, 1 } }
            : QList<Entry> { { {}, u"a"_qs, largest, {}, kNoTime }, { {}, u"b"_qs, largest + 2, {}, kNoTime },
                  { {}, u"c"_qs, std::numeric_limits<qint64>::max(), {}, kNoTime } };
        const QByteArray page = Write(HtmlRequest(false, folders), entries);
        const QByteArray block = DataBlock(page);
        for (const Entry& e : entries) {
            const QByteArray digits = QByteArray::number(e.size);
            EXPECT_TRUE(block.contains(e.size > largest ? QByteArray('"' + digits + '"') : QByteArray(digits + ']'))
                || block.contains(QByteArray(digits + ',')))
                << block.constData();
        }

        CompareSide side;
        ListingError error;
        ASSERT_TRUE(ReadListingText(page.toStdString(), side, error)) << int(error.code);
        ASSERT_EQ(side.rows.size(), size_t(entries.size()));
        // Multisets compare the sizes whatever order the reader keeps its rows in, yet still
        // notice one that is lost or repeated.
        std::multiset<ByteTotal> read;
        for (size_t k = 0; k < side.rows.size(); ++k)
            read.insert(SideRows::decode(side.rows.entry(k)).size);
        std::multiset<ByteTotal> written;
        for (const Entry& e : entries)
            written.insert(ByteTotal(e.size));
        EXPECT_EQ(read, written);
    }
}

// A reader keeps one block at a time: a block ends at 4,096 rows, or sooner when long names fill it,
// its names always one string well below a reader's limit for a string. The rows read back in order.
TEST(HtmlFormat, BlocksStayBoundedByRowsAndBytes)
{
    // With its six digits a long name takes 506 bytes in UTF-8. Joined by separators, 517 of them
    // make 517 * 506 + 516 = 262118 bytes, just under the 262144 allowed below, so bytes end a
    // block long before 4,096 rows do.
    const QString longName = QString(250, u'\u00e5');
    for (const bool longNames : { false, true }) {
        SCOPED_TRACE(longNames ? "long names" : "short names");
        QList<Entry> entries;
        // Counting from 100000 gives every name the same width, so all names in one run weigh the
        // same.
        for (int k = 0; k < 10000; ++k)
            entries.append(Entry {
                u"d/"_qs, (longNames ? longName : QString()) + QString::number(100000 + k), k, {}, kNoTime, -1 });
        const QByteArray page = Write(HtmlRequest(true), entries);
        const QJsonObject data = ReadData(page);
        const QJsonArray blocks = data[u"blocks"].toArray();
        qsizetype most = 0;
        for (const QJsonValue& block : blocks) {
            most = std::max(most, qsizetype(block.toObject()[u"count"].toInteger()));
            EXPECT_LT(QJsonDocument(block.toObject()).toJson(QJsonDocument::Compact).size(), 1 << 20);
            EXPECT_LT(block.toObject()[u"name"].toString().toUtf8().size(), 256 << 10);
        }
        EXPECT_EQ(most, longNames ? most : 4096);
        // A block must be filled before the next begins: short names give 4096, 4096 and 1808
        // rows, so three blocks. Long names give 10000 divided by the fullest block's count,
        // rounded up.
        EXPECT_EQ(blocks.size(), longNames ? (10000 + most - 1) / most : 3);
        const QJsonArray rows = Rows(data);
        ASSERT_EQ(rows.size(), entries.size());
        // The page takes the blocks a line at a time: one line each, none inside one.
        const QByteArray text = DataBlock(page);
        // 11 is the length of the text searched for, which puts open at the first byte of the
        // first block.
        const qsizetype open = text.indexOf("\"blocks\":[\n") + 11;
        const QList<QByteArray> lines = text.mid(open, text.indexOf("\n]", open) - open).split('\n');
        ASSERT_EQ(lines.size(), blocks.size());
        for (qsizetype b = 0; b < lines.size(); ++b) {
            // The comma between two blocks ends the line and has to go before the line parses as
            // an object of its own.
            const QByteArray line = lines[b].endsWith(',') ? lines[b].chopped(1) : lines[b];
            EXPECT_EQ(QJsonDocument::fromJson(line).object(), blocks[b].toObject()) << b;
        }
        // Samples rows 0 to 9970, which reach into each of the three short-name blocks.
        for (qsizetype k = 0; k < rows.size(); k += 997)
            EXPECT_EQ(rows[k].toArray()[1].toString(), entries[k].name);

        CompareSide side;
        ListingError error;
        ASSERT_TRUE(ReadListingText(page.toStdString(), side, error)) << int(error.code);
        EXPECT_EQ(side.rows.size(), size_t(entries.size()));
    }
}

TEST(HtmlFormat, EmptyListingIsStillAPage)
{
    const QByteArray page = Write(HtmlRequest(), {});
    const QJsonObject data = ReadData(page);
    EXPECT_TRUE(data[u"blocks"].toArray().isEmpty());
    // The base folder is listed even when no row refers to it.
    EXPECT_EQ(data[u"dirs"].toArray().size(), 1);
    EXPECT_TRUE(page.endsWith("</html>\n"));
}

TEST(HtmlFormat, ChosenByNameAndExtension)
{
    EXPECT_EQ(TableFormatNamed(u"html"), TableFormatKind::Html);
    EXPECT_EQ(TableFormatName(TableFormatKind::Html), u"html"_qs);
    // Case does not matter, and only the last extension of the last path component counts. A name
    // that is nothing but a dot and "html" has no extension, so it gets the plain table.
    const std::map<QByteArray, TableFormatKind> cases {
        { "r.html", TableFormatKind::Html },
        { "dir/R.HTM", TableFormatKind::Html },
        { "a.Html", TableFormatKind::Html },
        { ".html", TableFormatKind::Table },
        { "dir/.htm", TableFormatKind::Table },
        { "r.html.txt", TableFormatKind::Table },
        { "r.htmlx", TableFormatKind::Table },
        { "html.d/r", TableFormatKind::Table },
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(FormatForOutput(name, false), kind) << name.constData();
}

} // namespace
