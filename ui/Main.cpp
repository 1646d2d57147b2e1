/*
 * Builds the main window, keeps its inputs in the settings file and runs the listing job on a
 * worker thread. The constructor makes the widgets with Swedish texts; FormCreate then puts in
 * English ones if needed and loads the stored values, which FormDestroy writes back. A save checks
 * the inputs, asks the user, locks the inputs and waits in RunTableJob, whose local event loop
 * keeps the window alive. While a job runs, runningJob and runningWorker let closeEvent cancel it
 * and wait for it. Menu and button handlers run through Guarded, which turns an exception into an
 * error box.
 */
#include "ui/Main.h"

#include "core/job/DuplicatesJob.h"
#include "core/model/JobMonitor.h"
#include "core/model/TableRequest.h"
#include "core/os/FileSystem.h"
#include "core/text/FileSizes.h"
#include "core/text/Language.h"
#include "core/text/Toolz.h"
#include "core/text/Version.h"
#include "settings/INIToolz.h"
#include "ui/BrowseToolz.h"
#include "ui/DialogSeam.h"
#include "ui/FormToolz.h"
#include "ui/MessageBoxes.h"
#include "ui/Progress.h"
#include "words/Words.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>

namespace {

const QString Section = QStringLiteral("Main");

// Where Verdana is missing, the sans-serif face the system prefers, at the same size.
QFont WindowFont()
{
    QFont font(QStringLiteral("Verdana"));
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont EditFont()
{
    QFont font(QStringLiteral("Fixedsys"));
    font.setPointSize(9);
    // The style hint and the fixed pitch steer the choice of a substitute where Fixedsys is
    // missing.
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

// The label is sized for the caption given here, so a later change of text needs another
// adjustSize, as in FormCreate.
QLabel* NewLabel(QWidget* parent, const QString& caption, int left, int top)
{
    auto* label = new QLabel(caption, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// The text given here is also the default that LoadInput passes along when it reads the stored
// value.
QLineEdit* NewEdit(QWidget* parent, const QString& text, int top)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setGeometry(24, top, 201, 23);
    edit->setFont(EditFont());
    return edit;
}

QCheckBox* NewCheckBox(QWidget* parent, const QString& caption, int top)
{
    auto* box = new QCheckBox(caption, parent);
    box->setGeometry(24, top, 97, 17);
    return box;
}

QPushButton* NewButton(QWidget* parent, const QString& caption, const QString& glyph, int top)
{
    auto* button = new QPushButton(QIcon(glyph), caption, parent);
    button->setGeometry(128, top, 97, 33);
    button->setIconSize(QSize(16, 16));
    // Enter on a focused button presses that button, as it does on Windows.
    button->setAutoDefault(true);
    return button;
}

// The save dialog's types, in the order of SaveSuffixes; the first is the classic table.
QStringList SaveTypes(bool swedish)
{
    // The order must be the same in both languages and match the index worked out in
    // btnSaveToBrowseClick: table 0, CSV 1, JSON 2, HTML 3.
    if (swedish)
        return { QStringLiteral("Tabell (*.TXT)"), QStringLiteral("CSV-filer (*.csv)"),
            QStringLiteral("JSON-filer (*.json)"), QStringLiteral("HTML (*.html *.htm)") };
    return { QStringLiteral("Table (*.TXT)"), QStringLiteral("CSV Files (*.csv)"),
        QStringLiteral("JSON Files (*.json)"), QStringLiteral("HTML (*.html *.htm)") };
}

const QStringList SaveSuffixes { QStringLiteral("TXT"), QStringLiteral("csv"), QStringLiteral("json"),
    QStringLiteral("html") };

} // namespace

namespace {

// The second line of the Done box when folders below the one listed could not be read.
QString UnreadableText(const QStringList& unreadable)
{
    // An empty text tells btnSaveClick to leave the second line out.
    if (unreadable.isEmpty())
        return QString();
    const bool swedish = IsSwedish();
    if (unreadable.size() == 1)
        return PickText(
            swedish, QStringLiteral("1 katalog kunde inte läsas: %1"), QStringLiteral("1 folder could not be read: %1"))
            .arg(PrintableText(unreadable.constFirst()));
    // Both values go into one arg call, so a "%2" inside a folder name is not taken for a place to
    // fill.
    return PickText(swedish, QStringLiteral("%1 kataloger kunde inte läsas, den första: %2"),
        QStringLiteral("%1 folders could not be read, the first: %2"))
        .arg(FormatCount(unreadable.size()), PrintableText(unreadable.constFirst()));
}

// The line under "Done!" that says what was written: how many files the table lists, and where.
QString WrittenText(qint64 files, const QString& path)
{
    const bool swedish = IsSwedish();
    if (files == 1)
        return PickText(swedish, QStringLiteral("1 fil listad i %1"), QStringLiteral("1 file listed in %1"))
            .arg(PrintableText(path));
    return PickText(swedish, QStringLiteral("%1 filer listade i %2"), QStringLiteral("%1 files listed in %2"))
        .arg(FormatCount(files), PrintableText(path));
}

} // namespace

TfrmMain::TfrmMain(const MainOptions& mainOptions, QWidget* parent)
    : QMainWindow(parent)
    , options(mainOptions)
{
    setObjectName(QStringLiteral("frmMain"));
    // CustomizeWindowHint turns off the default title bar hints, so only those listed are asked
    // for. There is no maximise button, in keeping with the fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Vindra " VINDRA_VERSION));
    setFont(WindowFont());

    mnuMain = menuBar();
    mnuMainFile = mnuMain->addMenu(QStringLiteral("&Arkiv"));
    mnuMainFileOptions = mnuMainFile->addAction(QStringLiteral("&Alternativ..."));
    mnuMainFile->addSeparator();
    mnuMainFileQuit = mnuMainFile->addAction(QStringLiteral("&Avsluta!"));
    mnuMainFileQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    mnuMainHelp = mnuMain->addMenu(QStringLiteral("&Hjälp"));
    mnuMainHelpAbout = mnuMainHelp->addAction(QStringLiteral("&Om..."));
    mnuMainHelpAbout->setShortcut(QKeySequence(Qt::Key_F1));

    client = new QWidget(this);
    // ShowOptionsInForce uses the same 249 by 329 when no option is in force, so the two places
    // must be changed together.
    client->setFixedSize(249, 329);
    // DrawSeparator shades the palette's Button colour, so the background has the same role and
    // the etched lines match it.
    client->setBackgroundRole(QPalette::Button);
    client->setAutoFillBackground(true);
    setCentralWidget(client);
    // The window takes its size from its contents and cannot be resized by hand;
    // ShowOptionsInForce relies on this when it changes the height of client.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    const QString folder = QStringLiteral(":/vindra/folder.png");
    lblDirectory = NewLabel(client, QStringLiteral("Katalog:"), 24, 24);
    txtDirectory = NewEdit(client, QString(), 40);
    btnBrowse = NewButton(client, QStringLiteral("Bläddra..."), folder, 72);
    cbRecursive = NewCheckBox(client, QStringLiteral("&Rekursivt"), 72);
    lblFilter = NewLabel(client, QStringLiteral("Filter:"), 24, 120);
    txtFilter = NewEdit(client, QStringLiteral("*.*"), 136);
    lblSaveTo = NewLabel(client, QStringLiteral("Spara till:"), 24, 176);
    txtSaveTo = NewEdit(client, QString(), 192);
    btnSaveToBrowse = NewButton(client, QStringLiteral("Bläddra..."), folder, 224);
    cbSizeB = NewCheckBox(client, QStringLiteral("Storlek i &B"), 272);
    btnSave = NewButton(client, QStringLiteral("&Spara!"), QStringLiteral(":/vindra/diskette.png"), 272);
    lblOptions = new QLabel(client);
    // An option's text, such as an exclude list, may hold characters that would otherwise be read
    // as markup.
    lblOptions->setTextFormat(Qt::PlainText);
    lblOptions->setWordWrap(true);
    lblOptions->setGeometry(24, 321, 201, 13);
    lblOptions->hide();
    btnOptionsReset = new QPushButton(QStringLiteral("Åt&erställ"), client);
    btnOptionsReset->setAutoDefault(true);
    btnOptionsReset->hide();
    // Outside a dialog Qt drops the default mark of an auto-default button once it loses the focus.
    btnSave->setAutoDefault(false);
    btnSave->setDefault(true);

    // The browse button comes before the check box on its left.
    setTabOrder(txtDirectory, btnBrowse);
    setTabOrder(btnBrowse, cbRecursive);
    setTabOrder(cbRecursive, txtFilter);
    setTabOrder(txtFilter, txtSaveTo);
    setTabOrder(txtSaveTo, btnSaveToBrowse);
    setTabOrder(btnSaveToBrowse, cbSizeB);
    setTabOrder(cbSizeB, btnSave);
    setTabOrder(btnSave, btnOptionsReset);
    txtDirectory->setFocus();

    // The same dialog serves every browse for the output file, so it remembers its folder and file
    // between uses.
    sdSaveDialog = new QFileDialog(this);
    sdSaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    sdSaveDialog->setFileMode(QFileDialog::AnyFile);
    sdSaveDialog->setWindowTitle(QStringLiteral("Bläddra..."));
    sdSaveDialog->setNameFilters(SaveTypes(true));
    sdSaveDialog->setDefaultSuffix(QStringLiteral("TXT"));
    // The type chosen gives a typed name without an extension its own, which then picks the format.
    connect(sdSaveDialog, &QFileDialog::filterSelected, this, [this](const QString& type) {
        // A type that is not in the list gives -1, and value then falls back to the first suffix,
        // TXT.
        const qsizetype index = sdSaveDialog->nameFilters().indexOf(type);
        sdSaveDialog->setDefaultSuffix(SaveSuffixes.value(index, SaveSuffixes.constFirst()));
    });
    // The save command asks before it overwrites; the dialog does not.
    sdSaveDialog->setOption(QFileDialog::DontConfirmOverwrite);

    // Lets eventFilter see the paint events of client, on which the separators are drawn.
    client->installEventFilter(this);
    connect(mnuMainFileOptions, &QAction::triggered, this, [this] { Guarded(&TfrmMain::mnuMainFileOptionsClick); });
    connect(mnuMainFileQuit, &QAction::triggered, this, [this] { Guarded(&TfrmMain::mnuMainFileQuitClick); });
    connect(mnuMainHelpAbout, &QAction::triggered, this, [this] { Guarded(&TfrmMain::mnuMainHelpAboutClick); });
    connect(btnBrowse, &QPushButton::clicked, this, [this] { Guarded(&TfrmMain::btnBrowseClick); });
    connect(btnSaveToBrowse, &QPushButton::clicked, this, [this] { Guarded(&TfrmMain::btnSaveToBrowseClick); });
    connect(btnSave, &QPushButton::clicked, this, [this] { Guarded(&TfrmMain::btnSaveClick); });
    connect(btnOptionsReset, &QPushButton::clicked, this, [this] { Guarded(&TfrmMain::btnOptionsResetClick); });

    // Has to come last, since it changes and reads the widgets made above.
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // The child widgets are deleted only after this body has run, so the inputs can still be read.
    FormDestroy();
}

void TfrmMain::FormCreate()
{
    if (!IsSwedish()) {
        // The title is stored for the application too, because the About caption and the error box
        // in Guarded read it from there.
        SetApplicationTitle(QStringLiteral("KV-Vindra " VINDRA_VERSION));
        setWindowTitle(ApplicationTitle());
        mnuMainFile->setTitle(QStringLiteral("&File"));
        mnuMainFileOptions->setText(QStringLiteral("&Options..."));
        mnuMainFileQuit->setText(QStringLiteral("&Quit!"));
        mnuMainHelp->setTitle(QStringLiteral("&Help"));
        mnuMainHelpAbout->setText(QStringLiteral("&About..."));
        lblDirectory->setText(QStringLiteral("Directory:"));
        btnBrowse->setText(QStringLiteral("Browse..."));
        cbRecursive->setText(QStringLiteral("&Recursive"));
        lblFilter->setText(QStringLiteral("Filter:"));
        lblSaveTo->setText(QStringLiteral("Save to:"));
        btnSaveToBrowse->setText(QStringLiteral("Browse..."));
        cbSizeB->setText(QStringLiteral("Size in &B"));
        btnSave->setText(QStringLiteral("&Save!"));
        btnOptionsReset->setText(QStringLiteral("Rese&t"));
        // These labels were sized for their Swedish captions.
        for (QLabel* label : { lblDirectory, lblFilter, lblSaveTo })
            label->adjustSize();
        sdSaveDialog->setNameFilters(SaveTypes(false));
        sdSaveDialog->setWindowTitle(QStringLiteral("Browse..."));
    }

    const QString& path = options.settingsPath;
    LoadInput(txtDirectory, storedDirectory, QStringLiteral("Directory"));
    // The present state of the box is passed as the default, so a missing key leaves the window as
    // it was built.
    cbRecursive->setChecked(IniReadBool(Section, QStringLiteral("Recursive"), cbRecursive->isChecked(), path));
    LoadInput(txtFilter, storedFilter, QStringLiteral("Filter"));
    LoadInput(txtSaveTo, storedSaveTo, QStringLiteral("SaveTo"));
    cbSizeB->setChecked(IniReadBool(Section, QStringLiteral("SizeB"), cbSizeB->isChecked(), path));
    tableOptions = ReadTableOptions(path);
    ShowOptionsInForce();
}

// Sets the label, the reset button and the window's height together. It has to be called after
// each change of tableOptions, or the window shows the old options.
void TfrmMain::ShowOptionsInForce()
{
    const bool swedish = IsSwedish();
    TableRequest request;
    // A scratch request, used only to name the options; its format stays the classic table
    // whatever file name is typed.
    request.format = TableFormatKind::Table;
    ApplyTableOptions(tableOptions, request);
    QStringList inForce = OptionsInForce(request, swedish);
    // This switch is read from tableOptions, not from the request, so it is added by hand, after
    // the others.
    if (tableOptions.duplicates)
        inForce.append(PickText(swedish, QStringLiteral("dubbletter"), QStringLiteral("duplicates")));
    int height = 329;
    if (!inForce.isEmpty()) {
        const QString text
            = PickText(swedish, QStringLiteral("Gällande alternativ: "), QStringLiteral("Options in force: "))
            + inForce.join(QStringLiteral(", "));
        // A long exclude list would make the window tall; the whole text is in the tool tip.
        constexpr qsizetype kLongest = 160;
        // A text of more than 160 characters keeps its first 159, and the ellipsis makes 160.
        lblOptions->setText(text.size() > kLongest ? text.left(kLongest - 1) + u'\u2026' : text);
        lblOptions->setToolTip(text);
        // The wrapped height depends on the text, so it is asked for only after setText, at the
        // label's fixed width of 201.
        lblOptions->setFixedHeight(lblOptions->heightForWidth(201));
        btnOptionsReset->setToolTip(PickText(swedish, QStringLiteral("Återställ alternativen i Arkiv > Alternativ"),
            QStringLiteral("Reset the options of File > Options")));
        // With a label 13 pixels high, bottom() is 321 + 13 - 1 = 333. The button then starts at
        // 342, with 8 free pixels between, and the client height becomes 342 + 25 + 24 = 391.
        const int buttonTop = lblOptions->geometry().bottom() + 9;
        btnOptionsReset->setGeometry(128, buttonTop, 97, 25);
        height = buttonTop + 25 + 24;
    }
    lblOptions->setVisible(!inForce.isEmpty());
    btnOptionsReset->setVisible(!inForce.isEmpty());
    client->setFixedSize(249, height);
    // FormPaint draws one more separator while the label is shown, so a change here needs a
    // repaint.
    client->update();
}

// Keeps the stored bytes beside the text shown for them. A file name may hold bytes that do not
// survive the trip through QString, and InputBytes gives them back unchanged while the edit still
// shows that text.
void TfrmMain::LoadInput(QLineEdit* edit, StoredInput& stored, const QString& key)
{
    const QByteArray typed = QFile::encodeName(edit->text());
    stored.bytes = IniReadBytes(Section, key, typed, options.settingsPath);
    stored.shown = IniText(stored.bytes);
    edit->setText(stored.shown);
}

QByteArray TfrmMain::InputBytes(const QLineEdit* edit, const StoredInput& stored)
{
    const QString text = edit->text();
    // Only the text is compared, so an edit changed and then typed back to the same text counts as
    // untouched.
    return text == stored.shown ? stored.bytes : QFile::encodeName(text);
}

void TfrmMain::FormDestroy()
{
    // Each value is written on its own, so one failed write does not stop the others.
    const QString& path = options.settingsPath;
    // The table options are missing from this list because the handlers that change them write
    // them at once.
    IniWriteBytes(Section, QStringLiteral("Directory"), InputBytes(txtDirectory, storedDirectory), path);
    IniWriteBool(Section, QStringLiteral("Recursive"), cbRecursive->isChecked(), path);
    IniWriteBytes(Section, QStringLiteral("Filter"), InputBytes(txtFilter, storedFilter), path);
    IniWriteBytes(Section, QStringLiteral("SaveTo"), InputBytes(txtSaveTo, storedSaveTo), path);
    IniWriteBool(Section, QStringLiteral("SizeB"), cbSizeB->isChecked(), path);
}

void TfrmMain::mnuMainFileOptionsClick()
{
    TfrmOptions dialog(tableOptions, this);
    // A cancel leaves before anything is stored or shown anew.
    if (!Dialogs().RunDialog(dialog))
        return;
    tableOptions = dialog.Chosen();
    WriteTableOptions(tableOptions, options.settingsPath);
    ShowOptionsInForce();
}

void TfrmMain::btnOptionsResetClick()
{
    tableOptions = TableOptions();
    WriteTableOptions(tableOptions, options.settingsPath);
    ShowOptionsInForce();
    // The reset button had the focus and may just have been hidden, so the focus moves to an input
    // that is there.
    txtDirectory->setFocus();
}

void TfrmMain::mnuMainFileQuitClick()
{
    // Goes through closeEvent, so quitting from the menu also cancels a running job.
    close();
}

void TfrmMain::mnuMainHelpAboutClick()
{
    const bool swedish = IsSwedish();
    ShowAbout(this,
        PickText(swedish, QStringLiteral("Skapat av Vindra-utvecklarna."),
            QStringLiteral("Created by the Vindra developers.")),
        PickText(swedish, QStringLiteral("Om"), QStringLiteral("About")) + u' ' + ApplicationTitle());
}

void TfrmMain::btnBrowseClick()
{
    // The input is rewritten on a cancel too: it gets its trailing separator.
    txtDirectory->setText(BrowseForFolder(txtDirectory->text(), QString()));
}

void TfrmMain::btnSaveToBrowseClick()
{
    // Until a file is chosen here, the dialog opens where the typed name points, not in the working folder.
    if (!saveFileChosen) {
        // WithHomeFolder works on bytes, hence the encoding before it and the decoding after it.
        const QFileInfo typed(QFile::decodeName(WithHomeFolder(QFile::encodeName(txtSaveTo->text()))));
        // An empty name, or one in a folder that does not exist, leaves the dialog's folder as it
        // is.
        if (!txtSaveTo->text().isEmpty() && typed.absoluteDir().exists())
            sdSaveDialog->setDirectory(typed.absolutePath());
    }
    // The type shown is the one the typed name would be written in.
    const TableFormatKind typed = FormatForOutput(InputBytes(txtSaveTo, storedSaveTo), false);
    // A format without a type of its own in the list falls to 0, the classic table. A name read as
    // JSON gives 2, which selects the third type and the suffix json.
    const qsizetype type = typed == TableFormatKind::Csv ? 1
        : typed == TableFormatKind::Json                 ? 2
        : typed == TableFormatKind::Html                 ? 3
                                                         : 0;
    sdSaveDialog->selectNameFilter(sdSaveDialog->nameFilters().value(type));
    // filterSelected reports the user's own choice, so a type selected from code needs its suffix
    // set here.
    sdSaveDialog->setDefaultSuffix(SaveSuffixes.value(type));
    const std::optional<QString> chosen = Dialogs().RunSaveDialog(*sdSaveDialog);
    if (!chosen)
        return;
    txtSaveTo->setText(*chosen);
    sdSaveDialog->selectFile(*chosen);
    // From now on the dialog keeps its own folder, and a name typed later no longer moves it.
    saveFileChosen = true;
}

void TfrmMain::FormPaint()
{
    // A painter may be opened on a widget only while that widget handles a paint event, so this
    // must be called from eventFilter alone.
    QPainter canvas(client);
    for (const int y : { 112, 168, 264 })
        DrawSeparator(*client, canvas, 24, y, 224, y, true, 40);
    // isVisibleTo asks whether the label itself is shown, even if the window is not on the screen
    // at the moment.
    if (lblOptions->isVisibleTo(client))
        DrawSeparator(*client, canvas, 24, 313, 224, 313, true, 40);
}

// The checks come before the questions, and the questions before the lock, so an early return
// leaves the file and the inputs untouched. An exception from the job passes through the unlocking
// guard and ends in Guarded.
void TfrmMain::btnSaveClick()
{
    // A click queued before the lock must not start a second job.
    if (runningJob)
        return;

    // "~" stands for the home folder, as in a file manager; the texts then show the folder it stands for.
    const QByteArray directoryTyped = InputBytes(txtDirectory, storedDirectory);
    const QByteArray saveToTyped = InputBytes(txtSaveTo, storedSaveTo);
    const QByteArray directoryBytes = WithHomeFolder(directoryTyped);
    const QByteArray saveToBytes = WithHomeFolder(saveToTyped);
    // The messages use the text of the edit as it stands, and decode the bytes only when the home
    // folder was put in.
    const QString directory
        = directoryBytes == directoryTyped ? txtDirectory->text() : QFile::decodeName(directoryBytes);
    const QString saveTo = saveToBytes == saveToTyped ? txtSaveTo->text() : QFile::decodeName(saveToBytes);

    if (const InputProblem problem = CheckInputs(directoryBytes, txtFilter->text(), saveToBytes);
        problem != InputProblem::None) {
        QString text = InputProblemText(problem, IsSwedish());
        if (problem == InputProblem::NoDirectory) {
            // When no closer reason comes back, the box shows the general text alone.
            if (const QString why = DirectoryProblemText(directoryBytes, PrintableText(directory), IsSwedish());
                !why.isEmpty())
                text += u'\n' + why;
        }
        ShowError(this, text, QString());
        return;
    }
    TableRequest request;
    request.directory = directoryBytes;
    request.directoryText = directory;
    // The whole edit goes in as one entry; nothing is split here.
    request.filters = QStringList { txtFilter->text() };
    request.recursive = cbRecursive->isChecked();
    request.sizesInBytes = cbSizeB->isChecked();
    request.words = &Words(IsSwedish());
    request.format = FormatForOutput(saveToBytes, false);
    // The stored options are added to the values from the window, and Validate then judges the two
    // together.
    ApplyTableOptions(tableOptions, request);
    // What the command line refuses, the window refuses, for the same reason.
    if (const std::vector<RequestConflict> conflicts = Validate(request); !conflicts.empty()) {
        // Only the first conflict is shown; the user meets the next one at the next try.
        ShowError(this, RequestConflictText(conflicts.front(), request.format, IsSwedish()), QString());
        return;
    }
    // Duplicates are written as text, CSV, JSON or a page, by the file's extension as the table is.
    std::optional<DuplicatesFormat> duplicatesFormat;
    if (tableOptions.duplicates) {
        // No value means that the chosen format has no form for duplicates. A value that is left
        // here later makes the duplicates job run in place of the table job.
        duplicatesFormat = DuplicatesFormatFor(request.format);
        if (!duplicatesFormat) {
            ShowError(this,
                PickText(IsSwedish(), QStringLiteral("Dubbletter skrivs som text, csv, json eller html."),
                    QStringLiteral("Duplicates are written as text, csv, json or html.")),
                QString());
            return;
        }
    }
    // Asking here rather than in the save dialog covers a typed name as well as a chosen one.
    if (IsExistingFile(saveToBytes)
        && !AskOkCancel(this,
            PickText(IsSwedish(),
                QStringLiteral("Filen att spara tabellen till finns redan. Om du fortsätter kommer filen att "
                               "skrivas över."),
                QStringLiteral("The file to save the table to already exists. If you continue, the file will be "
                               "overwritten.")),
            PickText(IsSwedish(), QStringLiteral("Varning"), QStringLiteral("Warning"))))
        return;
    // This question comes for every save, also right after the one about overwriting.
    if (!AskConfirm(this, QString(), QString()))
        return;

    request = WithUserLocales(std::move(request));

    TableResult result;
    // The monitor and the result stand outside the block because they are read after the inputs
    // are unlocked.
    JobMonitor monitor;
    {
        // ToggleInputs works from the present state, so this call needs its counterpart in the
        // guard below, exactly once.
        ToggleInputs();
        runningJob = &monitor;
        // Whatever happens in the job, the inputs come back and the cursor is restored.
        const auto unlock = qScopeGuard([this] {
            // Cleared before the monitor goes out of scope, so closeEvent cannot reach one that is
            // gone.
            runningJob = nullptr;
            ToggleInputs();
            BusyCursorOff();
        });
        // Events already waiting are handled now, while runningJob turns a further save away, and
        // the disabled inputs can be painted before the job starts.
        ProcessPendingMessages();
        BusyCursorOn();
        TableJobFunction duplicates;
        if (duplicatesFormat) {
            // Stands in for the table job in RunTableJob and repacks its outcome as a TableResult,
            // so the reporting further down handles a single type.
            duplicates = [format = *duplicatesFormat](
                             const TableRequest& table, const QByteArray& outputPath, JobMonitor* jobMonitor) {
                DuplicatesRequest asked;
                // Assigns only the Selection part, which the two requests share; the fields
                // outside it are set one by one below.
                static_cast<Selection&>(asked) = table;
                // A link is no copy of its target: left out, unless followed only inside the folder.
                if (asked.links == LinkPolicy::Follow)
                    asked.links = LinkPolicy::Self;
                asked.directories = { table.directory };
                asked.words = table.words;
                asked.collation = table.collation;
                asked.separators = table.separators;
                asked.sizesInBytes = table.sizesInBytes;
                asked.format = format;
                const DuplicatesJobResult found = RunDuplicates(asked, JobOutput::toFile(outputPath), jobMonitor);
                TableResult listed;
                listed.fileCount = found.found.files;
                listed.written = found.written;
                listed.cancelled = found.cancelled;
                listed.folderUnreadable = found.folderUnreadable;
                listed.error = found.error;
                listed.outputPath = found.outputPath;
                // Folders and files that could not be read go into one list, the folders first,
                // each as its path and the reason.
                for (const SkippedFolder& skipped : found.found.unreadable)
                    listed.unreadable.append(skipped.path + QStringLiteral(": ") + skipped.reason);
                for (const SkippedFolder& file : found.found.unread)
                    listed.unreadable.append(file.path + QStringLiteral(": ") + file.reason);
                return listed;
            };
        }
        // When duplicates is empty, RunTableJob chooses the table job itself.
        result = RunTableJob(monitor, request, saveToBytes, duplicates);
    }

    // A job stopped by Cancel or by closing the window leaves the old table, and there is nothing to report.
    if (!monitor.cancelled()) {
        if (result.folderUnreadable) {
            ShowError(this, FolderUnreadableText(IsSwedish()) + u'\n' + directory + QStringLiteral(": ") + result.error,
                QString());
        } else if (result.written) {
            // When the job names no output path, the message shows the name from the window.
            QString detail = WrittenText(result.fileCount, result.outputPath.isEmpty() ? saveTo : result.outputPath);
            if (const QString unreadable = UnreadableText(result.unreadable); !unreadable.isEmpty())
                detail += u'\n' + unreadable;
            ShowDone(this, detail);
        } else {
            const QString path = result.outputPath.isEmpty() ? saveTo : result.outputPath;
            ShowError(this, NotSavedText(IsSwedish()) + u'\n' + path + QStringLiteral(": ") + result.error, QString());
        }
    }
    // Disabling the inputs took the focus from them.
    txtDirectory->setFocus();
}

// Runs the job on its own thread, and returns or throws once that thread has ended. The worker
// reaches the result, the request and the monitor by reference, and they live on the stack of this
// call and its caller, so no way out may skip the wait.
TableResult TfrmMain::RunTableJob(
    JobMonitor& monitor, const TableRequest& request, const QByteArray& saveTo, const TableJobFunction& instead)
{
    // A job handed in goes first, then one set in the options, and WriteTable is the last resort.
    const TableJobFunction job = instead ? instead : options.tableJob ? options.tableJob : TableJobFunction(WriteTable);
    TableResult result;
    std::exception_ptr failure;
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        // An exception that left the thread function would end the program, so it is kept and
        // thrown again on the window's thread.
        try {
            result = job(request, saveTo, &monitor);
        } catch (...) {
            failure = std::current_exception();
        }
    }));

