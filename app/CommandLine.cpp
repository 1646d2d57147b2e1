/*
 * Turns raw arguments into a CommandLine, that into a TableRequest, and runs the job without a
 * window, ending in an exit status. Paths stay as raw bytes along the way and are decoded to text
 * for messages and matching. WithoutQtOptions drops the toolkit's own options, which
 * ParseCommandLine would refuse as unknown, so the two must agree on which options take a value.
 * Parsing only records choices and the first usage error; RunCommandLine then prints the error or
 * help, or checks the inputs, reads the exclude files and starts the job. While the job runs, a
 * ProgressLine thread reads the same JobMonitor that the job reports to.
 */
#include "app/CommandLine.h"

#include "app/Terminal.h"
#include "core/job/TableJob.h"
#include "core/model/JobMonitor.h"
#include "core/model/TableRequest.h"
#include "core/os/FileSystem.h"
#include "core/os/SmallFile.h"
#include "core/text/FileSizes.h"
#include "core/text/Language.h"
#include "core/text/Locale.h"
#include "core/text/Messages.h"
#include "core/text/Toolz.h"
#include "core/text/Version.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Messages go to standard error because standard output may be carrying the table itself, where an
// extra line would corrupt a csv or json result.
void PrintError(const QString& text)
{
    // Names can hold control characters; they must not reach the terminal as they are.
    std::fputs(qPrintable(QStringLiteral("vindra: ") + PrintableText(text) + u'\n'), stderr);
}

// One line on a terminal's standard error, redrawn at most ten times a second, cleared at the end.
QString WritingText(const JobProgress& p, bool swedish)
{
    // Both counts go into one arg call, so text inserted for %1 is never searched for %2.
    QString text = PickText(swedish, QStringLiteral("skriver rad %1 av %2"), QStringLiteral("writing row %1 of %2"))
                       .arg(FormatCount(p.rowsWritten), FormatCount(p.rows));
    // The tail about sorted runs appears only when there are some; a job whose rows stayed in
    // memory shows the row count alone.
    if (p.runsOnDisk > 0)
        text += PickText(swedish, QStringLiteral(", ur %1 sorterade delar på disk"),
            QStringLiteral(", merging %1 sorted runs from disk"))
                    .arg(p.runsOnDisk);
    return text;
}

// Owns a thread that redraws the line for as long as the object lives. The monitor is held by
// reference and must outlive this object. Construction starts the drawing and destruction ends it,
// so the scope of the object is the time the line is visible.
class ProgressLine
{
public:
    ProgressLine(const JobMonitor& monitor, bool swedish)
        : m_monitor(monitor)
        , m_swedish(swedish)
        , m_thread([this] { run(); })
    {
    }
    // Ends the thread in a fixed order: set the flag under the mutex, wake the thread, join it,
    // and only then erase the line. Erasing before the join could let one last draw put the line
    // back on the terminal.
    ~ProgressLine()
    {
        {
            // The inner block releases the mutex before the notify and the join. Joining while
            // still holding it would deadlock, since the thread has to take the mutex again to
            // leave its wait.
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        m_thread.join();
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        // The wait doubles as the timer: after 100 ms without m_done it returns false and the line
        // is drawn; once m_done is set it returns true and the loop ends. A job that finishes
        // within the first 100 ms therefore draws nothing. Because the flag is tested before
        // sleeping too, a notify sent before the wait begins is not lost.
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_done; }))
            draw();
    }

    void draw() const
    {
        // Takes one copy of the progress, so that the counts, stage and folder used below do not
        // change between the steps of a single redraw.
        const JobProgress p = m_monitor.progress();
        QString line = FormatCount(p.files)
            + PickText(m_swedish, QStringLiteral(" filer, "), QStringLiteral(" files, "))
            + FormatByteSize(0, p.bytes, 1024) + QStringLiteral(": ");
        const int columns = StandardErrorColumns();
        // A column count of zero or less means the width is not known, and 80 is assumed.
        const int width = columns > 0 ? columns : 80;
        // The folder's end tells most; its start gives way when the line is too long.
        const qsizetype room = width - 1 - line.size();
        // The last column is left free, because a line that fills the width could wrap, and the
        // carriage return would then go back to the start of the second row only. With 80 columns
        // and a 30-character head, room is 49.
        QString folder = PrintableText(p.folder);
        // After the walk the line tells the stage, so a long sort or merge does not look like a hang.
        if (p.stage == JobStage::Ordering)
            folder = PickText(m_swedish, QStringLiteral("sorterar"), QStringLiteral("sorting"));
        else if (p.stage == JobStage::Writing)
            folder = WritingText(p, m_swedish);
        // With three characters or fewer there is no place for anything but the dots, so the
        // folder is dropped. Otherwise a 60-character folder with room for 49 becomes the dots and
        // its last 46 characters.
        if (room <= 3)
            folder.clear();
        else if (folder.size() > room)
            folder = QStringLiteral("...") + folder.right(room - 3);
        // Carriage return and erase-to-end come before the text, so a shorter line leaves no
        // remains of the longer one before it. There is no newline, hence the explicit flush.
        std::fputs(qPrintable(QStringLiteral("\r\033[K") + line + folder), stderr);
        std::fflush(stderr);
    }

    const JobMonitor& m_monitor;
    const bool m_swedish;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    // Declared last on purpose: members are initialised in declaration order, so the mutex,
    // condition variable and flag exist before run() can touch them. Moving this up would start
    // the thread on members that are not yet built.
    std::thread m_thread;
};

