/*
 * Picks the format object for a request and words the request's selection for people to read.
 * MakeTableFormat hands the request to one maker and passes ownership of the result to the caller.
 * SelectionText collects a phrase for each setting that differs from its default and joins them,
 * so a default request gives an empty text.
 */
#include "core/formats/TableFormat.h"

#include "core/text/TimeText.h"

std::unique_ptr<TableFormat> MakeTableFormat(const TableRequest& request)
{
    // There is no default label, so compilers that check switches over enums can point out a kind
    // that was added without a case.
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
    case TableFormatKind::Sums:
        return MakeSumsFormat(request);
    case TableFormatKind::Paths:
        return MakePathsFormat(request);
    // Shares the JSON maker, whose class reads request.format again to choose between one document
    // and lines.
    case TableFormatKind::Jsonl:
        return MakeJsonFormat(request);
    }
    return MakeFixedWidthTable(request); // a value no case knows: the table as the default
}

QString SelectionText(const TableRequest& request)
{
    // request.words is dereferenced unchecked, so it must be set before this call.
    const Wording& words = *request.words;
    QStringList parts;
    if (!request.excludes.isEmpty())
        parts.append(words.phrase(Phrase::Exclude) + request.excludes.join(QStringLiteral("; ")));
    if (request.links != LinkPolicy::Follow)
        parts.append(words.phrase(Phrase::Links) + LinkPolicyName(request.links));
    if (request.oneFileSystem)
        parts.append(words.phrase(Phrase::OneFileSystem));
    if (request.maxDepth >= 0)
        parts.append(words.phrase(Phrase::MaxDepthIs) + QString::number(request.maxDepth));
    if (request.folders && request.folderDepth >= 0)
        parts.append(words.phrase(Phrase::FolderDepthIs) + QString::number(request.folderDepth));
    if (request.allocated())
        parts.append(words.phrase(Phrase::SizesAllocated));
    // The plain path order goes unmentioned. What is sorted neither by size nor by time takes the
    // last phrase, name downwards.
    if (!request.order.byPathAlone()) {
        const bool down = request.order.reverse;
        const Phrase order = request.order.by == SortKey::Size ? (down ? Phrase::OrderSizeDown : Phrase::OrderSizeUp)
            : request.order.by == SortKey::Time                ? (down ? Phrase::OrderTimeDown : Phrase::OrderTimeUp)
                                                               : Phrase::OrderNameDown;
        parts.append(words.phrase(Phrase::OrderIs) + words.phrase(order));
    }
    if (request.top >= 0)
        parts.append(words.phrase(Phrase::FirstRows).arg(request.top));
    if (request.larger >= 0)
        parts.append(words.phrase(Phrase::LargerThan) + QString::number(request.larger) + QStringLiteral(" B"));
    if (request.smaller >= 0)
        parts.append(words.phrase(Phrase::SmallerThan) + QString::number(request.smaller) + QStringLiteral(" B"));
    // One buffer serves both bounds, since each QString copies the characters before the next call
    // overwrites them. isoText returns the length, so no terminator is needed.
    LocalTimes times;
    char text[LocalTimes::kIsoMaxLength];
    if (request.newer != kAnyTime)
        parts.append(
            words.phrase(Phrase::ModifiedAfter) + QString::fromLatin1(text, times.isoText(text, request.newer)));
    if (request.older != kAnyTime)
        parts.append(
            words.phrase(Phrase::ModifiedBefore) + QString::fromLatin1(text, times.isoText(text, request.older)));
    return parts.join(QStringLiteral(", "));
}
