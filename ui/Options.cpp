#include "ui/Options.h"

#include "core/Language.h"
#include "settings/INIToolz.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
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
    return options;
}

void WriteTableOptions(const TableOptions& options, const QString& settingsPath)
{
    IniWriteBool(Section, QStringLiteral("Text"), options.utf8Text, settingsPath);
    IniWriteBool(Section, QStringLiteral("Time"), options.times, settingsPath);
    IniWriteBool(Section, QStringLiteral("Folders"), options.folders, settingsPath);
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
    lines->addLayout(buttons);
    lines->setSizeConstraint(QLayout::SetFixedSize);

    (options.utf8Text ? rbUtf8Text : rbClassicTable)->setChecked(true);
    cbTime->setChecked(options.times);
    cbFolders->setChecked(options.folders);
}

TableOptions TfrmOptions::Chosen() const
{
    return { rbUtf8Text->isChecked(), cbTime->isChecked(), cbFolders->isChecked() };
}