// Has no closing newline, because UsageText continues it with the option list while RunCommandLine
// adds the newline itself after a usage error.
QString UsageLine(bool swedish)
{
    return PickText(swedish,
        QStringLiteral("användning: vindra [/SWEDISH|/ENGLISH] [-r|--recursive] [-b|--bytes] [-q|--quiet] "
                       "[-t|--time]\n"
                       "                  [--folders] [--format FORMAT] [--bom] [-f|--filter MÖNSTER]...\n"
                       "                  [-E|--exclude MÖNSTER]... [--exclude-from LISTA] [-P|--no-follow]\n"
                       "                  [-x|--one-file-system] [-d|--max-depth N] [--memory STORLEK]\n"
                       "                  [--threads N] [-o|--output FIL] KATALOG"),
        QStringLiteral("usage: vindra [/SWEDISH|/ENGLISH] [-r|--recursive] [-b|--bytes] [-q|--quiet] [-t|--time]\n"
                       "             [--folders] [--format FORMAT] [--bom] [-f|--filter PATTERN]...\n"
                       "             [-E|--exclude PATTERN]... [--exclude-from LIST] [-P|--no-follow]\n"
                       "             [-x|--one-file-system] [-d|--max-depth N] [--memory SIZE] [--threads N]\n"
                       "             [-o|--output FILE] DIRECTORY"));
}

// Shown as typed, in quotes when blanks or control characters would make its ends unclear.
QString ShownPath(const QByteArray& path)
{
    const QString text = QFile::decodeName(path);
    // The decision is made on the unaltered name, before PrintError passes the message through
    // PrintableText. A folder called my dir is shown as 'my dir', one called src without quotes.
    const bool quote = std::any_of(
        text.cbegin(), text.cend(), [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; });
    return quote ? u'\'' + text + u'\'' : text;
}

} // namespace

