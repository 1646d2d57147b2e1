// Whatever the JSON listing and the report write, the reader takes back whole: paths far past any
// limit on a string (a chain of long names, control characters six bytes each, bytes that are not
// UTF-8), unreadable folders as deep, and folder totals past 64 bits.

#include "core/formats/JsonText.h"
#include "core/formats/TableFormat.h"
#include "core/listing/ListingReader.h"
#include "words/Words.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <map>

namespace {

struct Row
{
    QString folder; // as FileRow has it
    QString name;
    QByteArray exact;
    ByteTotal size;
    qint64 files = -1;
};

// The exact bytes a row's path reads back as.
std::string PathOf(const Row& row)
{
    if (!row.exact.isEmpty())
        return row.exact.toStdString();
    return QString(row.folder + row.name).toStdString();
}

QByteArray Write(TableFormatKind kind, bool folders, const std::vector<Row>& rows, const QList<SkippedFolder>& skipped)
{
    TableRequest request;
    request.words = &Words(false);
    request.directory = "/data";
    request.filters = QStringList { u"*"_qs };
    request.recursive = true;
    request.format = kind;
    request.folders = folders;
    ByteTotal total = 0;
    for (const Row& row : rows)
        total += row.files < 0 ? row.size : 0;
    TableSummary summary { request, u"/data/"_qs, qint64(rows.size()), total, qint64(rows.size()), ColumnWidths {},
        QDateTime::fromSecsSinceEpoch(1797397509), skipped, {} };
    const std::unique_ptr<TableFormat> format = MakeTableFormat(request);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ByteSink sink(buffer);
    format->header(summary, sink);
    for (const Row& row : rows)
        format->row(FileRow { row.folder, row.name, row.size, row.files, kNoTime, row.exact, {} }, sink);
    format->totals(summary, sink);
    EXPECT_TRUE(sink.flush());
    return buffer.data();
}

using Read = std::map<std::string, std::pair<ByteTotal, qint64>>;

Read ReadBack(const QByteArray& text, size_t batch = 0, size_t piece = 0)
{
    CompareSide side;
    ListingError error;
    EXPECT_TRUE(ReadListingText(std::string_view(text.constData(), size_t(text.size())), side, error, batch, piece))
        << int(error.code);
    Read read;
    std::string room;
    for (size_t k = 0; k < side.rows.size(); ++k) {
        const SideRow row = SideRows::decode(side.rows.entry(k));
        read[std::string(side.rows.path(side.rows.entry(k), room))] = { row.size, row.files };
    }
    return read;
}

// A chain of depth folders named name, each followed by "/".
QString Chain(const QString& name, int depth)
{
    QString chain;
    for (int k = 0; k < depth; ++k)
        chain += name + u'/';
    return chain;
}

QByteArray Chain(const QByteArray& name, int depth)
{
    QByteArray chain;
    for (int k = 0; k < depth; ++k)
        chain += name + '/';
    return chain;
}

} // namespace

TEST(ListingRoundTrip, ExtremesComeBackWhole)
{
    // 1,100 folders of 255 bytes: 281 KB, past the reader's 256 KiB for a string even unescaped.
    const QString control = QString(254, u'n') + QChar(1);
    const QString lost = QString(254, u'x') + QChar(0xFFFD);
    const QByteArray lostBytes = QByteArray(254, 'x') + '\xFF';
    const QString escaped(255, QChar(2)); // 1,530 bytes a name as written
    const ByteTotal past64 = (ByteTotal(1) << 64) + 7;
    const ByteTotal past127 = ByteTotal(1) << 127;

    const std::vector<Row> files {
        { {}, u"a.txt"_qs, {}, 1 },
        { Chain(control, 1100), u"leaf"_qs, {}, 2 },
        { Chain(escaped, 200), u"leaf"_qs, {}, 3 },
        { Chain(lost, 1100), u"leaf"_qs, Chain(lostBytes, 1100) + "leaf", 4 },
    };
    std::vector<Row> folderRows {
        { u"."_qs, {}, {}, past127, 4 },
        { u"a"_qs, {}, {}, past64, 3 },
        { Chain(control, 1100).chopped(1), {}, {}, 2, 1 },
        { Chain(lost, 1100).chopped(1), {}, Chain(lostBytes, 1100).chopped(1), 4, 1 },
    };
    const QList<SkippedFolder> skipped { { u"/data/"_qs + Chain(escaped, 300), u"Permission denied"_qs } };

    for (const TableFormatKind kind : { TableFormatKind::Json, TableFormatKind::Html, TableFormatKind::Jsonl }) {
        for (const bool folders : { false, true }) {
            SCOPED_TRACE(TableFormatName(kind).toStdString() + std::string(folders ? ", folders" : ""));
            const std::vector<Row>& rows = folders ? folderRows : files;
            const QByteArray text = Write(kind, folders, rows, skipped);
            Read expected;
            for (const Row& row : rows)
                expected[PathOf(row)] = { row.size, row.files };
            EXPECT_EQ(ReadBack(text), expected);
            // Cut into small batches and reads, the same.
            EXPECT_EQ(ReadBack(text, 1, 4093), expected);
        }
    }
}

