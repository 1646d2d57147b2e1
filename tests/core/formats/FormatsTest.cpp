/*
 * Checks the bytes that the listing formats write, by reading them back with tools that share no
 * code with the formats. One path through the tests goes over Write: it registers the folders of
 * hand-made entries, measures every row, builds the summary and lets WriteRows drive header, rows
 * and totals into a buffer. The JSON is then parsed by Qt, the CSV by ReadCsv, times are compared
 * with localtime_r through ExpectedIso, and columns with LineCells. The other path creates real
 * folders with TempTree and runs the whole job through WriteTable, so the order of rows, raw name
 * bytes, times and folder sums come from the disk.
 */
#include "core/compare/Compare.h"
#include "core/formats/TableFormat.h"
#include "core/job/TableJob.h"
#include "core/text/TimeText.h"
#include "core/text/Utf8.h"
#include "tests/TempTree.h"
#include "tests/core/formats/FormatRows.h"
#include "words/Words.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the job does with a format: every row measured, then header, rows and totals into a sink.
QByteArray Write(const TableRequest& request, const QList<Entry>& entries, const QList<SkippedFolder>& skipped = {})
{
    // The index of each folder registered so far, keyed by its path with a trailing slash. The
    // base is there from the start under the empty string, so rows without a folder add nothing to
    // the table.
    FolderTable folders;
    std::map<QString, FolderTable::Index> indexes { { QString(), FolderTable::kBase } };
    const auto folderOf = [&](QString path) {
        if (path == u"."_qs)
            path.clear();
        if (path.endsWith(u'/'))
            path.chop(1);
        FolderTable::Index index = FolderTable::kBase;
        QString sofar;
        for (const QString& name : path.split(u'/', Qt::SkipEmptyParts)) {
            sofar += name + u'/';
            auto found = indexes.find(sofar);
            if (found == indexes.end())
                found = indexes.emplace(sofar, folders.add(index, name)).first;
            index = found->second;
        }
        return index;
    };
    // Measuring and writing use the same format object, and the widths cover every row before the
    // summary is built, since the header and the first row are already laid out by them.
    const std::unique_ptr<TableFormat> format = MakeTableFormat(request);
    ColumnWidths widths;
    ByteTotal total = 0;
    qint64 files = 0;
    for (const Entry& e : entries) {
        format->measure(MeasuredRow { folders, folderOf(e.folder), e.name, ByteTotal(e.size), e.files }, widths);
        total += ByteTotal(e.size);
        // A folder row has files >= 0 and stands for files counted elsewhere, so it adds none
        // here; a file row has -1 and adds one.
        files += e.files >= 0 ? 0 : 1;
    }
    // Folder rows include what lies below them, so adding them up counts files twice: a base of 12
    // bytes with a folder "a" of 2 would give 14. The first entry must therefore be the base
    // whenever a test asks for folder rows.
    if (request.folders && !entries.isEmpty()) { // the base's row holds them all
        files = entries.first().files;
        total = ByteTotal(entries.first().size);
    }
    TableSummary summary { request, u"/data/"_qs, files, total, qint64(entries.size()), widths,
        QDateTime::fromSecsSinceEpoch(1797397509), skipped, {} };
    return WriteRows(*format, summary, entries);
}

// The request that Write's tests start from and then adjust. The folder "/data" need not exist,
// since Write takes its rows from the test's entries and walks nothing. The second filter has a
// quote in it, so the JSON header needs escaping too.
TableRequest RequestFor(TableFormatKind kind, bool times = false, bool folders = false)
{
    TableRequest request;
    request.words = &Words(false);
    request.directory = "/data";
    request.filters = QStringList { u"*.*"_qs, u"*.t\"x"_qs };
    request.recursive = true;
    request.sizesInBytes = true;
    request.format = kind;
    request.times = times;
    request.folders = folders;
    // The first separator is one Latin-1 byte. The expectations below have it as that byte in the
    // classic table and as the two bytes C2 A0 in the text format.
    request.separators = NumberSeparators { '\xA0', ',' };
    return request;
}