// The two language branches are separate literals, so a new or changed option has to be edited in
// both of them, in both halves of UsageLine and in ParseCommandLine.
QString UsageText(bool swedish)
{
    if (swedish) {
        return UsageLine(true)
            + QStringLiteral("\n\n"
                             "Skriver en tabell över filerna i KATALOG vars namn passar MÖNSTER till FIL,\n"
                             "eller till standard ut utan -o. Utan argument öppnas fönstret.\n\n"
                             "  -r, --recursive       ta med filerna i alla underkataloger\n"
                             "  -b, --bytes           storlekar i exakta byte, inte skalade till KB, MB, ...\n"
                             "  -t, --time            en kolumn med senaste ändringstid\n"
                             "      --folders         en rad per katalog i stället för en per fil\n"
                             "      --format FORMAT   table (den klassiska tabellen), text (UTF-8), csv, json eller\n"
                             "                        html; utan den väljer FIL:s ändelse (.csv, .json, .html,\n"
                             "                        .htm), annars text\n"
                             "                        på en terminal och table i övrigt\n"
                             "      --bom             en UTF-8-byteordningsmarkering först, bara för csv\n"
                             "  -f, --filter MÖNSTER  filnamnen att ta med, * och ? som jokertecken (standard *.*);\n"
                             "                        upprepad: ett namn som passar något av mönstren\n"
                             "  -E, --exclude MÖNSTER utelämna filer och kataloger som passar, upprepbar; utan /\n"
                             "                        gäller det namnet, med / sökvägen under KATALOG (** för\n"
                             "                        flera kataloger), med / sist bara kataloger\n"
                             "      --exclude-from LISTA  en fil med ett MÖNSTER per rad; tomma rader och #-rader\n"
                             "                        hoppas över\n"
                             "  -P, --no-follow       gå inte in i länkar till kataloger\n"
                             "  -x, --one-file-system gå inte in i kataloger på ett annat filsystem\n"
                             "  -d, --max-depth N     högst N nivåer av kataloger under KATALOG (0: bara den);\n"
                             "                        innebär -r\n"
                             "      --memory STORLEK  minne för raderna innan de sorteras via temporära filer\n"
                             "                        (64M, 2G; standard en fjärdedel av minnet, högst 1G)\n"
                             "      --threads N       trådar som läser kataloger (standard efter datorn)\n"
                             "  -o, --output FIL      tabellfilen att skriva; - eller inget -o för standard ut\n"
                             "  -q, --quiet           ingen förloppsrad på en terminal\n"
                             "  /SWEDISH, /ENGLISH    språket för tabellen och meddelandena\n"
                             "  -h, --help            visa denna hjälp\n"
                             "      --version         visa versionen\n\n"
                             "Qt:s egna flaggor (-style Fusion med flera) gäller fönstret.\n\n"
                             "Slutstatus: 0 när tabellen skrevs, 1 när den inte skrevs, 2 vid felaktig användning,\n"
                             "130 vid avbrott (Ctrl+C), 143 vid SIGTERM; den gamla FIL står då kvar som den var.\n");
    }
    return UsageLine(false)
        + QStringLiteral("\n\n"
                         "Writes a table of the files in DIRECTORY whose names match PATTERN to FILE,\n"
                         "or to standard output without -o. Without arguments, opens the window.\n\n"
                         "  -r, --recursive       list the files of all subdirectories too\n"
                         "  -b, --bytes           sizes as exact byte counts, not scaled to KB, MB, ...\n"
                         "  -t, --time            a column of last modified times\n"
                         "      --folders         one row per folder instead of one per file\n"
                         "      --format FORMAT   table (the classic table), text (UTF-8), csv, json or html;\n"
                         "                        without it FILE's extension decides (.csv, .json, .html,\n"
                         "                        .htm), else text\n"
                         "                        on a terminal and table for everything else\n"
                         "      --bom             a UTF-8 byte order mark first, csv only\n"
                         "  -f, --filter PATTERN  file names to list, * and ? as wildcards (default *.*);\n"
                         "                        repeated: a name that matches any of them\n"
                         "  -E, --exclude PATTERN leave out files and folders that match, repeatable; without\n"
                         "                        / it matches the name, with / the path below DIRECTORY (**\n"
                         "                        for any folders), with a closing / folders only\n"
                         "      --exclude-from LIST  a file of one PATTERN a line; blank lines and # lines are\n"
                         "                        skipped\n"
                         "  -P, --no-follow       do not enter links to folders\n"
                         "  -x, --one-file-system do not enter folders on another file system\n"
                         "  -d, --max-depth N     at most N levels of folders below DIRECTORY (0: itself only);\n"
                         "                        implies -r\n"
                         "      --memory SIZE     memory for the rows before they are sorted through temporary\n"
                         "                        files (64M, 2G; default a quarter of memory, at most 1G)\n"
                         "      --threads N       threads that read folders (default chosen from the machine)\n"
                         "  -o, --output FILE     the table file to write; - or no -o for standard output\n"
                         "  -q, --quiet           no progress line on a terminal\n"
                         "  /SWEDISH, /ENGLISH    the language of the table and the messages\n"
                         "  -h, --help            show this help\n"
                         "      --version         show the version\n\n"
                         "Qt's own options (-style Fusion and the like) apply to the window.\n\n"
                         "Exit status: 0 when the table was written, 1 when it was not, 2 for a usage error,\n"
                         "130 when interrupted (Ctrl+C), 143 when terminated; the old FILE then stays as it was.\n");
}

// Reads digits followed by an optional unit, in powers of 1024, and returns the size in bytes.
// Zero stands for every kind of failure, which works because a size of zero is itself refused.
// 64M, 64mb and 64MiB all give 67108864, while 64B, 1.5G and M give 0.
qint64 ParseMemorySize(const QByteArray& text)
{
    qsizetype digits = 0;
    // Only ASCII digits count, so a sign or a leading blank leaves the count at zero and is
    // refused below.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0)
        return 0;
    QByteArray unit = text.mid(digits);
    int shift = 0;
    if (!unit.isEmpty()) {
        const char letter = char(QChar::toUpper(char16_t(unit[0])));
        const qsizetype at = QByteArrayView("KMGT").indexOf(letter);
        if (at < 0)
            return 0;
        // The position in the unit string sets the shift: K is at 0 and gives 10, M at 1 gives 20,
        // G gives 30 and T gives 40.
        shift = 10 * int(at + 1);
        unit = unit.mid(1);
        // After the unit letter only B, iB or nothing may follow, in either case; 64Mx is refused
        // rather than read as 64M.
        if (unit.compare("B", Qt::CaseInsensitive) != 0 && unit.compare("iB", Qt::CaseInsensitive) != 0
            && !unit.isEmpty())
            return 0;
    }
    bool fits = false;
    const qint64 number = text.left(digits).toLongLong(&fits);
    // The limit is shifted down instead of the number up, since the product could overflow before
    // it was tested. For T the largest number accepted is 8388607; 8388608T would be 2 to the
    // power of 63, one more than a qint64 holds.
    if (!fits || number <= 0 || number > (std::numeric_limits<qint64>::max() >> shift))
        return 0;
    return number << shift;
}

