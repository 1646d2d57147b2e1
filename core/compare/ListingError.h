#pragma once

// Why a listing could not be read, shared by every part of the reader.

#include <QString>

struct ListingError
{
    QString message; // what is wrong, with the byte offset when the text is not JSON
    qint64 offset = -1; // where the text breaks, when known
};
