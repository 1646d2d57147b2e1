// The comparison's text table byte for byte: columns measured over every line, wide and control
// characters, empty cells, the number separators and both languages.

#include "core/compare/Compare.h"
#include "core/listing/ListingReader.h"
#include "core/text/ByteSink.h"
#include "tests/PinnedVariable.h"
#include "words/Words.h"

#include <QBuffer>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// Kind is used twice, as the value of "listing" and as the key of the array that holds the rows,
// so one argument keeps the two in step. Rows are spliced in as raw JSON without escaping: the
// caller supplies the commas between objects, and an empty string gives an empty array, a valid
// listing with no entries.
std::string Listing(const char* kind, const std::string& rows)
{
    return std::string("{\"format\":\"vindra-listing\",\"version\":1,\"directory\":\"d\",\"filters\":[\"*.*\"],"
                       "\"recursive\":true,\"listing\":\"")
        + kind + "\",\"created\":\"2026-01-01T00:00:00+00:00\",\"" + kind + "\":[" + rows + "]}";
}

struct TextCase
{
    const char* name;
    const char* kind; // files or folders
    std::string oldRows, newRows;
    bool swedish;
    bool sizesInBytes;
    // The first character goes between groups of three digits, as in 1 234 567. Empty braces leave
    // the defaults, which print 6.84 KB with a point.
    NumberSeparators separators;
    QByteArray expected;
};

} // namespace

