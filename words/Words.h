#pragma once

// The program's words in either language: the catalogue a run writes with, and the texts the window
// and the command line both show. Swedish is true.

#include "core/model/TableRequest.h"
#include "core/model/Wording.h"

#include <QByteArray>
#include <QString>

const Wording& Words(bool swedish);

// Why a request is refused; format is the request's.
QString RequestConflictText(RequestConflict conflict, TableFormatKind format, bool swedish);

QString InputProblemText(InputProblem problem, bool swedish);

// The line under NoDirectory's text: the path as the caller shows it and why it names no existing
// directory (it does not exist, is no folder, a part of it is no folder, permission is denied; any
// other reason in the system's words). Empty for an empty path, or one that has become a directory.
QString DirectoryProblemText(const QByteArray& directory, const QString& shown, bool swedish);

// Why a path leads nowhere, the reasons users meet in words of our own, so the table, the comparison
// and the window read the same in either language whatever the system's; any other in the system's.
QString PathErrorText(int errorNumber, bool swedish);

QString NotSavedText(bool swedish);
QString FolderUnreadableText(bool swedish);
