/*
 * Carries the table choices between the settings file, the options dialog and the request a job
 * runs on. ReadTableOptions and WriteTableOptions map a TableOptions to keys of one section; the
 * dialog's constructor loads such a value into its controls, Chosen reads it back out, and accept
 * keeps the dialog open while BoundProblem finds an unreadable bound. ApplyTableOptions then turns
 * the choices into request fields. Size and time bounds stay as typed text up to that step, where
 * they become numbers. OptionsInForce describes the finished request rather than the choices, so
 * it shows what the job is given.
 */
#include "ui/Options.h"

#include "core/model/Bounds.h"
#include "core/text/Language.h"
#include "settings/INIToolz.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// Reading and writing share this name; changing it would leave the choices already saved unread.
const QString Section = QStringLiteral("Options");

// A choice written only once it differs from its default or was written before, so a settings file
// of a window that never offered it stays as it was.
void WriteOnceChosen(const QString& key, const QString& value, bool isDefault, const QString& path)
{
    // The second test lets a default replace an earlier choice. With "1" stored under Reverse and
    // the box now cleared, isDefault is true but the key reads as "1", so "0" is written; without
    // that the old "1" would return at the next read. With nothing stored, nothing is written.
    if (!isDefault || !IniReadBytes(Section, key, QByteArray(), path).isEmpty())
        IniWriteString(Section, key, value, path);
}

// SizeNamed and TimeNamed take bytes, and blanks around a bound carry no meaning, so " 10K " is
// parsed as "10K". BoundProblem and ApplyTableOptions both go through here, which keeps the check
// and the use in agreement.
QByteArray Typed(const QString& text)
{
    return text.trimmed().toUtf8();
}

} // namespace

// Gives the message for the first bound that cannot be read, in the order larger, smaller, newer,
// older, or an empty string when there is none. A blank bound means no limit and passes.
QString BoundProblem(const TableOptions& options, bool swedish)
{
    for (const QString* size : { &options.larger, &options.smaller }) {
        if (!size->trimmed().isEmpty() && !SizeNamed(Typed(*size)))
            return PickText(swedish, QStringLiteral("'%1' är ingen storlek som 500, 10K eller 1G."),
                QStringLiteral("'%1' is no size such as 500, 10K or 1G."))
                .arg(size->trimmed());
    }
    // These texts may also name a file, hence a parser and a message of their own.
    for (const QString* time : { &options.newer, &options.older }) {
        if (!time->trimmed().isEmpty() && !TimeNamed(Typed(*time)))
            return PickText(swedish,
                QStringLiteral(
                    "'%1' är inget datum (2026-12-01), datum och tid (2026-12-01 08:30) eller befintlig fil."),
                QStringLiteral("'%1' is no date (2026-12-01), date and time (2026-12-01 08:30) or existing file."))
                .arg(time->trimmed());
    }
    return QString();
}

