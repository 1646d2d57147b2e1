#include "ui/Options.h"

#include "core/text/Language.h"
#include "settings/INIToolz.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

const QString Section = QStringLiteral("Options");

} // namespace

TableOptions ReadTableOptions(const QString& settingsPath)
{
    TableOptions options;
    options.utf8Text = IniReadBool(Section, QStringLiteral("Text"), options.utf8Text, settingsPath);
    options.times = IniReadBool(Section, QStringLiteral("Time"), options.times, settingsPath);
    options.folders = IniReadBool(Section, QStringLiteral("Folders"), options.folders, settingsPath);
    const QByteArray excludes = IniReadBytes(Section, QStringLiteral("Exclude"), QByteArray(), settingsPath);
    // Patterns are text; bytes that are not UTF-8 would become patterns nobody typed.
    if (QUtf8StringView(excludes).isValidUtf8())
        options.excludes = QString::fromUtf8(excludes);
    // By name; a file from before the four ways has only "not followed", which lists links as links.
    const QByteArray links = IniReadBytes(Section, QStringLiteral("Links"), QByteArray(), settingsPath);
    options.links
        = LinkPolicyNamed(QString::fromLatin1(links))
              .value_or(IniReadBool(Section, QStringLiteral("FollowLinks"), true, settingsPath) ? LinkPolicy::Follow
                                                                                                : LinkPolicy::Self);
    options.oneFileSystem = IniReadBool(Section, QStringLiteral("OneFileSystem"), options.oneFileSystem, settingsPath);
    // By name, so the file reads as it is meant; an unknown name is none.
    const QByteArray checksum = IniReadBytes(Section, QStringLiteral("Checksum"), QByteArray(), settingsPath);
    options.checksum = DigestAlgorithmNamed(QString::fromLatin1(checksum)).value_or(DigestAlgorithm::None);
    return options;
}

void WriteTableOptions(const TableOptions& options, const QString& settingsPath)
{
    IniWriteBool(Section, QStringLiteral("Text"), options.utf8Text, settingsPath);
    IniWriteBool(Section, QStringLiteral("Time"), options.times, settingsPath);
    IniWriteBool(Section, QStringLiteral("Folders"), options.folders, settingsPath);
    IniWriteString(Section, QStringLiteral("Exclude"), options.excludes, settingsPath);
    IniWriteBool(Section, QStringLiteral("FollowLinks"), options.links == LinkPolicy::Follow, settingsPath);
    if (options.links != LinkPolicy::Follow
        || !IniReadBytes(Section, QStringLiteral("Links"), QByteArray(), settingsPath).isEmpty())
        IniWriteString(Section, QStringLiteral("Links"), LinkPolicyName(options.links), settingsPath);
    IniWriteBool(Section, QStringLiteral("OneFileSystem"), options.oneFileSystem, settingsPath);
    // Only once chosen: a settings file of a window that never offered it stays as it was.
    if (options.checksum != DigestAlgorithm::None
        || !IniReadBytes(Section, QStringLiteral("Checksum"), QByteArray(), settingsPath).isEmpty())
        IniWriteString(Section, QStringLiteral("Checksum"), DigestAlgorithmName(options.checksum), settingsPath);
}

QStringList ExcludePatterns(const QString& line)
{
    QStringList patterns;
    for (const QStringView piece : QStringView(line).split(u';')) {
        if (const QStringView pattern = piece.trimmed(); !pattern.isEmpty())
            patterns.append(pattern.toString());
    }
    return patterns;
}

void ApplyTableOptions(const TableOptions& options, TableRequest& request)
{
    if (request.format == TableFormatKind::Table && options.utf8Text)
        request.format = TableFormatKind::Text;
    request.times = options.times;
    request.folders = options.folders;
    request.excludes = ExcludePatterns(options.excludes);
    request.links = options.links;
    request.oneFileSystem = options.oneFileSystem;
    request.checksum = options.checksum;
}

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
    if (request.links != LinkPolicy::Follow)
        shown.append(PickText(swedish, QStringLiteral("länkar %1"), QStringLiteral("links %1"))
                         .arg(LinkPolicyName(request.links)));
    if (request.oneFileSystem)
        shown.append(PickText(swedish, QStringLiteral("ett filsystem"), QStringLiteral("one file system")));
    if (request.checksum != DigestAlgorithm::None)
        shown.append(PickText(swedish, QStringLiteral("kontrollsumma %1"), QStringLiteral("checksum %1"))
                         .arg(DigestAlgorithmName(request.checksum)));
    return shown;
}

TfrmOptions::TfrmOptions(const TableOptions& options, QWidget* owner)
    : QDialog(owner)
{
    const bool swedish = IsSwedish();
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(PickText(swedish, QStringLiteral("Alternativ"), QStringLiteral("Options")));
    setWindowModality(Qt::WindowModal);

    auto* text = new QGroupBox(PickText(swedish, QStringLiteral("Tabellens text"), QStringLiteral("Table text")), this);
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
    lblExclude->setBuddy(txtExclude);
    cbLinks = new QComboBox(choosing);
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
    auto* choosingLines = new QFormLayout(choosing);
    choosingLines->addRow(lblExclude, txtExclude);
    choosingLines->addRow(lblLinks, cbLinks);
    choosingLines->addRow(cbOneFileSystem);
    choosingLines->addRow(lblChecksum, cbChecksum);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(PickText(swedish, QStringLiteral("Avbryt"), QStringLiteral("Cancel")), this);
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
    lines->addLayout(buttons);
    lines->setSizeConstraint(QLayout::SetFixedSize);

    (options.utf8Text ? rbUtf8Text : rbClassicTable)->setChecked(true);
    cbTime->setChecked(options.times);
    cbFolders->setChecked(options.folders);
    cbLinks->setCurrentIndex(cbLinks->findData(int(options.links)));
    cbOneFileSystem->setChecked(options.oneFileSystem);
    cbChecksum->setCurrentIndex(cbChecksum->findData(int(options.checksum)));
}

TableOptions TfrmOptions::Chosen() const
{
    return { rbUtf8Text->isChecked(), cbTime->isChecked(), cbFolders->isChecked(), txtExclude->text(),
        LinkPolicy(cbLinks->currentData().toInt()), cbOneFileSystem->isChecked(),
        DigestAlgorithm(cbChecksum->currentData().toInt()) };
}
