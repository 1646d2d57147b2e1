#pragma once

// The user's locale, read the POSIX way: LC_ALL, else the category's own variable, else LANG.

#include <QLocale>
#include <QString>

enum class LocaleCategory { Collate, Numeric, Messages };

// The variable's value as set, for example "sv_SE.UTF-8@euro"; empty when none is set.
QString LocaleSetting(LocaleCategory category);

// "sv_SE.UTF-8@euro" gives "sv_SE"; "C", "POSIX", "C.UTF-8" and an empty text give "C".
QString LocaleBaseName(const QString& setting);

// The QLocale for the category; QLocale::c() for the C and POSIX locales.
QLocale LocaleFor(LocaleCategory category);