// True for the bare name only, so --output=x, which carries its own value, gives false. Each long
// option that takes a value in ParseCommandLine must be listed here; otherwise WithoutQtOptions
// could mistake its value for an option of Qt's and remove it.
bool LongOptionTakesValue(const QByteArray& name)
{
    static const QList<QByteArray> withValue
        = { "--output", "--filter", "--format", "--exclude", "--exclude-from", "--max-depth", "--memory", "--threads" };
    return withValue.contains(name);
}

// Copies the arguments in order, leaving out Qt's options and the values that belong to them. It
// has to follow this program's own option syntax as well, since a word that looks like a Qt option
// may be the value of the option before it. From a -- onwards everything is kept.
QList<QByteArray> WithoutQtOptions(const QList<QByteArray>& arguments)
{
    static const QList<QByteArray> withValue
        = { "style", "stylesheet", "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
              "geometry", "qwindowtitle", "title", "qwindowicon", "icon", "session", "display", "name", "visual" };
    static const QList<QByteArray> alone = { "reverse", "widgetcount", "testability", "nograb", "dograb", "sync" };
    QList<QByteArray> kept;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        // Two-character arguments such as -o and -- are too short to be compared with Qt's names
        // and go straight to the rules below.
        if (!optionsEnded && argument.size() > 2 && argument.startsWith('-')) {
            // Qt reads both -style and --style, and -style=Fusion as well.
            const QByteArray option = argument.mid(argument.startsWith("--") ? 2 : 1);
            const qsizetype equals = option.indexOf('=');
            const QByteArray name = equals < 0 ? option : option.left(equals);
            // An option that stands alone matches only without an equals sign: -reverse is
            // dropped, while -reverse=1 is kept and then judged by ParseCommandLine.
            if (withValue.contains(name) || (equals < 0 && alone.contains(name))) {
                // With -style Fusion the next argument is dropped too; -style=Fusion is a single
                // argument. When the value is missing at the end of the list, the index merely
                // runs past the end and the loop stops.
                if (equals < 0 && withValue.contains(name))
                    ++i;
                continue;
            }
        }
        kept.append(argument);
        if (optionsEnded)
            continue;
        if (argument == "--") {
            optionsEnded = true;
        } else if (LongOptionTakesValue(argument)) {
            // Their value is never an option of Qt's: -o -reverse writes to a file named so.
            if (i + 1 < arguments.size())
                kept.append(arguments[++i]);
        } else if (argument.startsWith('-') && !argument.startsWith("--")) {
            // A bundle such as -rbo takes the next argument when the first option with a value ends it.
            qsizetype k = 1;
            while (k < argument.size() && !QByteArrayView(kShortOptionsWithValue).contains(argument[k]))
                ++k;
            // Only an option letter at the very end lacks its value. In -ofile the scan stops at
            // the o with text after it, so the next argument is left to be judged by itself; in
            // -rb the scan runs off the end and nothing more is taken.
            if (k == argument.size() - 1 && i + 1 < arguments.size())
                kept.append(arguments[++i]);
        }
    }
    return kept;
}

