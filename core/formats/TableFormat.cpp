#include "core/formats/TableFormat.h"

#include "core/text/Language.h"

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

QString SelectionText(const TableRequest& request)
{
    const bool sv = request.swedish;
    QStringList parts;
    if (!request.excludes.isEmpty())
        parts.append(PickText(sv, QStringLiteral("Undantag: "), QStringLiteral("Exclude: "))
            + request.excludes.join(QStringLiteral("; ")));
    if (!request.followLinks)
        parts.append(PickText(
            sv, QStringLiteral("Länkar till kataloger följs inte"), QStringLiteral("Links to folders not followed")));
    if (request.oneFileSystem)
        parts.append(PickText(sv, QStringLiteral("Ett filsystem"), QStringLiteral("One file system")));
    if (request.maxDepth >= 0)
        parts.append(PickText(sv, QStringLiteral("Största djup: "), QStringLiteral("Max depth: "))
            + QString::number(request.maxDepth));
    return parts.join(QStringLiteral(", "));
}
