/*
 * Keeps two kinds of text, each with its own way of choosing the language. The phrases of a
 * listing or comparison sit in one compile-time table per language, indexed by Phrase and wrapped
 * in a Wording; Words hands out a reference to one of the two. Messages about a refused request,
 * bad input or a failed path are picked on each call, from a Swedish and an English literal.
 * DirectoryProblemText also looks at the disk, and leans on PathErrorText for the reason when the
 * path was not found. There is no state that changes, so no call has to come before another.
 */
#include "words/Words.h"

#include "core/os/FileSystem.h"
#include "core/text/Language.h"

#include <cerrno>

namespace {

using enum Phrase;

// Filled by name, so a phrase added to the list cannot shift the others.
constexpr Wording::Table EnglishPhrases()
{
    // Starts with null in each place, so a phrase that no set() reaches stays null, which is what
    // Complete looks for. A phrase set twice keeps the later text.
    Wording::Table t {};
    // The numbered places tie a text to its values, whatever their order in the sentence:
    // ChecksumNotTheListings has %2 before %1, and has it twice. Labels such as "Exclude: " bring
    // their own colon and space.
    const auto set = [&t](Phrase p, const char* text) { t[size_t(p)] = text; };
    set(Recursive, "Recursive");
    set(Yes, "Yes");
    set(No, "No");
    set(TotalFiles, "Total - Files");
    set(TotalSize, "Total - Size");
    set(ChecksumIs, "Checksum: ");
    set(Exclude, "Exclude: ");
    set(Links, "Links: ");
    set(OneFileSystem, "One file system");
    set(LargerThan, "Larger than: ");
    set(SmallerThan, "Smaller than: ");
    set(ModifiedAfter, "Modified after: ");
    set(ModifiedBefore, "Modified before: ");
    set(MaxDepthIs, "Max depth: ");
    set(FolderDepthIs, "Folder depth: ");
    set(SizesAllocated, "Sizes: blocks allocated on disk");
    set(OrderIs, "Order: ");
    set(OrderSizeUp, "size (smallest first)");
    set(OrderSizeDown, "size (largest first)");
    set(OrderTimeUp, "time (oldest first)");
    set(OrderTimeDown, "time (newest first)");
    set(OrderNameDown, "name (backwards)");
    set(FirstRows, "First %1 rows (the totals count every file)");
    set(DuplicateGroup, "%1 copies of %2, %3 wasted");
    set(DuplicateLinkOf, " (a hard link of %1)");
    set(DuplicateGroups, "Groups: ");
    set(DuplicateFiles, "Files: ");
    set(DuplicateWasted, "Wasted: ");
    set(DuplicatesTitle, "Duplicates");
    set(DuplicateFoldersHeading, "Folders by the space their later copies waste");
    set(DuplicateFolder, "Folder");
    set(DuplicateGroupsHeading, "Groups, most space wasted first");
    set(Created, "Created");
    set(CouldNotBeRead, "Could not be read");
    set(ListNeedsJavaScript, "The list needs JavaScript.");
    set(FolderReplaced, "replaced by another folder during the walk");
    set(NoLongerTheFileListed, "is no longer the file listed (a link, another file or no regular file)");
    set(KernelMadeFile, "on a file system the kernel makes up: no content to certify");
    set(ChangedWhileRead, "changed while it was read");
    set(OldSide, "Old: ");
    set(NewSide, "New: ");
    set(SideFolderNow, "folder, now");
    set(SideListingCreated, "listing created %1");
    set(SideFolders, "folders");
    set(SideFiles, "files");
    set(SideRecursive, "recursive");
    set(SideNotRecursive, "not recursive");
    set(SideExcluding, "excluding ");
    set(SideLinks, "links %1");
    set(SideLarger, "larger than %1 B");
    set(SideSmaller, "smaller than %1 B");
    set(SideNewer, "modified after %1");
    set(SideOlder, "modified before %1");
    set(SideOneFileSystem, "one file system");
    set(SideDepth, "depth %1");
    set(SideFolderDepth, "folder rows to depth %1");
    set(SideAllocated, "sizes allocated on disk");
    set(SideWithTimes, "with times");
    set(SideChecksum, "checksum %1");
    set(Path, "Path");
    set(OldSize, "Old size");
    set(NewSize, "New size");
    set(OldFiles, "Old files");
    set(NewFiles, "New files");
    set(OldTime, "Old time");
    set(NewTime, "New time");
    set(Reasons, "Reasons");
    set(ReasonSize, "size");
    set(ReasonFiles, "files");
    set(ReasonTime, "time");
    set(ReasonContent, "content");
    set(CompareTotals, "Added: %1, removed: %2, changed: %3; size change: %4\n");
    set(AuditTotals, "Added: %1, removed: %2, changed: %3, moved: %4, unverified: %5; size change: %6\n");
    set(AuditTotalsWithoutSizes,
        "Added: %1, removed: %2, changed: %3, moved: %4, unverified: %5; no sizes on one side\n");
    set(ContentNotCompared, "Content not compared (checksums %1 and %2): only sizes and times were.\n");
    set(NoChecksum, "none");
    set(OutputIsOldSide, "the output is the old listing itself; write the comparison to another file");
    set(OutputIsNewSide, "the output is the new listing itself; write the comparison to another file");
    set(ChecksumNotTheListings,
        "listed with checksum %2, so '--checksum %1' could not compare the content; give '--checksum %2' or none");
    return t;
}

// Has to keep the numbered places of EnglishPhrases, since a caller of Words gets either language
// through the same type. Complete finds a phrase left out here, but not a %1 that was dropped or
// renumbered.
constexpr Wording::Table SwedishPhrases()
{
    Wording::Table t {};
    // NewSide is padded to the eight characters of OldSide ("Gammal: "), so what follows the two
    // labels starts in the same column when they stand under each other. The English labels are
    // five characters each and need no padding.
    const auto set = [&t](Phrase p, const char* text) { t[size_t(p)] = text; };
    set(Recursive, "Rekursivt");
    set(Yes, "Ja");
    set(No, "Nej");
    set(TotalFiles, "Totalt - Filer");
    set(TotalSize, "Totalt - Storlek");
    set(ChecksumIs, "Kontrollsumma: ");
    set(Exclude, "Undantag: ");
    set(Links, "Länkar: ");
    set(OneFileSystem, "Ett filsystem");
    set(LargerThan, "Större än: ");
    set(SmallerThan, "Mindre än: ");
    set(ModifiedAfter, "Ändrad efter: ");
    set(ModifiedBefore, "Ändrad före: ");
    set(MaxDepthIs, "Största djup: ");
    set(FolderDepthIs, "Katalogdjup: ");
    set(SizesAllocated, "Storlekar: block som tas upp på disken");
    set(OrderIs, "Ordning: ");
    set(OrderSizeUp, "storlek (minsta först)");
    set(OrderSizeDown, "storlek (största först)");
    set(OrderTimeUp, "tid (äldsta först)");
    set(OrderTimeDown, "tid (nyaste först)");
    set(OrderNameDown, "namn (baklänges)");
    set(FirstRows, "De första %1 raderna (summorna räknar alla filer)");
    set(DuplicateGroup, "%1 kopior på %2, %3 i onödan");
    set(DuplicateLinkOf, " (en hård länk till %1)");
    set(DuplicateGroups, "Grupper: ");
    set(DuplicateFiles, "Filer: ");
    set(DuplicateWasted, "I onödan: ");
    set(DuplicatesTitle, "Dubbletter");
    set(DuplicateFoldersHeading, "Kataloger efter utrymmet deras senare kopior tar i onödan");
    set(DuplicateFolder, "Katalog");
    set(DuplicateGroupsHeading, "Grupper, mest utrymme i onödan först");
    set(Created, "Skapad");
    set(CouldNotBeRead, "Kunde inte läsas");
    set(ListNeedsJavaScript, "Listan visas med JavaScript.");
    set(FolderReplaced, "ersattes av en annan katalog under genomgången");
    set(NoLongerTheFileListed, "är inte längre filen som listades (en länk, en annan fil eller ingen vanlig fil)");
    set(KernelMadeFile, "på ett filsystem som kärnan skapar: inget innehåll att intyga");
    set(ChangedWhileRead, "ändrades medan den lästes");
    set(OldSide, "Gammal: ");
    set(NewSide, "Ny:     ");
    set(SideFolderNow, "katalog, nu");
    set(SideListingCreated, "listning skapad %1");
    set(SideFolders, "kataloger");
    set(SideFiles, "filer");
    set(SideRecursive, "rekursiv");
    set(SideNotRecursive, "inte rekursiv");
    set(SideExcluding, "utom ");
    set(SideLinks, "länkar %1");
    set(SideLarger, "större än %1 B");
    set(SideSmaller, "mindre än %1 B");
    set(SideNewer, "ändrad efter %1");
    set(SideOlder, "ändrad före %1");
    set(SideOneFileSystem, "ett filsystem");
    set(SideDepth, "djup %1");
    set(SideFolderDepth, "katalograder till djup %1");
    set(SideAllocated, "storlekar som tas upp på disken");
    set(SideWithTimes, "med tider");
    set(SideChecksum, "kontrollsumma %1");
    set(Path, "Sökväg");
    set(OldSize, "Gammal storlek");
    set(NewSize, "Ny storlek");
    set(OldFiles, "Gamla filer");
    set(NewFiles, "Nya filer");
    set(OldTime, "Gammal tid");
    set(NewTime, "Ny tid");
    set(Reasons, "Skäl");
    set(ReasonSize, "storlek");
    set(ReasonFiles, "filer");
    set(ReasonTime, "tid");
    set(ReasonContent, "innehåll");
    set(CompareTotals, "Tillagda: %1, borttagna: %2, ändrade: %3; storleksändring: %4\n");
    set(AuditTotals,
        "Tillagda: %1, borttagna: %2, ändrade: %3, flyttade: %4, ej verifierade: %5; storleksändring: %6\n");
    set(AuditTotalsWithoutSizes,
        "Tillagda: %1, borttagna: %2, ändrade: %3, flyttade: %4, ej verifierade: %5; ena sidan saknar storlekar\n");
    set(ContentNotCompared, "Innehållet jämfördes inte (kontrollsummor %1 och %2): bara storlekar och tider.\n");
    set(NoChecksum, "ingen");
    set(OutputIsOldSide, "utdata är själva den gamla listningen; skriv jämförelsen till en annan fil");
    set(OutputIsNewSide, "utdata är själva den nya listningen; skriv jämförelsen till en annan fil");
    set(ChecksumNotTheListings,
        "listad med kontrollsumma %2, så '--checksum %1' kunde inte jämföra innehållet; "
        "ange '--checksum %2' eller ingen");
    return t;
}

// Lets the compiler refuse a table with a gap, which would otherwise surface as a null pointer
// when the phrase is used. Only null counts as missing: an empty string passes.
constexpr bool Complete(const Wording::Table& table)
{
    for (const char* text : table)
        if (text == nullptr)
            return false;
    return true;
}

// Being constexpr, both tables are filled by the compiler: nothing runs at start-up, and other
// static objects can use them whatever the order of initialisation.
constexpr Wording::Table kEnglish = EnglishPhrases();
constexpr Wording::Table kSwedish = SwedishPhrases();
// Without the line set(NoChecksum, "ingen"), for example, kSwedish would hold a null in that
// place, Complete would return false and the build would stop here.
static_assert(Complete(kEnglish) && Complete(kSwedish), "a phrase without its words");

constexpr Wording kEnglishWords("en", kEnglish);
constexpr Wording kSwedishWords("sv", kSwedish);

} // namespace

