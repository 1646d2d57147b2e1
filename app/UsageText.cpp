#include "app/CommandLine.h"
#include "app/CompareCommand.h"
#include "core/text/DisplayWidth.h"
#include "core/text/Language.h"

#include <QList>

namespace {

struct OptionHelp
{
    QString label; // as typed, value names included
    QString description;
};

using OptionList = QList<OptionHelp>;

constexpr int kDescriptionColumn = 28;
// A line may reach the last column of an 80-column terminal but not wrap there.
constexpr int kLineWidth = 79;

int Cells(const QString& text)
{
    int cells = 0;
    for (const char32_t c : text.toUcs4())
        cells += DisplayCells(c);
    return cells;
}

// The words filled into lines from column on, at their blanks; start, no wider than column, begins
// the first line.
QString Filled(const QString& start, const QString& words, int column)
{
    QString text;
    QString line = start + QString(column - Cells(start), u' ');
    int width = column;
    bool lineStart = true;
    for (const QString& word : words.split(u' ')) {
        const int cells = Cells(word);
        if (!lineStart && width + 1 + cells > kLineWidth) {
            text += line + u'\n';
            line = QString(column, u' ');
            width = column;
            lineStart = true;
        }
        if (!lineStart) {
            line += u' ';
            ++width;
        }
        line += word;
        width += cells;
        lineStart = false;
    }
    return text + line + u'\n';
}

// The options in two columns; a label too wide for its column has its description on the lines below.
QString OptionLines(const OptionList& options)
{
    QString text;
    for (const OptionHelp& option : options) {
        QString label = QStringLiteral("  ") + option.label;
        if (Cells(label) + 2 > kDescriptionColumn) {
            text += label + u'\n';
            label.clear();
        }
        text += Filled(label, option.description, kDescriptionColumn);
    }
    return text;
}

// Which files and folders a walk takes, for the table and a folder side of the comparison alike;
// base names the folder walked.
OptionList SelectionOptions(bool swedish, const QString& base)
{
    if (swedish) {
        return {
            { QStringLiteral("-r, --recursive"), QStringLiteral("ta med filerna i alla underkataloger") },
            { QStringLiteral("-f, --filter MÖNSTER"),
                QStringLiteral("filnamnen att ta med, * och ? som jokertecken (standard *.*); upprepad: ett namn "
                               "som passar något av mönstren") },
            { QStringLiteral("-E, --exclude MÖNSTER"),
                QStringLiteral("utelämna filer och kataloger som passar, upprepbar; utan / gäller det namnet, med / "
                               "sökvägen under %1 (** för flera kataloger), med / sist bara kataloger")
                    .arg(base) },
            { QStringLiteral("    --exclude-from LISTA"),
                QStringLiteral("en fil med ett MÖNSTER per rad; tomma rader och rader som börjar med # hoppas över") },
            { QStringLiteral("-P, --no-follow"), QStringLiteral("gå inte in i länkar till kataloger") },
            { QStringLiteral("-x, --one-file-system"),
                QStringLiteral("gå inte in i kataloger på ett annat filsystem") },
            { QStringLiteral("-d, --max-depth N"),
                QStringLiteral("högst N nivåer av kataloger under %1 (0: bara den); innebär -r").arg(base) },
        };
    }
    return {
        { QStringLiteral("-r, --recursive"), QStringLiteral("list the files of all subdirectories too") },
        { QStringLiteral("-f, --filter PATTERN"),
            QStringLiteral(
                "file names to list, * and ? as wildcards (default *.*); repeated: a name that matches any of them") },
        { QStringLiteral("-E, --exclude PATTERN"),
            QStringLiteral("leave out files and folders that match, repeatable; without / it matches the name, with / "
                           "the path below %1 (** for any folders), with a closing / folders only")
                .arg(base) },
        { QStringLiteral("    --exclude-from LIST"),
            QStringLiteral("a file of one PATTERN a line; blank lines and lines starting with # are skipped") },
        { QStringLiteral("-P, --no-follow"), QStringLiteral("do not enter links to folders") },
        { QStringLiteral("-x, --one-file-system"), QStringLiteral("do not enter folders on another file system") },
        { QStringLiteral("-d, --max-depth N"),
            QStringLiteral("at most N levels of folders below %1 (0: itself only); implies -r").arg(base) },
    };
}

// How the job may use the machine, and the language and help, for both commands.
OptionList CommonOptions(bool swedish)
{
    if (swedish) {
        return {
            { QStringLiteral("    --memory STORLEK"),
                QStringLiteral("minne för raderna innan de sorteras via temporära filer (64M, 2G; standard en "
                               "fjärdedel av minnet, högst 1G)") },
            { QStringLiteral("    --threads N"), QStringLiteral("trådar som läser kataloger (standard efter datorn)") },
            { QStringLiteral("/SWEDISH, /ENGLISH"), QStringLiteral("språket för utdata och meddelanden") },
            { QStringLiteral("-h, --help"), QStringLiteral("visa denna hjälp och avsluta") },
        };
    }
    return {
        { QStringLiteral("    --memory SIZE"),
            QStringLiteral("memory for the rows before they are sorted through temporary files (64M, 2G; default a "
                           "quarter of memory, at most 1G)") },
        { QStringLiteral("    --threads N"),
            QStringLiteral("threads that read folders (default chosen from the machine)") },
        { QStringLiteral("/SWEDISH, /ENGLISH"), QStringLiteral("the language of the output and the messages") },
        { QStringLiteral("-h, --help"), QStringLiteral("show this help and exit") },
    };
}

} // namespace