    TfrmProgress progress(this);
    // Rejecting the dialog only asks the job to stop; the loop below still waits for the thread to
    // finish.
    connect(&progress, &QDialog::rejected, &progress, [&monitor] { monitor.cancel(); });
    QTimer refresh;
    refresh.setInterval(200);
    connect(&refresh, &QTimer::timeout, &progress, [&] { progress.UpdateProgress(monitor.progress()); });
    QTimer reveal;
    // The dialog appears once, after options.progressDelay; a job that ends sooner does not show
    // it at all.
    reveal.setSingleShot(true);
    bool revealed = false;
    connect(&reveal, &QTimer::timeout, &progress, [&] {
        // The job may have ended while the loop had not yet heard of it.
        if (worker->isFinished() || monitor.cancelled())
            return;
        revealed = true;
        // The dialog is not modal, so that the window's own close button still reaches closeEvent and
        // cancels; About would only stack a box over a running job.
        mnuMainHelpAbout->setEnabled(false);
        progress.UpdateProgress(monitor.progress());
        refresh.start();
        Dialogs().OpenProgress(progress);
    });

    QEventLoop loop;
    // Connected before the start, so the signal cannot be missed. It comes from the worker's
    // thread and is queued, so even a job that ends before exec is entered still ends the loop.
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    runningWorker = worker.get();
    // Declared after worker and so run before the thread object is deleted, also on an exception;
    // closeEvent then finds null.
    const auto forget = qScopeGuard([this] { runningWorker = nullptr; });
    worker->start();
    reveal.start(options.progressDelay);
    loop.exec();
    // The loop also ends when the application quits; the job's data live here, so it has to end first.
    if (!worker->isFinished())
        monitor.cancel();
    // If closeEvent has already waited for the thread, this returns at once.
    worker->wait();
    refresh.stop();
    // Only what the reveal timer did is undone; after a short job the menu and the activation were
    // not touched.
    if (revealed) {
        mnuMainHelpAbout->setEnabled(true);
        progress.hide();
        // Not every window manager hands the activation back to the owner of a closed dialog.
        if (isVisible())
            activateWindow();
    }

