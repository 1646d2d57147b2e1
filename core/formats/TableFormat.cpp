#include "core/formats/TableFormat.h"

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
    case TableFormatKind::Sums:
        return MakeSumsFormat(request);
    case TableFormatKind::Paths:
        return MakePathsFormat(request);
    case TableFormatKind::Jsonl:
        return MakeJsonFormat(request);
    }
    return MakeFixedWidthTable(request); // a value no case knows: the table as the default
}

QString SelectionText(const TableRequest& request)
{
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
    return parts.join(QStringLiteral(", "));
}
