// Writing a comparison in the shape asked for; each shape lives in a file of its own.

#include "core/compare/CompareWriters.h"

Sides::Sides(const Difference& d, const CompareSide& oldSide, const CompareSide& newSide, std::string& room)
{
    if (d.oldEntry)
        before = SideRows::decode(d.oldEntry);
    if (d.newEntry)
        after = SideRows::decode(d.newEntry);
    m_path = d.oldEntry ? oldSide.rows.path(d.oldEntry, room) : newSide.rows.path(d.newEntry, room);
}

void WriteComparison(const CompareSide& oldSide, const CompareSide& newSide, const CompareResult& result,
    const CompareOutputOptions& options, ByteSink& out, const Cancellation* cancel)
{
    CancelPoll poll(cancel);
    switch (options.format) {
    case TableFormatKind::Csv:
        WriteCompareCsv(oldSide, newSide, result, options.byteOrderMark, out, poll);
        break;
    case TableFormatKind::Json:
        WriteCompareJson(oldSide, newSide, result, out, poll);
        break;
    default:
        WriteCompareText(oldSide, newSide, result, options, out, poll);
        break;
    }
}