TEST(CompareText, ColumnsOverEveryLine)
{
    // Locals are destroyed in reverse order, so this object, declared before the pinned variable,
    // runs its tzset after that one's destructor. Swapping the two would make the C library read
    // TZ while it is still pinned.
    struct ZoneTakenBack
    {
        ~ZoneTakenBack() { tzset(); }
    } takenBack;
    const PinnedVariable zone("TZ", "UTC0");
    // Makes the C library take up the pinned zone before any time is handled. The expected times
    // are in UTC: 2025-06-01T00:00:00+02:00 prints as 2025-05-31T22:00:00+00:00.
    tzset();
    // The totals are summed in bytes and rounded last. In the first case 104857612 added, 10
    // removed and 6996 from changes give 104864598, or 100.01 MB; in the second 432 - 5 + 0 gives
    // +427. The two ideographs take two columns each, so that path is 8 wide and sets the column.
    // Folder "sub" differs only in a time that one side lacks, which is no change, so it has no
    // row. Lines end at their last filled cell, without padding.
    const TextCase cases[] = {
        { "files: wide, control and undecodable names, sizes for people", "files",
            "{\"path\":\"z\",\"size\":5},{\"path\":\"\\u00e4\",\"size\":1},{\"path\":\"a\\tb\",\"size\":2},"
            "{\"path\":\"\\ufffd\",\"path_base64\":\"/w==\",\"size\":9}",
            "{\"path\":\"z\",\"size\":7000},{\"path\":\"a\\tb\",\"size\":3},{\"path\":\"b\",\"size\":104857600},"
            "{\"path\":\"\\u6f22\\u5b57.txt\",\"size\":12}",
            false, false, {},
            "Old: old.json (listing created 2026-01-01T00:00:00+00:00): d, files *.*, recursive\n"
            "New: new.json (listing created 2026-01-01T00:00:00+00:00): d, files *.*, recursive\n"
            "\n"
            "  Path      Old size   New size\n"
            "- \xc3\xa4              1 B\n"
            "~ a?b            2 B        3 B\n"
            "+ b                   100.00 MB\n"
            "~ z              5 B    6.84 KB\n"
            "+ \xe6\xbc\xa2\xe5\xad\x97.txt                 12 B\n"
            "- \xef\xbf\xbd              9 B\n"
            "\n"
            "Added: 2, removed: 2, changed: 2; size change: +100.01 MB\n" },
        { "folders and times, Swedish, bytes with separators, a time missing on one side", "folders",
            "{\"path\":\".\",\"files\":3,\"size\":1234567,\"modified\":\"2026-01-02T03:04:05+00:00\"},"
            "{\"path\":\"sub\",\"files\":1,\"size\":10,\"modified\":null},"
            "{\"path\":\"gone\",\"files\":12345,\"size\":5,\"modified\":\"2025-06-01T00:00:00+02:00\"}",
            "{\"path\":\".\",\"files\":4,\"size\":1234999,\"modified\":\"2026-01-02T03:04:05+00:00\"},"
            "{\"path\":\"sub\",\"files\":1,\"size\":10,\"modified\":\"2026-03-01T00:00:00+00:00\"},"
            "{\"path\":\"new\\u00e5\",\"files\":0,\"size\":0,\"modified\":null}",
            true, true, { ' ', ',' },
            "Gammal: old.json (listning skapad 2026-01-01T00:00:00+00:00): d, kataloger *.*, rekursiv, med tider\n"
            "Ny:     new.json (listning skapad 2026-01-01T00:00:00+00:00): d, kataloger *.*, rekursiv, med tider\n"
            "\n"
            "  S\xc3\xb6kv\xc3\xa4g  Gammal storlek  Ny storlek  Gamla filer  Nya filer                 Gammal tid     "
            "                Ny tid\n"
            "~ .            1 234 567   1 234 999            3          4  2026-01-02T03:04:05+00:00  "
            "2026-01-02T03:04:05+00:00\n"
            "- gone                 5                   12 345             2025-05-31T22:00:00+00:00\n"
            "+ new\xc3\xa5                             0                       0\n"
            "\n"
            "Tillagda: 1, borttagna: 1, \xc3\xa4ndrade: 1; storleks\xc3\xa4ndring: +427\n" },
        { "only added: the old sizes' column stays empty", "files", "",
            "{\"path\":\"x\",\"size\":1},{\"path\":\"a/very/long/path/name.bin\",\"size\":123456789012}", false, true,
            { '\'', '.' },
            "Old: old.json (listing created 2026-01-01T00:00:00+00:00): d, files *.*, recursive\n"
            "New: new.json (listing created 2026-01-01T00:00:00+00:00): d, files *.*, recursive\n"
            "\n"
            "  Path                       Old size         New size\n"
            "+ a/very/long/path/name.bin            123'456'789'012\n"
            "+ x                                                  1\n"
            "\n"
            "Added: 2, removed: 0, changed: 0; size change: +123'456'789'013\n" },
        { "nothing differs: no table", "files", "{\"path\":\"x\",\"size\":1}", "{\"path\":\"x\",\"size\":1}", false,
            false, {},
            "Old: old.json (listing created 2026-01-01T00:00:00+00:00): d, files *.*, recursive\n"
            "New: new.json (listing created 2026-01-01T00:00:00+00:00): d, files *.*, recursive\n"
            "\n"
            "Added: 0, removed: 0, changed: 0; size change: 0 B\n" },
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        CompareSide before, after;
        ListingError error;
        // A failed read ends the whole test, since there would be nothing to compare; a wrong
        // table further down fails only its own case and the loop goes on.
        ASSERT_TRUE(ReadListingText(Listing(c.kind, c.oldRows), before, error)) << int(error.code);
        ASSERT_TRUE(ReadListingText(Listing(c.kind, c.newRows), after, error)) << int(error.code);
        // The text came from memory, so the names for the two heading lines are set by hand, after
        // the read and before the writing.
        before.description.source = "old.json";
        after.description.source = "new.json";
        const CompareResult result = CompareSides(before, after, QLocale(QLocale::English, QLocale::UnitedStates));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            ByteSink out(buffer);
            CompareOutputOptions options;
            options.words = &Words(false);
            options.words = &Words(c.swedish);
            options.sizesInBytes = c.sizesInBytes;
            options.separators = c.separators;
            WriteComparison(before, after, result, options, out);
            // The sink is flushed and then destroyed at the end of this block, so the buffer holds
            // the complete output before it is compared.
            out.flush();
        }
        EXPECT_EQ(buffer.data(), c.expected);
    }
}
