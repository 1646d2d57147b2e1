// Writing a comparison in the shape asked for; each shape lives in a file of its own.

#include "core/compare/CompareWriters.h"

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
