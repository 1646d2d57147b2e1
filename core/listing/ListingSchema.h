#pragma once

// What a listing's keys mean: the header read from the scanner's small document, the rows from its
// batches (simdjson), put into a side. A JSON listing's rows are objects, read here; a report's are
// read by its layout (ListingCompact.h), and both go into the side through ListingRows.h.

#include "core/listing/JsonScanner.h"
#include "core/listing/ListingCompact.h"

#include <QByteArray>
#include <functional>
#include <optional>
#include <simdjson.h>

class ListingSchema final : public CompactLayout, public JsonScanner::Receiver
{
public:
    // The listing's first byte lies at base in the file; batchBytes as the scanner takes it.
    ListingSchema(CompareSide& side, size_t batchBytes, qint64 base);

    // False once the text is known to be wrong; error tells why.
    bool feed(const char* data, size_t length) { return m_scanner.feed(data, length); }
    bool finish();

private:
    // The header's fields that decide how the rest is read.
    struct Header
    {
        std::optional<std::string> format;
        std::optional<int64_t> version;
        std::optional<std::string> layout;
        std::optional<QStringList> columnNames;
        std::string listing;
        std::optional<std::string> checksum;
        std::optional<std::string> links;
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
    bool readObjectRow(simdjson::ondemand::value element, const Place& place);
    bool failTwice(std::string_view key, qint64 offset);
    simdjson::padded_string_view padded(std::string_view prefix, const std::string& text, std::string_view suffix);

    JsonScanner m_scanner;
    simdjson::ondemand::parser m_parser;
    std::string m_padded;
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
};