// Awkward names, each with the exact relative path a lossless format must give back.
QList<Awkward> AwkwardNames()
{
    // The order counts: ColumnsLineUpByDisplayCells picks the third, sixth and seventh of these by
    // line number. The sizes all differ, which makes the times differ as well, and they run from
    // one digit to seven so that the size column needs padding. Only the name with the byte FF
    // passes its exact bytes; for the others the UTF-8 of the text must equal the path.
    return {
        AwkwardRow("", u"a \"q\".txt"_qs, 1, "a \"q\".txt"),
        AwkwardRow("", u"a,b.txt"_qs, 22, "a,b.txt"),
        AwkwardRow("", u"cr\rx"_qs, 333, "cr\rx"),
        AwkwardRow("", u"lf\nx"_qs, 4444, "lf\nx"),
        AwkwardRow("", u"tab\tx"_qs, 55555, "tab\tx"),
        AwkwardRow("", u"x\uFFFD"_qs, 0, "x\xFF", "x\xFF"),
        AwkwardRow("sub/", u"\u65E5\u672C\u8A9E.txt"_qs, 1234567, "sub/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt"),
        AwkwardRow("sub/", u"e\u0301.txt"_qs, 7, "sub/e\xCC\x81.txt"),
        AwkwardRow("sub/\u65E5/", u"\U0001F600.txt"_qs, 8, "sub/\xE6\x97\xA5/\xF0\x9F\x98\x80.txt"),
    };
}

// What localtime_r gives, as the formats should write it.
QByteArray ExpectedIso(qint64 t)
{
    // Builds the expected text from the C library alone, so an error in LocalTimes can't hide by
    // being on both sides of a comparison. The result depends on the TZ in force at the call.
    const time_t tt = time_t(t);
    struct tm local;
    localtime_r(&tt, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // Seconds east of UTC. The sign is taken off first, because dividing a negative offset would
    // put a minus into the hours and the minutes: -12600 becomes 12600, then 3 hours and 210 % 60
    // = 30 minutes, written "-03:30".
    const long offset = local.tm_gmtoff;
    const long magnitude = offset < 0 ? -offset : offset;
    QByteArray iso = QByteArray(text) + (offset < 0 ? '-' : '+')
        + QByteArray::number(magnitude / 3600).rightJustified(2, '0') + ':'
        + QByteArray::number(magnitude / 60 % 60).rightJustified(2, '0');
    // Old local mean times can have an offset with odd seconds, and these are written only when
    // there are some: 3614 gives "+01:00:14", 3600 gives "+01:00".
    if (magnitude % 60)
        iso += ':' + QByteArray::number(magnitude % 60).rightJustified(2, '0');
    return iso;
}

// Pins TZ for one test and restores it after.
class PinnedZone
{
public:
    // Reads the old value before the constructor's body overwrites it. The environment belongs to
    // the whole process, so the object must outlive every time conversion that is meant to use its
    // zone.
    explicit PinnedZone(const char* zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // localtime_r is not required to look at TZ again by itself, so the change is made known
        // here, and once more after the old value is back.
        tzset();
    }
    ~PinnedZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    // Kept apart from the value, because an unset TZ and an empty one both read as an empty array
    // but mean different things to the C library.
    bool m_had;
    QByteArray m_old;
};

// An RFC 4180 reader of its own: records of fields, quotes undone; false on anything malformed.
bool ReadCsv(const QByteArray& text, QList<QList<QByteArray>>& records)
{
    // One index runs over the whole text, and each turn of the outer loop reads one record. Empty
    // text gives no records and counts as well formed.
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        QList<QByteArray> record;
        for (;;) {
            QByteArray field;
            // A quoted field may hold commas, CR and LF. Two quotes in a row stand for one: the
            // index moves to the second and that one is appended, so "b, ""x"".txt" in quotes
            // reads as b, "x".txt. A single quote ends the field, and text that runs out before it
            // is malformed.
            if (i < n && text[i] == '"') {
                for (++i;; ++i) {
                    if (i >= n)
                        return false;
                    if (text[i] == '"') {
                        if (i + 1 < n && text[i + 1] == '"')
                            ++i;
                        else
                            break;
                    }
                    field += text[i];
                }
                ++i;
            } else {
                // An unquoted field ends at the first CR or LF, even one that is not part of a CR
                // LF pair. A name such as "cr\rx" written without quotes therefore ends up at the
                // final return false instead of passing.
                while (i < n && text[i] != ',' && text[i] != '\r' && text[i] != '\n' && text[i] != '"')
                    field += text[i++];
                if (i < n && text[i] == '"')
                    return false;
            }
            // Appended even when empty. After a comma the loop always reads one more field, so a
            // record ending in "," before its CR LF has an empty last field, which is how an
            // unknown time arrives. After a closing quote, only a comma or CR LF is accepted.
            record.append(field);
            if (i < n && text[i] == ',') {
                ++i;
                continue;
            }
            if (i + 1 < n && text[i] == '\r' && text[i + 1] == '\n') {
                i += 2;
                break;
            }
            return false; // every record ends in CR LF, the last one too
        }
        records.append(record);
    }
    return true;
}

