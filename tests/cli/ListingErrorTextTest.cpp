// Each reason a listing is refused for, in words as the user reads them, in English and Swedish: a
// limit or a fault of the JSON names its byte, a fault of the listing as a whole names none.

#include "app/ListingErrorText.h"

#include "core/os/FileSystem.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <limits>

namespace {

using enum ListingProblem;

// One row of the table: an error as the code under test takes it, and the whole text expected for
// it in each language. It is an aggregate without constructors, so a row is written as three
// braced values in the order of the fields. Swapping the two texts would still compile and show up
// only as failing comparisons.
struct Worded
{
    // Filled with designated initializers, so a row sets just the fields its problem needs and the
    // others keep their defaults. C++ wants the names in the order the struct declares them: code,
    // offset, text, count, expected in the ColumnLength row, for instance. Reordering the fields
    // of ListingError would stop these rows from compiling.
    ListingError error;
    // The full text, not a fragment, so a change of punctuation or spacing also fails the test. It
    // points at a string literal, which lives as long as the program, so the row owns nothing.
    const char* english;
    // Holds letters outside ASCII as UTF-8 bytes, some typed directly and some as escapes such as
    // \xc3\xa4 for ä. It is compared with the UTF-8 that toStdString() gives, so the source file
    // has to stay in UTF-8.
    const char* swedish;
};

} // namespace

