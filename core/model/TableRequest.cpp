/*
 * Turns names typed for link policies, size kinds, sort keys and table formats into enum values
 * and back, and settles what a table request needs before it runs. The name functions all read the
 * constant tables at the top, so parsing, printing and the usage lists cannot drift apart. The
 * rest picks a format from an output path, fills in the user's locales, and checks options and
 * inputs; both checks hand back enum values, leaving the words to the caller.
 */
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

// Each name carries its kind, so lookups do not depend on the enum's order; the order here is the
// one TableFormatNames() lists.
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

// The position is the enum value, in these three arrays: Named() casts the index to the enum and
// the name functions index with the enum. A new enumerator needs its name at the same place, or
// every later name shifts.
constexpr const char16_t* kLinkPolicies[] = { u"follow", u"inside", u"self", u"skip" };
constexpr const char16_t* kSizeKinds[] = { u"apparent", u"allocated" };
constexpr const char16_t* kSortKeys[] = { u"name", u"size", u"time" };

// The match is exact, letter case included: "self" is at index 2 and gives LinkPolicy::Self,
// "Self" gives nullopt.
template<typename Kind, size_t N> std::optional<Kind> Named(const char16_t* const (&names)[N], QStringView name)
{
    for (size_t k = 0; k < N; ++k) {
        if (name == QStringView(names[k]))
            return Kind(k);
    }
    return std::nullopt;
}

template<size_t N> QString Listed(const char16_t* const (&names)[N])
{
    QStringList list;
    for (const char16_t* name : names)
        list.append(QString::fromUtf16(name));
    return list.join(QStringLiteral(", "));
}

} // namespace

QString LinkPolicyName(LinkPolicy links)
{
    return QString::fromUtf16(kLinkPolicies[size_t(links)]);
}

std::optional<LinkPolicy> LinkPolicyNamed(QStringView name)
{
    return Named<LinkPolicy>(kLinkPolicies, name);
}

QString LinkPolicyNames()
{
    return Listed(kLinkPolicies);
}

QString SizeKindName(SizeKind kind)
{
    return QString::fromUtf16(kSizeKinds[size_t(kind)]);
}

std::optional<SizeKind> SizeKindNamed(QStringView name)
{
    return Named<SizeKind>(kSizeKinds, name);
}

QString SizeKindNames()
{
    return Listed(kSizeKinds);
}

QString SortKeyName(SortKey key)
{
    return QString::fromUtf16(kSortKeys[size_t(key)]);
}

std::optional<SortKey> SortKeyNamed(QStringView name)
{
    return Named<SortKey>(kSortKeys, name);
}

QString SortKeyNames()
{
    return Listed(kSortKeys);
}

// A kind without an entry in kFormats gives a null string.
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
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole path. Only the last
    // component counts: a folder called "x.csv" does not choose the format.
    const qsizetype slash = outputPath.lastIndexOf('/');
    const QByteArray name = outputPath.mid(slash + 1).toLower();
    // The length test wants something before the extension: "out/A.CSV" becomes "a.csv", 5 bytes,
    // and is CSV, while a file named just ".csv" stays a classic table.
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
    // Works on its own copy of the request and replaces these two fields only.
    request.collation = UserCollateLocale();
    request.separators = UserSeparators();
    return request;
}

std::vector<RequestConflict> Validate(const TableRequest& request)
{
    // The rules are tested independently, so one option can break several: a checksum with folder
    // rows in the classic table gives both ChecksumWithFolders and ChecksumNotShown.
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
    if (request.folders && request.order.by == SortKey::Time)
        conflicts.push_back(RequestConflict::FoldersByTime);
    // A top of 0 is a limit as well; only a negative value means all rows.
    if (request.top >= 0 && request.format == TableFormatKind::Html)
        conflicts.push_back(RequestConflict::TopOfReport);
    return conflicts;
}

InputProblem CheckInputs(const QByteArray& directory, const QString& filter, const QByteArray& output)
{
    // The first problem found is returned, so a later one shows only once the earlier is mended.
    // The empty path is ruled out before the file system is asked.
    if (directory.isEmpty() || !IsExistingDirectory(directory))
        return InputProblem::NoDirectory;
    if (filter.isEmpty())
        return InputProblem::NoFilter;
    if (output.isEmpty())
        return InputProblem::NoOutput;
    return InputProblem::None;
}
