/*
 * Turns the code and data of a ListingError into a sentence in Swedish or English.
 * ListingErrorText first asks ProblemText for the bare problem, then FrameOf how to present it: as
 * it is, or behind a lead-in that gives the byte. The two switches depend on each other, for a
 * code whose sentence states its own byte must be framed Alone, or the byte would be told twice.
 * Which fields of the error are read differs by code, so whoever sets a code must also set the
 * fields its case uses.
 */
#include "app/ListingErrorText.h"

#include "core/os/FileSystem.h"
#include "core/text/Language.h"
#include "words/Words.h"

#include <cerrno>
#include <simdjson.h>

namespace {

// Swedish comes first here, unlike in the option table, where English does. Placeholders are
// filled by the caller after the choice is made, so both languages must use the same numbers, %1
// and %2, for the same values.
QString Text(bool swedish, const char* sv, const char* en)
{
    return PickText(swedish, QString::fromUtf8(sv), QString::fromUtf8(en));
}

// The length is passed along, so a NUL inside the bytes does not cut the text short. Bytes that
// are not valid UTF-8 come out as replacement characters.
QString FromBytes(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// How the problem is framed: alone, as the text going past a limit, or as the text not being JSON.
enum class Frame { Alone, Limit, Json };

Frame FrameOf(ListingProblem code)
{
    using enum ListingProblem;
    // A new code without a case here lands in default and may be called invalid JSON, so a code
    // for any other kind of trouble must be added to one of the two lists.
    switch (code) {
    // Alone gathers troubles that are not about JSON, such as a file that would not open, and
    // sentences that name their byte themselves, such as those for KeyTwice and PathTwice.
    case None:
    case OpenFailed:
    case ReadFailed:
    case Cancelled:
    case NotAListing:
    case NoDataBlock:
    case ManifestLineMalformed:
    case ManifestAlgorithmsMixed:
    case ManifestLineTooLong:
    case KeyTwice:
    case PathTwice:
        return Frame::Alone;
    // Going past a limit does not make the text wrong JSON, so these codes get a lead-in of their
    // own.
    case StringTooLong:
    case RowTooLong:
    case HeaderTooLarge:
    case TooDeep:
    case TooMuchBeforeDataBlock:
    case SizeTooLarge:
    case FolderSizesTooLarge:
        return Frame::Limit;
    // Not everything that comes here is broken syntax: NoVersion and NoRows do too. The offset
    // then decides in ListingErrorText whether the JSON lead-in is used.
    default:
        return Frame::Json;
    }
}

// The problem itself; the offset is told by the frame, or here when it is part of the sentence.
QString ProblemText(const ListingError& e, bool sv)
{
    using enum ListingProblem;
    // There is no default, so a compiler that warns about unhandled enumerators points out a code
    // left without a sentence.
    switch (e.code) {
    case None:
        return {};
    case OpenFailed:
        return PathErrorText(e.errorNumber, sv);
    case ReadFailed:
        return SystemErrorText(e.errorNumber);
    // The error's own number is not read here; the system's text for ECANCELED serves for a
    // cancelled read.
    case Cancelled:
        return SystemErrorText(ECANCELED);
    case NotAListing:
        return Text(sv, "varken en JSON-listning, en HTML-sida eller en lista av kontrollsummor (byte %1)",
            "neither a JSON listing, an HTML page nor a list of checksums (byte %1)")
            .arg(e.offset);
    case ManifestLineMalformed:
        return Text(sv, "raden vid byte %1 är inte \"<kontrollsumma>  <sökväg under katalogen>\"",
            "the line at byte %1 is not \"<checksum>  <path below the folder>\"")
            .arg(e.offset);
    case ManifestAlgorithmsMixed:
        return Text(sv, "raden vid byte %1 har en kontrollsumma av en annan längd än raderna före",
            "the line at byte %1 has a checksum of another length than the lines before")
            .arg(e.offset);
    // Each arg call fills the lowest number left, so their order matters: offset 900 and limit 64
    // give "the line at byte 900 is longer than 64 bytes".
    case ManifestLineTooLong:
        return Text(sv, "raden vid byte %1 är längre än %2 byte", "the line at byte %1 is longer than %2 bytes")
            .arg(e.offset)
            .arg(qulonglong(e.limit));
    case NoDataBlock:
        return Text(sv, "en HTML-fil utan vindras datablock (<script type=\"application/json\" id=\"vindra-listing\">)",
            "an HTML file without vindra's data block (<script type=\"application/json\" id=\"vindra-listing\">)");
    // From here to TooMuchBeforeDataBlock the figures stand in the sentences and are not taken
    // from e.limit. If the reader's limits change, both languages have to be changed by hand.
    case StringTooLong:
        return Text(sv, "en sträng längre än 256 KiB", "a string longer than 256 KiB");
    case RowTooLong:
        return Text(sv, "en rad längre än 1 MiB", "a row longer than 1 MiB");
    case HeaderTooLarge:
        return Text(sv, "mer än 1 MiB utanför raderna", "more than 1 MiB outside the rows");
    case TooDeep:
        return Text(sv, "mer än 32 nivåer av klamrar och hakparenteser", "more than 32 levels of brackets");
    case TooMuchBeforeDataBlock:
        return Text(sv, "mer än 16 MiB före datablocket", "more than 16 MiB before the data block");
    case SizeTooLarge: {
        char digits[80];
        // Even 2^128 - 1 has just 39 digits, so 80 characters hold it with room for separators.
        // FormatTotalCountTo fills the buffer and returns the length, which bounds what fromLatin1
        // reads, so no closing NUL is needed. Both arguments are evaluated before fromLatin1 looks
        // at the buffer.
        const QString largest
            = QString::fromLatin1(digits, FormatTotalCountTo(digits, e.limit, NumberSeparators { 0, '.' }));
        return Text(sv, "storleken är större än %1 byte", "the size is larger than %1 bytes").arg(largest);
    }
    case FolderSizesTooLarge:
        return Text(sv, "mapparnas storlekar blir tillsammans mer än 2^128 - 1 byte",
            "the folders' sizes add up to more than 2^128 - 1 bytes");
    // This is simdjson's own message, in English whichever language was asked for.
    case Parser:
        return QString::fromUtf8(simdjson::error_message(simdjson::error_code(e.parserError)));
    case TextAfterDocument:
        return Text(sv, "text efter dokumentet", "text after the document");
    case EndsEarly:
        return Text(sv, "texten slutar för tidigt", "the text ends early");
    case Unexpected:
        return Text(sv, "oväntat '%1'", "unexpected '%1'").arg(FromBytes(e.text));
    case BracketAfterComma:
        return Text(sv, "']' efter ett kommatecken", "']' after a comma");
    case BrokenKey:
        return Text(sv, "trasig nyckel", "a broken key");
    case NoArrayOfRows:
        return Text(sv, "ingen lista med rader", "no array of rows");
    case NoObject:
        return Text(sv, "inget objekt", "no object");
    // Needs both text and offset: the key dirs met again at byte 412 gives "the key "dirs" is
    // there twice, the second time at byte 412".
    case KeyTwice:
        return Text(sv, "nyckeln \"%1\" står två gånger, andra gången vid byte %2",
            "the key \"%1\" is there twice, the second time at byte %2")
            .arg(FromBytes(e.text))
            .arg(e.offset);
    case PathTwice:
        return Text(sv, "sökvägen \"%1\" står två gånger i listningen, andra gången vid byte %2",
            "the path \"%1\" is in the listing twice, the second time at byte %2")
            .arg(FromBytes(e.text))
            .arg(e.offset);
    case NotVindraListing:
        return Text(sv, "ingen vindra-listning (\"format\" är inte \"vindra-listing\")",
            "not a vindra listing (\"format\" is not \"vindra-listing\")");
    case UnknownVersion:
        return Text(
            sv, "listningens version %1 är okänd för detta program", "listing version %1 is unknown to this program")
            .arg(e.value);
    case NoVersion:
        return Text(sv, "listningen saknar version", "the listing has no version");
    case NoRows:
        return Text(sv, "listningen saknar rader", "the listing has no rows");
    case MissingSelection:
        return Text(sv, "listningen saknar \"%1\"", "the listing has no \"%1\"").arg(FromBytes(e.text));
    case EmptyPattern:
        return Text(sv, "ett tomt mönster i \"%1\"", "an empty pattern in \"%1\"").arg(FromBytes(e.text));
    case FiltersWithoutPattern:
        return Text(sv, "\"filters\" utan mönster", "\"filters\" without a pattern");
    case MaxDepthNotWhole:
        return Text(sv, "max_depth är inget heltal från 0 och uppåt", "max_depth is no whole number from 0 up");
    case UnknownChecksum:
        return Text(sv, "okänd kontrollsumma \"%1\"", "unknown checksum \"%1\"").arg(FromBytes(e.text));
    case BoundNotValid:
        return Text(sv, "\"%1\" har inget värde som detta program läser", "\"%1\" holds no value this program reads")
            .arg(FromBytes(e.text));
    // The row count arrives as text, not in a number field. Such a listing cannot be compared
    // because a path absent from it may simply lie beyond its last row.
    case FirstRowsOnly:
        return Text(sv, "listningen har bara de första %1 raderna: den kan inte jämföras",
            "the listing holds only the first %1 rows: it cannot be compared")
            .arg(FromBytes(e.text));
    case UnknownLinks:
        return Text(sv, "okänt sätt för länkar \"%1\"", "unknown way with links \"%1\"").arg(FromBytes(e.text));
    case UnknownLayout:
        return Text(sv, "layouten \"%1\" är okänd för detta program", "layout \"%1\" is unknown to this program")
            .arg(FromBytes(e.text));
    case NoLayout:
        return Text(sv, "listningen har rader men ingen layout", "the listing has rows but no layout");
    // The names are joined into one bracketed list, so path and size read as [path,size] in the
    // sentence.
    case UnknownColumns:
        return Text(sv, "kolumnerna %1 är okända för detta program", "the columns %1 are unknown to this program")
            .arg(u'[' + e.columns.join(u',') + u']');
    case NoColumns:
        return Text(sv, "listningen anger inga kolumner före raderna", "the listing gives no columns before its rows");
    case RowNotObject:
        return Text(sv, "en rad är inget objekt", "a row is no object");
    case RowWithoutPathOrSize:
        return Text(sv, "en rad utan path eller size", "a row without path or size");
    case FolderRowWithoutFiles:
        return Text(sv, "en mapprad utan files", "a folder row without files");
    case PathBase64NotBase64:
        return Text(sv, "path_base64 är ingen base64", "path_base64 is no base64");
    // This wording names the key size, while the next one speaks of the size without a key; the
    // two codes keep them apart.
    case SizeKeyNotWhole:
        return Text(sv, "size är inget heltal från 0 och uppåt", "size is no whole number from 0 up");
    case SizeNotWhole:
        return Text(sv, "storleken är inget heltal från 0 och uppåt", "the size is no whole number from 0 up");
    case FileCountNotWhole:
        return Text(
            sv, "antalet filer är inget heltal från 0 och uppåt", "the file count is no whole number from 0 up");
    case ModifiedNotTime:
        return Text(sv, "modified är ingen tid", "modified is no time");
    case ChecksumNotHex:
        return Text(sv, "checksum är inget hexadecimalt tal", "checksum is no hexadecimal");
    case PieceInRow:
        return Text(sv, "path_piece i en rad med path eller size", "path_piece in a row with path or size");
    case PieceWithoutRow:
        return Text(sv, "path_piece utan sin rad", "path_piece without its row");
    case RowNotArray:
        return Text(sv, "en rad är ingen lista", "a row is no array");
    case RowTooManyValues:
        return Text(sv, "en rad har fler värden än kolumner", "a row has more values than columns");
    case RowTooFewValues:
        return Text(sv, "en rad har färre värden än kolumner", "a row has fewer values than columns");
    case PathBytesNotBase64:
        return Text(sv, "sökvägens byte är ingen base64", "the path's bytes are no base64");
    case FolderIndexTooLarge:
        return Text(sv, "mappnumret är för stort", "the folder index is too large");
    case FolderNotArray:
        return Text(sv, "en mapp är ingen lista", "a folder is no array");
    case FolderTooManyValues:
        return Text(sv, "en mapp har fler än två värden", "a folder has more than two values");
    // The sentence states the whole rule: folder 2 may name 0 or 1 as its parent, never itself or
    // a later one, and the first folder, having no parent, gives -1 and an empty name. e.value is
    // the number of the folder that breaks it.
    case FolderMalformed:
        return Text(sv, "mapp %1 är inte [förälder före den, namn] (den första: [-1, \"\"])",
            "folder %1 is not [a parent before it, name] (the first: [-1, \"\"])")
            .arg(e.value);
    case NoFolders:
        return Text(sv, "listningen saknar mappar (\"dirs\")", "the listing has no folders (\"dirs\")");
    case MissingFolder:
        return Text(
            sv, "en rad nämner mapp %1, som \"dirs\" inte har", "a row names folder %1, which \"dirs\" does not hold")
            .arg(e.value);
    case BlockNotObject:
        return Text(sv, "ett block är inget objekt", "a block is no object");
    case BlockKeyTwice:
        return Text(sv, "blocket har \"%1\" två gånger", "the block has \"%1\" twice").arg(FromBytes(e.text));
    case BlockTooManyRows:
        return Text(sv, "ett block har fler än %1 rader", "a block has more than %1 rows").arg(quint64(e.limit));
    case ColumnTooLong:
        return Text(sv, "en kolumn har fler än %1 värden", "a column has more than %1 values").arg(quint64(e.limit));
    case BlockWithoutCount:
        return Text(sv, "ett block utan \"count\"", "a block without \"count\"");
    case PieceBlockHasRows:
        return Text(sv, "ett block med path_piece har rader", "a block with path_piece has rows");
    // The count found comes before the count wanted: text size, count 9 and expected 10 give "the
    // block's column "size" has 9 values, not 10".
    case ColumnLength:
        return Text(
            sv, "blockets kolumn \"%1\" har %2 värden, inte %3", "the block's column \"%1\" has %2 values, not %3")
            .arg(FromBytes(e.text))
            .arg(e.count)
            .arg(e.expected);
    // Here count holds a row number and expected the number of rows in the block: 12 and 10 give
    // "path_base64 names row 12 of a block of 10 rows".
    case ExactRowPastBlock:
        return Text(
            sv, "path_base64 nämner rad %1 i ett block med %2 rader", "path_base64 names row %1 of a block of %2 rows")
            .arg(e.count)
            .arg(e.expected);
    case ExactPathsMalformed:
        return Text(
            sv, "path_base64 är inte [rad, base64] en gång per rad", "path_base64 is not [row, base64] once a row");
    }
    // Reached by a value outside the enumeration, which is then told like None, with an empty
    // text.
    return {};
}

} // namespace

QString ListingErrorText(const ListingError& error, bool swedish)
{
    // Built before the frame is chosen, since both lead-ins end with it. For None it is empty and
    // is returned so.
    const QString what = ProblemText(error, swedish);
    switch (FrameOf(error.code)) {
    case Frame::Alone:
        break;
    // The offset is printed without a test for a negative value, so a code framed as Limit must be
    // set together with a real byte.
    case Frame::Limit:
        return Text(
            swedish, "över vad programmet läser vid byte %1: %2", "beyond what this program reads at byte %1: %2")
            .arg(error.offset)
            .arg(what);
    // The sentence goes in after the offset, so a percent sign it quotes from the listing is not
    // taken for a placeholder. Unexpected with the text ] at byte 57 gives "not valid JSON at byte
    // 57: unexpected ']'".
    case Frame::Json:
        // A fault of the listing as a whole has no byte.
        if (error.offset >= 0)
            return Text(swedish, "ingen giltig JSON vid byte %1: %2", "not valid JSON at byte %1: %2")
                .arg(error.offset)
                .arg(what);
        // A negative offset ends up here: NoVersion at -1 is told as "the listing has no version",
        // with no lead-in.
        break;
    }
    return what;
}
