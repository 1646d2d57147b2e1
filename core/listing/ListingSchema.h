#pragma once

// What a listing's keys mean: the header read from the scanner's small document, the rows from its
// batches (simdjson), put into a side. A JSON listing's rows are objects; a report's are laid out as
// its "columns" say, a file row naming its folder by an index into "dirs": each row an array (the
// "compact" layout of older reports), or blocks of rows, each an object with an array per column (the
// "columns" layout).

#include "core/listing/JsonScanner.h"
#include "core/listing/ListingSide.h"
#include "core/listing/ListingValues.h"

#include <functional>
#include <optional>
#include <simdjson.h>

class ListingSchema final : public JsonScanner::Receiver
{
public:
    // The listing's first byte lies at base in the file; batchBytes as the scanner takes it.
    ListingSchema(CompareSide& side, size_t batchBytes, qint64 base);

    // False once the text is known to be wrong; error tells why.
    bool feed(const char* data, size_t length) { return m_scanner.feed(data, length); }
    bool finish();

    ListingError error;

private:
    // What a report's row holds, in the order its columns say; Other is a column this program does not
    // read (the "columns" layout only).
    enum class Column { Folder, Name, Path, Files, Size, Modified, Checksum, Other };

    // One block of the "columns" layout, column by column; kept from block to block for its room.
    struct ColumnBlock
    {
        std::vector<uint64_t> folders;
        std::vector<int64_t> files;
        std::vector<ByteTotal> sizes;
        std::vector<int64_t> times;
        std::vector<bool> hasTimes;
        std::string names; // joined by "/"
        std::vector<std::string> sums; // the digests' bytes, empty for a file without one
        std::vector<std::string> paths;
        std::vector<std::pair<uint64_t, std::string>> exact; // [row, the path's bytes]
        std::vector<size_t> lengths; // how many values each column held
    };

    // The numbers of a compact row.
    struct CompactRow
    {
        uint64_t folder = 0;
        ByteTotal size = 0;
        int64_t files = -1;
        int64_t modified = 0;
        bool hasTime = false;
    };

    // A folder of the compact layout: its parent's index and its name in m_dirNames.
    struct Dir
    {
        quint32 parent;
        size_t nameAt;
        size_t nameLength;
    };

    // Where a batch lies, for the offset of a row that is wrong.
    struct Place
    {
        simdjson::ondemand::document& doc;
        const char* base;
        qint64 start;
        qint64 end;
    };

    // The header's fields that decide how the rest is read.
    struct Header
    {
        std::optional<std::string> format;
        std::optional<int64_t> version;
        std::optional<std::string> layout;
        std::optional<QStringList> columnNames;
        std::string listing;
        std::optional<std::string> checksum;
        bool filters = false;
        bool recursive = false;
    };

    Array arrayOpens(const std::string& key, qint64 keyAt) override;
    bool batch(const std::string& text, qint64 start) override;

    bool readHeader(std::string_view suffix);
    // A field of the header; wrong tells what is wrong with its value, at wrongAt when that is not
    // where the value starts.
    simdjson::error_code readHeaderField(std::string_view key, simdjson::ondemand::value& value,
        std::optional<QByteArray>& directoryBytes, const std::function<qint64()>& where, ListingError& wrong,
        qint64& wrongAt);
    bool checkHeader();
    bool checkColumns();
    simdjson::error_code readChecksum(simdjson::ondemand::value& value, std::string& bytes, ListingError& wrong);
    // Each field of object in turn: read(key, value, wrong) gives simdjson's failure, or sets wrong to
    // what is wrong with the value. False: failed, at the place of the fault.
    template<typename Read> bool readFields(simdjson::ondemand::object& object, const Place& place, Read read);
    bool readObjectRow(simdjson::ondemand::value element, const Place& place);
    bool readCompactRow(simdjson::ondemand::value element, const Place& place);
    bool readColumnBlock(simdjson::ondemand::value element, const Place& place);
    simdjson::error_code readColumn(size_t column, simdjson::ondemand::value& value, ListingError& wrong);
    simdjson::error_code readExactPaths(simdjson::ondemand::value& value, uint64_t count, ListingError& wrong);
    bool addBlockRows(uint64_t count);
    simdjson::error_code readCell(
        Column column, simdjson::ondemand::value& value, CompactRow& row, ListingError& wrong);
    bool readDir(simdjson::ondemand::value element, const Place& place);
    bool buildPaths();
    bool checkPathsOnce();
    bool failTwice(std::string_view key, qint64 offset);
    // None, or why a folder row's size is refused.
    ListingError addFolderSize(ByteTotal size);

    simdjson::padded_string_view padded(std::string_view prefix, const std::string& text, std::string_view suffix);
    // Each sets error and gives false: at offset, at where the place has got to, or (failSchema) at no
    // byte, for a fault of the listing as a whole.
    bool fail(qint64 offset, ListingError what);
    bool fail(qint64 offset, simdjson::error_code code);
    bool failSchema(ListingError what);
    bool failAt(const Place& place, ListingError what);
    bool failAt(const Place& place, simdjson::error_code code);

    CompareSide& m_side;
    JsonScanner m_scanner;
    simdjson::ondemand::parser m_parser;
    std::string m_padded;
    std::string m_path;
    std::string m_name;
    std::string m_rowsKey;
    bool m_rowsSeen = false;
    bool m_dirsSeen = false;
    bool m_unreadableSeen = false;
    bool m_unverifiedSeen = false;
    bool m_dirTotalsSeen = false;
    std::string m_checksum;
    enum class Batches { Rows, Dirs, Skipped } m_batches = Batches::Rows; // what the batches hold
    bool m_times = false;
    Header m_header;

    // The compact layout.
    bool m_compact = false; // a report: "compact" or "columns"
    bool m_byColumn = false; // "columns"
    std::vector<std::string> m_columnNames;
    ColumnBlock m_block;
    bool m_folderRows = false;
    std::vector<Column> m_columns;
    std::vector<Dir> m_dirs;
    std::string m_dirNames;
    PendingRows m_pending;
    qint64 m_largestFolder = -1;
    qint64 m_rowAt = -1; // where the row being read starts in the file
    ByteTotal m_folderSizes = 0; // the folder rows' sizes so far
    std::string m_pieces; // a long path's bytes before its row
    qint64 m_piecesAt = -1; // where its first piece starts
};

template<typename Read>
bool ListingSchema::readFields(simdjson::ondemand::object& object, const Place& place, Read read)
{
    for (auto field : object) {
        std::string_view key;
        if (field.unescaped_key().get(key) != simdjson::SUCCESS)
            return failAt(place, { .code = ListingProblem::BrokenKey });
        simdjson::ondemand::value value = field.value();
        const qint64 valueAt = LocationOf(place.doc, place.base, place.start, place.end);
        ListingError wrong;
        if (const simdjson::error_code failure = read(key, value, wrong))
            return failAt(place, failure);
        if (wrong.failed())
            return fail(valueAt, std::move(wrong));
    }
    return true;
}
