#pragma once

// Reading a small file that someone else may have put in the way (the settings file, an exclude
// list): one platform file implements this.

#include <QByteArray>

enum class SmallRead { Read, Failed, NotRegular, TooLarge };

// Reads a regular file of at most maxSize bytes without waiting on a FIFO or a device, and without
// reading more than one byte past the bound. On Failed, errorNumber holds the reason.
SmallRead ReadSmallFile(const QByteArray& path, qint64 maxSize, QByteArray& data, int& errorNumber);
