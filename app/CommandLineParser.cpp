/*
 * Turns raw argument bytes into a CommandLine and sorts out the options that belong to Qt.
 * ParseCommandLine runs a Parser once from left to right: parse() classes an argument as
 * positional, long or bundled short, the option table says whether it takes a value, and flag() or
 * take() with value() stores the outcome in m_command. Handlers report trouble through fail() and
 * let the pass go on. What depends on several options, the link policy and the conflict rules,
 * waits until the pass is over. WithoutQtOptions is a separate filter that shares the option
 * table, so that an option's value is not mistaken for an option of Qt's.
 */
#include "app/CommandLine.h"
#include "app/OptionTable.h"
#include "core/text/Language.h"
#include "core/text/Locale.h"
#include "words/Words.h"

#include <QFile>
#include <algorithm>
#include <limits>

namespace {

// Stricter than toInt and toLongLong, which also accept a sign and surrounding spaces: "+5" and ""
// are refused here. After it has passed, a failed conversion can only mean that the number is too
// large, which levels() and top() rely on.
bool AllDigits(const QByteArray& bytes)
{
    return !bytes.isEmpty() && std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

// One pass over the arguments. Only the first usage error is kept: what follows it is parsed on,
// but the command is then no request.
class Parser
{
public:
    Parser(const QList<QByteArray>& arguments, ParsedFor command);
    CommandLine parse();

private:
    void fail(const QString& text);
    void unknown(const QString& option);
    void positional(const QByteArray& argument);
    void longOption(const QByteArray& argument, const QString& text);
    void shortOptions(const QByteArray& argument, const QString& text);
    void flag(const OptionSpec& option);
    void take(const OptionSpec& option, const QString& name, const QByteArray& attached);
    void value(OptionId id, const QString& name, const QByteArray& value);

    // The options with a value, given their name as typed and the value.
    bool pattern(const QString& name, const QByteArray& value, QString& typed);
    void filter(const QString& name, const QByteArray& value);
    void exclude(const QString& name, const QByteArray& value);
    void excludeFrom(const QString& name, const QByteArray& value);
    void maxDepth(const QString& name, const QByteArray& value);
    void memory(const QString& name, const QByteArray& value);
    void threads(const QString& name, const QByteArray& value);
    void output(const QString& name, const QByteArray& value);
    void format(const QString& name, const QByteArray& value);
    void checksum(const QString& name, const QByteArray& value);
    void links(const QString& name, const QByteArray& value);
    // A value of a fixed set of names, as named() reads it; else a usage error that lists names().
    template<typename Kind>
    void oneOf(const QString& name, const QByteArray& value, std::optional<Kind> (*named)(QStringView),
        QString (*names)(), Kind& into);
    void sizeKind(const QString& name, const QByteArray& value);
    void sort(const QString& name, const QByteArray& value);
    void top(const QString& name, const QByteArray& value);
    void folderDepth(const QString& name, const QByteArray& value);
    bool levels(const QString& name, const QByteArray& value, int& into); // false: the usage error said
    void size(OptionId id, const QString& name, const QByteArray& value);
    void when(OptionId id, const QString& name, const QByteArray& value);

    // Held by reference, so the caller's list must outlive the parser.
    const QList<QByteArray>& m_arguments;
    const ParsedFor m_for;
    // The arguments decoded, index for index with m_arguments. It must be declared before
    // m_swedish, whose initialiser reads it.
    QStringList m_texts;
    // A member rather than a loop variable, because take() moves it past a value that stands in
    // the next argument.
    qsizetype m_index = 0;
    CommandLine m_command;
    const bool m_swedish;
    bool m_optionsEnded = false;
    bool m_haveDirectory = false;
    // Tells the default filter from patterns the user gave, so that the default is dropped once.
    bool m_filterGiven = false;
};

// The language is settled from the whole list before any option is parsed, so an error in the
// first argument is already told in the language that a later switch asks for.
Parser::Parser(const QList<QByteArray>& arguments, ParsedFor command)
    : m_arguments(arguments)
    , m_for(command)
    , m_texts([&] {
        QStringList texts;
        for (const QByteArray& argument : arguments)
            texts.append(QFile::decodeName(argument));
        return texts;
    }())
    , m_swedish(IsSwedish(m_texts, LocaleSetting(LocaleCategory::Messages)))
{
    m_command.swedish = m_swedish;
}

CommandLine Parser::parse()
{
    // take() may advance m_index inside the body; the loop then goes on after the value, and the
    // value itself is never classed as an option or a directory.
    for (m_index = 0; m_index < m_arguments.size(); ++m_index) {
        const QByteArray& argument = m_arguments[m_index];
        const QString& text = m_texts[m_index];
        // Tested before m_optionsEnded, so a switch is skipped here even after "--" and does not
        // become the directory.
        if (SameSwitch(text, QStringLiteral("/SWEDISH")) || SameSwitch(text, QStringLiteral("/ENGLISH")))
            continue;
        // A lone "-" is a positional argument, not an option without letters. An empty argument
        // lands here too, since it does not start with a dash, and gives an empty directory.
        if (m_optionsEnded || argument == "-" || !argument.startsWith('-'))
            positional(argument);
        else if (argument == "--")
            m_optionsEnded = true;
        else if (argument.startsWith("--"))
            longOption(argument, text);
        else
            shortOptions(argument, text);
    }
    // A catalogue is checked against copies, which keep links as links; a list for the sum tools is
    // checked by them, and they follow links.
    // Blocks taken are counted as du counts them: a link takes its own.
    const bool linksNamed = m_command.named.contains("--links") || m_command.named.contains("--no-follow");
    // Decided after the pass, because --checksum, --format and -o may come in any order. A
    // checksum in a CSV table sets Self, while in the Sums format it leaves the policy alone
    // unless allocated() holds. A policy the user named is never overridden, whichever it was.
    if (!linksNamed
        && ((m_command.checksum != DigestAlgorithm::None && ChosenFormat(m_command) != TableFormatKind::Sums)
            || m_command.allocated()))
        m_command.links = LinkPolicy::Self;
    // The rules between options are the request's, the window's too.
    if (m_command.usageError.isEmpty() && m_command.headless) {
        // The request without locales is enough here, and this runs only when no error is known
        // yet.
        TableRequest request = OptionsRequest(m_command);
        // With -o and an output name that leads to the classic table, the comparison still writes
        // text. Checking against Table would apply the wrong rules and name the wrong format in
        // the message.
        if (m_for == ParsedFor::Compare && request.format == TableFormatKind::Table)
            request.format = TableFormatKind::Text;
        // fail() keeps the first text, so of several conflicts the one that Validate lists first
        // is shown.
        for (const RequestConflict conflict : Validate(request))
            fail(RequestConflictText(conflict, request.format, m_swedish));
    }
    // What was parsed before or after the error is no request.
    if (!m_command.usageError.isEmpty()) {
        // A fresh value rather than m_command with an error in it: options already stored, such as
        // help from "--help --bogus", must not be acted on. The language is carried over because
        // the caller still has to print the error.
        CommandLine error;
        error.usageError = m_command.usageError;
        error.swedish = m_swedish;
        return error;
    }
    // A copy is returned, so nothing in the result refers to the parser.
    return m_command;
}

// Does nothing after the first call, so handlers may report freely and need not stop the pass.
void Parser::fail(const QString& text)
{
    if (m_command.usageError.isEmpty())
        m_command.usageError = text;
}

void Parser::unknown(const QString& option)
{
    fail(PickText(m_swedish, QStringLiteral("okänd flagga '%1'"), QStringLiteral("unknown option '%1'")).arg(option));
}

// A second directory overwrites the first, which does no harm: the error is recorded by then, and
// parse() drops both.
void Parser::positional(const QByteArray& argument)
{
    if (m_haveDirectory)
        fail(PickText(m_swedish, QStringLiteral("mer än en katalog angiven: '%1'"),
            QStringLiteral("more than one directory given: '%1'"))
                 .arg(QFile::decodeName(argument)));
    m_command.directory = argument;
    // directoryGiven is set apart from the bytes, since an empty directory argument could not
    // otherwise be told from none.
    m_command.headless = m_haveDirectory = m_command.directoryGiven = true;
}

void Parser::longOption(const QByteArray& argument, const QString& text)
{
    // The first "=" splits, so a value may hold more of them: "--filter=a=b" gives the name
    // "--filter" and the value "a=b".
    const qsizetype equals = argument.indexOf('=');
    const QByteArray name = equals < 0 ? argument : argument.left(equals);
    // Not null even when empty, so "--filter=" gives an empty filter rather than taking the next argument.
    const QByteArray attached = equals < 0 ? QByteArray() : QByteArray(argument.constData() + equals + 1);
    const OptionSpec* option = OptionNamed(name);
    // A flag must come without "=". "--recursive=yes" and even "--recursive=" fail this test and
    // the next one, and end as an unknown option.
    if (option && !option->takesValue() && attached.isNull())
        flag(*option);
    else if (option && option->takesValue())
        take(*option, QFile::decodeName(name), attached);
    else
        unknown(text);
}

// Short options, which may be bundled: -rb, -rbo FILE, -ofile.
void Parser::shortOptions(const QByteArray& argument, const QString& text)
{
    // Walks the letters after the dash. Flags let the walk go on; a letter that takes a value, or
    // an unknown one, ends it. In "-rbofile" the letters r and b are set as flags, then o takes
    // "file".
    for (qsizetype k = 1; k < argument.size(); ++k) {
        const char letter = argument[k];
        const OptionSpec* option = OptionLettered(letter);
        if (option && !option->takesValue()) {
            flag(*option);
            continue;
        }
        // The rest of the argument is the value. When the letter is the last one, attached stays
        // null, and take() then goes to the next argument.
        if (option) {
            const QByteArray attached
                = k + 1 < argument.size() ? QByteArray(argument.constData() + k + 1) : QByteArray();
            take(*option, QStringLiteral("-") + QLatin1Char(letter), attached);
        } else if (k == 1) {
            // A wrong first letter makes the whole argument suspect, as with "-style", so all of
            // it is quoted. Further in, just the letter is named along with its bundle: "-rx" with
            // an unknown x gives '-x' in '-rx'.
            unknown(text);
        } else {
            // The whole character, not its first byte nor half of a surrogate pair.
            const QString rest = QFile::decodeName(argument.mid(k));
            const QString letters = u'-' + rest.left(rest.front().isHighSurrogate() ? 2 : 1);
            fail(PickText(
                m_swedish, QStringLiteral("okänd flagga '%1' i '%2'"), QStringLiteral("unknown option '%1' in '%2'"))
                     .arg(letters, text));
        }
        // The remaining bytes were either the value or belong to an error, so they must not be
        // read as more letters.
        return;
    }
}

// What a flag does.
void Parser::flag(const OptionSpec& option)
{
    // The table's long name is stored even when the short letter was typed, so that later checks
    // need to look for one spelling only.
    m_command.named.insert(option.name);
    CommandLine& c = m_command;
    switch (option.id) {
    case OptionId::Recursive:
        c.recursive = c.headless = true;
        break;
    case OptionId::Bytes:
        c.sizesInBytes = c.headless = true;
        break;
    case OptionId::Time:
        c.times = c.headless = true;
        break;
    case OptionId::Folders:
        c.folders = c.headless = true;
        break;
    case OptionId::Bom:
        c.byteOrderMark = c.headless = true;
        break;
    case OptionId::Reverse:
        c.order.reverse = c.headless = true;
        break;
    case OptionId::Null:
        c.nullEnded = c.headless = true;
        break;
    // Writes the same field as --links, so of the two the one given last decides.
    case OptionId::NoFollow:
        c.links = LinkPolicy::Self;
        c.headless = true;
        break;
    case OptionId::OneFileSystem:
        c.oneFileSystem = c.headless = true;
        break;
    // Quiet, help and version leave headless unset: none of them asks for a table by itself.
    case OptionId::Quiet:
        c.quiet = true;
        break;
    case OptionId::Help:
        c.help = true;
        break;
    case OptionId::Version:
        c.version = true;
        break;
    default:
        break; // options with a value come through take()
    }
}

// What an option with a value does, given its name as typed.
void Parser::value(OptionId id, const QString& name, const QByteArray& text)
{
    switch (id) {
    case OptionId::Output:
        return output(name, text);
    case OptionId::Filter:
        return filter(name, text);
    case OptionId::Exclude:
        return exclude(name, text);
    case OptionId::ExcludeFrom:
        return excludeFrom(name, text);
    case OptionId::MaxDepth:
        return maxDepth(name, text);
    case OptionId::FolderDepth:
        return folderDepth(name, text);
    case OptionId::Memory:
        return memory(name, text);
    case OptionId::Threads:
        return threads(name, text);
    case OptionId::Format:
        return format(name, text);
    case OptionId::Checksum:
        return checksum(name, text);
    case OptionId::Links:
        return links(name, text);
    case OptionId::Size:
        return sizeKind(name, text);
    case OptionId::Sort:
        return sort(name, text);
    case OptionId::Top:
        return top(name, text);
    case OptionId::Larger:
    case OptionId::Smaller:
        return size(id, name, text);
    case OptionId::Newer:
    case OptionId::Older:
        return when(id, name, text);
    default:
        break; // flags come through flag()
    }
}

// The value of an option: the rest of this argument, or the next one.
void Parser::take(const OptionSpec& option, const QString& name, const QByteArray& attached)
{
    // Recorded before the value is looked at. If the value turns out to be wrong, the whole
    // command is discarded anyway.
    m_command.named.insert(option.name);
    m_command.headless = true;
    // The test is for null, not for empty: "--filter=" has an empty value attached and must not
    // swallow the next argument.
    if (!attached.isNull()) {
        value(option.id, name, attached);
    } else if (m_index + 1 < m_arguments.size()) {
        // The next argument is taken whatever it looks like, a leading dash included. The
        // increment keeps parse() from reading it a second time.
        value(option.id, name, m_arguments[++m_index]);
    } else {
        fail(PickText(
            m_swedish, QStringLiteral("flaggan '%1' behöver ett värde"), QStringLiteral("option '%1' needs a value"))
                 .arg(name));
    }
}

// A pattern for a list; an empty one would match nothing, or everything, unnoticed.
bool Parser::pattern(const QString& name, const QByteArray& value, QString& typed)
{
    // Set even on failure, so the caller must check the result before it uses the text.
    typed = QFile::decodeName(value);
    if (typed.isEmpty()) {
        fail(PickText(m_swedish, QStringLiteral("flaggan '%1' behöver ett mönster, inte ett tomt"),
            QStringLiteral("option '%1' needs a pattern, not an empty one"))
                 .arg(name));
        return false;
    }
    return true;
}

void Parser::filter(const QString& name, const QByteArray& value)
{
    QString typed;
    if (!pattern(name, value, typed))
        return;
    // The first valid pattern clears the default list, later ones are appended: "-f *.txt -f *.md"
    // goes from the default to *.txt, then to both. An empty pattern has returned above and clears
    // nothing.
    if (!m_filterGiven) {
        m_command.filters.clear();
        m_filterGiven = true;
    }
    m_command.filters.append(typed);
}

void Parser::exclude(const QString& name, const QByteArray& value)
{
    QString typed;
    if (pattern(name, value, typed))
        m_command.excludes.append(typed);
}

void Parser::excludeFrom(const QString&, const QByteArray& value)
{
    // Just the path is kept, as bytes. The file is not opened during parsing, so a missing one is
    // no usage error; ReadExcludeFile reports it when the command runs.
    m_command.excludeFiles.append(value);
}

// The common reading of --max-depth and --folder-depth. On false, into is untouched.
bool Parser::levels(const QString& name, const QByteArray& value, int& into)
{
    if (!AllDigits(value)) {
        fail(PickText(m_swedish, QStringLiteral("flaggan '%1' behöver ett tal från 0 och uppåt, inte '%2'"),
            QStringLiteral("option '%1' needs a number from 0 up, not '%2'"))
                 .arg(name, QFile::decodeName(value)));
        return false;
    }
    // Deeper than any tree can be is the same as no limit but still a limit.
    bool fits = false;
    // The digits were checked above, so a failure here is an overflow: 99999999999 becomes
    // 2147483647, not an error and not 0, which would be the strictest limit.
    const int number = value.toInt(&fits);
    into = fits ? number : std::numeric_limits<int>::max();
    return true;
}

void Parser::maxDepth(const QString& name, const QByteArray& value)
{
    // A depth is meaningless without descending, so it turns recursion on. OptionsRequest also
    // derives recursion from a depth of 0 or more.
    if (levels(name, value, m_command.maxDepth))
        m_command.recursive = true;
}

void Parser::folderDepth(const QString& name, const QByteArray& value)
{
    // The rows stop at the depth; the walk, and so each row's total, goes all the way.
    if (levels(name, value, m_command.folderDepth))
        m_command.folders = m_command.recursive = true;
}

void Parser::memory(const QString& name, const QByteArray& value)
{
    // 0 stands for failure here and for the default budget in CommandLine, so a result of 0 must
    // become an error rather than quietly select the default.
    m_command.memoryBudget = ParseMemorySize(value);
    if (m_command.memoryBudget == 0)
        fail(PickText(m_swedish, QStringLiteral("flaggan '%1' behöver en storlek som 64M eller 2G, inte '%2'"),
            QStringLiteral("option '%1' needs a size such as 64M or 2G, not '%2'"))
                 .arg(name, QFile::decodeName(value)));
}

void Parser::threads(const QString& name, const QByteArray& value)
{
    bool fits = false;
    const int threads = value.toInt(&fits);
    // AllDigits refuses "+8", which toInt accepts. Unlike a depth, a number that does not fit is
    // an error here, not a limit. 0 is refused because the field uses it for "chosen from the
    // machine".
    if (!AllDigits(value) || !fits || threads < 1 || threads > 256)
        fail(PickText(m_swedish, QStringLiteral("flaggan '%1' behöver ett tal från 1 till 256, inte '%2'"),
            QStringLiteral("option '%1' needs a number from 1 to 256, not '%2'"))
                 .arg(name, QFile::decodeName(value)));
    else
        m_command.threads = threads;
}

void Parser::output(const QString&, const QByteArray& value)
{
    // The last -o wins. The value is stored as it is, "-" included, which ChosenFormat reads as
    // standard output.
    m_command.output = value;
    m_command.outputGiven = true;
}

void Parser::format(const QString&, const QByteArray& value)
{
    const QString formatName = QFile::decodeName(value);
    // A failed lookup leaves the optional empty, the same as no --format, so the error below is
    // what keeps the output's extension from deciding instead.
    m_command.format = TableFormatNamed(formatName);
    if (!m_command.format)
        fail(PickText(
            m_swedish, QStringLiteral("okänt format '%1'; välj %2"), QStringLiteral("unknown format '%1'; choose %2"))
                 .arg(formatName, TableFormatNames()));
}

// Sets one of the two size bounds. The conditional at the end picks the field itself, not a copy
// of it, so the assignment reaches m_command.
void Parser::size(OptionId id, const QString& name, const QByteArray& value)
{
    const std::optional<qint64> bytes = SizeNamed(value);
    if (!bytes) {
        fail(PickText(m_swedish, QStringLiteral("flaggan '%1' behöver en storlek som 500, 10K eller 1G, inte '%2'"),
            QStringLiteral("option '%1' needs a size such as 500, 10K or 1G, not '%2'"))
                 .arg(name, QFile::decodeName(value)));
        return;
    }
    (id == OptionId::Larger ? m_command.larger : m_command.smaller) = *bytes;
}

// Works as size() does, with seconds for bytes.
void Parser::when(OptionId id, const QString& name, const QByteArray& value)
{
    const std::optional<qint64> seconds = TimeNamed(value);
    if (!seconds) {
        fail(PickText(m_swedish,
            QStringLiteral("flaggan '%1' behöver ett datum (2026-12-01), datum och tid (2026-12-01T08:30) eller en "
                           "befintlig fil, inte '%2'"),
            QStringLiteral("option '%1' needs a date (2026-12-01), a date and time (2026-12-01T08:30) or an existing "
                           "file, not '%2'"))
                 .arg(name, QFile::decodeName(value)));
        return;
    }
    (id == OptionId::Newer ? m_command.newer : m_command.older) = *seconds;
}

// Kind follows from the lookup function and the target, so a mismatched pair does not compile. An
// unknown name leaves into as it was.
template<typename Kind>
void Parser::oneOf(const QString& name, const QByteArray& value, std::optional<Kind> (*named)(QStringView),
    QString (*names)(), Kind& into)
{
    if (const std::optional<Kind> kind = named(QFile::decodeName(value)))
        into = *kind;
    else
        fail(PickText(m_swedish, QStringLiteral("flaggan '%1' behöver %2, inte '%3'"),
            QStringLiteral("option '%1' needs %2, not '%3'"))
                 .arg(name, names(), QFile::decodeName(value)));
}

void Parser::links(const QString& name, const QByteArray& value)
{
    oneOf(name, value, LinkPolicyNamed, LinkPolicyNames, m_command.links);
}

void Parser::sizeKind(const QString& name, const QByteArray& value)
{
    oneOf(name, value, SizeKindNamed, SizeKindNames, m_command.sizeKind);
}

void Parser::sort(const QString& name, const QByteArray& value)
{
    // Sets the key and leaves order.reverse alone, so --sort and --reverse can come in either
    // order.
    oneOf(name, value, SortKeyNamed, SortKeyNames, m_command.order.by);
}

void Parser::top(const QString& name, const QByteArray& value)
{
    if (!AllDigits(value)) {
        fail(PickText(m_swedish, QStringLiteral("flaggan '%1' behöver ett tal från 0 och uppåt, inte '%2'"),
            QStringLiteral("option '%1' needs a number from 0 up, not '%2'"))
                 .arg(name, QFile::decodeName(value)));
        return;
    }
    // More rows than any table holds is every row, still named.
    bool fits = false;
    // Only an overflow can fail here. It gives the largest number rather than -1, so the request
    // still shows that --top was given. 0 is accepted and kept as 0.
    const qint64 rows = value.toLongLong(&fits);
    m_command.top = fits ? rows : std::numeric_limits<qint64>::max();
}

// Written out instead of using oneOf(), whose message has no place for the extra word "none".
void Parser::checksum(const QString& name, const QByteArray& value)
{
    const std::optional<DigestAlgorithm> algorithm = DigestAlgorithmNamed(QFile::decodeName(value));
    if (algorithm)
        m_command.checksum = *algorithm;
    else
        fail(PickText(m_swedish, QStringLiteral("flaggan '%1' behöver %2 eller none, inte '%3'"),
            QStringLiteral("option '%1' needs %2 or none, not '%3'"))
                 .arg(name, DigestAlgorithmNames(), QFile::decodeName(value)));
}

} // namespace

// The test parse() makes on its decoded texts, for callers that have the raw bytes.
bool IsLanguageSwitch(const QByteArray& argument)
{
    const QString text = QFile::decodeName(argument);
    return SameSwitch(text, QStringLiteral("/SWEDISH")) || SameSwitch(text, QStringLiteral("/ENGLISH"));
}

QList<QByteArray> WithoutQtOptions(const QList<QByteArray>& arguments)
{
    // The names stand without dashes, since one or two may be typed. Those in withValue take the
    // next argument unless "=" is used.
    static const QList<QByteArray> withValue
        = { "style", "stylesheet", "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
              "geometry", "qwindowtitle", "title", "qwindowicon", "icon", "session", "display", "name", "visual" };
    static const QList<QByteArray> alone = { "reverse", "widgetcount", "testability", "nograb", "dograb", "sync" };
    QList<QByteArray> kept;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        // An argument of one or two bytes is kept: a single short option, "-" or "--" cannot be
        // one of the names above.
        if (!optionsEnded && argument.size() > 2 && argument.startsWith('-')) {
            // Qt reads both -style and --style, and -style=Fusion as well.
            const QByteArray option = argument.mid(argument.startsWith("--") ? 2 : 1);
            const qsizetype equals = option.indexOf('=');
            const QByteArray name = equals < 0 ? option : option.left(equals);
            // A long option of our own is ours (--reverse); Qt's still has its single dash (-reverse).
            const bool ours = argument.startsWith("--") && OptionNamed(argument.left(2 + name.size()));
            // "-style Fusion" drops two arguments and "-style=Fusion" one. A name from alone must
            // come without "=", so "-reverse=x" is kept for the parser to refuse.
            if (!ours && (withValue.contains(name) || (equals < 0 && alone.contains(name)))) {
                // Steps over the value. If there is none, i passes the end and the loop stops.
                if (equals < 0 && withValue.contains(name))
                    ++i;
                continue;
            }
        }
        kept.append(argument);
        // After "--" nothing is an option, so nothing can have a value to skip over.
        if (optionsEnded)
            continue;
        if (argument == "--") {
            optionsEnded = true;
        } else if (ValueFollows(argument) && i + 1 < arguments.size()) {
            // Their value is never an option of Qt's: -o -reverse writes to a file named so.
            kept.append(arguments[++i]);
        }
    }
    return kept;
}

CommandLine ParseCommandLine(const QList<QByteArray>& arguments, ParsedFor command)
{
    // The parser lives only for this expression, which keeps its reference to arguments valid.
    return Parser(arguments, command).parse();
}