// Goes through the arguments once, after fixing the message language from all of them, so that an
// error early in the line is worded correctly even when the language switch comes last. Parsing
// continues after an error, but only the first one is kept. The result is either a full request or
// a CommandLine that holds just the error and the language.
CommandLine ParseCommandLine(const QList<QByteArray>& arguments)
{
    CommandLine command;
    QStringList texts;
    for (const QByteArray& argument : arguments)
        texts.append(QFile::decodeName(argument));
    const bool swedish = IsSwedish(texts, LocaleSetting(LocaleCategory::Messages));
    command.swedish = swedish;
    bool optionsEnded = false;
    // The first error wins. Later ones are often only consequences of it, and the callers below
    // can call this without testing what came before.
    const auto fail = [&command](const QString& text) {
        if (command.usageError.isEmpty())
            command.usageError = text;
    };
    const auto unknown = [&](const QString& option) {
        fail(PickText(swedish, QStringLiteral("okänd flagga '%1'"), QStringLiteral("unknown option '%1'")).arg(option));
    };
    // Kept apart from command.directory because an empty argument is also a directory argument: an
    // empty one followed by a second is still more than one.
    bool haveDirectory = false;
    bool filterGiven = false;
    const auto positional = [&](const QByteArray& argument) {
        if (haveDirectory)
            fail(PickText(swedish, QStringLiteral("mer än en katalog angiven: '%1'"),
                QStringLiteral("more than one directory given: '%1'"))
                     .arg(QFile::decodeName(argument)));
        command.directory = argument;
        command.headless = haveDirectory = true;
    };

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        const QString& text = texts[i];
        // The language was settled above, so the switches are only skipped here. The test comes
        // before optionsEnded, which means they are recognised after a -- as well.
        if (SameSwitch(text, QStringLiteral("/SWEDISH")) || SameSwitch(text, QStringLiteral("/ENGLISH")))
            continue;
        // A lone dash is a positional argument, not an option without a letter. After -- even a
        // name such as -data is taken as the directory.
        if (optionsEnded || argument == "-" || !argument.startsWith('-')) {
            positional(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // The value of an option: the rest of this argument, or the next one.
        const auto value = [&](const QString& name, const QByteArray& attached, QByteArray& target) {
            if (!attached.isNull()) {
                target = attached;
            } else if (i + 1 < arguments.size()) {
                target = arguments[++i];
            } else {
                fail(PickText(swedish, QStringLiteral("flaggan '%1' behöver ett värde"),
                    QStringLiteral("option '%1' needs a value"))
                         .arg(name));
            }
            command.headless = true;
        };
        const auto textValue = [&](const QString& name, const QByteArray& attached, QString& target) {
            QByteArray bytes;
            value(name, attached, bytes);
            target = QFile::decodeName(bytes);
        };
        // A pattern added to a list; an empty one would match nothing, or everything, unnoticed.
        const auto pattern = [&](const QString& name, const QByteArray& attached, QStringList& target) {
            QString typed;
            textValue(name, attached, typed);
            // Stops when the value was missing, so that the empty text is not handled as a pattern
            // someone typed.
            if (!command.usageError.isEmpty())
                return;
            if (typed.isEmpty()) {
                fail(PickText(swedish, QStringLiteral("flaggan '%1' behöver ett mönster, inte ett tomt"),
                    QStringLiteral("option '%1' needs a pattern, not an empty one"))
                         .arg(name));
                return;
            }
            // The first filter given replaces the default list and later ones add to it: -f *.c -f
            // *.h leaves exactly these two. Excludes pass through the same code, and comparing
            // addresses keeps them from clearing anything.
            if (&target == &command.filters && !filterGiven) {
                target.clear();
                filterGiven = true;
            }
            target.append(typed);
        };
        // Sets a limit and turns recursion on, since a depth has no meaning without it. Zero is
        // allowed and means the directory itself only.
        const auto depth = [&](const QString& name, const QByteArray& attached) {
            QByteArray bytes;
            value(name, attached, bytes);
            if (!command.usageError.isEmpty())
                return;
            // Checked by hand because toInt also accepts signs and surrounding blanks, so +3 or -1
            // would get through it.
            const bool digits = !bytes.isEmpty()
                && std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c >= '0' && c <= '9'; });
            if (!digits) {
                fail(PickText(swedish, QStringLiteral("flaggan '%1' behöver ett tal från 0 och uppåt, inte '%2'"),
                    QStringLiteral("option '%1' needs a number from 0 up, not '%2'"))
                         .arg(name, QFile::decodeName(bytes)));
                return;
            }
            // Deeper than any tree can be is the same as no limit but still a limit.
            bool fits = false;
            const int levels = bytes.toInt(&fits);
            // Only digits get this far, so a failed conversion can only be an overflow:
            // 99999999999 becomes the largest int instead of an error.
            command.maxDepth = fits ? levels : std::numeric_limits<int>::max();
            command.recursive = true;
        };
        if (argument.startsWith("--")) {
            const qsizetype equals = argument.indexOf('=');
            const QByteArray name = equals < 0 ? argument : argument.left(equals);
            // Not null even when empty, so "--filter=" gives an empty filter rather than taking the next argument.
            const QByteArray attached = equals < 0 ? QByteArray() : QByteArray(argument.constData() + equals + 1);
            const QString shownName = QFile::decodeName(name);
            // Options without a value demand a null attached part. --recursive=yes fails the test,
            // matches no other branch and ends as an unknown option.
            if (name == "--recursive" && attached.isNull()) {
                command.recursive = command.headless = true;
            } else if (name == "--bytes" && attached.isNull()) {
                command.sizesInBytes = command.headless = true;
            } else if (name == "--filter") {
                pattern(shownName, attached, command.filters);
            } else if (name == "--exclude") {
                pattern(shownName, attached, command.excludes);
            } else if (name == "--exclude-from") {
                QByteArray path;
                value(shownName, attached, path);
                // Only the path is recorded; the file is read in RunCommandLine, so parsing does
                // not touch the disk.
                command.excludeFiles.append(path);
            } else if (name == "--no-follow" && attached.isNull()) {
                command.followLinks = false;
                command.headless = true;
            } else if (name == "--one-file-system" && attached.isNull()) {
                command.oneFileSystem = command.headless = true;
            } else if (name == "--max-depth") {
                depth(shownName, attached);
            } else if (name == "--memory") {
                QByteArray bytes;
                value(shownName, attached, bytes);
                // This continue, like those under --threads and --format, belongs to the argument
                // loop: with a value missing there is nothing to convert.
                if (!command.usageError.isEmpty())
                    continue;
                command.memoryBudget = ParseMemorySize(bytes);
                // Zero is the failure value of ParseMemorySize, so --memory 0 is refused in the
                // same way as --memory abc.
                if (command.memoryBudget == 0)
                    fail(
                        PickText(swedish, QStringLiteral("flaggan '%1' behöver en storlek som 64M eller 2G, inte '%2'"),
                            QStringLiteral("option '%1' needs a size such as 64M or 2G, not '%2'"))
                            .arg(shownName, QFile::decodeName(bytes)));
            } else if (name == "--threads") {
                QByteArray bytes;
                value(shownName, attached, bytes);
                if (!command.usageError.isEmpty())
                    continue;
                bool fits = false;
                const int threads = bytes.toInt(&fits);
                const bool digits = !bytes.isEmpty()
                    && std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c >= '0' && c <= '9'; });
                // Both ends are included: 1 and 256 pass, 0 and 257 do not. Unlike a depth, a
                // number too large for an int is an error here and is not capped.
                if (!digits || !fits || threads < 1 || threads > 256)
                    fail(PickText(swedish, QStringLiteral("flaggan '%1' behöver ett tal från 1 till 256, inte '%2'"),
                        QStringLiteral("option '%1' needs a number from 1 to 256, not '%2'"))
                             .arg(shownName, QFile::decodeName(bytes)));
                else
                    command.threads = threads;
            } else if (name == "--output") {
                value(shownName, attached, command.output);
                command.outputGiven = true;
            } else if (name == "--format") {
                QString formatName;
                textValue(shownName, attached, formatName);
                if (!command.usageError.isEmpty())
                    continue;
                command.format = TableFormatNamed(formatName);
                if (!command.format)
                    fail(PickText(swedish, QStringLiteral("okänt format '%1'; välj %2"),
                        QStringLiteral("unknown format '%1'; choose %2"))
                             .arg(formatName, TableFormatNames()));
            } else if (name == "--time" && attached.isNull()) {
                command.times = command.headless = true;
            } else if (name == "--folders" && attached.isNull()) {
                command.folders = command.headless = true;
            } else if (name == "--bom" && attached.isNull()) {
                command.byteOrderMark = command.headless = true;
            } else if (name == "--quiet" && attached.isNull()) {
                // Quiet, help and version leave headless as it is, unlike the options that shape
                // the table.
                command.quiet = true;
            } else if (name == "--help" && attached.isNull()) {
                command.help = true;
            } else if (name == "--version" && attached.isNull()) {
                command.version = true;
            } else {
                unknown(text);
            }
            continue;
        }
        // Short options, which may be bundled: -rb, -rbo FILE, -ofile.
        for (qsizetype k = 1; k < argument.size(); ++k) {
            const char letter = argument[k];
            if (letter == 'r') {
                command.recursive = command.headless = true;
            } else if (letter == 'b') {
                command.sizesInBytes = command.headless = true;
            } else if (letter == 't') {
                command.times = command.headless = true;
            } else if (letter == 'q') {
                command.quiet = true;
            } else if (letter == 'h') {
                command.help = true;
            } else if (letter == 'P') {
                command.followLinks = false;
                command.headless = true;
            } else if (letter == 'x') {
                command.oneFileSystem = command.headless = true;
            } else if (letter == 'f' || letter == 'o' || letter == 'E' || letter == 'd') {
                // Built from a pointer into the argument only when something follows the letter.
                // Otherwise it stays null, which makes value() look at the next argument.
                const QByteArray attached
                    = k + 1 < argument.size() ? QByteArray(argument.constData() + k + 1) : QByteArray();
                const QString name = QStringLiteral("-") + QLatin1Char(letter);
                if (letter == 'f') {
                    pattern(name, attached, command.filters);
                } else if (letter == 'E') {
                    pattern(name, attached, command.excludes);
                } else if (letter == 'd') {
                    depth(name, attached);
                } else {
                    value(name, attached, command.output);
                    command.outputGiven = true;
                }
                // The value has used up the rest of the argument, so its characters must not be
                // read as further letters.
                break;
            } else {
                // The whole character, not its first byte nor half of a surrogate pair.
                const QString rest = QFile::decodeName(argument.mid(k));
                const QString letters = u'-' + rest.left(rest.front().isHighSurrogate() ? 2 : 1);
                // A wrong first letter shows the whole argument, since it may be a long option
                // typed with one dash. A later one is singled out: -rz reports '-z' in '-rz'.
                if (k == 1)
                    unknown(text);
                else
                    fail(PickText(swedish, QStringLiteral("okänd flagga '%1' i '%2'"),
                        QStringLiteral("unknown option '%1' in '%2'"))
                             .arg(letters, text));
                break;
            }
        }
    }
    // Which format the output picks does not depend on a terminal when the choice is CSV.
    if (command.byteOrderMark
        && command.format.value_or(FormatForOutput(command.output, false)) != TableFormatKind::Csv)
        fail(PickText(swedish,
            QStringLiteral("'--bom' gäller bara formatet csv (--format csv eller en FIL som slutar på .csv); "
                           "format: %1"),
            QStringLiteral("'--bom' is for the csv format only (--format csv or a FILE ending in .csv); "
                           "formats: %1"))
                 .arg(TableFormatNames()));
    // What was parsed before or after the error is no request.
    if (!command.usageError.isEmpty()) {
        // A fresh object drops all the rest, headless and help included, so callers have to look
        // at usageError before anything else.
        CommandLine error;
        error.usageError = command.usageError;
        error.swedish = swedish;
        return error;
    }
    return command;
}

