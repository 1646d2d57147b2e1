#pragma once

// The words a run writes into what it makes: labels, headings, reasons. The caller knows the user's
// language and hands over its catalogue; core/ names the phrase it needs and builds no sentence.

#include "core/os/FileDigest.h"

#include <QString>
#include <array>
#include <cstddef>

enum class Phrase : unsigned char {
    // The table's header and totals, and the report's; the selection line when a table leaves
    // something out.
    Recursive,
    Yes,
    No,
    TotalFiles,
    TotalSize,
    ChecksumIs, // before the algorithm's name
    Exclude, // before the patterns
    Links, // before the way links are taken: follow, inside, self, skip
    OneFileSystem,
    LargerThan, // before a size in bytes
    SmallerThan,
    ModifiedAfter, // before a time
    ModifiedBefore,
    MaxDepthIs, // before the depth
    FolderDepthIs, // before the depth of folder rows
    SizesAllocated, // sizes are the blocks files take
    OrderIs, // before one of the five orders that follow
    OrderSizeUp,
    OrderSizeDown,
    OrderTimeUp,
    OrderTimeDown,
    OrderNameDown,
    FirstRows, // %1: the rows shown
    // Duplicates: a group's heading (%1 copies, %2 the size of each, %3 the space they waste), a name
    // that is a hard link of another (%1), and the totals.
    DuplicateGroup,
    DuplicateLinkOf,
    DuplicateGroups,
    DuplicateFiles,
    DuplicateWasted,
    DuplicatesTitle, // the page's
    DuplicateFoldersHeading, // the folders that hold the later copies, by the space they waste
    DuplicateFolder,
    DuplicateGroupsHeading,
    // The report alone.
    Created,
    CouldNotBeRead,
    ListNeedsJavaScript,
    // Why a folder or a file is missing from what was made.
    FolderReplaced,
    NoLongerTheFileListed,
    KernelMadeFile,
    ChangedWhileRead,
    // A comparison: its sides (%1 a time, a depth, an algorithm), heading, reasons and totals (%1 to %4).
    OldSide,
    NewSide,
    SideFolderNow,
    SideListingCreated,
    SideFolders,
    SideFiles,
    SideRecursive,
    SideNotRecursive,
    SideExcluding,
    SideLinks, // %1: follow, inside, self, skip
    SideLarger, // %1: bytes
    SideSmaller,
    SideNewer, // %1: a time
    SideOlder,
    SideOneFileSystem,
    SideDepth,
    SideFolderDepth, // %1: levels
    SideAllocated,
    SideWithTimes,
    SideChecksum,
    Path,
    OldSize,
    NewSize,
    OldFiles,
    NewFiles,
    OldTime,
    NewTime,
    Reasons,
    ReasonSize,
    ReasonFiles,
    ReasonTime,
    ReasonContent,
    CompareTotals,
    AuditTotals, // %4 the files unverified, %5 the size change
    AuditTotalsWithoutSizes, // a side without sizes: the counts alone
    ContentNotCompared, // %1 the old side's algorithm, %2 the new side's
    NoChecksum, // a side's algorithm when it has none
    OutputIsOldSide,
    OutputIsNewSide,
    ChecksumNotTheListings, // %1 the algorithm asked for, %2 the listing's
    Count
};

class Wording
{
public:
    // Every phrase in UTF-8, by its number.
    using Table = std::array<const char*, size_t(Phrase::Count)>;

    constexpr Wording(const char* languageTag, const Table& phrases)
        : m_tag(languageTag)
        , m_phrases(&phrases)
    {
    }

    // As a page's lang attribute has it: "en", "sv".
    const char* languageTag() const { return m_tag; }
    QString phrase(Phrase phrase) const { return QString::fromUtf8((*m_phrases)[size_t(phrase)]); }
    // Why a listed file has no checksum: status is Failed (the system's words), Changed, Replaced or
    // KernelFile.
    QString unverified(FileDigest::Status status, int errorNumber) const;

private:
    const char* m_tag;
    const Table* m_phrases;
};