// Terminal cells of the fixture's characters, from the Unicode tables by hand.
int Cells(char32_t c)
{
    // U+0301 sits on the letter before it and takes no cell. The ideographs and the emoji take
    // two, and the rest of the fixture, U+FFFD included, takes one. A new name in AwkwardNames
    // outside these ranges may need a range here.
    if ((c >= 0x0300 && c <= 0x036F))
        return 0;
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x1F300 && c <= 0x1F64F))
        return 2;
    return 1;
}

int LineCells(const QByteArray& line)
{
    int cells = 0;
    for (const char32_t c : QString::fromUtf8(line).toUcs4())
        cells += Cells(c);
    return cells;
}

// Reads the document back with Qt's parser and compares it field by field with the entries, once
// with times and once without. The skipped folder has a quote and a line feed in its path, so
// escaping is tested outside the rows too.
TEST(JsonFormat, ParsesWithQtAndKeepsEveryNameExactly)
{
    const QList<Awkward> awkward = AwkwardNames();
    for (const bool times : { false, true }) {
        SCOPED_TRACE(times ? "with times" : "without times");
        const QList<SkippedFolder> skipped { { u"/data/locked \"x\"\n"_qs, u"Permission denied"_qs } };
        const QByteArray bytes = Write(RequestFor(TableFormatKind::Json, times), Entries(awkward), skipped);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n"
                                                         << bytes.constData();
        ASSERT_TRUE(bytes.endsWith("}\n"));
        const QJsonObject root = document.object();
        // Parsed objects don't keep the order of their keys, so it is checked in the bytes, each
        // search starting where the last key was found. The colon in the pattern matters: without
        // it the value in "listing":"files" would pass for the key "files".
        qsizetype at = 0;
        for (const char* key : { "format", "version", "program", "directory", "filters", "recursive", "listing",
                 "created", "files", "totals", "unreadable" }) {
            const qsizetype next = bytes.indexOf(QByteArray('"' + QByteArray(key) + "\":"), at);
            EXPECT_GT(next, at) << key;
            at = next;
        }
        EXPECT_EQ(root[u"format"].toString(), u"vindra-listing"_qs);
        EXPECT_EQ(root[u"version"].toInt(), 1);
        EXPECT_TRUE(root[u"program"].toString().startsWith(u"vindra "_qs));
        EXPECT_EQ(root[u"directory"].toString(), u"/data"_qs);
        EXPECT_EQ(root[u"filters"].toArray(), QJsonArray({ u"*.*"_qs, u"*.t\"x"_qs }));
        EXPECT_EQ(root[u"recursive"].toBool(), true);
        EXPECT_EQ(root[u"listing"].toString(), u"files"_qs);
        EXPECT_EQ(root[u"created"].toString().toUtf8(), ExpectedIso(1797397509));
        const QJsonArray files = root[u"files"].toArray();
        ASSERT_EQ(files.size(), awkward.size());
        qint64 total = 0;
        for (qsizetype k = 0; k < files.size(); ++k) {
            const QJsonObject file = files[k].toObject();
            const Entry& e = awkward[k].entry;
            SCOPED_TRACE(awkward[k].path.toStdString());
            EXPECT_EQ(file[u"path"].toString(), e.folder + e.name);
            EXPECT_EQ(file[u"size"].toInteger(), e.size);
            total += e.size;
            // An entry without exact bytes must not carry the base64 field at all. For the name
            // with the byte FF, "path" shows U+FFFD and "path_base64" is "eP8=", which decodes to
            // the two bytes 78 FF.
            if (e.exact.isEmpty()) {
                EXPECT_FALSE(file.contains(u"path_base64"));
                EXPECT_EQ(file[u"path"].toString().toUtf8(), awkward[k].path);
            } else {
                EXPECT_EQ(QByteArray::fromBase64(file[u"path_base64"].toString().toLatin1()), awkward[k].path);
            }
            if (times)
                EXPECT_EQ(file[u"modified"].toString().toUtf8(), ExpectedIso(e.modified));
            else
                EXPECT_FALSE(file.contains(u"modified"));
        }
        EXPECT_EQ(root[u"totals"].toObject()[u"files"].toInteger(), awkward.size());
        // The nine sizes add up to 1294937, reached here from the entries and in Write on its own.
        EXPECT_EQ(root[u"totals"].toObject()[u"size"].toInteger(), total);
        const QJsonArray unreadable = root[u"unreadable"].toArray();
        ASSERT_EQ(unreadable.size(), 1);
        EXPECT_EQ(unreadable[0].toObject()[u"path"].toString(), skipped[0].path);
        EXPECT_EQ(unreadable[0].toObject()[u"reason"].toString(), skipped[0].reason);
    }
}

