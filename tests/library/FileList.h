#pragma once

// Which files a table lists, and in which order.

#include "core/walk/Wildcard.h"
#include "tests/library/ToolzLibrary.h"

#include <QStringView>

// Library API: the table job does not use this; it walks and orders by itself, and a test keeps the two
// orders equal.
// The full paths of the matching files (never directories) below directory, each beginning with
// AddPathSeparator(directory), in the order the walk found them. Unreadable directories add nothing.
TStringArray ListFiles(const QString& directory, const QString& filter, bool recursive);

// The walk behind ListFiles: appends the paths it finds to buffer. Library API, not used by the table job.
void CollectFiles(const QString& directory, const QString& filter, bool recursive, TStringArray& buffer);

// Library API: the table job orders its rows by itself, and a test keeps the two orders equal.
// Stable ascending order: mode 1 by the number made of each entry's digits, any other mode by
// the user's collation (LC_ALL, LC_COLLATE, LANG; code-unit order in the C locale).
void SortStrings(TStringArray& list, quint8 mode);

// The digits behind SortStrings' numeric order; library API, not used by the table job.
QString DigitsOnly(const QString& text);
bool IsDigits(const QString& text);