// A format that was asked for wins. Otherwise the output name decides, and the terminal counts
// only when the table really goes to standard output: with -o list.txt it is ignored even if
// standard output is a terminal.
TableFormatKind ChosenFormat(const CommandLine& command, bool standardOutputIsTerminal)
{
    if (command.format)
        return *command.format;
    const bool toStandardOutput = !command.outputGiven || command.output == "-";
    return FormatForOutput(command.output, toStandardOutput && standardOutputIsTerminal);
}

TableRequest RequestFor(const CommandLine& command, bool standardOutputIsTerminal)
{
    TableRequest request;
    request.directory = command.directory;
    request.directoryText = QFile::decodeName(command.directory);
    request.filters = command.filters;
    request.excludes = command.excludes;
    request.followLinks = command.followLinks;
    request.oneFileSystem = command.oneFileSystem;
    request.maxDepth = command.maxDepth;
    // A negative maxDepth means no limit was set; zero is already a limit, hence the comparison
    // with >= 0. Recursion is derived again here, so a command that sets only the depth also
    // works.
    request.recursive = command.recursive || command.maxDepth >= 0;
    request.sizesInBytes = command.sizesInBytes;
    request.swedish = command.swedish;
    request.format = ChosenFormat(command, standardOutputIsTerminal);
    request.times = command.times;
    request.folders = command.folders;
    request.memoryBudget = command.memoryBudget;
    request.threads = command.threads;
    request.byteOrderMark = command.byteOrderMark;
    return WithUserLocales(std::move(request));
}

