#include "core/TableFormat.h"

std::unique_ptr<TableFormat> MakeTableFormat(const TableRequest& request)
{
    switch (request.format) {
    case TableFormatKind::Table:
        return MakeFixedWidthTable(request);
    case TableFormatKind::Text:
    case TableFormatKind::Csv:
    case TableFormatKind::Json:
        break; // not written yet
    }
    return MakeFixedWidthTable(request); // a value no case knows: the table as the default
}
