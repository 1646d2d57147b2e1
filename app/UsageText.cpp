/*
 * Builds the help texts of the table and the comparison, in Swedish or English, and the hint that
 * points to them. The option part is not written out here: entries of the option table are picked
 * by command, turned into pairs of label and description, and laid out in two columns by the same
 * word filler that wraps the paragraphs around them. Everything is returned as a string and no
 * state is kept, so the caller chooses the stream. Widths are counted in terminal cells against a
 * fixed line length, not the width of the actual terminal.
 */
#include "app/CommandLine.h"
#include "app/CompareCommand.h"
#include "app/OptionTable.h"
#include "core/text/DisplayWidth.h"
#include "core/text/Language.h"

#include <QList>

namespace {

// One row of the option list, already in the chosen language and with %1 replaced, but not yet
// indented or wrapped.
struct OptionHelp
{
    QString label; // as typed, value names included
    QString description;
};

using OptionList = QList<OptionHelp>;

// Counted from zero: labels fill cells 0 to 27 and descriptions start at cell 28, which leaves
// them 79 - 28 = 51 cells a line.
constexpr int kDescriptionColumn = 28;
// A line may reach the last column of an 80-column terminal but not wrap there.
constexpr int kLineWidth = 79;

// Width on the terminal, which the length of a QString does not give: that counts UTF-16 units,
// while a character may take two cells or none.
int Cells(const QString& text)
{
    int cells = 0;
    // Going through UCS-4 makes a surrogate pair one character, measured once instead of as two
    // halves.
    for (const char32_t c : text.toUcs4())
        cells += DisplayCells(c);
    return cells;
}

// The words filled into lines from column on, at their blanks; start, no wider than column, begins
// the first line.
QString Filled(const QString& start, const QString& words, int column)
{
    QString text;
    // The padding brings the first line to the column, so width can start there whether start is
    // empty or a label.
    QString line = start + QString(column - Cells(start), u' ');
    int width = column;
    // True until the line holds a word. It keeps a blank from being put before the first word, and
    // a break from being made before it, so a word wider than the room runs over the edge instead
    // of leaving an empty line.
    bool lineStart = true;
    for (const QString& word : words.split(u' ')) {
        const int cells = Cells(word);
        // The 1 is the blank before the word. At width 70 a word of 8 cells gives 79 and stays;
        // one of 9 gives 80 and starts the next line.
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
    // The last line is still unfinished here. The result ends in a line break, so callers need
    // just one more for an empty line.
    return text + line + u'\n';
}

// The options in two columns; a label too wide for its column has its description on the lines below.
QString OptionLines(const OptionList& options)
{
    QString text;
    for (const OptionHelp& option : options) {
        QString label = QStringLiteral("  ") + option.label;
        // The 2 keeps at least two blanks before the description: with its indent, a label of 26
        // cells stays on the line and one of 27 gets its own.
        if (Cells(label) + 2 > kDescriptionColumn) {
            text += label + u'\n';
            // An empty label makes the filler pad the whole column, so the description lines up
            // with the others.
            label.clear();
        }
        text += Filled(label, option.description, kDescriptionColumn);
    }
    return text;
}

// The options a command's help lists, from the option table, in its order; base names what is walked.
OptionList OptionsFor(OptionCommand command, bool swedish, const QString& base)
{
    OptionList list;
    for (const OptionSpec& option : Options()) {
        // A bit test, so an option marked kBoth (3) passes for kTable (1) as well as kCompare (2).
        if (!(option.shown & command))
            continue;
        QString label = QString::fromUtf8(option.name);
        // Four cells either way, "-x, " or blanks, so the long names line up. Names without
        // dashes, such as /SWEDISH, start at the edge.
        if (label.startsWith(u"--"))
            label.prepend(option.letter ? QStringLiteral("-") + QLatin1Char(option.letter) + QStringLiteral(", ")
                                        : QStringLiteral("    "));
        if (option.takesValue())
            label += u' ' + QString::fromUtf8(option.value.in(swedish));
        // The English text alone decides whether the comparison has its own wording, so an entry
        // that sets it needs the Swedish one too, or the Swedish help shows an empty description.
        const OptionText& help = command == kCompare && option.compareHelp.english ? option.compareHelp : option.help;
        QString description = QString::fromUtf8(help.in(swedish));
        // QString::arg warns at run time when the text has no place marker, and many descriptions
        // may have none.
        if (description.contains(u"%1"))
            description = description.arg(base);
        list.append({ label, description });
    }
    return list;
}

} // namespace

// No line break at the end; the caller adds it.
QString TryHelpText(bool swedish, bool compare)
{
    const QString help = compare ? QStringLiteral("vindra compare --help") : QStringLiteral("vindra --help");
    return PickText(swedish, QStringLiteral("Försök med '%1' för mer information."),
        QStringLiteral("Try '%1' for more information."))
        .arg(help);
}

// The synopsis lines are broken by hand and the paragraphs by the filler, so breaks between the
// string pieces below are free as long as the blank between words is kept. Both languages are
// written out separately: a changed exit status or form must be changed in each.
QString UsageText(bool swedish)
{
    if (swedish) {
        const OptionList options = OptionsFor(kTable, true, QStringLiteral("KATALOG"));
        return QStringLiteral("användning: vindra [FLAGGA]... KATALOG\n"
                              "     eller: vindra compare [FLAGGA]... GAMMAL NY\n"
                              "     eller: vindra duplicates [FLAGGA]... KATALOG...\n"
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
    const OptionList options = OptionsFor(kTable, false, QStringLiteral("DIRECTORY"));
    return QStringLiteral("usage: vindra [OPTION]... DIRECTORY\n"
                          "   or: vindra compare [OPTION]... OLD NEW\n"
                          "   or: vindra duplicates [OPTION]... DIRECTORY...\n"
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

// Laid out like the table's help, but this synopsis has no DIRECTORY to refer to, so %1 becomes a
// phrase that reads on within the description's sentence.
QString CompareUsageText(bool swedish)
{
    if (swedish) {
        const OptionList options = OptionsFor(kCompare, true, QStringLiteral("katalogen som listas"));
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
    const OptionList options = OptionsFor(kCompare, false, QStringLiteral("the folder listed"));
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
