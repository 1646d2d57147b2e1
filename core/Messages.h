/*
 * Builds the short notices for missing input, a failed save and an unreadable folder. Each
 * function holds both wordings as literals and lets PickText choose by swedish, so they share no
 * state and can be called in any order. Being inline, they can be included from several sources
 * without clashing at link time.
 */
#pragma once

// The texts that both the window and the command line show, in the language given (Swedish true).

#include "core/Language.h"

#include <QString>

inline QString DirectoryMissingText(bool swedish)
{
    return PickText(
        swedish, QStringLiteral("Ange en existerande katalog."), QStringLiteral("Specify an existing directory."));
}

inline QString FilterMissingText(bool swedish)
{
    return PickText(swedish, QStringLiteral("Ange ett filter."), QStringLiteral("Specify a filter."));
}

inline QString OutputMissingText(bool swedish)
{
    return PickText(swedish, QStringLiteral("Ange ett filnamn att spara tabellen till."),
        QStringLiteral("Specify a filename to save the table to."));
}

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
