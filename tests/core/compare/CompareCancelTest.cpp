// Cancelling reaches every stage of a comparison that can take long on a large listing: the reading,
// the merge and ordering, and each shape's writing.

#include "core/compare/Compare.h"
#include "core/listing/ListingReader.h"
#include "core/os/Cancellation.h"
#include "core/os/FileSystem.h"
#include "core/text/ByteSink.h"
#include "tests/TempTree.h"
#include "words/Words.h"

#include <QBuffer>
#include <cerrno>

namespace {

// Enough rows for several reads, sort steps and writes between two looks at the cancellation.
std::string ManyRows()
{
    std::string text = "{\"format\":\"vindra-listing\",\"version\":1,\"directory\":\"d\",\"filters\":[\"*.*\"],"
                       "\"recursive\":true,\"listing\":\"files\",\"files\":[";
    for (int i = 0; i < 40000; ++i) {
        text += i ? ",\n" : "\n";
        text += "{\"path\":\"folder/file-" + std::to_string((i * 7919) % 40000) + ".txt\",\"size\":" + std::to_string(i)
            + "}";
    }
    return text + "]}";
}

} // namespace

TEST(CompareCancel, EveryStageStops)
{
    TempTree tree;
    const std::string text = ManyRows();
    ASSERT_TRUE(tree.file(u"old.json"_qs, QByteArray::fromStdString(text)));
    Cancellation cancelled;
    cancelled.cancel();

    CompareSide side;
    ListingError error;
    EXPECT_FALSE(ReadListing(tree.native(u"old.json"_qs), side, error, &cancelled));
    EXPECT_EQ(error.code, ListingProblem::Cancelled);
    EXPECT_LT(side.rows.size(), size_t(40000));

    CompareSide before, empty;
    ASSERT_TRUE(ReadListingText(text, before, error)) << int(error.code);
    EXPECT_THROW(CompareSides(before, empty, QLocale::c(), &cancelled), CancelledWork);

    // Read again: the cancelled sort left the rows in no useful order.
    CompareSide again;
    ASSERT_TRUE(ReadListingText(text, again, error));
    const CompareResult result = CompareSides(again, empty, QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_EQ(result.removed, 40000);
    for (const TableFormatKind format : { TableFormatKind::Text, TableFormatKind::Csv, TableFormatKind::Json }) {
        SCOPED_TRACE(int(format));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ByteSink out(buffer);
        CompareOutputOptions options;
        options.words = &Words(false);
        options.format = format;
        EXPECT_THROW(WriteComparison(again, empty, result, options, out, &cancelled), CancelledWork);
    }
}
