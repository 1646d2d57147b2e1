#pragma once

// The comparison of two listings, each a listing read back or a folder listed now, written as the
// differences and their totals.

#include "core/compare/Compare.h"
#include "core/job/JobShell.h"
#include "core/listing/ListingError.h"
#include "core/model/TableRequest.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// Which of the selection's options the user chose rather than left at their defaults.
struct SelectionChosen
{
    bool filters = false;
    bool recursive = false; // -r, or a depth
    bool excludes = false;
    bool links = false;
    bool oneFileSystem = false;
    bool maxDepth = false;
    bool sizeAndTime = false; // any of --larger, --smaller, --newer, --older
    bool folderDepth = false;
    bool sizeKind = false;
};

struct CompareRequest
{
    // The sides as typed: a listing or report to read back, or a folder to list now.
    QByteArray oldSide;
    QByteArray newSide;
    // How a folder side is listed: selection, depth, times, folders, locales. Its directory and
    // format are the side's own. Against a listing, what chosen leaves at its default is taken from
    // the listing, so both sides are made the same way; times and folders follow the listing too.
    TableRequest selection;
    SelectionChosen chosen;
    CompareOutputOptions output;
    // Told each folder below a folder side that could not be read ("path: reason") as soon as that
    // side is listed, so it reaches the user before the comparison does.
    std::function<void(const QString&)> folderSkipped;
};

struct CompareJobResult
{
    bool written = false;
    bool differ = false; // something was added, removed or changed
    bool cancelled = false; // stopped through the monitor: nothing was written
    // Why nothing was written, naming the side or the output it is about ("path: reason"); memory
    // running out is the reason alone.
    QString error;
    // A listing that could not be read instead: its path as typed, and why.
    QByteArray listingPath;
    ListingError listingError;
    QStringList unreadable; // as told to folderSkipped
    // Files of a folder side listed with checksums that got none ("path: reason"): their content was
    // not compared.
    QStringList unverified;
    // Rows on both sides whose content one side could not vouch for: neither the same nor changed.
    qint64 unverifiedRows = 0;
};

// Reads the listings first, so a folder side is then listed as the other side's listing was made,
// compares the sides by path and writes the differences through the job shell: the old output
// stays as it was unless all of it is written.
CompareJobResult RunCompareJob(const CompareRequest& request, const JobOutput& output, JobMonitor* monitor = nullptr);
