/*
 * Picks the words for a file without a checksum; errorNumber matters only for Failed, and statuses
 * without a case read as changed while read.
 */
#include "core/model/Wording.h"

#include "core/os/FileSystem.h"

QString Wording::unverified(FileDigest::Status status, int errorNumber) const
{
    switch (status) {
    case FileDigest::Failed:
        return SystemErrorText(errorNumber);
    case FileDigest::Replaced:
        return phrase(Phrase::NoLongerTheFileListed);
    case FileDigest::KernelFile:
        return phrase(Phrase::KernelMadeFile);
    default:
        break;
    }
    return phrase(Phrase::ChangedWhileRead);
}
