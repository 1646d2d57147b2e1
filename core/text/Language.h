#pragma once

// Which of the two languages is in force, and picking a text by a flag. Swedish is true.

#include <QString>
#include <QStringList>

// The first argument that is "/SWEDISH" or "/ENGLISH" (any letter case) decides; without one,
// Swedish exactly when the messages locale is Swedish as used in Sweden. Nothing is cached.
bool IsSwedish();

// The same decision on given inputs: the arguments without the program's own path, and the
// messages locale setting (for example "sv_SE.UTF-8").
bool IsSwedish(const QStringList& arguments, const QString& messagesLocale);

// True when the two texts are equal once both are upper-cased.
bool SameSwitch(const QString& argument, const QString& switchText);

inline QString PickText(bool flag, const QString& first, const QString& second)
{
    return flag ? first : second;
}