TEST(JsonFormat, FolderRowsEmptyListingsUnknownTimesAndControlCharacters)
{
    struct Case
    {
        const char* what;
        bool folders;
        QList<Entry> entries;
        const char* expected; // the document after "created"
    };
    const QList<Case> cases {
        { "folders", true, { { u"."_qs, {}, 12, {}, kNoTime, 2 }, { u"a\u001f\\"_qs, {}, 2, {}, kNoTime, 1 } },
            ",\"folders\":[\n{\"path\":\".\",\"files\":2,\"size\":12,\"modified\":null},\n"
            "{\"path\":\"a\\u001f\\\\\",\"files\":1,\"size\":2,\"modified\":null}\n],\n"
            "\"totals\":{\"files\":2,\"size\":12},\n\"unreadable\":[]}\n" },
        { "nothing", false, {}, ",\"files\":[],\n\"totals\":{\"files\":0,\"size\":0},\n\"unreadable\":[]}\n" },
        // Only the quote, the backslash and U+0000 to U+001F are escaped; DEL, C1 controls, the line
        // separator, "/" and "<" go out as UTF-8.
        { "escapes", false, { { {}, u"\"\\\t\n\r\u007f\u0085\u2028/<"_qs, 1, {}, kNoTime } },
            ",\"files\":[\n{\"path\":\"\\\"\\\\\\t\\n\\r\x7f\xC2\x85\xE2\x80\xA8/"
            "<\",\"size\":1,\"modified\":null}\n],\n"
            "\"totals\":{\"files\":1,\"size\":1},\n\"unreadable\":[]}\n" },
        { "lone surrogate", false, { { {}, QString(QChar(0xD800)) + u"\b"_qs, 1, {}, kNoTime } },
            ",\"files\":[\n{\"path\":\"\xEF\xBF\xBD\\u0008\",\"size\":1,\"modified\":null}\n],\n"
            "\"totals\":{\"files\":1,\"size\":1},\n\"unreadable\":[]}\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = Write(RequestFor(TableFormatKind::Json, true, c.folders), c.entries);
        EXPECT_EQ(QJsonDocument::fromJson(bytes).isObject(), true) << bytes.constData();
        const qsizetype created = bytes.indexOf("\"created\":");
        ASSERT_GE(created, 0);
        // The creation time depends on the machine's zone, so the comparison starts at the first
        // comma after it; the time itself has no comma.
        EXPECT_EQ(bytes.mid(bytes.indexOf(',', created)).toStdString(), std::string(c.expected));
        EXPECT_TRUE(bytes.contains(c.folders ? "\"listing\":\"folders\"" : "\"listing\":\"files\""));
    }
}

// The folder as the app hands it over, typed and shown: its bytes come back when they are not UTF-8,
// in the listing and in the report's data block alike.
TEST(JsonFormat, FolderBytesThatAreNotUtf8AsBase64)
{
    for (const TableFormatKind kind : { TableFormatKind::Json, TableFormatKind::Html }) {
        for (const QByteArray& directory : { QByteArray("/data/d\xFF"), QByteArray("/data/d\xC3\xA4") }) {
            // Percent encoding keeps the byte FF readable in the trace.
            SCOPED_TRACE(TableFormatName(kind).toStdString() + " " + directory.toPercentEncoding().toStdString());
            TableRequest request = RequestFor(kind);
            request.directory = directory;
            request.directoryText = QFile::decodeName(directory);
            const QByteArray bytes = Write(request, {});
            // Only the second directory is valid UTF-8, its last two bytes being one letter. For
            // it "filters" must follow "directory" at once; for the other the base64 field has to
            // stand between them.
            const bool exact = directory.endsWith("\xA4");
            const QByteArray field = "\"directory\":\"" + request.directoryText.toUtf8() + '"'
                + (exact ? QByteArray(",\"filters\":") : ",\"directory_base64\":\"" + directory.toBase64() + '"');
            EXPECT_TRUE(bytes.contains(field)) << bytes.constData();
            EXPECT_EQ(bytes.contains("directory_base64"), !exact);
        }
    }
}

TEST(CsvFormat, ReadsBackByRfc4180WithExactBytes)
{
    const QList<Awkward> awkward = AwkwardNames();
    struct Case
    {
        bool times;
        bool byteOrderMark;
    };
    // Times and the byte order mark are switched together, so two runs cover both values of each.
    for (const Case c : { Case { false, false }, Case { true, true } }) {
        SCOPED_TRACE(c.times ? "times, byte order mark" : "plain");
        TableRequest request = RequestFor(TableFormatKind::Csv, c.times);
        request.byteOrderMark = c.byteOrderMark;
        QByteArray bytes = Write(request, Entries(awkward));
        EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), c.byteOrderMark);
        // ReadCsv knows nothing of the mark and would take its three bytes as the start of the
        // first column's name.
        if (c.byteOrderMark)
            bytes.remove(0, 3);
        QList<QList<QByteArray>> records;
        ASSERT_TRUE(ReadCsv(bytes, records)) << bytes.constData();
        ASSERT_EQ(records.size(), awkward.size() + 1); // no totals
        // UTF-8 throughout, so readers that decode it take the whole file.
        EXPECT_TRUE(IsUtf8(bytes.constData(), bytes.size()));
        EXPECT_EQ(records[0],
            c.times ? QList<QByteArray>({ "path", "path_base64", "size", "modified" })
                    : QList<QByteArray>({ "path", "path_base64", "size" }));
        for (qsizetype k = 0; k < awkward.size(); ++k) {
            SCOPED_TRACE(awkward[k].path.toStdString());
            const Entry& e = awkward[k].entry;
            QList<QByteArray> expected { (e.folder + e.name).toUtf8(),
                e.exact.isEmpty() ? QByteArray() : awkward[k].path.toBase64(), QByteArray::number(e.size) };
            if (e.exact.isEmpty()) {
                EXPECT_EQ(expected[0], awkward[k].path);
            }
            if (c.times)
                expected.append(ExpectedIso(awkward[k].entry.modified));
            EXPECT_EQ(records[k + 1], expected);
        }
    }
}

