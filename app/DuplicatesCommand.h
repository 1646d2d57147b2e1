#pragma once

// `vindra duplicates DIR...`: the groups of files with the same bytes; it reports, never deletes.

#include <QByteArray>
#include <QList>
#include <QString>

// The arguments name the duplicates command: its name first, language switches aside.
bool IsDuplicatesCommand(const QList<QByteArray>& arguments);

// Runs it: 0 written, 1 nothing written, 2 a usage error, 3 written but something could not be read.
int RunDuplicatesCommand(const QList<QByteArray>& arguments);

QString DuplicatesUsageText(bool swedish);