// The defaults of a fresh TableOptions serve as fallbacks, so a missing key or a missing section
// leaves the choice at its default. The bounds are taken over unparsed.
TableOptions ReadTableOptions(const QString& settingsPath)
{
    TableOptions options;
    options.utf8Text = IniReadBool(Section, QStringLiteral("Text"), options.utf8Text, settingsPath);
    options.times = IniReadBool(Section, QStringLiteral("Time"), options.times, settingsPath);
    options.folders = IniReadBool(Section, QStringLiteral("Folders"), options.folders, settingsPath);
    // Read as bytes because decoding first would hide the damage: fromUtf8 puts replacement
    // characters in place of invalid sequences. When the test below fails, excludes keeps its
    // default.
    const QByteArray excludes = IniReadBytes(Section, QStringLiteral("Exclude"), QByteArray(), settingsPath);
    // Patterns are text; bytes that are not UTF-8 would become patterns nobody typed.
    if (QUtf8StringView(excludes).isValidUtf8())
        options.excludes = QString::fromUtf8(excludes);
    // By name; a file from before the four ways has only "not followed", which lists links as links.
    const QByteArray links = IniReadBytes(Section, QStringLiteral("Links"), QByteArray(), settingsPath);
    // A known name under Links wins over FollowLinks. Without one, FollowLinks decides: 1 or
    // missing gives Follow, 0 gives Self.
    options.links
        = LinkPolicyNamed(QString::fromLatin1(links))
              .value_or(IniReadBool(Section, QStringLiteral("FollowLinks"), true, settingsPath) ? LinkPolicy::Follow
                                                                                                : LinkPolicy::Self);
    options.oneFileSystem = IniReadBool(Section, QStringLiteral("OneFileSystem"), options.oneFileSystem, settingsPath);
    // By name, so the file reads as it is meant; an unknown name is none.
    const QByteArray checksum = IniReadBytes(Section, QStringLiteral("Checksum"), QByteArray(), settingsPath);
    options.checksum = DigestAlgorithmNamed(QString::fromLatin1(checksum)).value_or(DigestAlgorithm::None);
    // A missing key reads as an empty text, which is no limit for the four bounds and falls back
    // to the default for the named choices.
    const auto text
        = [&](const char* key) { return IniReadString(Section, QString::fromLatin1(key), QString(), settingsPath); };
    options.sizeKind = SizeKindNamed(text("Size")).value_or(SizeKind::Apparent);
    bool whole = false;
    // toInt sets whole to false for an empty text or one that is no integer. So "2" gives 2 and
    // "0" gives 0, while "", "abc" and "-5" all give -1, which stands for no depth limit.
    const int depth = text("FolderDepth").toInt(&whole);
    options.folderDepth = whole && depth >= 0 ? depth : -1;
    options.order.by = SortKeyNamed(text("Sort")).value_or(SortKey::Name);
    options.order.reverse = IniReadBool(Section, QStringLiteral("Reverse"), false, settingsPath);
    options.larger = text("Larger");
    options.smaller = text("Smaller");
    options.newer = text("Newer");
    options.older = text("Older");
    options.duplicates = IniReadBool(Section, QStringLiteral("Duplicates"), false, settingsPath);
    return options;
}

// Keys fall into two groups: some are written at each call, the others only once chosen. A new
// choice should join the second group by way of WriteOnceChosen, with a default test that matches
// the fallback in ReadTableOptions.
void WriteTableOptions(const TableOptions& options, const QString& settingsPath)
{
    IniWriteBool(Section, QStringLiteral("Text"), options.utf8Text, settingsPath);
    IniWriteBool(Section, QStringLiteral("Time"), options.times, settingsPath);
    IniWriteBool(Section, QStringLiteral("Folders"), options.folders, settingsPath);
    IniWriteString(Section, QStringLiteral("Exclude"), options.excludes, settingsPath);
    // Written next to Links so that a reader knowing just this key still gets the nearest meaning:
    // the policies Inside, Self and Skip all give false here, and false alone is read as Self.
    IniWriteBool(Section, QStringLiteral("FollowLinks"), options.links == LinkPolicy::Follow, settingsPath);
    // Going back to Follow must overwrite a name stored earlier, since ReadTableOptions prefers
    // Links to FollowLinks and would otherwise bring the old policy back.
    if (options.links != LinkPolicy::Follow
        || !IniReadBytes(Section, QStringLiteral("Links"), QByteArray(), settingsPath).isEmpty())
        IniWriteString(Section, QStringLiteral("Links"), LinkPolicyName(options.links), settingsPath);
    IniWriteBool(Section, QStringLiteral("OneFileSystem"), options.oneFileSystem, settingsPath);
    // Only once chosen: a settings file of a window that never offered it stays as it was.
    if (options.checksum != DigestAlgorithm::None
        || !IniReadBytes(Section, QStringLiteral("Checksum"), QByteArray(), settingsPath).isEmpty())
        IniWriteString(Section, QStringLiteral("Checksum"), DigestAlgorithmName(options.checksum), settingsPath);
    WriteOnceChosen(
        QStringLiteral("Size"), SizeKindName(options.sizeKind), options.sizeKind == SizeKind::Apparent, settingsPath);
    // Depth 0 is a choice and is saved; only a negative depth is the default. Returning to no
    // limit after a saved depth of 2 writes "-1", which reads back as -1.
    WriteOnceChosen(
        QStringLiteral("FolderDepth"), QString::number(options.folderDepth), options.folderDepth < 0, settingsPath);
    WriteOnceChosen(
        QStringLiteral("Sort"), SortKeyName(options.order.by), options.order.by == SortKey::Name, settingsPath);
    WriteOnceChosen(QStringLiteral("Reverse"), options.order.reverse ? QStringLiteral("1") : QStringLiteral("0"),
        !options.order.reverse, settingsPath);
    // Clearing a saved bound stores an empty text over it, so the limit does not come back at the
    // next start.
    WriteOnceChosen(QStringLiteral("Larger"), options.larger, options.larger.isEmpty(), settingsPath);
    WriteOnceChosen(QStringLiteral("Smaller"), options.smaller, options.smaller.isEmpty(), settingsPath);
    WriteOnceChosen(QStringLiteral("Newer"), options.newer, options.newer.isEmpty(), settingsPath);
    WriteOnceChosen(QStringLiteral("Older"), options.older, options.older.isEmpty(), settingsPath);
    WriteOnceChosen(QStringLiteral("Duplicates"), options.duplicates ? QStringLiteral("1") : QStringLiteral("0"),
        !options.duplicates, settingsPath);
}