// JSON lines read back as the JSON listing they are a line at a time of, a byte a read or all at once;
// blank lines and CR LF between rows change nothing, and what is wrong is told at the file's own byte.
TEST(ListingRoundTrip, JsonLinesReadAsTheListing)
{
    const std::vector<Row> rows { { {}, u"a"_qs, {}, 1 }, { u"s/"_qs, u"b"_qs, {}, 2 },
        { u"s/"_qs, QString(u'x') + QChar(0xFFFD), QByteArray("s/x\xff"), 3 } };
    const QByteArray lines = Write(TableFormatKind::Jsonl, false, rows, {});
    EXPECT_EQ(lines.count('\n'), 4);
    EXPECT_TRUE(lines.startsWith("{\"format\":\"vindra-listing\",\"version\":1,\"layout\":\"lines\","));
    const Read expected = ReadBack(Write(TableFormatKind::Json, false, rows, {}));
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(ReadBack(lines), expected);
    EXPECT_EQ(ReadBack(lines, 1, 1), expected);
    QByteArray spaced = lines;
    spaced.replace("}\n{\"path\":\"s/b\"", "}\r\n\n  \n{\"path\":\"s/b\"");
    EXPECT_EQ(ReadBack(spaced, 0, 7), expected);
    // The header alone, with or without its line end: no rows.
    const QByteArray header = lines.left(lines.indexOf('\n') + 1);
    EXPECT_TRUE(ReadBack(header).empty());
    EXPECT_TRUE(ReadBack(header.chopped(1)).empty());

    // A size that is no number, on the third line: the offset is that of its first byte in the file.
    QByteArray broken = lines;
    const qsizetype at = broken.indexOf("\"size\":2") + 7;
    broken[at] = 'x';
    for (const size_t piece : { size_t(0), size_t(1), size_t(5) }) {
        CompareSide side;
        ListingError error;
        EXPECT_FALSE(
            ReadListingText(std::string_view(broken.constData(), size_t(broken.size())), side, error, 0, piece));
        EXPECT_EQ(error.offset, at) << piece << ' ' << int(error.code);
    }
    // Cut short after a comma: told at the end of the file, not past it.
    const QByteArray cut = lines.left(lines.lastIndexOf('}') + 1) + ",\n\n";
    {
        CompareSide side;
        ListingError error;
        EXPECT_FALSE(ReadListingText(std::string_view(cut.constData(), size_t(cut.size())), side, error));
        EXPECT_TRUE(error.offset >= 0 && error.offset <= cut.size()) << error.offset;
    }
    // Two rows on one line are no JSON lines, nor a listing.
    QByteArray joined = lines;
    joined.replace("}\n{\"path\":\"s/b\"", "} {\"path\":\"s/b\"");
    CompareSide side;
    ListingError error;
    EXPECT_FALSE(ReadListingText(std::string_view(joined.constData(), size_t(joined.size())), side, error));
}

// The listing, or a report's data block without the page's script around it.
QByteArray Data(const QByteArray& text)
{
    const qsizetype start = text.indexOf("id=\"vindra-listing\">");
    return start < 0 ? text : text.mid(start, text.indexOf("</script", start) - start);
}

// Up to the piece's length a path is written as it always was: ordinary listings keep every byte.
TEST(ListingRoundTrip, PiecesOnlyPastTheirLength)
{
    for (const TableFormatKind kind : { TableFormatKind::Json, TableFormatKind::Html }) {
        const QByteArray longest
            = Write(kind, true, { { QString(qsizetype(kPathPieceBytes), u'p'), {}, {}, 1, 1 } }, {});
        EXPECT_FALSE(Data(longest).contains("path_piece"));
        EXPECT_EQ(ReadBack(longest).begin()->first.size(), kPathPieceBytes);
        const QByteArray past
            = Write(kind, true, { { QString(qsizetype(kPathPieceBytes) + 1, u'p'), {}, {}, 1, 1 } }, {});
        EXPECT_EQ(Data(past).count("path_piece"), 1);
        EXPECT_EQ(ReadBack(past).begin()->first.size(), kPathPieceBytes + 1);
    }
}
