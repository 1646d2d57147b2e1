#pragma once

// The texts that both the window and the command line show, in the language given (Swedish true).

#include "core/text/Language.h"

#include <QString>

inline QString NotSavedText(bool swedish)
{
    return PickText(
        swedish, QStringLiteral("Tabellen kunde inte sparas."), QStringLiteral("The table could not be saved."));
}

inline QString FolderUnreadableText(bool swedish)
{
    return PickText(
        swedish, QStringLiteral("Katalogen kunde inte läsas."), QStringLiteral("The folder could not be read."));
}
