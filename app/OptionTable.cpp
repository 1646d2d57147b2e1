/*
 * Holds the program's options as data, one row each, and answers lookups over them. OptionNamed
 * and OptionLettered find a row by its long name or its letter, and ValueFollows builds on both to
 * tell whether an argument takes the next one as its value. TakeOwn in DuplicatesCommand.cpp
 * relies on that answer to keep an option's value from being read as a folder. The table is
 * constant, so the functions share no changing state and can be called in any order. The pointers
 * and the span they return refer to the table itself, not to copies.
 */
#include "app/OptionTable.h"

#include <algorithm>
#include <iterator>

namespace {

// An empty pair of texts with two uses below: in the place of the value's name it stands at
// options that take no value, and as the last member it means the row has no second wording of its
// help.
constexpr OptionText kNone {};

// A row gives the id, long name, letter, name of the value, which commands it is for, the help
// and, where needed, a second wording of it. Texts come in pairs, English first and Swedish
// second. The letter 0 means none, while --null has the character '0', typed as -0. A %1 in a help
// text is a placeholder and must be kept in both languages. Names and letters must be unique,
// since the lookups stop at the first match and would not reach a later row with the same one.
const OptionSpec kOptions[] = {
    { OptionId::Recursive, "--recursive", 'r', kNone, kBoth,
        { "list the files of all subdirectories too", "ta med filerna i alla underkataloger" }, kNone },
    { OptionId::Filter, "--filter", 'f', { "PATTERN", "MÖNSTER" }, kBoth,
        { "file names to list, * and ? as wildcards (default *.*); repeated: a name that matches any of them",
            "filnamnen att ta med, * och ? som jokertecken (standard *.*); upprepad: ett namn som passar något av "
            "mönstren" },
        kNone },
    { OptionId::Exclude, "--exclude", 'E', { "PATTERN", "MÖNSTER" }, kBoth,
        { "leave out files and folders that match, repeatable; without / it matches the name, with / the path below "
          "%1 (** for any folders), with a closing / folders only",
            "utelämna filer och kataloger som passar, upprepbar; utan / gäller det namnet, med / sökvägen under %1 "
            "(** för flera kataloger), med / sist bara kataloger" },
        kNone },
    { OptionId::ExcludeFrom, "--exclude-from", 0, { "LIST", "LISTA" }, kBoth,
        { "a file of one PATTERN a line; blank lines and lines starting with # are skipped",
            "en fil med ett MÖNSTER per rad; tomma rader och rader som börjar med # hoppas över" },
        kNone },
    { OptionId::Links, "--links", 0, { "HOW", "HUR" }, kBoth,
        { "follow (the default): a link is measured or entered at its target; inside: only when the target lies "
          "in %1, else as self; self: a row of its own, its size and checksum those of its target text (the "
          "default with --checksum); skip: left out",
            "follow (standard): en länk mäts eller följs till sitt mål; inside: bara när målet ligger i %1, annars "
            "som self; self: en egen rad, med storlek och kontrollsumma för sin måltext (standard med --checksum); "
            "skip: utelämnas" },
        kNone },
    { OptionId::NoFollow, "--no-follow", 'P', kNone, kBoth, { "the same as --links self", "samma som --links self" },
        kNone },
    { OptionId::OneFileSystem, "--one-file-system", 'x', kNone, kBoth,
        { "do not enter folders on another file system", "gå inte in i kataloger på ett annat filsystem" }, kNone },
    { OptionId::MaxDepth, "--max-depth", 'd', { "N", "N" }, kBoth,
        { "at most N levels of folders below %1 (0: itself only); implies -r",
            "högst N nivåer av kataloger under %1 (0: bara den); innebär -r" },
        kNone },
    { OptionId::Larger, "--larger", 0, { "SIZE", "STORLEK" }, kBoth,
        { "only files of more bytes than SIZE (bytes, or 10K, 10M, 1G)",
            "bara filer med fler byte än STORLEK (byte, eller 10K, 10M, 1G)" },
        kNone },
    { OptionId::Smaller, "--smaller", 0, { "SIZE", "STORLEK" }, kBoth,
        { "only files of fewer bytes than SIZE", "bara filer med färre byte än STORLEK" }, kNone },
    { OptionId::Newer, "--newer", 0, { "WHEN", "NÄR" }, kBoth,
        { "only files modified after WHEN: a date (2026-12-01), a date and time (2026-12-01T08:30) or a file's "
          "modified time",
            "bara filer ändrade efter NÄR: ett datum (2026-12-01), datum och tid (2026-12-01T08:30) eller en fils "
            "ändringstid" },
        kNone },
    { OptionId::Older, "--older", 0, { "WHEN", "NÄR" }, kBoth,
        { "only files modified before WHEN", "bara filer ändrade före NÄR" }, kNone },
    { OptionId::Time, "--time", 't', kNone, kBoth,
        { "a column of last modified times", "en kolumn med senaste ändringstid" },
        { "list a folder side with modified times (as a listing with times on the other side does too)",
            "lista en katalogsida med ändringstider (som en listning med tider på andra sidan också ger)" } },
    { OptionId::Folders, "--folders", 0, kNone, kBoth,
        { "one row per folder instead of one per file", "en rad per katalog i stället för en per fil" },
        { "list a folder side by folders (as a listing of folders on the other side does too)",
            "lista en katalogsida per katalog (som en listning av kataloger på andra sidan också ger)" } },
    { OptionId::FolderDepth, "--folder-depth", 0, { "N", "N" }, kBoth,
        { "folder rows down to N levels below %1 (0: itself only), each with the total of everything below it, "
          "the walk going all the way; implies -r and --folders",
            "katalograder ned till N nivåer under %1 (0: bara den), var och en med summan av allt under den, medan "
            "genomgången går hela vägen; innebär -r och --folders" },
        kNone },
    { OptionId::Size, "--size", 0, { "KIND", "SORT" }, kBoth,
        { "apparent (the default): a file's bytes; allocated: the blocks it takes on disk, each file with several "
          "hard links counted once and each folder's own blocks in the totals, as du counts (links are then "
          "listed as themselves unless --links says otherwise)",
            "apparent (standard): en fils byte; allocated: blocken den tar på disken, varje fil med flera hårda "
            "länkar räknad en gång och varje katalogs egna block i summorna, som du räknar (länkar listas då som sig "
            "själva om inte --links säger annat)" },
        kNone },
    { OptionId::Sort, "--sort", 0, { "KEY", "NYCKEL" }, kTable,
        { "the rows' order: name (the default, in the locale's collation), size or time, ties by name; the report "
          "opens its list so",
            "radernas ordning: name (standard, i språkinställningens sorteringsordning), size eller time, lika efter "
            "namn; rapporten öppnar sin lista så" },
        kNone },
    { OptionId::Reverse, "--reverse", 0, kNone, kTable,
        { "the other way: largest, newest or last name first",
            "åt andra hållet: största, nyaste eller sista namnet "
            "först" },
        kNone },
    { OptionId::Top, "--top", 0, { "N", "N" }, kTable,
        { "only the first N rows after sorting; the totals still count every file listed",
            "bara de första N raderna efter sorteringen; summorna räknar ändå alla listade filer" },
        kNone },
    { OptionId::Bytes, "--bytes", 'b', kNone, kBoth,
        { "sizes in bytes, not scaled to KB, MB, GB, TB", "storlekar i byte, inte skalade till KB, MB, GB, TB" },
        { "sizes in the text as exact byte counts", "storlekar i exakta byte i texten" } },
    { OptionId::Format, "--format", 0, { "FORMAT", "FORMAT" }, kBoth,
        { "table (the classic table: Latin-1, CR LF), text (UTF-8, LF), csv, json, html, sha256sum (the checksums "
          "as the sum tools check them), paths (one a line) or jsonl (the JSON listing a row a line); without it text "
          "on "
          "standard output, for a FILE its extension (.csv, .json, .jsonl, .html, .htm) and else table",
            "table (den klassiska tabellen: Latin-1, CR LF), text (UTF-8, LF), csv, json, html, sha256sum "
            "(kontrollsummorna som summaverktygen kontrollerar dem), paths (en per rad) eller jsonl (JSON-listningen "
            "en rad i taget); utan "
            "den text på standard ut, för en FIL dess ändelse (.csv, .json, .jsonl, .html, .htm) och annars table" },
        { "text (the default), csv or json; without it FILE's extension decides (.csv, .json), else text",
            "text (standard), csv eller json; utan den väljer FIL:s ändelse (.csv, .json), annars text" } },
    { OptionId::Bom, "--bom", 0, kNone, kTable,
        { "a UTF-8 byte order mark first, csv only", "en UTF-8-byteordningsmarkering först, bara för csv" }, kNone },
    { OptionId::Null, "--null", '0', kNone, kTable,
        { "with --format paths: each path ended by NUL, for xargs -0",
            "med --format paths: varje sökväg avslutad "
            "med NUL, för xargs -0" },
        kNone },
    { OptionId::Checksum, "--checksum", 0, { "ALGORITHM", "ALGORITM" }, kBoth,
        { "xxh128 or sha256: a column of each file's checksum (text, csv, json and html); exit status 3 when a file "
          "could not be read",
            "xxh128 eller sha256: en kolumn med varje fils kontrollsumma (text, csv, json och html); slutstatus 3 när "
            "en fil inte kunde läsas" },
        { "xxh128 or sha256: read a folder side's files and compare their content (against a listing, its algorithm "
          "is taken otherwise)",
            "xxh128 eller sha256: läs en katalogsidas filer och jämför innehållet (mot en listning gäller annars dess "
            "algoritm)" } },
    { OptionId::Output, "--output", 'o', { "FILE", "FIL" }, kBoth,
        { "the table file to write; - or no -o for standard output",
            "tabellfilen att skriva; - eller inget -o för standard ut" },
        { "the file to write; - or no -o for standard output", "filen att skriva; - eller inget -o för standard ut" } },
    { OptionId::Quiet, "--quiet", 'q', kNone, kTable,
        { "no progress line on a terminal", "ingen förloppsrad på en terminal" }, kNone },
    { OptionId::Memory, "--memory", 0, { "SIZE", "STORLEK" }, kBoth,
        { "memory for the rows before they are sorted through temporary files (64M, 2G; default a quarter of memory, "
          "at most 1G)",
            "minne för raderna innan de sorteras via temporära filer (64M, 2G; standard en fjärdedel av minnet, högst "
            "1G)" },
        kNone },
    { OptionId::Threads, "--threads", 0, { "N", "N" }, kBoth,
        { "threads that read folders (default chosen from the machine)",
            "trådar som läser kataloger (standard efter datorn)" },
        kNone },
    { OptionId::Language, "/SWEDISH, /ENGLISH", 0, kNone, kBoth,
        { "the language of the output and the messages", "språket för utdata och meddelanden" }, kNone },
    { OptionId::Help, "--help", 'h', kNone, kBoth, { "show this help and exit", "visa denna hjälp och avsluta" },
        kNone },
    { OptionId::Version, "--version", 0, kNone, kTable, { "show the version and exit", "visa versionen och avsluta" },
        kNone },
};

} // namespace