// Appends the patterns of one file to the list and returns true, or sets error and returns false
// with the list untouched. The error holds the reason only; the caller puts the path in front.
// Files larger than maxSize and anything but regular files are refused.
bool ReadExcludeFile(const QByteArray& path, bool swedish, QStringList& patterns, QString& error, qint64 maxSize)
{
    QByteArray data;
    int errorNumber = 0;
    switch (ReadSmallFile(path, maxSize, data, errorNumber)) {
    case SmallRead::Read:
        break;
    case SmallRead::Failed:
        error = SystemErrorText(errorNumber);
        return false;
    case SmallRead::NotRegular:
        error = PickText(swedish, QStringLiteral("ingen vanlig fil"), QStringLiteral("not a regular file"));
        return false;
    case SmallRead::TooLarge:
        error = PickText(swedish, QStringLiteral("större än %1 byte"), QStringLiteral("larger than %1 bytes"))
                    .arg(maxSize);
        return false;
    }
    // The mark is three bytes before the first line and no part of its pattern, so it goes before
    // the lines are split.
    if (data.startsWith("\xef\xbb\xbf"))
        data.remove(0, 3);
    for (QByteArray& line : data.split('\n')) {
        // Lines that end in CRLF leave the carriage return behind after the split; as part of the
        // pattern it would keep *.tmp from matching any ordinary name.
        if (line.endsWith('\r'))
            line.chop(1);
        const QString text = QString::fromUtf8(line);
        // Trimming serves only to find blank lines; the pattern is stored with its blanks, since
        // file names can have them. A # counts as a comment only in the first column.
        if (text.trimmed().isEmpty() || text.startsWith(u'#'))
            continue;
        patterns.append(text);
    }
    return true;
}

