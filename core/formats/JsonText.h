#pragma once

// JSON text written straight into a format's buffer, shared by the JSON listing and the HTML report's
// data block, so both describe a listing in the same words.

#include "core/formats/TableFormat.h"
#include "core/model/TableRequest.h"
#include "core/text/ByteSink.h"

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

// The texts as an array of strings.
void PutJsonStrings(ByteSink& out, const QStringList& texts, JsonEscape escape = JsonEscape::Plain);

// The listing's fields from "format" to "listing", without the braces around them: "directory" (with
// "directory_base64" when not UTF-8), "filters", "recursive", the selection when it differs from the
// default, and "listing" ("files" or "folders").
void PutListingFields(ByteSink& out, const TableRequest& request, bool folders, JsonEscape escape);

// The listing's closing fields: "totals" and "unreadable" (each folder's path and the system's
// reason), from "\"totals\"" to the array's closing bracket.
void PutListingEnd(ByteSink& out, const TableSummary& summary, JsonEscape escape);