std::span<const OptionSpec> Options()
{
    // The span takes its length from the array's type, so a new row reaches the callers with no
    // count to update. Rows come in the order of the table.
    return kOptions;
}

const OptionSpec* OptionNamed(QByteArrayView name)
{
    // The test for -- keeps the language row out of reach: its name, "/SWEDISH, /ENGLISH", is
    // wording that covers two switches, not something typed as one argument.
    const auto found = std::find_if(std::begin(kOptions), std::end(kOptions),
        [&](const OptionSpec& option) { return name.startsWith("--") && name == option.name; });
    // std::begin on an array gives a plain pointer, so a match can be returned as it is. The end
    // pointer lies past the last row and must not be followed, hence null in its place.
    return found == std::end(kOptions) ? nullptr : found;
}

// Case counts: E finds --exclude, while e finds nothing and gives null.
const OptionSpec* OptionLettered(char letter)
{
    // Rows without a letter hold 0, so without the first test a NUL character would match the
    // earliest of them, --exclude-from, and be treated as an option with a value.
    const auto found = std::find_if(std::begin(kOptions), std::end(kOptions),
        [&](const OptionSpec& option) { return letter != 0 && letter == option.letter; });
    return found == std::end(kOptions) ? nullptr : found;
}

// Tells whether the value is a separate argument, not whether the option has one. It is true for
// --output, -o and -bo, and false for --output=list.csv and -olist.csv, where the value is joined
// on. TakeOwn moves two arguments or one by this answer: a wrong true would swallow a folder, a
// wrong false would make a folder of a value.
bool ValueFollows(QByteArrayView argument)
{
    // Long names must be handled before bundles, since they start with a dash too. Read as a
    // bundle, --output would reach the letter o at k = 2, find 3 unequal to the size 8 and answer
    // false.
    if (argument.startsWith("--")) {
        const OptionSpec* option = OptionNamed(argument);
        // The pointer is null for an unknown name and also for --output=list.csv, so it is tested
        // before use. False is the right answer for the joined form, whose value is already there.
        return option && option->takesValue();
    }
    // A plain word such as docs, or an empty argument, is no option and so has no value after it.
    if (!argument.startsWith('-'))
        return false;
    // The first letter with a value takes the rest of the bundle, or the next argument when it ends it.
    for (qsizetype k = 1; k < argument.size(); ++k) {
        // A letter the table does not know is passed over as if it took no value, so -zo still
        // finds o and answers true.
        const OptionSpec* option = OptionLettered(argument[k]);
        // In -bo the b takes no value and o stands at k = 2 of size 3, so 2 + 1 == 3 and the value
        // is the next argument. In -fo the f stands at k = 1, and 2 is not 3, so the o is the
        // pattern. Returning at the first such letter matters: going on would read that o as
        // --output and claim the next argument.
        if (option && option->takesValue())
            return k + 1 == argument.size();
    }
    // Reached by bundles of plain switches such as -rb, and by a lone -, for which the loop does
    // not run at all.
    return false;
}
