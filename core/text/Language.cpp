/*
 * Settles the language from the command line first and the messages locale second; the overload
 * without parameters gathers both inputs for the other.
 */
#include "core/text/Language.h"

#include "core/text/Locale.h"

#include <QCoreApplication>

bool SameSwitch(const QString& argument, const QString& switchText)
{
    return argument.toUpper() == switchText.toUpper();
}

bool IsSwedish(const QStringList& arguments, const QString& messagesLocale)
{
    for (const QString& argument : arguments) {
        if (SameSwitch(argument, QStringLiteral("/SWEDISH")))
            return true;
        if (SameSwitch(argument, QStringLiteral("/ENGLISH")))
            return false;
    }
    return LocaleBaseName(messagesLocale) == u"sv_SE";
}

bool IsSwedish()
{
    QStringList arguments;
    // Without an application object there are no arguments to ask for, so the locale alone
    // decides.
    if (QCoreApplication::instance())
        arguments = QCoreApplication::arguments().mid(1);
    return IsSwedish(arguments, LocaleSetting(LocaleCategory::Messages));
}
