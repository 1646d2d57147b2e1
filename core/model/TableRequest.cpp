#include "core/model/TableRequest.h"

#include "core/os/FileSystem.h"
#include "core/text/Collation.h"
#include "core/text/Language.h"

#include <cerrno>

namespace {

struct NamedFormat
{
    TableFormatKind kind;
    const char16_t* name;
};

constexpr NamedFormat kFormats[] = {
    { TableFormatKind::Table, u"table" },
    { TableFormatKind::Text, u"text" },
    { TableFormatKind::Csv, u"csv" },
    { TableFormatKind::Json, u"json" },
    { TableFormatKind::Html, u"html" },
};

} // namespace

QString TableFormatName(TableFormatKind kind)
{
    for (const NamedFormat& f : kFormats) {
        if (f.kind == kind)
            return QString::fromUtf16(f.name);
    }
    return QString();
}

std::optional<TableFormatKind> TableFormatNamed(QStringView name)
{
    for (const NamedFormat& f : kFormats) {
        if (name == QStringView(f.name))
            return f.kind;
    }
    return std::nullopt;
}

QString TableFormatNames()
{
    QStringList names;
    for (const NamedFormat& f : kFormats)
        names.append(QString::fromUtf16(f.name));
    return names.join(QStringLiteral(", "));
}

TableFormatKind FormatForOutput(const QByteArray& outputPath, bool standardOutput)
{
    if (standardOutput)
        return TableFormatKind::Text;
    const qsizetype slash = outputPath.lastIndexOf('/');
    const QByteArray name = outputPath.mid(slash + 1).toLower();
    if (name.endsWith(".csv") && name.size() > 4)
        return TableFormatKind::Csv;
    if (name.endsWith(".json") && name.size() > 5)
        return TableFormatKind::Json;
    if ((name.endsWith(".html") && name.size() > 5) || (name.endsWith(".htm") && name.size() > 4))
        return TableFormatKind::Html;
    return TableFormatKind::Table;
}

TableRequest WithUserLocales(TableRequest request)
{
    request.collation = UserCollateLocale();
    request.separators = UserSeparators();
    return request;
}

std::vector<RequestConflict> Validate(const TableRequest& request)
{
    std::vector<RequestConflict> conflicts;
    if (request.byteOrderMark && request.format != TableFormatKind::Csv)
        conflicts.push_back(RequestConflict::BomWithoutCsv);
    if (request.checksum != DigestAlgorithm::None && request.folders)
        conflicts.push_back(RequestConflict::ChecksumWithFolders);
    if (request.checksum != DigestAlgorithm::None && request.format == TableFormatKind::Table)
        conflicts.push_back(RequestConflict::ChecksumInClassicTable);
    return conflicts;
}

QString RequestConflictText(RequestConflict conflict, TableFormatKind format, bool swedish)
{
    switch (conflict) {
    case RequestConflict::BomWithoutCsv:
        return PickText(swedish,
            QStringLiteral("'--bom' gäller bara formatet csv (--format csv eller en FIL som slutar på .csv)"),
            QStringLiteral("'--bom' is for the csv format only (--format csv or a FILE ending in .csv)"));
    case RequestConflict::ChecksumWithFolders:
        return PickText(swedish, QStringLiteral("'--checksum' gäller filer, inte '--folders'"),
            QStringLiteral("'--checksum' is for file rows, not '--folders'"));
    case RequestConflict::ChecksumInClassicTable:
        break;
    }
    return PickText(swedish, QStringLiteral("'--checksum' gäller formaten text, csv, json och html, inte %1"),
        QStringLiteral("'--checksum' is for the text, csv, json and html formats, not %1"))
        .arg(TableFormatName(format));
}

InputProblem CheckInputs(const QByteArray& directory, const QString& filter, const QByteArray& output)
{
    if (directory.isEmpty() || !IsExistingDirectory(directory))
        return InputProblem::NoDirectory;
    if (filter.isEmpty())
        return InputProblem::NoFilter;
    if (output.isEmpty())
        return InputProblem::NoOutput;
    return InputProblem::None;
}

QString InputProblemText(InputProblem problem, bool swedish)
{
    switch (problem) {
    case InputProblem::NoDirectory:
        return PickText(
            swedish, QStringLiteral("Ange en existerande katalog."), QStringLiteral("Specify an existing directory."));
    case InputProblem::NoFilter:
        return PickText(swedish, QStringLiteral("Ange ett filter."), QStringLiteral("Specify a filter."));
    case InputProblem::NoOutput:
        return PickText(swedish, QStringLiteral("Ange ett filnamn att spara tabellen till."),
            QStringLiteral("Specify a filename to save the table to."));
    case InputProblem::None:
        break;
    }
    return QString();
}

QString DirectoryProblemText(const QByteArray& directory, const QString& shown, bool swedish)
{
    if (directory.isEmpty())
        return QString();
    const PathLookup lookup = LookUpPath(directory);
    if (lookup.directory)
        return QString();
    // The reasons a user meets are our own words, so they read the same in either language whatever
    // the system's message language.
    QString reason;
    if (lookup.found)
        reason = PickText(swedish, QStringLiteral("är ingen katalog"), QStringLiteral("is not a folder"));
    else
        reason = PathErrorText(lookup.error, swedish);
    return shown + QStringLiteral(": ") + reason;
}
