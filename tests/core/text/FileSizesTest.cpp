/*
 * Checks the text made from byte sizes and counts against strings worked out by hand, and the
 * lookup of file sizes against a temporary tree. The 64-bit cases fix the rules for units,
 * rounding and grouping, and the wider totals carry them past the qint64 range. Separators are
 * handed to each formatting call as a value, so the texts do not depend on the machine's locale;
 * how they are derived from a locale is checked apart.
 */
#include "core/text/FileSizes.h"

#include "core/os/FileSystem.h"
#include "tests/TempTree.h"
#include "tests/library/FileSize64.h"

#include <gtest/gtest.h>
#include <limits>

namespace {
const NumberSeparators kComma { ',', '.' };
}

TEST(FormatByteSize, WorkedExamplesWithCommaAndPoint)
{
    struct Case
    {
        qint64 size;
        const char* twoDecimals;
        const char* wholeUnits;
        const char* count;
    };
    const qint64 KiB = 1024, TiB = KiB * KiB * KiB * KiB;
    // Two decimals are rounded, whole units are cut off: 10752 / 1024 is 10.5, which gives 10.50
    // KB but 10 KB. At 1048575 the quotient 1023.999 rounds up to 1,024.00 KB, while the cut value
    // stays at 1,023 KB.
    const Case cases[] = {
        { 0, "0 B", "0 B", "0" },
        { 1000, "1,000 B", "1,000 B", "1,000" },
        { 1023, "1,023 B", "1,023 B", "1,023" },
        { 1024, "1.00 KB", "1 KB", "1,024" },
        { 1152, "1.13 KB", "1 KB", "1,152" }, // a half rounds away from zero
        { 10752, "10.50 KB", "10 KB", "10,752" },
        { 1048575, "1,024.00 KB", "1,023 KB", "1,048,575" }, // the unit is chosen before rounding
        { 1234567, "1.18 MB", "1 MB", "1,234,567" },
        { 5905580032, "5.50 GB", "5 GB", "5,905,580,032" },
        { TiB - 1, "1,024.00 GB", "1,023 GB", "1,099,511,627,775" },
        { TiB, "1.00 TB", "1 TB", "1,099,511,627,776" },
        { 3573412790272, "3.25 TB", "3 TB", "3,573,412,790,272" },
        { TiB * KiB, "1,024.00 TB", "1,024 TB", "1,125,899,906,842,624" }, // no unit above TB
        { -1234, "1,234 B", "1,234 B", "1,234" }, // below every threshold, no sign
        { std::numeric_limits<qint64>::max(), "8,388,608.00 TB", "8,388,607 TB", "9,223,372,036,854,775,807" },
        { std::numeric_limits<qint64>::min(), "9,223,372,036,854,775,808 B", "9,223,372,036,854,775,808 B",
            "9,223,372,036,854,775,808" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(FormatByteSize(0, c.size, 1024, kComma), QLatin1String(c.twoDecimals));
        EXPECT_EQ(FormatByteSize(1, c.size, 1024, kComma), QLatin1String(c.wholeUnits));
        EXPECT_EQ(FormatCount(c.size, kComma), QLatin1String(c.count));
    }
}

TEST(FormatByteSize, OtherBasesModesAndSeparators)
{
    EXPECT_EQ(FormatByteSize(0, 1500, 1000, kComma), u"1.50 KB"_qs);
    EXPECT_EQ(FormatByteSize(0, 1005, 1000, kComma), u"1.01 KB"_qs); // 1.005 exactly in decimal digits
    EXPECT_EQ(FormatByteSize(2, 1536, 1024, kComma), u"1.50 KB"_qs); // only mode 1 means whole units
    // With base 2 the units start at 2, 4, 8 and 16, so 7 is counted in MB as 7 / 4.
    EXPECT_EQ(FormatByteSize(0, 7, 2, kComma), u"1.75 MB"_qs); // 4 <= 7 < 8
    EXPECT_EQ(FormatByteSize(0, std::numeric_limits<qint64>::max(), 2, kComma), u"576,460,752,303,423,488.00 TB"_qs);
    // A thousands separator of 0 means no grouping, not a zero character in the text.
    EXPECT_EQ(FormatByteSize(0, 1048575, 1024, { 0, '.' }), u"1024.00 KB"_qs);
    EXPECT_EQ(FormatCount(1234567, { char(0xA0), ',' }), u"1\u00a0234\u00a0567"_qs);
    EXPECT_EQ(FormatByteSize(0, 1234567, 1024, { '.', ',' }), u"1,18 MB"_qs);
}

TEST(SeparatorsOf, LocalesBroughtToLatin1)
{
    struct Case
    {
        const char* locale;
        // Each separator is a single char, so U+202F and U+2019, which Latin-1 lacks, have to
        // become 0xA0 and the plain apostrophe.
        char thousands, decimal;
    };
    const Case cases[] = {
        { "C", ',', '.' }, { "en_US", ',', '.' }, { "de_DE", '.', ',' }, { "sv_SE", char(0xA0), ',' },
        { "fr_FR", char(0xA0), ',' }, // U+202F, a narrow no-break space
        { "de_CH", '\'', '.' }, // U+2019
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const QLocale locale = qstrcmp(c.locale, "C") == 0 ? QLocale::c() : QLocale(QLatin1String(c.locale));
        const NumberSeparators s = SeparatorsOf(locale);
        EXPECT_EQ(s.thousands, c.thousands);
        EXPECT_EQ(s.decimal, c.decimal);
    }
}

TEST(FileSize64, FollowsLinksAndNeedsNoReadPermission)
{
    TempTree tree;
    tree.file(u"five"_qs, "12345");
    // This is 5,497,558,138,880 bytes, far beyond 32 bits. The cast comes before the shift because
    // a 32-bit int cannot be shifted by 40.
    tree.sparse(u"big"_qs, qint64(5) << 40);
    tree.symlink(tree.path(u"five"_qs), u"link"_qs);
    tree.symlink(tree.path(u"missing"_qs), u"dangling"_qs);
    tree.fifo(u"fifo"_qs);
    tree.file(u"secret"_qs, "abc");
    tree.chmod(u"secret"_qs, 0);

    EXPECT_EQ(FileSize64(tree.path(u"five"_qs)), 5);
    EXPECT_EQ(FileSize64(tree.path(u"big"_qs)), qint64(5) << 40);
    EXPECT_EQ(FileSize64(tree.path(u"link"_qs)), 5);
    EXPECT_EQ(FileSize64(tree.path(u"secret"_qs)), 3);
    // From here on the answer is 0 for whatever has no file size to give, so a 0 alone does not
    // tell an empty file from a missing one or a folder.
    EXPECT_EQ(FileSize64(tree.path(u"dangling"_qs)), 0);
    EXPECT_EQ(FileSize64(tree.path(u"fifo"_qs)), 0); // and it does not block
    EXPECT_EQ(FileSize64(tree.root()), 0);
    EXPECT_EQ(FileSize64(tree.path(u"missing"_qs)), 0);
}

TEST(FormatTotalSize, ExactPastSixtyFourBits)
{
    // ByteTotal is unsigned and 128 bits wide, as the text for ~ByteTotal(0) shows. Twice two62 is
    // 2^63, one more than a qint64 can hold.
    const ByteTotal two62 = ByteTotal(1) << 62, tib = ByteTotal(1) << 40;
    struct Case
    {
        ByteTotal total;
        const char* bytes;
        const char* scaled;
    };
    // Half of a hundredth of a TB is 5,497,558,138.88 bytes, and tib / 200 drops the fraction.
    // Adding it therefore stays just below the half, and one byte more passes it.
    const Case cases[] = {
        { 1290, "1,290", "1.26 KB" }, // as the 64-bit texts
        { ByteTotal(std::numeric_limits<qint64>::max()), "9,223,372,036,854,775,807", "8,388,608.00 TB" },
        { two62 * 2 + tib, "9,223,373,136,366,403,584", "8,388,609.00 TB" },
        { two62 * 2 + tib + tib / 200, "9,223,373,141,863,961,722", "8,388,609.00 TB" }, // just below a half
        { two62 * 2 + tib + tib / 200 + 1, "9,223,373,141,863,961,723", "8,388,609.01 TB" }, // just above
        { ByteTotal(std::numeric_limits<qint64>::max()) * 3, "27,670,116,110,564,327,421", "25,165,824.00 TB" },
        { ~ByteTotal(0), "340,282,366,920,938,463,463,374,607,431,768,211,455",
            "309,485,009,821,345,068,724,781,056.00 TB" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The longest total has 39 digits and 12 separators, 51 characters in all.
        char out[80];
        EXPECT_EQ(QByteArray(out, FormatTotalCountTo(out, c.total, kComma)), c.bytes);
        EXPECT_EQ(FormatTotalSize(0, c.total, 1024, kComma), QLatin1String(c.scaled));
    }
    // 1.5 TB above 2^63 bytes is 8,388,609.5 TB, and mode 1 cuts the half off.
    EXPECT_EQ(FormatTotalSize(1, two62 * 2 + tib * 3 / 2, 1024, kComma), u"8,388,609 TB"_qs);
    EXPECT_EQ(FormatTotalSize(0, two62 * 2, 1000, { '.', ',' }), u"9.223.372,04 TB"_qs);
}
