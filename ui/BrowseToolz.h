#pragma once

#include <QString>

// Asks for a folder with the prompt "Bläddra:" / "Browse:", starting at directory when it names an
// existing folder. Gives the chosen folder, or directory itself when the user cancels, in both cases
// with a trailing separator unless empty. root, when not empty, is offered as a place in the dialog.
QString BrowseForFolder(const QString& directory, const QString& root = QString());