// The result refers to a constant that lives as long as the program, so a caller may keep the
// reference. Both branches name objects of the same type, so the conditional makes no copy and no
// temporary is returned.
const Wording& Words(bool swedish)
{
    return swedish ? kSwedishWords : kEnglishWords;
}

// Each case that returns has a fixed text; format is put into the text only for ChecksumNotShown.
QString RequestConflictText(RequestConflict conflict, TableFormatKind format, bool swedish)
{
    // Has no default, so that a compiler which checks switches over enums can report a conflict
    // added without its text.
    switch (conflict) {
    // PickText takes the Swedish text first and the English second, here and below. Both are
    // QStrings, so swapping them would compile and show the wrong language.
    case RequestConflict::BomWithoutCsv:
        return PickText(swedish,
            QStringLiteral("'--bom' gäller bara formatet csv (--format csv eller en FIL som slutar på .csv)"),
            QStringLiteral("'--bom' is for the csv format only (--format csv or a FILE ending in .csv)"));
    case RequestConflict::ChecksumWithFolders:
        return PickText(swedish, QStringLiteral("'--checksum' gäller filer, inte '--folders'"),
            QStringLiteral("'--checksum' is for file rows, not '--folders'"));
    case RequestConflict::SumsWithoutChecksum:
        return PickText(swedish,
            QStringLiteral("'--format sha256sum' behöver '--checksum sha256' (eller xxh128, som xxhsum läser)"),
            QStringLiteral("'--format sha256sum' needs '--checksum sha256' (or xxh128, as xxhsum reads it)"));
    case RequestConflict::NullWithoutPaths:
        return PickText(swedish, QStringLiteral("'--null' gäller bara formatet paths"),
            QStringLiteral("'--null' is for the paths format only"));
    case RequestConflict::FoldersByTime:
        return PickText(swedish, QStringLiteral("'--sort time' gäller filer: en katalograd har ingen tid"),
            QStringLiteral("'--sort time' is for file rows: a folder row has no time"));
    case RequestConflict::TopOfReport:
        return PickText(swedish,
            QStringLiteral(
                "'--top' gäller inte formatet html: rapporten visar alla filer och dess lista sorterar själv"),
            QStringLiteral(
                "'--top' is not for the html format: the report shows every file and its list sorts itself"));
    // Leaves the switch for the text at the end, the one that names the format. A value without a
    // case of its own would end up there too.
    case RequestConflict::ChecksumNotShown:
        break;
    }
    // arg() works on what PickText returned, so both literals need their %1. The formats that show
    // checksums are written out by hand and must be kept in step in the two languages.
    return PickText(swedish, QStringLiteral("'--checksum' gäller formaten text, csv, json och html, inte %1"),
        QStringLiteral("'--checksum' is for the text, csv, json and html formats, not %1"))
        .arg(TableFormatName(format));
}

