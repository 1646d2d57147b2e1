#include "core/model/TableRequest.h"

#include "core/os/FileSystem.h"
#include "core/text/Collation.h"

#include <cerrno>
#include <iterator>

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
    { TableFormatKind::Sums, u"sha256sum" },
    { TableFormatKind::Paths, u"paths" },
    { TableFormatKind::Jsonl, u"jsonl" },
};

constexpr const char16_t* kLinkPolicies[] = { u"follow", u"inside", u"self", u"skip" };

} // namespace

QString LinkPolicyName(LinkPolicy links)
{
    return QString::fromUtf16(kLinkPolicies[size_t(links)]);
}

std::optional<LinkPolicy> LinkPolicyNamed(QStringView name)
{
    for (size_t k = 0; k < std::size(kLinkPolicies); ++k) {
        if (name == QStringView(kLinkPolicies[k]))
            return LinkPolicy(k);
    }
    return std::nullopt;
}

QString LinkPolicyNames()
{
    QStringList names;
    for (const char16_t* name : kLinkPolicies)
        names.append(QString::fromUtf16(name));
    return names.join(QStringLiteral(", "));
}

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
    if ((name.endsWith(".jsonl") && name.size() > 6) || (name.endsWith(".ndjson") && name.size() > 7))
        return TableFormatKind::Jsonl;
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
    if (request.checksum != DigestAlgorithm::None
        && (request.format == TableFormatKind::Table || request.format == TableFormatKind::Paths))
        conflicts.push_back(RequestConflict::ChecksumNotShown);
    if (request.checksum == DigestAlgorithm::None && request.format == TableFormatKind::Sums)
        conflicts.push_back(RequestConflict::SumsWithoutChecksum);
    if (request.nullEnded && request.format != TableFormatKind::Paths)
        conflicts.push_back(RequestConflict::NullWithoutPaths);
    return conflicts;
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
