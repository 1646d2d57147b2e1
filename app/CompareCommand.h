#pragma once

// `vindra compare OLD NEW`: each side a JSON listing or a folder listed now; exit status as diff's.

#include <QByteArray>
#include <QList>
#include <QString>

// The arguments name the compare command: its name first, language switches aside.
bool IsCompareCommand(const QList<QByteArray>& arguments);

// Runs it; arguments as for IsCompareCommand. 0: nothing differs, 1: something does, 2: trouble.
int RunCompareCommand(const QList<QByteArray>& arguments);

// Its help, beside the table's in UsageText.cpp.
QString CompareUsageText(bool swedish);
