/*
 * Stamps a table request with the user's locale settings, checks the inputs a table needs, and
 * words the first problem found in Swedish or English.
 */
#include "core/TableRequest.h"

#include "core/Collation.h"
#include "core/FileSystem.h"
#include "core/Language.h"

// Works on its own copy, so the caller's request keeps its collation and separators; the other
// fields pass through unchanged.
TableRequest WithUserLocales(TableRequest request)
{
    request.collation = UserCollateLocale();
    request.separators = UserSeparators();
    return request;
}

// Only the first problem is reported, in the order directory, filter, output: with both filter and
// output empty the result is NoFilter.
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
    // No default label, so a compiler can warn when a new enumerator has no text here; None falls
    // out to the empty string below.
    case InputProblem::None:
        break;
    }
    return QString();
}
