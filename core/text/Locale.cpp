/*
 * Turns environment variables into a QLocale in three steps: the raw setting, its base name
 * without codeset or modifier, then the locale object.
 */
#include "core/text/Locale.h"

#include <QByteArray>
#include <QtGlobal>

QString LocaleSetting(LocaleCategory category)
{
    const char* own = nullptr;
    switch (category) {
    case LocaleCategory::Collate:
        own = "LC_COLLATE";
        break;
    case LocaleCategory::Numeric:
        own = "LC_NUMERIC";
        break;
    case LocaleCategory::Messages:
        own = "LC_MESSAGES";
        break;
    }
    // An empty variable counts as unset, as setlocale() treats it.
    for (const char* name : { "LC_ALL", own, "LANG" }) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            return QString::fromLocal8Bit(value);
    }
    return QString();
}

QString LocaleBaseName(const QString& setting)
{
    qsizetype end = setting.size();
    for (qsizetype i = 0; i < setting.size(); ++i) {
        // Whichever mark comes first ends the name, so "de_DE@euro" is cut at 5 and gives "de_DE".
        if (setting[i] == u'.' || setting[i] == u'@') {
            end = i;
            break;
        }
    }
    const QString base = setting.left(end);
    if (base.isEmpty() || base == u"C" || base == u"POSIX")
        return QStringLiteral("C");
    return base;
}

QLocale LocaleFor(LocaleCategory category)
{
    const QString base = LocaleBaseName(LocaleSetting(category));
    // LocaleBaseName has already folded "POSIX" and an unset environment into "C", so one
    // comparison covers them all.
    if (base == u"C")
        return QLocale::c();
    return QLocale(base);
}
