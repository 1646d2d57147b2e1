#pragma once

// The duplicates job: the groups found, then written through the job shell, which keeps any old file
// until the new one is whole.

#include "core/duplicates/Duplicates.h"
#include "core/job/JobShell.h"

struct DuplicatesJobResult
{
    DuplicatesResult found;
    bool written = false;
    bool cancelled = false;
    bool folderUnreadable = false; // a directory given could not be read: nothing was written
    QString error; // why nothing was written
    QString outputPath;
};

DuplicatesJobResult RunDuplicates(const DuplicatesRequest& request, const JobOutput& output, JobMonitor* monitor);
