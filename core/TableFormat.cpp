/*
 * Picks the maker for the requested format in a switch without a default label, so that a compiler
 * can warn when a new kind has no case.
 */
#include "core/TableFormat.h"

std::unique_ptr<TableFormat> MakeTableFormat(const TableRequest& request)
{
    switch (request.format) {
    case TableFormatKind::Table:
        return MakeFixedWidthTable(request);
    case TableFormatKind::Text:
        return MakeTextTable(request);
    case TableFormatKind::Csv:
        return MakeCsvFormat(request);
    case TableFormatKind::Json:
        return MakeJsonFormat(request);
    case TableFormatKind::Html:
        return MakeHtmlFormat(request);
    }
    return MakeFixedWidthTable(request); // a value no case knows: the table as the default
}