// Splits at semicolons, trims each piece and drops the empty ones: ".git; ; *.tmp;" gives ".git"
// and "*.tmp". A semicolon can therefore not be part of a pattern.
QStringList ExcludePatterns(const QString& line)
{
    QStringList patterns;
    for (const QStringView piece : QStringView(line).split(u';')) {
        // The pieces are views into line; toString copies them, so the list may outlive it.
        if (const QStringView pattern = piece.trimmed(); !pattern.isEmpty())
            patterns.append(pattern.toString());
    }
    return patterns;
}

// Changes the request in place, and some fields conditionally: format, folderDepth, recursive and
// order keep the caller's value when their condition fails. The duplicates choice is not carried
// into the request here.
void ApplyTableOptions(const TableOptions& options, TableRequest& request)
{
    // Only the classic table gives way to text; any other format the caller has set stays,
    // whatever utf8Text says.
    if (request.format == TableFormatKind::Table && options.utf8Text)
        request.format = TableFormatKind::Text;
    request.times = options.times;
    request.folders = options.folders;
    request.excludes = ExcludePatterns(options.excludes);
    // Must come before the test on allocated sizes below, which may replace the policy with Self;
    // assigned after it, this line would undo that.
    request.links = options.links;
    request.oneFileSystem = options.oneFileSystem;
    request.checksum = options.checksum;
    request.sizeKind = options.sizeKind;
    // Blocks taken count a link's own, as du does, unless another way with links was chosen.
    if (options.allocatedLinksSelf())
        request.links = LinkPolicy::Self;
    // A depth means something only for folder rows. It also turns recursion on, even if the caller
    // had it off, because each row shows the total of everything below it. With depth -1 recursive
    // stays as the caller set it.
    if (options.folders && options.folderDepth >= 0) {
        request.folderDepth = options.folderDepth;
        request.recursive = true;
    }
    // Folder rows have no time to sort by.
    if (!(options.folders && options.order.by == SortKey::Time))
        request.order = options.order;
    // -1 stands for no limit, which leaves 0 free as a real bound; a blank text and one that names
    // no size both end up there.
    const auto size = [](const QString& text) { return SizeNamed(Typed(text)).value_or(-1); };
    // Blank is tested first, so an empty text is never handed to the parser as a date or file
    // name. kAnyTime stands for no limit, also when the text names no time.
    const auto time = [](const QString& text) {
        return text.trimmed().isEmpty() ? kAnyTime : TimeNamed(Typed(text)).value_or(kAnyTime);
    };
    request.larger = size(options.larger);
    request.smaller = size(options.smaller);
    request.newer = time(options.newer);
    request.older = time(options.older);
}

