#pragma once

// JSON text written straight into a format's buffer, shared by the JSON listing and the HTML report's
// data block, so both describe a listing in the same words.

#include "core/formats/TableFormat.h"
#include "core/model/TableRequest.h"
#include "core/text/ByteSink.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <QStringView>
#include <initializer_list>
#include <string_view>

enum class JsonEscape {
    Plain, // only what JSON demands
    InScript, // also "<" as "\u003c", so the text can never end the <script> element around it
};

// A string's quoted text; parts are written one after the other inside one pair of quotes.
void PutJsonString(ByteSink& out, std::initializer_list<QStringView> parts, JsonEscape escape = JsonEscape::Plain);

// The same without the quotes around it, to join texts into one string.
void PutJsonStringText(ByteSink& out, std::initializer_list<QStringView> parts, JsonEscape escape = JsonEscape::Plain);

// The same from bytes as a comparison keeps its paths: each byte that is not UTF-8 as U+FFFD, as a
// listing shows such a name.
void PutJsonString(ByteSink& out, std::string_view bytes, JsonEscape escape = JsonEscape::Plain);

// A path of more bytes than this is written in pieces of at most this many: each piece, six bytes a
// byte at most when escaped, stays well within a reader's limit for a string, and its element within
// the limit for a row, however deep the tree.
inline constexpr size_t kPathPieceBytes = size_t(32) << 10;

// Whether the path (folder and name, as a listing shows them) needs pieces; bytes then holds its
// exact bytes (exactPath when given, else its UTF-8).
bool LongPath(std::initializer_list<QStringView> parts, QByteArrayView exactPath, QByteArray& bytes);

// Writes a long path's pieces but the last, each an element {"path_piece":...} followed by ",\n",
// with "path_base64" of the piece's bytes when exact; returns the last piece, for the element the
// path belongs to.
QByteArrayView PutPathPieces(
    ByteSink& out, const QByteArray& bytes, bool exact, JsonEscape escape, const char* after = ",\n");

// A piece's quoted text: each byte that is not UTF-8 as U+FFFD.
void PutPathPiece(ByteSink& out, QByteArrayView piece, JsonEscape escape);

// Where the piece of bytes that starts at start ends: at most kPathPieceBytes on, between characters,
// so each piece shows as the whole path would.
qsizetype PathPieceEnd(QByteArrayView bytes, qsizetype start);

// A piece's fields without braces: "path_piece", and "path_base64" of its bytes when exact.
void PutPathPieceFields(ByteSink& out, QByteArrayView piece, bool exact, JsonEscape escape);

// The texts as an array of strings.
void PutJsonStrings(ByteSink& out, const QStringList& texts, JsonEscape escape = JsonEscape::Plain);

// The listing's fields from "format" to "listing", without the braces around them: "directory" (with
// "directory_base64" when not UTF-8), "filters", "recursive", the selection when it differs from the
// default, and "listing" ("files" or "folders").
// The selection as a listing's header and a comparison's side give it, from "filters" to "listing" and
// "folder_depth": each field past "recursive" only when it differs from the default.
void PutSelectionFields(ByteSink& out, const Selection& selection, bool folders, JsonEscape escape = JsonEscape::Plain);

// lines: the header line of JSON lines, which says so right after the version, where a reader looks.
void PutListingFields(ByteSink& out, const TableRequest& request, bool folders, JsonEscape escape, bool lines = false);

// The listing's closing fields: "totals" and "unreadable" (each folder's path and the system's
// reason), from "\"totals\"" to the array's closing bracket.
void PutListingEnd(ByteSink& out, const TableSummary& summary, JsonEscape escape);
