#pragma once

// What a listing is read into, and what a folder side is listed into: the side's header and its rows.

#include "core/listing/PackedRows.h"
#include "core/model/TableRequest.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a side was, as the header tells it: the selection it was listed with, and where from.
struct SideDescription : Selection
{
    // A listing names its own filters: none until it is read.
    SideDescription() { filters.clear(); }

    bool fromFolder = false; // listed now; else read from a listing
    bool sizes = true; // false for a list of checksums, which gives none
    QByteArray source; // the argument as typed
    QString directory; // the folder the rows lie in, as the listing or the argument gives it
    QString created; // ISO 8601 as the listing has it; a folder side: when it was listed
};

struct CompareSide
{
    SideDescription description;
    SideRows rows;
    // A folder side listed with checksums: its files that got none ("path: reason").
    QStringList unverified;
    // A folder side's folders it could not read, below its base, each ending in "/", in byte order:
    // the other side's rows in them are unverified, not added or removed.
    std::vector<std::string> skippedFolders;
};
