#pragma once

// Reading the settings file: one platform file implements this.

#include <QByteArray>

enum class SmallFile { Read, Missing, Unusable };

// Reads the file at path when it is a regular file of at most maxSize bytes. Anything else (a
// FIFO, a device, a folder, a larger file, an error) is Unusable, and is never waited on: the
// settings file must not hold the window up or be written over when it could not be read.
SmallFile ReadSmallRegularFile(const QByteArray& path, qint64 maxSize, QByteArray& data);