// None gives a null QString, so a caller can also test the result with isEmpty().
QString InputProblemText(InputProblem problem, bool swedish)
{
    switch (problem) {
    case InputProblem::NoDirectory:
        return PickText(
            swedish, QStringLiteral("Ange en existerande katalog."), QStringLiteral("Specify an existing directory."));
    case InputProblem::NoFilter:
        return PickText(swedish, QStringLiteral("Ange ett filter."), QStringLiteral("Specify a filter."));
    case InputProblem::NoOutput:
        return PickText(swedish, QStringLiteral("Ange ett filnamn att spara tabellen till."),
            QStringLiteral("Specify a filename to save the table to."));
    case InputProblem::None:
        break;
    }
    return QString();
}

// Only directory is looked up; shown goes into the text alone, so the two may be written
// differently. A regular file shown as "/tmp/a" gives "/tmp/a: is not a folder".
QString DirectoryProblemText(const QByteArray& directory, const QString& shown, bool swedish)
{
    // Comes before the lookup: without a path there is nothing to put in front of the colon.
    if (directory.isEmpty())
        return QString();
    // One lookup answers the questions below, instead of asking the disk again for each. The error
    // is used only when nothing was found.
    const PathLookup lookup = LookUpPath(directory);
    if (lookup.directory)
        return QString();
    // The reasons a user meets are our own words, so they read the same in either language whatever
    // the system's message language.
    const QString reason = lookup.found
        ? PickText(swedish, QStringLiteral("är ingen katalog"), QStringLiteral("is not a folder"))
        : PathErrorText(lookup.error, swedish);
    // Joined with + and not arg(), so a path that itself contains "%1" is shown unchanged.
    return shown + QStringLiteral(": ") + reason;
}

