/*
 * Asks through the installed dialog seam, so a test can answer instead, and passes the active
 * window only to pick the screen for the dialog.
 */
#include "ui/BrowseToolz.h"

#include "core/text/Language.h"
#include "core/text/Toolz.h"
#include "ui/DialogSeam.h"

#include <QApplication>

QString BrowseForFolder(const QString& directory, const QString& root)
{
    const QString prompt = PickText(IsSwedish(), QStringLiteral("Bläddra:"), QStringLiteral("Browse:"));
    const std::optional<QString> chosen
        = Dialogs().ChooseFolder({ prompt, directory, root, QApplication::activeWindow() });
    return AddPathSeparator(chosen ? *chosen : directory);
}