QString TryHelpText(bool swedish, bool compare)
{
    const QString help = compare ? QStringLiteral("vindra compare --help") : QStringLiteral("vindra --help");
    return PickText(swedish, QStringLiteral("Försök med '%1' för mer information."),
        QStringLiteral("Try '%1' for more information."))
        .arg(help);
}

QString UsageText(bool swedish)
{
    if (swedish) {
        const OptionList options = SelectionOptions(true, QStringLiteral("KATALOG"))
            + OptionList {
                  { QStringLiteral("-t, --time"), QStringLiteral("en kolumn med senaste ändringstid") },
                  { QStringLiteral("    --folders"), QStringLiteral("en rad per katalog i stället för en per fil") },
                  { QStringLiteral("-b, --bytes"), QStringLiteral("storlekar i byte, inte skalade till KB, MB, GB, TB") },
                  { QStringLiteral("    --format FORMAT"),
                      QStringLiteral("table (den klassiska tabellen: Latin-1, CR LF), text (UTF-8, LF), csv, json "
                                     "eller html; utan den text på standard ut, för en FIL dess ändelse (.csv, .json, "
                                     ".html, .htm) och annars table") },
                  { QStringLiteral("    --bom"), QStringLiteral("en UTF-8-byteordningsmarkering först, bara för csv") },
                  { QStringLiteral("    --checksum ALGORITM"),
                      QStringLiteral("xxh128 eller sha256: en kolumn med varje fils kontrollsumma (text, csv, json "
                                     "och html); slutstatus 3 när en fil inte kunde läsas") },
                  { QStringLiteral("-o, --output FIL"),
                      QStringLiteral("tabellfilen att skriva; - eller inget -o för standard ut") },
                  { QStringLiteral("-q, --quiet"), QStringLiteral("ingen förloppsrad på en terminal") },
              }
            + CommonOptions(true)
            + OptionList { { QStringLiteral("    --version"), QStringLiteral("visa versionen och avsluta") } };
        return QStringLiteral("användning: vindra [FLAGGA]... KATALOG\n"
                              "     eller: vindra compare [FLAGGA]... GAMMAL NY\n"
                              "     eller: vindra [/SWEDISH|/ENGLISH] [QT-FLAGGA]...\n")
            + Filled({},
                QStringLiteral("Skriver en tabell över filerna i KATALOG vars namn passar MÖNSTER till standard ut, "
                               "som UTF-8-text, eller till FIL. Den andra formen visar vad som ändrats mellan två "
                               "listningar: se 'vindra compare --help'. Den tredje, och vindra utan argument, öppnar "
                               "fönstret; Qt:s egna flaggor (-style Fusion med flera) gäller det."),
                0)
            + u'\n' + OptionLines(options) + u'\n'
            + Filled({},
                QStringLiteral("Slutstatus: 0 när tabellen skrevs, 1 när den inte skrevs, 2 vid felaktig användning "
                               "eller stängd standard ut, 3 när den skrevs men en fil saknar kontrollsumma, 130 vid "
                               "avbrott (Ctrl+C), 143 vid SIGTERM, 129 när "
                               "terminalen försvann (SIGHUP); en gammal FIL står då kvar som den var."),
                0);
    }
    const OptionList options = SelectionOptions(false, QStringLiteral("DIRECTORY"))
        + OptionList {
              { QStringLiteral("-t, --time"), QStringLiteral("a column of last modified times") },
              { QStringLiteral("    --folders"), QStringLiteral("one row per folder instead of one per file") },
              { QStringLiteral("-b, --bytes"), QStringLiteral("sizes in bytes, not scaled to KB, MB, GB, TB") },
              { QStringLiteral("    --format FORMAT"),
                  QStringLiteral("table (the classic table: Latin-1, CR LF), text (UTF-8, LF), csv, json or html; "
                                 "without it text on standard output, for a FILE its extension (.csv, .json, .html, "
                                 ".htm) and else table") },
              { QStringLiteral("    --bom"), QStringLiteral("a UTF-8 byte order mark first, csv only") },
              { QStringLiteral("    --checksum ALGORITHM"),
                  QStringLiteral("xxh128 or sha256: a column of each file's checksum (text, csv, json and html); "
                                 "exit status 3 when a file could not be read") },
              { QStringLiteral("-o, --output FILE"),
                  QStringLiteral("the table file to write; - or no -o for standard output") },
              { QStringLiteral("-q, --quiet"), QStringLiteral("no progress line on a terminal") },
          }
        + CommonOptions(false)
        + OptionList { { QStringLiteral("    --version"), QStringLiteral("show the version and exit") } };
    return QStringLiteral("usage: vindra [OPTION]... DIRECTORY\n"
                          "   or: vindra compare [OPTION]... OLD NEW\n"
                          "   or: vindra [/SWEDISH|/ENGLISH] [QT OPTION]...\n")
        + Filled({},
            QStringLiteral("Writes a table of the files in DIRECTORY whose names match PATTERN to standard output, "
                           "as UTF-8 text, or to FILE. The second form tells what changed between two listings: see "
                           "'vindra compare --help'. The third, and vindra without arguments, opens the window; Qt's "
                           "own options (-style Fusion and the like) apply to it."),
            0)
        + u'\n' + OptionLines(options) + u'\n'
        + Filled({},
            QStringLiteral("Exit status: 0 when the table was written, 1 when it was not, 2 for a usage error or "
                           "standard output closed, 3 when it was written but a file has no checksum, 130 when "
                           "interrupted (Ctrl+C), 143 when terminated (SIGTERM), "
                           "129 when the terminal went away (SIGHUP); an old FILE then stays as it was."),
            0);
}

