#pragma once

// What both kinds of rows go into, and how a fault is told: the side being filled, a long path's
// pieces waiting for their row, the folder rows' sizes so far, and the error with its byte. The
// layouts above (ListingCompact.h, then ListingSchema.h) read the rows.

#include "core/listing/ListingSide.h"
#include "core/listing/ListingValues.h"

#include <simdjson.h>
#include <string>

class ListingRows
{
public:
    ListingError error;

protected:
    explicit ListingRows(CompareSide& side)
        : m_side(side)
    {
    }

    // Where a batch lies, for the offset of a row that is wrong.
    struct Place
    {
        simdjson::ondemand::document& doc;
        const char* base;
        qint64 start;
        qint64 end;
    };

    // Each field of object in turn: read(key, value, wrong) gives simdjson's failure, or sets wrong to
    // what is wrong with the value. False: failed, at the place of the fault.
    template<typename Read> bool readFields(simdjson::ondemand::object& object, const Place& place, Read read);
    simdjson::error_code readChecksum(simdjson::ondemand::value& value, std::string& bytes, ListingError& wrong);
    // None, or why a folder row's size is refused.
    ListingError addFolderSize(ByteTotal size);
    bool checkPathsOnce();

    // Each sets error and gives false: at offset, at where the place has got to, or (failSchema) at no
    // byte, for a fault of the listing as a whole.
    bool fail(qint64 offset, ListingError what);
    bool fail(qint64 offset, simdjson::error_code code);
    bool failSchema(ListingError what);
    bool failAt(const Place& place, ListingError what);
    bool failAt(const Place& place, simdjson::error_code code);

    CompareSide& m_side;
    std::string m_path;
    std::string m_name;
    qint64 m_rowAt = -1; // where the row being read starts in the file
    ByteTotal m_folderSizes = 0; // the folder rows' sizes so far
    std::string m_pieces; // a long path's bytes before its row
    qint64 m_piecesAt = -1; // where its first piece starts
};

template<typename Read> bool ListingRows::readFields(simdjson::ondemand::object& object, const Place& place, Read read)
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
