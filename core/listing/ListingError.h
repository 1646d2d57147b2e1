#pragma once

// Why a listing could not be read, shared by every part of the reader: what went wrong and its data,
// never a sentence; the program's edge puts it into words.

#include "core/text/FileSizes.h" // ByteTotal

#include <QStringList>
#include <string>

enum class ListingProblem {
    None,

    // The file itself.
    OpenFailed, // errorNumber
    ReadFailed, // errorNumber
    Cancelled,
    NotAListing, // offset: the first byte that is neither white space, "{", "<", a hex digit nor "\\"
    NoDataBlock, // an HTML page without the data block
    // A checksum list, at the offset of the line.
    ManifestLineMalformed, // not "<hex>  <path below the folder>"
    ManifestAlgorithmsMixed, // a checksum of another length than the lines before
    ManifestLineTooLong, // limit

    // Past one of the reader's limits, at offset.
    StringTooLong,
    RowTooLong,
    HeaderTooLarge,
    TooDeep,
    TooMuchBeforeDataBlock,
    SizeTooLarge, // limit: the largest size read
    FolderSizesTooLarge,

    // The text is no JSON, at offset.
    Parser, // parserError: the JSON parser's own error code
    TextAfterDocument,
    EndsEarly,
    Unexpected, // text: the closing bracket
    BracketAfterComma,
    BrokenKey,
    NoArrayOfRows,
    NoObject,

    // Twice, at offset.
    KeyTwice, // text: the key
    PathTwice, // text: the path's bytes

    // The header.
    NotVindraListing,
    UnknownVersion, // value
    NoVersion,
    NoRows,
    MissingSelection, // text: the key; at offset
    EmptyPattern, // text: "filters" or "excludes"; at offset
    FiltersWithoutPattern,
    MaxDepthNotWhole,
    BoundNotValid, // text: larger, smaller, newer or older
    UnknownChecksum, // text
    UnknownLinks, // text
    FirstRowsOnly, // text: the rows it kept (--top)
    UnknownLayout, // text
    NoLayout,
    UnknownColumns, // columns
    NoColumns,

    // A row of a JSON listing, at offset.
    RowNotObject,
    RowWithoutPathOrSize,
    FolderRowWithoutFiles,
    PathBase64NotBase64,
    SizeKeyNotWhole, // the key "size" of a row
    SizeNotWhole, // a report's size
    FileCountNotWhole,
    ModifiedNotTime,
    ChecksumNotHex,
    PieceInRow,
    PieceWithoutRow,

    // A report's rows, blocks and folders, at offset.
    RowNotArray,
    RowTooManyValues,
    RowTooFewValues,
    PathBytesNotBase64,
    FolderIndexTooLarge,
    FolderNotArray,
    FolderTooManyValues,
    FolderMalformed, // value: the folder's index
    NoFolders,
    MissingFolder, // value: the folder a row names
    BlockNotObject,
    BlockKeyTwice, // text: the key
    BlockTooManyRows, // limit
    ColumnTooLong, // limit
    BlockWithoutCount,
    PieceBlockHasRows,
    ColumnLength, // text: the column; count; expected
    ExactRowPastBlock, // count: the row; expected
    ExactPathsMalformed,
};

struct ListingError
{
    ListingProblem code = ListingProblem::None;
    qint64 offset = -1; // where in the file, when known
    std::string text {}; // a key, a name or a path, as bytes
    QStringList columns {};
    qint64 value = 0; // a version, or a folder's index
    quint64 count = 0; // how many values a column holds, or the row path_base64 names
    quint64 expected = 0; // how many rows the block holds
    ByteTotal limit = 0;
    int errorNumber = 0;
    int parserError = 0;

    bool failed() const { return code != ListingProblem::None; }
    bool operator==(const ListingError&) const = default;
};