TEST(CsvFormat, FolderRowsAndUnknownTimes)
{
    TableRequest request = RequestFor(TableFormatKind::Csv, true, true);
    const QByteArray bytes = Write(request,
        { { u"."_qs, {}, 12345678901, {}, kNoTime, 3 }, { u"a,b"_qs, {}, 1, {}, kNoTime, 1 },
            { u"a,b/c\uFFFD"_qs, {}, 0, "a,b/c\xFE", kNoTime, 0 } });
    // Sizes are plain digits, although the request sets separators, and 12345678901 is past 32
    // bits. An unknown time is an empty last field, so those rows end in a comma. The six bytes of
    // "a,b/c\xFE" make eight base64 characters, without padding.
    EXPECT_EQ(bytes,
        QByteArray("folder,path_base64,files,size,modified\r\n.,,3,12345678901,\r\n\"a,b\",,1,1,\r\n"
                   "\"a,b/c\xEF\xBF\xBD\",YSxiL2P+,0,0,\r\n"));
}

TEST(TextFormat, ColumnsLineUpByDisplayCells)
{
    const QList<Awkward> awkward = AwkwardNames();
    for (const bool times : { false, true }) {
        SCOPED_TRACE(times ? "with times" : "without times");
        const QByteArray bytes = Write(RequestFor(TableFormatKind::Text, times), Entries(awkward));
        EXPECT_FALSE(bytes.contains('\r'));
        ASSERT_TRUE(bytes.endsWith('\n'));
        // The final line feed is cut off first, or the split would give one empty line more. The
        // count of 4 + 9 + 3 = 16 also shows that the line feed inside the name "lf\nx" did not
        // break its row.
        const QList<QByteArray> lines = bytes.chopped(1).split('\n');
        // Title, empty, header, empty, the rows, empty, two totals.
        ASSERT_EQ(lines.size(), 4 + awkward.size() + 3);
        EXPECT_EQ(lines[0], "VINDRA");
        EXPECT_EQ(lines[2], "/data/*.*;*.t\"x (Recursive = Yes)");
        // The last total sets the mark: every row and the other total must end in the same cell.
        // The empty line before the totals, at index 4 + 9 = 13, is left out.
        const int end = LineCells(lines.last());
        for (qsizetype k = 4; k < lines.size(); ++k) {
            if (k == 4 + awkward.size())
                continue;
            SCOPED_TRACE(lines[k].toStdString());
            EXPECT_EQ(LineCells(lines[k]), end);
        }
        // Control characters as "?", bytes that were not UTF-8 as U+FFFD, the separator as UTF-8.
        EXPECT_TRUE(lines[6].startsWith("cr?x "));
        EXPECT_TRUE(lines[9].startsWith("x\xEF\xBF\xBD "));
        EXPECT_TRUE(lines[10].startsWith("sub/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt "));
        EXPECT_TRUE(lines[10].endsWith(" 1\xC2\xA0"
                                       "234\xC2\xA0"
                                       "567 B"));
        if (times) {
            char minute[LocalTimes::kIsoMaxLength];
            LocalTimes localTimes;
            const int length = localTimes.minuteText(minute, awkward[0].entry.modified);
            EXPECT_TRUE(lines[4].contains(QByteArray("    " + QByteArray(minute, length) + "    ")))
                << lines[4].constData();
        }
    }
}

