// The comparison writes a path, a filter and a folder in the same JSON and CSV bytes as the listing
// does for the same name: both go through the formats' one string and one field writer.

#include "core/compare/Compare.h"
#include "core/formats/JsonText.h"
#include "core/formats/TableFormat.h"
#include "core/text/ByteSink.h"
#include "core/text/Utf8.h"
#include "words/Words.h"

#include <QBuffer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs one writer against a sink over memory and returns its bytes. The sink is flushed and gone
// before the buffer is read, so nothing is still held back in it.
QByteArray Written(const std::function<void(ByteSink&)>& write)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        ByteSink out(buffer);
        write(out);
        out.flush();
    }
    return buffer.data();
}

// The name as the walk shows it: each byte that is not UTF-8 as U+FFFD.
QString Shown(const std::string& bytes)
{
    QString text;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t at = 0; at < bytes.size();) {
        // The decoder gets the rest of the name, not one byte, so it can tell a complete sequence
        // from one cut off at the end.
        const Utf8Sequence sequence = NextUtf8(s + at, qsizetype(bytes.size() - at));
        const char32_t c = sequence.codePoint;
        // A code point above U+FFFF becomes two UTF-16 units here, which a plain QChar could not
        // hold.
        text += QString::fromUcs4(&c, 1);
        at += size_t(sequence.bytes);
    }
    return text;
}

// The text between the first "from" and the "to" after it.
QByteArray Between(const QByteArray& text, const QByteArray& from, const QByteArray& to)
{
    // The result keeps "from" and leaves out "to", and is empty if either is absent. The search
    // for "to" starts past "from", so a match inside "from" does not count.
    const qsizetype start = text.indexOf(from);
    const qsizetype end = start < 0 ? -1 : text.indexOf(to, start + from.size());
    return end < 0 ? QByteArray() : text.mid(start, end - start);
}

} // namespace

TEST(CompareFields, SameBytesAsTheListing)
{
    // Quotes, control characters, a line separator, markup and CSV delimiters test the escaping.
    // The later names break UTF-8 in different ways: a stray byte, a sequence cut short, an
    // encoded surrogate and an overlong form.
    const std::vector<std::string> names { "plain", "quote\" back\\slash", "tab\tline\nreturn\r", "\x01\x1f\x7f",
        "line\xe2\x80\xa8separator", "<", "</script>", "a,b", "crlf\r\n", "\xc3\xa4\xf0\x9f\x98\x80", "\xff",
        "cut\xe2\x82", "surrogate\xed\xa0\x80", "over\xc0\xaflong", "\"\xfe,\"" };
    for (const std::string& name : names) {
        // Percent-encoded, so that control characters and broken bytes stay readable in a failure
        // message.
        SCOPED_TRACE(QByteArray::fromStdString(name).toPercentEncoding().toStdString());
        const QString shown = Shown(name);
        const bool exact = IsUtf8(name.data(), qsizetype(name.size()));

        TableRequest request;

        request.words = &Words(false);
        request.directoryText = shown;
        request.filters = QStringList { shown };
        const QByteArray listingHeader
            = Written([&](ByteSink& out) { PutListingFields(out, request, false, JsonEscape::Plain); });
        FileRow row;
        row.name = shown;
        row.size = 7;
        // The exact bytes are given just for names the shown text cannot reproduce. The view does
        // not own them; it points into name, which outlives the row.
        if (!exact)
            row.exactPath = QByteArrayView(name.data(), qsizetype(name.size()));
        const QByteArray listingJson = Written([&](ByteSink& out) { MakeJsonFormat(request)->row(row, out); });
        // Both CSVs show the name and carry its exact bytes as base64 beside it.
        const QByteArray listingCsv = Written([&](ByteSink& out) { MakeCsvFormat(request)->row(row, out); });

        // The old side stays without rows, so the single row of the new side must come out as
        // added.
        CompareSide before, after;
        after.description.directory = shown;
        after.description.filters = QStringList { shown };
        after.rows.add(name, 7, -1, false, 0);
        const CompareResult result = CompareSides(before, after, QLocale::c());
        const auto comparison = [&](TableFormatKind format) {
            CompareOutputOptions options;
            options.words = &Words(false);
            options.format = format;
            return Written([&](ByteSink& out) { WriteComparison(before, after, result, options, out); });
        };
        const QByteArray json = comparison(TableFormatKind::Json);
        const QByteArray csv = comparison(TableFormatKind::Csv);

        // Takes the folder and the filters as the listing wrote them, up to the recursive field.
        // The comparison must repeat these bytes in its description of the new side.
        const QByteArray fields = Between(listingHeader, "\"directory\":", ",\"recursive\"");
        EXPECT_TRUE(json.contains(QByteArray("\"new\":{\"source\":\"listing\",\"argument\":\"\"," + fields)))
            << json.constData();
        // The slice runs up to the size, so for a broken name it also covers whatever the listing
        // writes between the path and the size.
        const QByteArray path = Between(listingJson, "\"path\":", ",\"size\":7}");
        EXPECT_TRUE(json.contains(QByteArray("\n{\"change\":\"added\"," + path + ",\"old_size\":null,\"new_size\":7}")))
            << json.constData();
        ASSERT_TRUE(listingCsv.endsWith(",7\r\n"));
        const QByteArray base64 = exact ? QByteArray() : QByteArray::fromStdString(name).toBase64();
        EXPECT_TRUE(listingCsv.endsWith(QByteArray(',' + base64 + ",7\r\n"))) << listingCsv.constData();
        // Chopping 4 bytes removes ",7\r\n" and leaves the path and base64 fields. The old size is
        // then empty and the new one is 7: "plain,,7" in the listing becomes "added,plain,,,7"
        // here.
        EXPECT_TRUE(csv.endsWith(QByteArray("\r\nadded," + listingCsv.chopped(4) + ",,7\r\n"))) << csv.constData();
    }
}