    // After the wait the worker no longer writes to failure or result, so both can be read without
    // a lock.
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

void TfrmMain::ToggleInputs()
{
    // Each input's new state is worked out from its present one, so the calls must come in pairs,
    // the first to lock and the second to unlock.
    for (QWidget* input : std::initializer_list<QWidget*> {
             txtDirectory, btnBrowse, cbRecursive, txtFilter, txtSaveTo, btnSaveToBrowse, btnSave, cbSizeB })
        input->setEnabled(ToggleEnabled(input->isEnabled()));
}

// Qt does not support exceptions that pass through its event loop, so a handler's exception has to
// stop here.
void TfrmMain::Guarded(void (TfrmMain::*handler)())
{
    QString message;
    try {
        (this->*handler)();
        return;
    } catch (const std::exception& error) {
        message = QString::fromLocal8Bit(error.what());
    } catch (...) {
        message = PickText(IsSwedish(), QStringLiteral("Ett oväntat fel inträffade."),
            QStringLiteral("An unexpected error occurred."));
    }
    // Shown after the catch blocks are left, so the exception is already released while the box
    // runs its own event loop.
    Dialogs().ShowBox({ this, BoxIcon::Error, BoxButtons::Ok, message, ApplicationTitle() });
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (runningJob) {
        // The cancel has to come before the wait, which blocks the window until the job gives up;
        // without it the window would hang for the whole job.
        runningJob->cancel();
        // The worker is still null when the close arrives during ProcessPendingMessages in
        // btnSaveClick. The job then starts with a monitor that is already cancelled.
        if (runningWorker)
            runningWorker->wait();
    }
    QMainWindow::closeEvent(event);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    // The background has been filled by the time the paint event arrives, so lines drawn here are
    // not covered. The event then goes on to client as usual.
    if (watched == client && event->type() == QEvent::Paint)
        FormPaint();
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::keyPressEvent(QKeyEvent* event)
{
    // Enter in an edit or a check box reaches the window unhandled and presses the default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && btnSave->isEnabled()) {
        // Takes the same way as a mouse click, through Guarded. While a job runs the button is
        // disabled and the key goes to the base class.
        btnSave->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TfrmMain::showEvent(QShowEvent* event)
{
    // Only the first show centres the window; later ones leave it where the user has put it.
    if (!centred) {
        centred = true;
        if (QScreen* screen = this->screen())
            move(CentredOn(screen->geometry(), frameGeometry().size()));
    }
    QMainWindow::showEvent(event);
}
