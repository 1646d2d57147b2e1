#pragma once

// Measuring one file by its path. The table job does not use this: the walk measures what it reads.

#include <QString>

// The size of the file at path in bytes, following links; 0 when it cannot be stat'ed or is not
// a regular file. Needs no read permission.
qint64 FileSize64(const QString& path);