// Handles the cases in order of precedence: a usage error, then help, then version, then the
// table. The checks that can fail cheaply come before the job starts, and each failure prints its
// reason and returns at once.
int RunCommandLine(const CommandLine& command)
{
    const bool swedish = command.swedish;
    if (!command.usageError.isEmpty()) {
        PrintError(command.usageError);
        std::fputs(qPrintable(UsageLine(swedish) + u'\n'), stderr);
        return ExitUsage;
    }
    if (command.help) {
        std::fputs(qPrintable(UsageText(swedish)), stdout);
        return ExitSuccess;
    }
    if (command.version) {
        // The version is joined to the text by the compiler, so the macro has to be a string
        // literal.
        std::fputs("vindra " VINDRA_VERSION "\n", stdout);
        return ExitSuccess;
    }

    // Without -o the output becomes a dash, the sign for standard output from here on. An -o with
    // an empty value stays empty and is left to CheckInputs.
    const QByteArray output = command.outputGiven ? command.output : QByteArrayLiteral("-");
    // value(0) gives an empty string when the list is empty, where indexing would be out of range.
    if (const InputProblem problem = CheckInputs(command.directory, command.filters.value(0), output);
        problem != InputProblem::None) {
        // A folder that was named but is not there is named in the message.
        const bool named = problem == InputProblem::NoDirectory && !command.directory.isEmpty();
        PrintError((named ? ShownPath(command.directory) + QStringLiteral(": ") : QString())
            + InputProblemText(problem, swedish));
        return ExitFailure;
    }

    // Collected across all the exclude files before the job starts, so one unreadable file stops
    // the run instead of letting through names it should have left out.
    QStringList fileExcludes;
    for (const QByteArray& path : command.excludeFiles) {
        QString reason;
        if (!ReadExcludeFile(path, swedish, fileExcludes, reason)) {
            PrintError(ShownPath(path) + QStringLiteral(": ") + reason);
            return ExitFailure;
        }
    }

    JobMonitor monitor;
    // The inner block below sets the lifetimes. At its end the progress line is erased first and
    // the signal handling object goes next, both before a message is printed, and the monitor they
    // refer to outlives them.
    TableResult result;
    {
        const SignalsCancel signalsCancel(monitor);
        // Optional, so that no thread is started when the line is not wanted.
        std::optional<ProgressLine> progress;
        // The progress line would overwrite and erase the rows of a table printed on the same terminal.
        if (!command.quiet && StandardErrorIsTerminal() && !OutputIsTheTerminalOfStandardError(output))
            progress.emplace(monitor, swedish);
        TableRequest request = RequestFor(command, StandardOutputIsTerminal());
        // Patterns from files come after those given on the command line, because RequestFor has
        // already filled the list.
        request.excludes += fileExcludes;
        result = output == "-" ? WriteTableTo(request, StandardOutputDescriptor(), &monitor)
                               : WriteTable(request, output, &monitor);
    }
    // Tested first, because a cancelled job needs no error message; the exit status alone tells
    // what happened.
    if (result.cancelled)
        return CancelledExitStatus();
    // The starting folder itself could not be read, which is a failure of the whole run, unlike
    // the subfolders reported below.
    if (result.folderUnreadable) {
        PrintError(FolderUnreadableText(swedish) + u' ' + QFile::decodeName(command.directory) + QStringLiteral(": ")
            + result.error);
        return ExitFailure;
    }
    // Skipped folders are reported but do not change the exit status: a table that was written
    // without them still ends in ExitSuccess.
    for (const QString& skipped : result.unreadable)
        PrintError(
            PickText(swedish, QStringLiteral("kunde inte läsa katalogen "), QStringLiteral("cannot read directory "))
            + skipped);
    if (!result.written) {
        PrintError(NotSavedText(swedish) + u' ' + result.outputPath + QStringLiteral(": ") + result.error);
        return ExitFailure;
    }
    return ExitSuccess;
}