// Lists one short phrase for each setting that departs from the plain table, and nothing for those
// at their default, so an empty list means that no such setting is in force. Since it reads the
// request, a policy that ApplyTableOptions replaced with Self for allocated sizes appears as that.
QStringList OptionsInForce(const TableRequest& request, bool swedish)
{
    QStringList shown;
    if (request.format == TableFormatKind::Text)
        shown.append(PickText(swedish, QStringLiteral("UTF-8-text"), QStringLiteral("UTF-8 text")));
    if (request.times)
        shown.append(PickText(swedish, QStringLiteral("ändringstid"), QStringLiteral("modified time")));
    if (request.folders)
        shown.append(PickText(swedish, QStringLiteral("kataloger"), QStringLiteral("folders")));
    if (!request.excludes.isEmpty())
        shown.append(PickText(swedish, QStringLiteral("utelämnar %1"), QStringLiteral("excluding %1"))
                         .arg(request.excludes.join(QStringLiteral("; "))));
    // Follow is the default and goes unmentioned. The policy's name is inserted as LinkPolicyName
    // gives it, the same word the settings file holds, in both languages.
    if (request.links != LinkPolicy::Follow)
        shown.append(PickText(swedish, QStringLiteral("länkar %1"), QStringLiteral("links %1"))
                         .arg(LinkPolicyName(request.links)));
    if (request.oneFileSystem)
        shown.append(PickText(swedish, QStringLiteral("ett filsystem"), QStringLiteral("one file system")));
    if (request.checksum != DigestAlgorithm::None)
        shown.append(PickText(swedish, QStringLiteral("kontrollsumma %1"), QStringLiteral("checksum %1"))
                         .arg(DigestAlgorithmName(request.checksum)));
    if (request.allocated())
        shown.append(PickText(swedish, QStringLiteral("block på disken"), QStringLiteral("blocks on disk")));
    // Depth 0 is shown and -1 is not, the same limit as in ApplyTableOptions.
    if (request.folders && request.folderDepth >= 0)
        shown.append(PickText(swedish, QStringLiteral("katalogdjup %1"), QStringLiteral("folder depth %1"))
                         .arg(request.folderDepth));
    if (!request.order.byPathAlone()) {
        const QString key = request.order.by == SortKey::Size
            ? PickText(swedish, QStringLiteral("storlek"), QStringLiteral("size"))
            : request.order.by == SortKey::Time ? PickText(swedish, QStringLiteral("tid"), QStringLiteral("time"))
                                                : PickText(swedish, QStringLiteral("namn"), QStringLiteral("name"));
        // The whole phrase is picked before the key is filled in, because word order belongs to
        // the language: size reversed reads "by size, reversed" or "ordnat efter storlek, omvänt".
        shown.append((request.order.reverse
                ? PickText(swedish, QStringLiteral("ordnat efter %1, omvänt"), QStringLiteral("by %1, reversed"))
                : PickText(swedish, QStringLiteral("ordnat efter %1"), QStringLiteral("by %1")))
                         .arg(key));
    }
    // The number is the parsed one in bytes, not the text typed. A bound of 500 reads "larger than
    // 500 B"; 0 is a bound as well and is shown.
    if (request.larger >= 0)
        shown.append(PickText(swedish, QStringLiteral("större än %1 B"), QStringLiteral("larger than %1 B"))
                         .arg(request.larger));
    if (request.smaller >= 0)
        shown.append(PickText(swedish, QStringLiteral("mindre än %1 B"), QStringLiteral("smaller than %1 B"))
                         .arg(request.smaller));
    // Converts to local time and drops the seconds, so a bound at 08:30:45 is shown as 08:30
    // though the job gets the exact second.
    const auto when = [](qint64 seconds) {
        return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    if (request.newer != kAnyTime)
        shown.append(PickText(swedish, QStringLiteral("ändrade efter %1"), QStringLiteral("modified after %1"))
                         .arg(when(request.newer)));
    if (request.older != kAnyTime)
        shown.append(PickText(swedish, QStringLiteral("ändrade före %1"), QStringLiteral("modified before %1"))
                         .arg(when(request.older)));
    return shown;
}

// Builds the controls first and sets most of them from options at the end; the text fields get
// theirs as they are created. Captions are picked once, in the language in force now, so an open
// dialog does not follow a later switch.
TfrmOptions::TfrmOptions(const TableOptions& options, QWidget* owner)
    : QDialog(owner)
{
    const bool swedish = IsSwedish();
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(PickText(swedish, QStringLiteral("Alternativ"), QStringLiteral("Options")));
    setWindowModality(Qt::WindowModal);

    auto* text = new QGroupBox(PickText(swedish, QStringLiteral("Tabellens text"), QStringLiteral("Table text")), this);
    // Both radio buttons have the group box as parent, which makes them exclude each other. Chosen
    // can thus ask rbUtf8Text alone.
    rbClassicTable = new QRadioButton(
        PickText(swedish, QStringLiteral("&Klassisk tabell (Latin-1)"), QStringLiteral("&Classic table (Latin-1)")),
        text);
    rbUtf8Text
        = new QRadioButton(PickText(swedish, QStringLiteral("&UTF-8-text"), QStringLiteral("&UTF-8 text")), text);
    auto* textLines = new QVBoxLayout(text);
    textLines->addWidget(rbClassicTable);
    textLines->addWidget(rbUtf8Text);
    cbTime = new QCheckBox(
        PickText(swedish, QStringLiteral("Kolumn med ändrings&tid"), QStringLiteral("Modified-&time column")), this);
    cbFolders = new QCheckBox(PickText(swedish, QStringLiteral("Kata&loger i stället för filer"),
                                  QStringLiteral("&Folders instead of files")),
        this);
    auto* choosing = new QGroupBox(PickText(swedish, QStringLiteral("Filerna"), QStringLiteral("The files")), this);
    txtExclude = new QLineEdit(options.excludes, choosing);
    txtExclude->setPlaceholderText(QStringLiteral(".git; node_modules/; *.tmp"));
    txtExclude->setMinimumWidth(260);
    auto* lblExclude
        = new QLabel(PickText(swedish, QStringLiteral("Utelä&mna:"), QStringLiteral("&Exclude:")), choosing);
    // The buddy lets the label's underlined letter move the focus to the field. The letters marked
    // with & are distinct within each language, in English C, U, T, F, E, L, O and S; a new one
    // has to avoid them, or the key would merely step between the controls sharing it.
    lblExclude->setBuddy(txtExclude);
    cbLinks = new QComboBox(choosing);
    // Each item carries its enum value as an int, and loading and reading go by that value, not by
    // position, so items can be reordered freely. A policy without an item would make findData
    // return -1; nothing would be selected, and Chosen would read 0 whatever was set before.
    cbLinks->addItem(
        PickText(swedish, QStringLiteral("Följs till sina mål"), QStringLiteral("Followed to their targets")),
        QVariant::fromValue(int(LinkPolicy::Follow)));
    cbLinks->addItem(PickText(swedish, QStringLiteral("Följs bara inom katalogen"),
                         QStringLiteral("Followed only inside the folder")),
        QVariant::fromValue(int(LinkPolicy::Inside)));
    cbLinks->addItem(PickText(swedish, QStringLiteral("Listas som länkar"), QStringLiteral("Listed as links")),
        QVariant::fromValue(int(LinkPolicy::Self)));
    cbLinks->addItem(PickText(swedish, QStringLiteral("Utelämnas"), QStringLiteral("Left out")),
        QVariant::fromValue(int(LinkPolicy::Skip)));
    cbLinks->setToolTip(PickText(swedish,
        QStringLiteral("Som länkar: en länk är en egen rad, och dess kontrollsumma är måltextens, som i en kopia"),
        QStringLiteral(
            "As links: a link is a row of its own, its checksum that of its target text, as a copy keeps it")));
    auto* lblLinks = new QLabel(PickText(swedish, QStringLiteral("L&änkar:"), QStringLiteral("&Links:")), choosing);
    lblLinks->setBuddy(cbLinks);
    cbOneFileSystem = new QCheckBox(
        PickText(swedish, QStringLiteral("&Stanna på ett filsystem"), QStringLiteral("Stay on &one file system")),
        choosing);
    // Works by item data like the links box: a new algorithm needs an item here before a stored
    // choice of it can survive the dialog.
    cbChecksum = new QComboBox(choosing);
    cbChecksum->addItem(PickText(swedish, QStringLiteral("Ingen"), QStringLiteral("None")),
        QVariant::fromValue(int(DigestAlgorithm::None)));
    cbChecksum->addItem(PickText(swedish, QStringLiteral("XXH3-128 (snabb)"), QStringLiteral("XXH3-128 (fast)")),
        QVariant::fromValue(int(DigestAlgorithm::Xxh128)));
    cbChecksum->addItem(PickText(swedish, QStringLiteral("SHA-256 (som bevis)"), QStringLiteral("SHA-256 (evidence)")),
        QVariant::fromValue(int(DigestAlgorithm::Sha256)));
    cbChecksum->setToolTip(PickText(swedish, QStringLiteral("Läser varje fil; inte i den klassiska tabellen"),
        QStringLiteral("Reads every file; not in the classic table")));
    auto* lblChecksum
        = new QLabel(PickText(swedish, QStringLiteral("K&ontrollsumma:"), QStringLiteral("Check&sum:")), choosing);
    lblChecksum->setBuddy(cbChecksum);
    cbSizeKind = new QComboBox(choosing);
    cbSizeKind->addItem(PickText(swedish, QStringLiteral("Byte i filen"), QStringLiteral("Bytes in the file")),
        QVariant::fromValue(int(SizeKind::Apparent)));
    cbSizeKind->addItem(
        PickText(swedish, QStringLiteral("Block på disken (som du)"), QStringLiteral("Blocks on disk (as du)")),
        QVariant::fromValue(int(SizeKind::Allocated)));
    cbSizeKind->setToolTip(PickText(swedish,
        QStringLiteral("Block: en fil med flera hårda länkar räknas en gång, katalogernas egna block ingår i summan, "
                       "och länkar som följs listas som länkar"),
        QStringLiteral("Blocks: a file with several hard links counts once, the folders' own blocks are in the total, "
                       "and links set to be followed are listed as links")));
    auto* lblSizeKind = new QLabel(PickText(swedish, QStringLiteral("Storlek:"), QStringLiteral("Size:")), choosing);
    lblSizeKind->setBuddy(cbSizeKind);
    // The bounds are shown as stored, readable or not; an unreadable one is reported when OK is
    // pressed.
    txtLarger = new QLineEdit(options.larger, choosing);
    txtSmaller = new QLineEdit(options.smaller, choosing);
    txtNewer = new QLineEdit(options.newer, choosing);
    txtOlder = new QLineEdit(options.older, choosing);
    for (QLineEdit* size : { txtLarger, txtSmaller })
        size->setPlaceholderText(PickText(swedish, QStringLiteral("t.ex. 10M"), QStringLiteral("e.g. 10M")));
    for (QLineEdit* time : { txtNewer, txtOlder })
        time->setPlaceholderText(
            PickText(swedish, QStringLiteral("t.ex. 2026-12-01"), QStringLiteral("e.g. 2026-12-01")));
    auto* lblLarger
        = new QLabel(PickText(swedish, QStringLiteral("Större än:"), QStringLiteral("Larger than:")), choosing);
    auto* lblSmaller
        = new QLabel(PickText(swedish, QStringLiteral("Mindre än:"), QStringLiteral("Smaller than:")), choosing);
    auto* lblNewer
        = new QLabel(PickText(swedish, QStringLiteral("Ändrade efter:"), QStringLiteral("Modified after:")), choosing);
    auto* lblOlder
        = new QLabel(PickText(swedish, QStringLiteral("Ändrade före:"), QStringLiteral("Modified before:")), choosing);
    lblLarger->setBuddy(txtLarger);
    lblSmaller->setBuddy(txtSmaller);
    lblNewer->setBuddy(txtNewer);
    lblOlder->setBuddy(txtOlder);
    auto* choosingLines = new QFormLayout(choosing);
    choosingLines->addRow(lblExclude, txtExclude);
    choosingLines->addRow(lblLinks, cbLinks);
    // Added without a label, the box spans both columns of the form.
    choosingLines->addRow(cbOneFileSystem);
    choosingLines->addRow(lblChecksum, cbChecksum);
    choosingLines->addRow(lblSizeKind, cbSizeKind);
    choosingLines->addRow(lblLarger, txtLarger);
    choosingLines->addRow(lblSmaller, txtSmaller);
    choosingLines->addRow(lblNewer, txtNewer);
    choosingLines->addRow(lblOlder, txtOlder);
    auto* rows = new QGroupBox(PickText(swedish, QStringLiteral("Raderna"), QStringLiteral("The rows")), this);
    cbSort = new QComboBox(rows);
    cbSort->addItem(
        PickText(swedish, QStringLiteral("Namn"), QStringLiteral("Name")), QVariant::fromValue(int(SortKey::Name)));
    cbSort->addItem(
        PickText(swedish, QStringLiteral("Storlek"), QStringLiteral("Size")), QVariant::fromValue(int(SortKey::Size)));
    cbSort->addItem(PickText(swedish, QStringLiteral("Ändringstid"), QStringLiteral("Modified time")),
        QVariant::fromValue(int(SortKey::Time)));
    auto* lblSort = new QLabel(PickText(swedish, QStringLiteral("Ordning:"), QStringLiteral("Order:")), rows);
    lblSort->setBuddy(cbSort);
    cbReverse = new QCheckBox(PickText(swedish, QStringLiteral("Omvänd (största, nyaste först)"),
                                  QStringLiteral("Reversed (largest, newest first)")),
        rows);
    seFolderDepth = new QSpinBox(rows);
    // The minimum, -1, is the value for no depth limit, and a spin box shows its special text
    // exactly at its minimum. The two must move together: with a minimum of 0, depth 0 would read
    // as "All".
    seFolderDepth->setRange(-1, 999);
    seFolderDepth->setSpecialValueText(PickText(swedish, QStringLiteral("Alla"), QStringLiteral("All")));
    seFolderDepth->setToolTip(PickText(swedish,
        QStringLiteral("Med kataloger: rader ned till detta djup, var och en med summan av allt under den"),
        QStringLiteral("With folders: rows down to this depth, each with the total of everything below it")));
    auto* lblFolderDepth
        = new QLabel(PickText(swedish, QStringLiteral("Katalogdjup:"), QStringLiteral("Folder depth:")), rows);
    lblFolderDepth->setBuddy(seFolderDepth);
    auto* rowLines = new QFormLayout(rows);
    rowLines->addRow(lblSort, cbSort);
    rowLines->addRow(cbReverse);
    rowLines->addRow(lblFolderDepth, seFolderDepth);
    cbDuplicates = new QCheckBox(PickText(swedish, QStringLiteral("Dubbletter i stället för tabellen"),
                                     QStringLiteral("Duplicates instead of the table")),
        rows);
    cbDuplicates->setToolTip(PickText(swedish,
        QStringLiteral("Spara skriver varje grupp av filer med samma innehåll, mest slösat utrymme först; inget "
                       "tas bort"),
        QStringLiteral("Save writes every group of files with the same content, most space wasted first; nothing "
                       "is deleted")));
    rowLines->addRow(cbDuplicates);
    // Stays hidden, taking no room in the layout, until accept has a problem to show.
    lblProblem = new QLabel(this);
    lblProblem->setWordWrap(true);
    lblProblem->setForegroundRole(QPalette::BrightText);
    lblProblem->hide();
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(PickText(swedish, QStringLiteral("Avbryt"), QStringLiteral("Cancel")), this);
    // accept is virtual, so this connection runs the override below with its check, although it
    // names the QDialog method.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* lines = new QVBoxLayout(this);
    lines->addWidget(text);
    lines->addWidget(cbTime);
    lines->addWidget(cbFolders);
    lines->addWidget(choosing);
    lines->addWidget(rows);
    lines->addWidget(lblProblem);
    lines->addLayout(buttons);
    // Ties the dialog to its size hint: it grows when the problem line appears and shrinks when
    // that is hidden, and the user cannot resize it.
    lines->setSizeConstraint(QLayout::SetFixedSize);

    (options.utf8Text ? rbUtf8Text : rbClassicTable)->setChecked(true);
    cbTime->setChecked(options.times);
    cbFolders->setChecked(options.folders);
    // findData turns the enum value back into the position of its item; the other boxes are loaded
    // the same way.
    cbLinks->setCurrentIndex(cbLinks->findData(int(options.links)));
    cbOneFileSystem->setChecked(options.oneFileSystem);
    cbChecksum->setCurrentIndex(cbChecksum->findData(int(options.checksum)));
    cbSizeKind->setCurrentIndex(cbSizeKind->findData(int(options.sizeKind)));
    cbSort->setCurrentIndex(cbSort->findData(int(options.order.by)));
    cbReverse->setChecked(options.order.reverse);
    // setValue keeps within the range, so a depth of 5000 from the settings file is shown as 999,
    // and Chosen then returns 999.
    seFolderDepth->setValue(options.folderDepth);
    cbDuplicates->setChecked(options.duplicates);
}

// Closes the dialog only when all four bounds can be read. Otherwise the problem is shown and the
// dialog stays open with the input intact.
void TfrmOptions::accept()
{
    const QString problem = BoundProblem(Chosen(), IsSwedish());
    // Set on each attempt, so a message from the last one is replaced, or hidden once the bound is
    // mended.
    lblProblem->setText(problem);
    lblProblem->setVisible(!problem.isEmpty());
    if (problem.isEmpty())
        QDialog::accept();
}

// Reads the controls as they stand, without checking the bounds; accept itself uses it to get the
// texts to check. A new choice needs a line here as well as in the constructor, or it falls back
// to its default.
TableOptions TfrmOptions::Chosen() const
{
    TableOptions chosen;
    chosen.utf8Text = rbUtf8Text->isChecked();
    chosen.times = cbTime->isChecked();
    chosen.folders = cbFolders->isChecked();
    // Kept exactly as typed, so the field shows the same line next time; ExcludePatterns does the
    // splitting and trimming later.
    chosen.excludes = txtExclude->text();
    // The cast relies on the item data holding values of this enum, as the constructor put them
    // there.
    chosen.links = LinkPolicy(cbLinks->currentData().toInt());
    chosen.oneFileSystem = cbOneFileSystem->isChecked();
    chosen.checksum = DigestAlgorithm(cbChecksum->currentData().toInt());
    chosen.sizeKind = SizeKind(cbSizeKind->currentData().toInt());
    chosen.folderDepth = seFolderDepth->value();
    chosen.order = { SortKey(cbSort->currentData().toInt()), cbReverse->isChecked() };
    // Trimmed here so that a bound of blanks becomes empty, which is what WriteTableOptions takes
    // for the default.
    chosen.larger = txtLarger->text().trimmed();
    chosen.smaller = txtSmaller->text().trimmed();
    chosen.newer = txtNewer->text().trimmed();
    chosen.older = txtOlder->text().trimmed();
    chosen.duplicates = cbDuplicates->isChecked();
    return chosen;
}