// A line or paragraph separator splits a row, a bidirectional control reorders it on screen
// ("invoice<RLO>fdp.exe" shows as "invoiceexe.pdf"): both text outputs show them as "?", as the classic
// table does for all it cannot hold, and the lossless formats keep them.
TEST(TextOutputs, LineSeparatorsAndBidirectionalControlsAsQuestionMarks)
{
    struct Case
    {
        char16_t unit;
        bool question;
    };
    // The characters that must stay are direct neighbours of those replaced: U+2027 and U+202F
    // enclose the run from U+2028 to U+202E, U+200D comes just before U+200E, and U+2065 just
    // before U+2066. A range one too wide on those sides fails here.
    for (const Case c : { Case { 0x2028, true }, Case { 0x2029, true }, Case { 0x202A, true }, Case { 0x202E, true },
             Case { 0x2066, true }, Case { 0x2069, true }, Case { 0x200E, true }, Case { 0x200F, true },
             Case { 0x061C, true }, Case { 0x2027, false }, Case { 0x202F, false }, Case { 0x200D, false },
             Case { 0x2065, false } }) {
        SCOPED_TRACE(QByteArray::number(int(c.unit), 16).toStdString());
        const QString name = u"invoice"_qs + QChar(c.unit) + u"fdp.exe"_qs;
        const QByteArray raw = name.toUtf8();
        const QByteArray shown = c.question ? QByteArray("invoice?fdp.exe") : raw;
        const QList<Entry> rows { { {}, name, 5, {}, kNoTime } };

        // The two line feeds are the end of the header and the empty line, so the match starts at
        // the row's first character. With a character that is kept, the padding after the name is
        // not compared.
        const QByteArray text = Write(RequestFor(TableFormatKind::Text), rows);
        // The row lines up with the totals: "?" takes one cell.
        EXPECT_TRUE(text.contains(QByteArray("\n\n" + shown + (c.question ? "    5 B\n\n" : "")))) << text.constData();
        // Splitting "\r\n" at the CR leaves the LF at the front of the next piece, and the row is
        // the fifth piece after title, empty line, header and empty line. The "?" is expected for
        // all the characters here, also those the text format keeps.
        EXPECT_EQ(Write(RequestFor(TableFormatKind::Table), rows).split('\r')[4], "\ninvoice?fdp.exe    5 B");
        EXPECT_TRUE(Write(RequestFor(TableFormatKind::Json), rows).contains(QByteArray("\"path\":\"" + raw + '"')));

        // With nothing on the before side, the row comes out as added, on a line that starts with
        // "+ ".
        CompareSide before, after;
        after.rows.add(raw.toStdString(), 5, -1, false, 0);
        const CompareResult result = CompareSides(before, after, QLocale::c());
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ByteSink sink(buffer);
        CompareOutputOptions options;
        options.words = &Words(false);
        WriteComparison(before, after, result, options, sink);
        ASSERT_TRUE(sink.flush());
        EXPECT_TRUE(buffer.data().contains(QByteArray("\n+ " + shown + ' '))) << buffer.data().constData();
        // A replaced character must be gone from the whole comparison, not just from the row's own
        // line.
        EXPECT_EQ(buffer.data().contains(raw), !c.question);
    }
}