QString CompareUsageText(bool swedish)
{
    if (swedish) {
        const OptionList options = SelectionOptions(true, QStringLiteral("katalogen som listas"))
            + OptionList {
                  { QStringLiteral("-t, --time"),
                      QStringLiteral("lista en katalogsida med ändringstider (som en listning med tider på andra sidan också ger)") },
                  { QStringLiteral("    --folders"),
                      QStringLiteral("lista en katalogsida per katalog (som en listning av kataloger på andra sidan också ger)") },
                  { QStringLiteral("    --checksum ALGORITM"),
                      QStringLiteral("xxh128 eller sha256: läs en katalogsidas filer och jämför innehållet (mot en "
                                     "listning gäller annars dess algoritm)") },
                  { QStringLiteral("-b, --bytes"), QStringLiteral("storlekar i exakta byte i texten") },
                  { QStringLiteral("    --format FORMAT"),
                      QStringLiteral("text (standard), csv eller json; utan den väljer FIL:s ändelse (.csv, .json), "
                                     "annars text") },
                  { QStringLiteral("-o, --output FIL"),
                      QStringLiteral("filen att skriva; - eller inget -o för standard ut") },
              }
            + CommonOptions(true);
        return QStringLiteral("användning: vindra compare [FLAGGA]... GAMMAL NY\n")
            + Filled({},
                QStringLiteral("Jämför två listningar. GAMMAL och NY är var och en en JSON-listning (vindra --format "
                               "json), en HTML-rapport (vindra --format html) eller en katalog, som listas nu: mot "
                               "en listning som listningen gjordes, utom de urvalsflaggor som anges. Skriver de "
                               "sökvägar som lagts till (+), tagits bort (-) eller "
                               "ändrats (~), sedan summor."),
                0)
            + u'\n' + OptionLines(options) + u'\n'
            + Filled({},
                QStringLiteral("Slutstatus: 0 när inget skiljer, 1 när något gör det, 2 vid fel (felaktig "
                               "användning, en sida som inte kan läsas, stängd standard ut); 130, 143 eller 129 vid "
                               "avbrott, som för tabellen."),
                0);
    }
    const OptionList options = SelectionOptions(false, QStringLiteral("the folder listed"))
        + OptionList {
              { QStringLiteral("-t, --time"),
                  QStringLiteral("list a folder side with modified times (as a listing with times on the other side does too)") },
              { QStringLiteral("    --folders"),
                  QStringLiteral("list a folder side by folders (as a listing of folders on the other side does too)") },
              { QStringLiteral("    --checksum ALGORITHM"),
                  QStringLiteral("xxh128 or sha256: read a folder side's files and compare their content (against a "
                                 "listing, its algorithm is taken otherwise)") },
              { QStringLiteral("-b, --bytes"), QStringLiteral("sizes in the text as exact byte counts") },
              { QStringLiteral("    --format FORMAT"),
                  QStringLiteral(
                      "text (the default), csv or json; without it FILE's extension decides (.csv, .json), else text") },
              { QStringLiteral("-o, --output FILE"), QStringLiteral("the file to write; - or no -o for standard output") },
          }
        + CommonOptions(false);
    return QStringLiteral("usage: vindra compare [OPTION]... OLD NEW\n")
        + Filled({},
            QStringLiteral("Compares two listings. OLD and NEW are each a JSON listing (vindra --format json), an "
                           "HTML report (vindra --format html) or a folder, listed now: against a listing as the "
                           "listing was made, but for the selection options given. Writes the paths added (+), removed "
                           "(-) or changed (~), then totals."),
            0)
        + u'\n' + OptionLines(options) + u'\n'
        + Filled({},
            QStringLiteral("Exit status: 0 when nothing differs, 1 when something does, 2 for trouble (a usage "
                           "error, a side that cannot be read, standard output closed); 130, 143 or 129 when "
                           "interrupted, as for the table."),
            0);
}