// Takes the error number as an argument instead of reading errno, which later calls may have
// overwritten. The texts of its own are fragments, with a small first letter and no full stop, to
// fit after a path and a colon.
QString PathErrorText(int errorNumber, bool swedish)
{
    switch (errorNumber) {
    // Also the error when a folder higher up is missing, or when a symbolic link points at
    // nothing.
    case ENOENT:
        return PickText(swedish, QStringLiteral("finns inte"), QStringLiteral("does not exist"));
    // Something before the last name is not a directory: with a regular file "/tmp/a", the path
    // "/tmp/a/b" ends here, while "/tmp/a" itself is found and gets its text in
    // DirectoryProblemText.
    case ENOTDIR:
        return PickText(swedish, QStringLiteral("en del av sökvägen är ingen katalog"),
            QStringLiteral("a part of it is not a folder"));
    // EPERM is a different number and takes the default branch.
    case EACCES:
        return PickText(swedish, QStringLiteral("åtkomst nekad"), QStringLiteral("permission denied"));
    // Only the number is passed on, so swedish has no effect on these texts. ELOOP and
    // ENAMETOOLONG, for example, come this way.
    default:
        return SystemErrorText(errorNumber);
    }
}

// A whole sentence with its full stop, unlike the fragments of PathErrorText. It gives no reason,
// so a caller that knows one has to show it separately.
QString NotSavedText(bool swedish)
{
    return PickText(
        swedish, QStringLiteral("Tabellen kunde inte sparas."), QStringLiteral("The table could not be saved."));
}

// Names neither the folder nor the cause; for an error number, PathErrorText has the words.
QString FolderUnreadableText(bool swedish)
{
    return PickText(
        swedish, QStringLiteral("Katalogen kunde inte läsas."), QStringLiteral("The folder could not be read."));
}