TEST(FixedWidthTable, TimesAndFolderRowsInColumns)
{
    struct Case
    {
        const char* what;
        TableFormatKind kind;
        bool times;
        bool folders;
        QList<Entry> entries;
        const char* expected;
    };
    // In the first case names take 13 cells, the length of "Total - Files", then come four spaces,
    // 16 cells of time, four spaces, and the size aligned right in the five cells of "1 239". The
    // table breaks lines with CR LF and ends without one; the text format uses LF and ends with
    // it. In the folder case the totals are the base row's 12 and 1239, with the other row not
    // added.
    const QList<Case> cases {
        { "table, times", TableFormatKind::Table, true, false,
            { { {}, u"a.txt"_qs, 5, {}, 0 }, { u"sub/"_qs, u"\u00E5.txt"_qs, 1234, {}, kNoTime } },
            "VINDRA\r\n\r\n/data/*.*;*.t\"x (Recursive = Yes)\r\n"
            "\r\na.txt            @@@@@@@@@@@@@@@@        5 B"
            "\r\nsub/\xE5.txt                            1\xA0"
            "234 B"
            "\r\n"
            "\r\nTotal - Files                            2 #"
            "\r\nTotal - Size                         1\xA0"
            "239 B" },
        { "text, folders", TableFormatKind::Text, false, true,
            { { u"."_qs, {}, 1239, {}, kNoTime, 12 }, { u"\u65E5"_qs, {}, 5, {}, kNoTime, 1 } },
            "VINDRA\n\n/data/*.*;*.t\"x (Recursive = Yes)\n"
            "\n.                12 #    1\xC2\xA0"
            "239 B"
            "\n\xE6\x97\xA5                1 #        5 B"
            "\n"
            "\nTotal - Files               12 #"
            "\nTotal - Size             1\xC2\xA0"
            "239 B\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray expected(c.expected);
        if (c.times) {
            char minute[LocalTimes::kIsoMaxLength];
            LocalTimes localTimes;
            // What time 0 looks like depends on the machine's zone, so the 16 marks are replaced
            // by a text of the same length and the columns stay put. Zero is a real time and is
            // shown, while kNoTime leaves its 16 cells blank.
            expected.replace("@@@@@@@@@@@@@@@@", QByteArray(minute, localTimes.minuteText(minute, 0)));
        }
        TableRequest request = RequestFor(c.kind, c.times, c.folders);
        EXPECT_EQ(Write(request, c.entries).toStdString(), expected.toStdString());
    }
}

// Compares both texts of LocalTimes with the C library across changes of offset. In autumn one
// local hour comes twice, and only the offset in the ISO text tells the two apart.
TEST(LocalTimes, EqualLocaltimeAcrossOffsetChanges)
{
    struct Zone
    {
        const char* tz;
        qint64 from; // a few days around a change of offset
    };
    // The strings with rules carry their own dates of change, such as M3.5.0 for the last Sunday
    // in March, while "Europe/Stockholm" is looked up in the system's zone data. The last window
    // runs from three days before the year 1 to three days into it, so years must be padded to
    // "0000" and "0001".
    const Zone zones[] {
        { "CET-1CEST,M3.5.0,M10.5.0/3", 1774310400 }, // March 2026
        { "CET-1CEST,M3.5.0,M10.5.0/3", 1792454400 }, // October 2026
        { "NST3:30NDT,M3.2.0,M11.1.0", 1772841600 }, // half-hour offsets, March 2026
        { "Europe/Stockholm", -2209000000 }, // 1900: from +01:00:14 to CET, not on a quarter hour
        { "Europe/Stockholm", 1792454400 }, { "UTC0", -62135596800 - 86400 * 3 }, // the year 1 and before
    };
    for (const Zone& zone : zones) {
        SCOPED_TRACE(std::string(zone.tz) + " from " + std::to_string(zone.from));
        PinnedZone pinned(zone.tz);
        // Made after the zone is pinned and anew for each zone, so that nothing it holds can come
        // from the zone before.
        LocalTimes times;
        // Six days in steps of 397 seconds are 1306 times per zone. As 397 % 60 is 37, which
        // shares no factor with 60, the steps reach every second of the minute instead of landing
        // on round ones.
        for (qint64 t = zone.from; t < zone.from + 6 * 86400; t += 397) {
            char iso[LocalTimes::kIsoMaxLength];
            const QByteArray expected = ExpectedIso(t);
            ASSERT_EQ(QByteArray(iso, times.isoText(iso, t)), expected) << t;
            char minute[LocalTimes::kIsoMaxLength];
            // The first 16 characters are the date, a "T" and the hour and minute. With a space in
            // place of the "T", "2026-03-29T03:00:21+02:00" becomes "2026-03-29 03:00".
            QByteArray local = expected.left(16);
            local[10] = ' ';
            ASSERT_EQ(QByteArray(minute, times.minuteText(minute, t)), local) << t;
        }
    }
}

// The job hands every format the same rows in the same order; the format only lays them out.
TEST(TableFormats, WriteTheJobsRowsInOrder)
{
    // Created in another order than expected in the output, so the job has to sort them: "A.txt"
    // before "b", and the folder's own files before those in "sub".
    TempTree tree;
    tree.file(u"d/b, \"x\".txt"_qs, "12345");
    tree.file(u"d/A.txt"_qs, "123");
    tree.file(u"d/sub/c.txt"_qs, "1");
    struct Case
    {
        TableFormatKind kind;
        QList<QByteArray> expected; // in this order in the output
    };
    const QList<Case> cases {
        { TableFormatKind::Table, { "A.txt", "b, \"x\".txt", "sub/c.txt", "Total - Files" } },
        { TableFormatKind::Text, { "A.txt", "b, \"x\".txt", "sub/c.txt", "Total - Files" } },
        { TableFormatKind::Csv,
            { "path,path_base64,size\r\n", "A.txt,,3\r\n", "\"b, \"\"x\"\".txt\",,5\r\n", "sub/c.txt,,1\r\n" } },
        { TableFormatKind::Json,
            { "{\"path\":\"A.txt\",\"size\":3}", "{\"path\":\"b, \\\"x\\\".txt\",\"size\":5}",
                "{\"path\":\"sub/c.txt\",\"size\":1}", "\"totals\":{\"files\":3,\"size\":9}" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TableFormatName(c.kind).toStdString());
        TableRequest request;
        request.words = &Words(false);
        request.directory = tree.native(u"d"_qs);
        request.recursive = true;
        request.format = c.kind;
        // A fixed collation keeps the expected order the same whatever the machine's locale is.
        request.collation = QLocale(u"en_US"_qs);
        // Beside the listed folder, not in it, or the output could turn up among its own rows.
        const QByteArray output = tree.native(u"out"_qs);
        ASSERT_TRUE(WriteTable(request, output).written);
        QFile file(QFile::decodeName(output));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        qsizetype at = 0;
        for (const QByteArray& expected : c.expected) {
            const qsizetype next = bytes.indexOf(expected, at);
            EXPECT_GE(next, at) << expected.constData() << " in\n" << bytes.constData();
            // A text that isn't found gives -1 and fails the check above; taking the larger value
            // lets the remaining searches go on from the last match.
            at = std::max(next, at);
        }
        if (c.kind == TableFormatKind::Json) {
            EXPECT_TRUE(QJsonDocument::fromJson(bytes).isObject());
        }
    }
}

// What the walk knows beyond names reaches the lossless formats: exact bytes, times, folder sums.
TEST(TableFormats, KeepTheWalksBytesTimesAndFolders)
{
    TempTree tree;
    tree.file(u"d/a.txt"_qs, "123");
    tree.dir(u"d/sub"_qs);
    // Joined as bytes and created with open(), because a QString can't hold the lone byte FF and
    // give it back.
    const QByteArray odd = tree.native(u"d/sub"_qs) + "/x\xFF";
    const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_TRUE(fd >= 0 && ::write(fd, "12", 2) == 2) << std::strerror(errno);
    ::close(fd);
    // The first element is the access time, the second the modification time that the listing
    // shows.
    const timespec times[2] { { 1797397509, 0 }, { 1797397509, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.native(u"d/a.txt"_qs).constData(), times, 0), 0);

    TableRequest request;

    request.words = &Words(false);
    request.directory = tree.native(u"d"_qs);
    request.recursive = true;
    request.times = true;
    request.collation = QLocale(u"en_US"_qs);
    const QByteArray output = tree.native(u"out"_qs);
    // Runs the job again on the same tree and output path, changing just the format and the kind
    // of rows. A file that can't be opened gives an empty array, which then fails the caller's
    // checks.
    const auto written = [&](TableFormatKind kind, bool folders) {
        request.format = kind;
        request.folders = folders;
        EXPECT_TRUE(WriteTable(request, output).written);
        QFile file(QFile::decodeName(output));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    const QJsonArray files = QJsonDocument::fromJson(written(TableFormatKind::Json, false))[u"files"].toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0][u"path"].toString(), u"a.txt"_qs);
    EXPECT_EQ(files[0][u"modified"].toString().toUtf8(), ExpectedIso(1797397509));
    EXPECT_EQ(files[1][u"path"].toString(), u"sub/x\uFFFD"_qs);
    EXPECT_EQ(QByteArray::fromBase64(files[1][u"path_base64"].toString().toLatin1()), QByteArray("sub/x\xFF"));

    // The match stops at the comma after the size, since this file's time is whenever the test
    // created it.
    EXPECT_TRUE(written(TableFormatKind::Csv, false).contains("\r\nsub/x\xEF\xBF\xBD,c3ViL3j/,2,"));

    const QJsonArray folders = QJsonDocument::fromJson(written(TableFormatKind::Json, true))[u"folders"].toArray();
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0][u"path"].toString(), u"."_qs);
    // The base counts what lies below it: "a.txt" with 3 bytes and the file in "sub" with 2 make 2
    // files and 5 bytes, while "sub" has its own 1 and 2.
    EXPECT_EQ(folders[0][u"files"].toInteger(), 2);
    EXPECT_EQ(folders[0][u"size"].toInteger(), 5);
    EXPECT_EQ(folders[1][u"path"].toString(), u"sub"_qs);
    EXPECT_EQ(folders[1][u"files"].toInteger(), 1);
    EXPECT_EQ(folders[1][u"size"].toInteger(), 2);
}

} // namespace
