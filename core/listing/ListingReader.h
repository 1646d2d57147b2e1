#pragma once

// Reading back a listing: a JSON listing written by the json format, or the data block of an HTML
// report (told apart by content). The file is read in pieces, never held whole; a piece passes
//
//   ReadListing     reads the file a block at a time (ReadListingText cuts a text in memory alike)
//   HtmlDataBlock   on a page only: finds the data block, hands on its bytes with their offsets
//   JsonScanner     follows brackets and strings byte by byte: the rows (and a report's "dirs") go on
//                   in batches of whole elements, the rest stays a small document
//   ListingSchema   knows the keys: puts each batch through simdjson into the side's packed rows
//                   (PackedRows.h), and reads and checks the header from the small document
//
// in that order, so memory holds the packed rows, a report's folders and one batch, and the scanner's
// limits (JsonScanner.h) keep a batch and the small document to a fixed size whatever the input.

#include "core/listing/ListingError.h"
#include "core/listing/ListingSide.h"
#include "core/text/TimeText.h" // ParseIsoTime, which reads a listing's times

#include <QByteArray>

class Cancellation;

// Reads the listing or report at path (bytes, as the file system takes them) into side, its rows
// sorted by their bytes. False with the reason when the file cannot be read, is not valid JSON, goes
// past the reader's limits, holds a path twice, or is no listing this program knows, and soon after
// cancel (may be null) is set, even while a FIFO or a pipe keeps it waiting.
bool ReadListing(const QByteArray& path, CompareSide& side, ListingError& error, const Cancellation* cancel = nullptr);

// The same for a listing already in memory; batchBytes sets how much text goes to simdjson at a time
// and pieceBytes how much is handed on as one read would (0: the defaults), so tests can cut small
// listings into many batches and pieces.
bool ReadListingText(
    std::string_view text, CompareSide& side, ListingError& error, size_t batchBytes = 0, size_t pieceBytes = 0);