// Works in three steps. The table covers problems whose words are fixed and compares them whole.
// Read failures and cancelling are compared with what SystemErrorText gives, since those words
// come from the system. The parser's own message is checked by its prefix and by being the same in
// both languages, so its wording is not pinned here. The table is written by hand: a new problem
// is tested once a row is added for it.
TEST(ListingErrorText, EachProblemInBothLanguages)
{
    // The largest 64-bit number, 18446744073709551615, widened to ByteTotal. ByteTotal is wider
    // than that: the row with ~ByteTotal(0) expects 2^128 - 1, written out in 39 digits. The two
    // SizeTooLarge rows together show that the limit in the text is taken from the error, and that
    // it is printed in full on both sides of the 64-bit border.
    const ByteTotal max64 = std::numeric_limits<quint64>::max();
    // Numbers in the expected texts come from two places. Where a row sets .limit, .value, .count
    // or .expected, the text must repeat it: .count = 1 and .expected = 2 give "has 1 values, not
    // 2". Rows such as StringTooLong set no limit, so their "256 KiB" has to come from the code
    // under test, and changing such a limit means changing both texts here. Offset 0 must be
    // printed as "byte 0", not taken for a missing place, and the count 18446744073709551615 would
    // come out as -1 if it were handled as signed.
    const Worded cases[] = {
        { { .code = OpenFailed, .errorNumber = ENOENT }, "does not exist", "finns inte" },
        { { .code = NotAListing, .offset = 3 }, "neither a JSON listing, an HTML page nor a list of checksums (byte 3)",
            "varken en JSON-listning, en HTML-sida eller en lista av kontrollsummor (byte 3)" },
        { { .code = ManifestLineMalformed, .offset = 70 },
            "the line at byte 70 is not \"<checksum>  <path below the folder>\"",
            "raden vid byte 70 är inte \"<kontrollsumma>  <sökväg under katalogen>\"" },
        { { .code = ManifestAlgorithmsMixed, .offset = 70 },
            "the line at byte 70 has a checksum of another length than the lines before",
            "raden vid byte 70 har en kontrollsumma av en annan längd än raderna före" },
        { { .code = ManifestLineTooLong, .offset = 0, .limit = 1048576 },
            "the line at byte 0 is longer than 1048576 bytes", "raden vid byte 0 är längre än 1048576 byte" },
        { { .code = NoDataBlock },
            "an HTML file without vindra's data block (<script type=\"application/json\" id=\"vindra-listing\">)",
            "en HTML-fil utan vindras datablock (<script type=\"application/json\" id=\"vindra-listing\">)" },
        { { .code = StringTooLong, .offset = 7 },
            "beyond what this program reads at byte 7: a string longer than 256 KiB",
            "över vad programmet läser vid byte 7: en sträng längre än 256 KiB" },
        { { .code = RowTooLong, .offset = 7 }, "beyond what this program reads at byte 7: a row longer than 1 MiB",
            "över vad programmet läser vid byte 7: en rad längre än 1 MiB" },
        { { .code = HeaderTooLarge, .offset = 7 },
            "beyond what this program reads at byte 7: more than 1 MiB outside the rows",
            "över vad programmet läser vid byte 7: mer än 1 MiB utanför raderna" },
        { { .code = TooDeep, .offset = 7 }, "beyond what this program reads at byte 7: more than 32 levels of brackets",
            "över vad programmet läser vid byte 7: mer än 32 nivåer av klamrar och hakparenteser" },
        { { .code = TooMuchBeforeDataBlock, .offset = 16777216 },
            "beyond what this program reads at byte 16777216: more than 16 MiB before the data block",
            "över vad programmet läser vid byte 16777216: mer än 16 MiB före datablocket" },
        { { .code = SizeTooLarge, .offset = 9, .limit = max64 },
            "beyond what this program reads at byte 9: the size is larger than 18446744073709551615 bytes",
            "över vad programmet läser vid byte 9: storleken är större än 18446744073709551615 byte" },
        { { .code = SizeTooLarge, .offset = 9, .limit = ~ByteTotal(0) },
            "beyond what this program reads at byte 9: the size is larger than "
            "340282366920938463463374607431768211455 bytes",
            "över vad programmet läser vid byte 9: storleken är större än 340282366920938463463374607431768211455 "
            "byte" },
        { { .code = FolderSizesTooLarge, .offset = 9 },
            "beyond what this program reads at byte 9: the folders' sizes add up to more than 2^128 - 1 bytes",
            "över vad programmet läser vid byte 9: mapparnas storlekar blir tillsammans mer än 2^128 - 1 byte" },
        { { .code = TextAfterDocument, .offset = 40 }, "not valid JSON at byte 40: text after the document",
            "ingen giltig JSON vid byte 40: text efter dokumentet" },
        { { .code = EndsEarly, .offset = 40 }, "not valid JSON at byte 40: the text ends early",
            "ingen giltig JSON vid byte 40: texten slutar för tidigt" },
        { { .code = Unexpected, .offset = 40, .text = "}" }, "not valid JSON at byte 40: unexpected '}'",
            "ingen giltig JSON vid byte 40: oväntat '}'" },
        { { .code = BracketAfterComma, .offset = 40 }, "not valid JSON at byte 40: ']' after a comma",
            "ingen giltig JSON vid byte 40: ']' efter ett kommatecken" },
        { { .code = BrokenKey, .offset = 40 }, "not valid JSON at byte 40: a broken key",
            "ingen giltig JSON vid byte 40: trasig nyckel" },
        { { .code = NoArrayOfRows, .offset = 40 }, "not valid JSON at byte 40: no array of rows",
            "ingen giltig JSON vid byte 40: ingen lista med rader" },
        { { .code = NoObject, .offset = 0 }, "not valid JSON at byte 0: no object",
            "ingen giltig JSON vid byte 0: inget objekt" },
        { { .code = KeyTwice, .offset = 39, .text = "version" },
            "the key \"version\" is there twice, the second time at byte 39",
            "nyckeln \"version\" står två gånger, andra gången vid byte 39" },
        { { .code = PathTwice, .offset = 80, .text = "d/a\xC3\xA5" },
            "the path \"d/a\u00e5\" is in the listing twice, the second time at byte 80",
            "sökvägen \"d/a\u00e5\" står två gånger i listningen, andra gången vid byte 80" },
        { { .code = NotVindraListing }, "not a vindra listing (\"format\" is not \"vindra-listing\")",
            "ingen vindra-listning (\"format\" är inte \"vindra-listing\")" },
        { { .code = UnknownVersion, .value = 2 }, "listing version 2 is unknown to this program",
            "listningens version 2 är okänd för detta program" },
        { { .code = NoVersion }, "the listing has no version", "listningen saknar version" },
        { { .code = NoRows }, "the listing has no rows", "listningen saknar rader" },
        { { .code = MissingSelection, .offset = 0, .text = "recursive" },
            "not valid JSON at byte 0: the listing has no \"recursive\"",
            "ingen giltig JSON vid byte 0: listningen saknar \"recursive\"" },
        { { .code = EmptyPattern, .offset = 50, .text = "excludes" },
            "not valid JSON at byte 50: an empty pattern in \"excludes\"",
            "ingen giltig JSON vid byte 50: ett tomt mönster i \"excludes\"" },
        { { .code = FiltersWithoutPattern, .offset = 50 }, "not valid JSON at byte 50: \"filters\" without a pattern",
            "ingen giltig JSON vid byte 50: \"filters\" utan mönster" },
        { { .code = MaxDepthNotWhole, .offset = 50 },
            "not valid JSON at byte 50: max_depth is no whole number from 0 up",
            "ingen giltig JSON vid byte 50: max_depth är inget heltal från 0 och uppåt" },
        { { .code = UnknownChecksum, .text = "md5" }, "unknown checksum \"md5\"", "okänd kontrollsumma \"md5\"" },
        { { .code = BoundNotValid, .text = "newer" }, "\"newer\" holds no value this program reads",
            "\"newer\" har inget v\xc3\xa4rde som detta program l\xc3\xa4ser" },
        { { .code = FirstRowsOnly, .text = "10" }, "the listing holds only the first 10 rows: it cannot be compared",
            "listningen har bara de första 10 raderna: den kan inte jämföras" },
        { { .code = UnknownLinks, .text = "hard" }, "unknown way with links \"hard\"",
            "okänt sätt för länkar \"hard\"" },
        { { .code = UnknownLayout, .text = "wide" }, "layout \"wide\" is unknown to this program",
            "layouten \"wide\" är okänd för detta program" },
        { { .code = NoLayout }, "the listing has rows but no layout", "listningen har rader men ingen layout" },
        { { .code = UnknownColumns, .columns = { QStringLiteral("name"), QStringLiteral("size") } },
            "the columns [name,size] are unknown to this program",
            "kolumnerna [name,size] är okända för detta program" },
        { { .code = NoColumns }, "the listing gives no columns before its rows",
            "listningen anger inga kolumner före raderna" },
        { { .code = RowNotObject, .offset = 60 }, "not valid JSON at byte 60: a row is no object",
            "ingen giltig JSON vid byte 60: en rad är inget objekt" },
        { { .code = RowWithoutPathOrSize, .offset = 60 }, "not valid JSON at byte 60: a row without path or size",
            "ingen giltig JSON vid byte 60: en rad utan path eller size" },
        { { .code = PathBase64NotBase64, .offset = 60 }, "not valid JSON at byte 60: path_base64 is no base64",
            "ingen giltig JSON vid byte 60: path_base64 är ingen base64" },
        { { .code = SizeKeyNotWhole, .offset = 60 }, "not valid JSON at byte 60: size is no whole number from 0 up",
            "ingen giltig JSON vid byte 60: size är inget heltal från 0 och uppåt" },
        { { .code = SizeNotWhole, .offset = 60 }, "not valid JSON at byte 60: the size is no whole number from 0 up",
            "ingen giltig JSON vid byte 60: storleken är inget heltal från 0 och uppåt" },
        { { .code = FileCountNotWhole, .offset = 60 },
            "not valid JSON at byte 60: the file count is no whole number from 0 up",
            "ingen giltig JSON vid byte 60: antalet filer är inget heltal från 0 och uppåt" },
        { { .code = ModifiedNotTime, .offset = 60 }, "not valid JSON at byte 60: modified is no time",
            "ingen giltig JSON vid byte 60: modified är ingen tid" },
        { { .code = ChecksumNotHex, .offset = 60 }, "not valid JSON at byte 60: checksum is no hexadecimal",
            "ingen giltig JSON vid byte 60: checksum är inget hexadecimalt tal" },
        { { .code = PieceInRow, .offset = 60 }, "not valid JSON at byte 60: path_piece in a row with path or size",
            "ingen giltig JSON vid byte 60: path_piece i en rad med path eller size" },
        { { .code = PieceWithoutRow, .offset = 60 }, "not valid JSON at byte 60: path_piece without its row",
            "ingen giltig JSON vid byte 60: path_piece utan sin rad" },
        { { .code = RowNotArray, .offset = 60 }, "not valid JSON at byte 60: a row is no array",
            "ingen giltig JSON vid byte 60: en rad är ingen lista" },
        { { .code = RowTooManyValues, .offset = 60 }, "not valid JSON at byte 60: a row has more values than columns",
            "ingen giltig JSON vid byte 60: en rad har fler värden än kolumner" },
        { { .code = RowTooFewValues, .offset = 60 }, "not valid JSON at byte 60: a row has fewer values than columns",
            "ingen giltig JSON vid byte 60: en rad har färre värden än kolumner" },
        { { .code = PathBytesNotBase64, .offset = 60 }, "not valid JSON at byte 60: the path's bytes are no base64",
            "ingen giltig JSON vid byte 60: sökvägens byte är ingen base64" },
        { { .code = FolderIndexTooLarge, .offset = 60 }, "not valid JSON at byte 60: the folder index is too large",
            "ingen giltig JSON vid byte 60: mappnumret är för stort" },
        { { .code = FolderNotArray, .offset = 60 }, "not valid JSON at byte 60: a folder is no array",
            "ingen giltig JSON vid byte 60: en mapp är ingen lista" },
        { { .code = FolderTooManyValues, .offset = 60 }, "not valid JSON at byte 60: a folder has more than two values",
            "ingen giltig JSON vid byte 60: en mapp har fler än två värden" },
        { { .code = FolderMalformed, .offset = 60, .value = 1 },
            "not valid JSON at byte 60: folder 1 is not [a parent before it, name] (the first: [-1, \"\"])",
            "ingen giltig JSON vid byte 60: mapp 1 är inte [förälder före den, namn] (den första: [-1, \"\"])" },
        { { .code = NoFolders }, "the listing has no folders (\"dirs\")", "listningen saknar mappar (\"dirs\")" },
        { { .code = MissingFolder, .value = 7 }, "a row names folder 7, which \"dirs\" does not hold",
            "en rad nämner mapp 7, som \"dirs\" inte har" },
        { { .code = BlockNotObject, .offset = 60 }, "not valid JSON at byte 60: a block is no object",
            "ingen giltig JSON vid byte 60: ett block är inget objekt" },
        { { .code = BlockKeyTwice, .offset = 60, .text = "count" },
            "not valid JSON at byte 60: the block has \"count\" twice",
            "ingen giltig JSON vid byte 60: blocket har \"count\" två gånger" },
        { { .code = BlockTooManyRows, .offset = 60, .limit = 4096 },
            "not valid JSON at byte 60: a block has more than 4096 rows",
            "ingen giltig JSON vid byte 60: ett block har fler än 4096 rader" },
        { { .code = ColumnTooLong, .offset = 60, .limit = 4096 },
            "not valid JSON at byte 60: a column has more than 4096 values",
            "ingen giltig JSON vid byte 60: en kolumn har fler än 4096 värden" },
        { { .code = BlockWithoutCount, .offset = 60 }, "not valid JSON at byte 60: a block without \"count\"",
            "ingen giltig JSON vid byte 60: ett block utan \"count\"" },
        { { .code = PieceBlockHasRows, .offset = 60 }, "not valid JSON at byte 60: a block with path_piece has rows",
            "ingen giltig JSON vid byte 60: ett block med path_piece har rader" },
        { { .code = ColumnLength, .offset = 60, .text = "size", .count = 1, .expected = 2 },
            "not valid JSON at byte 60: the block's column \"size\" has 1 values, not 2",
            "ingen giltig JSON vid byte 60: blockets kolumn \"size\" har 1 värden, inte 2" },
        { { .code = ExactRowPastBlock, .offset = 60, .count = 18446744073709551615u, .expected = 1 },
            "not valid JSON at byte 60: path_base64 names row 18446744073709551615 of a block of 1 rows",
            "ingen giltig JSON vid byte 60: path_base64 nämner rad 18446744073709551615 i ett block med 1 rader" },
        { { .code = ExactPathsMalformed, .offset = 60 },
            "not valid JSON at byte 60: path_base64 is not [row, base64] once a row",
            "ingen giltig JSON vid byte 60: path_base64 är inte [rad, base64] en gång per rad" },
    };
    // By reference, as a row holds a whole ListingError, list of columns included. The checks
    // inside are EXPECT and not ASSERT, so a wrong text does not stop the loop and one run reports
    // each row that differs. No row number is printed, but the failure shows both texts, which is
    // enough to find the row.
    for (const Worded& c : cases) {
        // The second argument picks the language, false for English. The result is turned into a
        // std::string so that == compares the characters with the literal, not two pointers, and
        // so that a failure prints readable text.
        EXPECT_EQ(ListingErrorText(c.error, false).toStdString(), c.english);
        // The same error again with true for Swedish. The numbers and the quoted text must come
        // out alike in both: FolderMalformed with .value = 1 gives "folder 1" above and "mapp 1"
        // here.
        EXPECT_EQ(ListingErrorText(c.error, true).toStdString(), c.swedish);
    }

    // The system's words and the parser's are their own, the same in either language.
    for (const bool swedish : { false, true }) {
        // Compared with SystemErrorText and not with a literal, because the system's wording can
        // differ between platforms. The whole text must be equal, so no prefix and no byte may be
        // added. OpenFailed with ENOENT in the table is different: it has words in each language.
        EXPECT_EQ(ListingErrorText({ .code = ReadFailed, .errorNumber = EIO }, swedish), SystemErrorText(EIO));
        // No errorNumber is set here, so the code under test has to supply ECANCELED by itself
        // when the problem is Cancelled.
        EXPECT_EQ(ListingErrorText({ .code = Cancelled }, swedish), SystemErrorText(ECANCELED));
    }
    // The offset has two digits on purpose of the count below: "not valid JSON at byte 12: " is 27
    // characters long. With an offset of 5 or 120 the prefix would be 26 or 28, and both uses of
    // 27 would have to follow.
    const ListingError parser { .code = Parser, .offset = 12, .parserError = 10 };
    // Kept in a variable because the Swedish text is checked against its tail further down.
    const QString english = ListingErrorText(parser, false);
    // ASSERT, since the checks below cut the text at character 27, which means something only when
    // this exact prefix is there.
    ASSERT_TRUE(english.startsWith(u"not valid JSON at byte 12: ")) << english.toStdString();
    // The prefix alone is 27 characters, so anything longer proves that a message follows it.
    // Without this, an empty message would pass the next check as well, as both tails would be
    // empty.
    EXPECT_GT(english.size(), 27);
    // mid(27) drops the English prefix and leaves the parser's message, which must follow the
    // Swedish prefix unchanged. This checks that the prefix is translated and the message is not,
    // without writing down what the message says.
    EXPECT_EQ(ListingErrorText(parser, true), u"ingen giltig JSON vid byte 12: " + english.mid(27));
}
