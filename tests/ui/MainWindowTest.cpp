// The real window, driven through its controls, with the dialogs answered by a fake and the table job
// replaced where a test needs to look inside it.

#include "FakeDialogs.h"
#include "core/model/JobMonitor.h"
#include "tests/AsNobody.h"
#include "tests/PinnedVariable.h"
#include "ui/Main.h"
#include "ui/Options.h"
#include "ui/Progress.h"
#include "words/Words.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What the fake table job saw while it ran.
struct JobCall
{
    // In order: directory text, filters joined with a semicolon, recursive, sizes in bytes,
    // whether the Swedish words were passed, and the output path. The flags are "1" or "0", so one
    // comparison covers them all.
    QStringList arguments;
    QByteArray directory, output; // as the file system gets them
    TableFormatKind format = TableFormatKind::Table;
    bool times = false;
    bool folders = false;
    QStringList filters, excludes;
    LinkPolicy links = LinkPolicy::Follow;
    bool oneFileSystem = false;
    int maxDepth = -1;
    DigestAlgorithm checksum = DigestAlgorithm::None;
    bool onWorkerThread = false;
    // Stays false when the window's thread did not answer in time, which is how a job that blocks
    // the window would show up.
    bool windowAnswered = false; // the window's thread looked at the window while the job waited
    QList<bool> inputsEnabled; // the eight locked controls, in locking order
    bool labelsAndMenuEnabled = false;
    bool busyCursor = false;
    // Set only by the fake job that runs until it is cancelled; it stays false when the ten-second
    // failsafe ended the wait instead.
    bool sawCancel = false;
};

// The order here decides the order of JobCall::inputsEnabled, and the number of widgets is
// repeated as the 8 in the locking test. A control added to the lock has to be added in both
// places.
QList<QWidget*> LockedInputs(const TfrmMain& w)
{
    return { w.txtDirectory, w.btnBrowse, w.cbRecursive, w.txtFilter, w.txtSaveTo, w.btnSaveToBrowse, w.btnSave,
        w.cbSizeB };
}

bool AllEnabled(const QList<QWidget*>& widgets)
{
    return std::all_of(widgets.begin(), widgets.end(), [](const QWidget* w) { return w->isEnabled(); });
}

// Gives an empty array for a missing file too, so a comparison with expected bytes also proves
// that the file exists as long as those bytes are not empty.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs look on the thread of context while the calling thread waits; false when that thread did not get
// round to it, as when it is blocked instead of running its event loop.
bool OnThreadOf(QObject* context, const std::function<void()>& look)
{
    // Shared with the queued call, because the caller may give up after ten seconds and return
    // while that call is still waiting. A semaphore on this stack would then be gone when the call
    // releases it.
    const auto done = std::make_shared<QSemaphore>();
    // Queued, so look runs from the event loop of the context's thread. If that thread is stuck in
    // a plain wait, the call never starts and the wait below times out.
    QMetaObject::invokeMethod(
        context,
        [look, done] {
            look();
            done->release();
        },
        Qt::QueuedConnection);
    // The release comes after look, so a true result also means that everything look wrote can be
    // read here.
    return done->tryAcquire(1, 10000);
}

// Empty files in folders of a thousand, made by plain system calls to keep the test quick.
bool MakeLargeTree(const QString& root, int folders)
{
    // Makes folders times 1000 files, named d0/f0 and so on. O_EXCL and mkdir both fail on a name
    // already taken, so root has to be a fresh folder; the first failure stops the work and
    // returns false.
    for (int d = 0; d < folders; ++d) {
        const QString folder = root + u"/d"_s + QString::number(d);
        if (!QDir().mkdir(folder))
            return false;
        for (int f = 0; f < 1000; ++f) {
            const int fd = ::open(QFile::encodeName(folder + u"/f"_s + QString::number(f)).constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            ::close(fd);
        }
    }
    return true;
}

} // namespace

// Qt Test calls init before every test function and every data row, so each starts from a new
// folder, an English locale and a fake job that succeeds. A test steers the fake through the
// members below, clicks in the window, and then checks three records: jobCalls for what the job
// was asked, FakeDialogs for what the user was asked, and the settings file for what was stored.
class MainWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> temp;
    // Only a path: the file is there if a test writes it before NewWindow or a window saves its
    // inputs.
    QString settings;
    // Filled by the fake job on its worker thread. The tests look at it after the click on Save
    // has returned, when the run is over.
    QList<JobCall> jobCalls;
    // What the fake job returns when it neither throws nor waits to be cancelled. It is read when
    // the job runs, so a test can change it after the window is made.
    TableResult jobResult;
    bool jobThrows = false;
    // The fake job then reports some progress and runs until it is cancelled.
    bool jobRunsUntilCancelled = false;
    // Works only together with jobRunsUntilCancelled, because the fake returns before it gets to
    // the close otherwise.
    bool jobClosesTheWindow = false;
    // In milliseconds. Copied into the options when NewWindow is called, so unlike the job flags
    // it has to be set before that.
    int progressDelay = 500;
    // Does not own the window. It is set when NewWindow has built one and is not cleared when the
    // window goes, so only a running job may use it.
    TfrmMain* window = nullptr; // the newest window, for the fake job to look at

    // A window on its own settings file whose table job records what it saw.
    std::unique_ptr<TfrmMain> NewWindow(bool withFakeJob = true)
    {
        MainOptions options;
        options.settingsPath = settings;
        options.progressDelay = progressDelay;
        if (withFakeJob) {
            // Captures the test object and not copies of its flags, so a flag changed between two
            // clicks affects the next run of the same window.
            options.tableJob = [this](const TableRequest& request, const QByteArray& outputPath, JobMonitor* monitor) {
                TfrmMain* w = window;
                // Shared with the look at the window, which may come late when the test has already failed.
                const auto call = std::make_shared<JobCall>();
                // The words are compared by address: the request is Swedish if it points at the
                // very table that Words(true) returns. The filters are joined only for this list;
                // the separate filters field shows whether they came as one pattern or several.
                call->arguments = { request.directoryText, request.filters.join(u';'),
                    QString::number(request.recursive), QString::number(request.sizesInBytes),
                    QString::number(request.words == &Words(true)), QFile::decodeName(outputPath) };
                // Kept as bytes beside the text in arguments, since a name that is not UTF-8
                // cannot be checked once it has been decoded.
                call->directory = request.directory;
                call->format = request.format;
                call->times = request.times;
                call->folders = request.folders;
                call->filters = request.filters;
                call->excludes = request.excludes;
                call->links = request.links;
                call->oneFileSystem = request.oneFileSystem;
                call->maxDepth = request.maxDepth;
                call->checksum = request.checksum;
                call->output = outputPath;
                // Compared with the thread the window lives in, so the answer does not depend on
                // how the worker was started.
                call->onWorkerThread = QThread::currentThread() != w->thread();
                // Only a short job looks: closing the window waits for a long one to end.
                if (call->onWorkerThread && !jobRunsUntilCancelled) {
                    // The job stands still here until the look is done, which guarantees that the
                    // locks are seen while the job runs and not after it has ended.
                    call->windowAnswered = OnThreadOf(w, [call, w] {
                        for (QWidget* input : LockedInputs(*w))
                            call->inputsEnabled.append(input->isEnabled());
                        call->labelsAndMenuEnabled = w->lblDirectory->isEnabled() && w->lblFilter->isEnabled()
                            && w->lblSaveTo->isEnabled() && w->mnuMain->isEnabled() && w->mnuMainFileQuit->isEnabled();
                        // overrideCursor returns null when no override is set, so the pointer is
                        // tested before its shape.
                        call->busyCursor = QApplication::overrideCursor()
                            && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                    });
                }
                // Runs on every way out of the job, the exception included, and after sawCancel is
                // set. That is why a job that throws is still counted in jobCalls.
                const auto record = qScopeGuard([&] { jobCalls.append(*call); });
                if (jobThrows)
                    throw std::runtime_error("out of something");
                if (!jobRunsUntilCancelled)
                    return jobResult;

                // 12345 files and 1234567890 bytes. Divided by 1024 three times the bytes come to
                // 1.15, the "1.15 GB" that the progress test waits for.
                monitor->publish(12345, 1234567890);
                // The tags are part of the folder name and must reach the label as plain
                // characters, not turn into bold text.
                monitor->reading(u"/data/<b>photos</b>"_s);
                // A widget may only be closed from its own thread, so the worker queues the call
                // and goes on waiting for the cancel that the close should bring.
                if (jobClosesTheWindow)
                    QMetaObject::invokeMethod(
                        w, [w] { w->close(); }, Qt::QueuedConnection);
                // Polls once a millisecond. The ten-second limit keeps a window that never cancels
                // from hanging the test run; sawCancel then tells the test what happened.
                for (QDeadlineTimer failsafe(10000); !monitor->cancelled() && !failsafe.hasExpired();)
                    QThread::msleep(1);
                call->sawCancel = monitor->cancelled();
                // Only cancelled is set, so a window that reported "Done!" or an error after this
                // result would show one message box too many.
                TableResult stopped;
                stopped.cancelled = true;
                return stopped;
            };
        }
        auto created = std::make_unique<TfrmMain>(options);
        window = created.get();
        return created;
    }

    // Focus and keyboard tests need the window to be active, since QApplication::focusWidget is
    // null otherwise. The QVERIFY returns only from this helper; the calling test goes on, already
    // marked as failed.
    void ShowActive(TfrmMain& w)
    {
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }

    QString TempPath(const QString& name) const { return temp->filePath(name); }

    // The content "old" is what later comparisons look for to prove that an existing table was not
    // touched. The parent folder has to exist.
    void MakeFile(const QString& name)
    {
        QFile file(TempPath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
    }

private Q_SLOTS:
    void init()
    {
        // Assigning a new folder deletes the one of the previous row, with its settings file and
        // tables.
        temp = std::make_unique<QTemporaryDir>();
        settings = temp->filePath(u"vindra.INI"_s);
        jobCalls.clear();
        jobResult = TableResult();
        // A default result does not count as a success here, so the plain case is set up as a
        // written table with no files listed.
        jobResult.written = true;
        jobThrows = false;
        jobRunsUntilCancelled = false;
        jobClosesTheWindow = false;
        progressDelay = 500;
        SetApplicationTitle(u"Vindra 1.30"_s);
        // The rows that need Swedish call UseLanguage again before they make a window, because the
        // locale set here would otherwise decide its captions.
        UseLanguage(false);
    }

    void captionsFollowTheLanguage_data()
    {
        QTest::addColumn<bool>("swedish");
        // The captions are matched by position with the list built in the test, so the two rows
        // and that list have to change together.
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("Swedish") << true
                                 << QStringList { u"Vindra 1.30"_s, u"Vindra 1.30"_s, u"&Arkiv"_s, u"&Avsluta!"_s,
                                        u"&Hjälp"_s, u"&Om..."_s, u"Katalog:"_s, u"Bläddra..."_s, u"&Rekursivt"_s,
                                        u"Filter:"_s, u"Spara till:"_s, u"Bläddra..."_s, u"Storlek i &B"_s,
                                        u"&Spara!"_s, u"Bläddra..."_s,
                                        u"Tabell (*.TXT)|CSV-filer (*.csv)|JSON-filer (*.json)|HTML (*.html *.htm)"_s,
                                        u"&Alternativ..."_s };
        QTest::newRow("English") << false
                                 << QStringList { u"KV-Vindra 1.30"_s, u"KV-Vindra 1.30"_s, u"&File"_s, u"&Quit!"_s,
                                        u"&Help"_s, u"&About..."_s, u"Directory:"_s, u"Browse..."_s, u"&Recursive"_s,
                                        u"Filter:"_s, u"Save to:"_s, u"Browse..."_s, u"Size in &B"_s, u"&Save!"_s,
                                        u"Browse..."_s,
                                        u"Table (*.TXT)|CSV Files (*.csv)|JSON Files (*.json)|HTML (*.html *.htm)"_s,
                                        u"&Options..."_s };
    }
    void captionsFollowTheLanguage()
    {
        QFETCH(bool, swedish);
        QFETCH(QStringList, captions);
        UseLanguage(swedish);
        const auto w = NewWindow();
        // ApplicationTitle comes first to show that the title and the window caption agree. The
        // name filters are joined with a bar to make one text of the whole list.
        const QStringList shown { ApplicationTitle(), w->windowTitle(), w->mnuMainFile->title(),
            w->mnuMainFileQuit->text(), w->mnuMainHelp->title(), w->mnuMainHelpAbout->text(), w->lblDirectory->text(),
            w->btnBrowse->text(), w->cbRecursive->text(), w->lblFilter->text(), w->lblSaveTo->text(),
            w->btnSaveToBrowse->text(), w->cbSizeB->text(), w->btnSave->text(), w->sdSaveDialog->windowTitle(),
            w->sdSaveDialog->nameFilters().join(u'|'), w->mnuMainFileOptions->text() };
        QCOMPARE(shown, captions);
        // Labels fit their captions in either language; nothing else moves.
        for (const QLabel* label : { w->lblDirectory, w->lblFilter, w->lblSaveTo })
            QVERIFY(label->width() >= label->sizeHint().width());
    }

    void designIsFixed()
    {
        const auto w = NewWindow();
        ShowActive(*w);
        // The size without the options line. That line makes the window taller when options are in
        // force, which has its own test.
        QCOMPARE(w->centralWidget()->size(), QSize(249, 329));
        QVERIFY(!w->lblOptions->isVisible() && !w->btnOptionsReset->isVisible()); // the defaults are in force
        // Equal minimum and maximum sizes are what keeps the user from resizing the window.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);

        // Left, top, width and height inside the central widget. The labels are checked apart and
        // only for their position, since their width follows the language.
        const struct
        {
            QWidget* widget;
            QRect geometry;
        } controls[] = {
            { w->txtDirectory, { 24, 40, 201, 23 } },
            { w->btnBrowse, { 128, 72, 97, 33 } },
            { w->cbRecursive, { 24, 72, 97, 17 } },
            { w->txtFilter, { 24, 136, 201, 23 } },
            { w->txtSaveTo, { 24, 192, 201, 23 } },
            { w->btnSaveToBrowse, { 128, 224, 97, 33 } },
            { w->cbSizeB, { 24, 272, 97, 17 } },
            { w->btnSave, { 128, 272, 97, 33 } },
        };
        for (const auto& control : controls)
            QCOMPARE(control.widget->geometry(), control.geometry);
        QCOMPARE(w->lblDirectory->pos(), QPoint(24, 24));
        QCOMPARE(w->lblFilter->pos(), QPoint(24, 120));
        QCOMPARE(w->lblSaveTo->pos(), QPoint(24, 176));

        // The tab order, from the focus at start-up.
        QCOMPARE(QApplication::focusWidget(), w->txtDirectory);
        // Ends with the control it starts from, so the loop also checks that Tab wraps round from
        // Save to the directory.
        const QList<QWidget*> order { w->txtDirectory, w->btnBrowse, w->cbRecursive, w->txtFilter, w->txtSaveTo,
            w->btnSaveToBrowse, w->cbSizeB, w->btnSave, w->txtDirectory };
        for (qsizetype i = 1; i < order.size(); ++i) {
            // The key goes to whatever has the focus now, so one wrong step makes the following
            // ones fail as well; the first failure is the one to read.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }

        // The default button is the one Enter presses from the other controls, as enterPressesSave
        // checks.
        QVERIFY(w->btnSave->isDefault());
        QCOMPARE(w->mnuMainFileQuit->shortcut(), QKeySequence(u"Ctrl+Q"_s));
        // Options comes first in the File menu, Quit last.
        const QList<QAction*> fileItems = w->mnuMainFile->actions();
        QCOMPARE(fileItems.constFirst(), w->mnuMainFileOptions);
        QCOMPARE(fileItems.constLast(), w->mnuMainFileQuit);
        QCOMPARE(w->mnuMainHelpAbout->shortcut(), QKeySequence(u"F1"_s));
        QCOMPARE(w->sdSaveDialog->defaultSuffix(), u"TXT"_s);
        // The dialog must not ask about overwriting, because Save asks that itself for chosen and
        // typed names alike.
        QVERIFY(w->sdSaveDialog->testOption(QFileDialog::DontConfirmOverwrite));
        // Whatever fonts are installed, the edits show a face whose letters are all as wide (what Qt
        // calls the face's pitch differs between families that look alike).
        for (const QLineEdit* edit : { w->txtDirectory, w->txtFilter, w->txtSaveTo }) {
            // Compares the narrowest and the widest letter, alone and in a run of four, which must
            // both come out equally wide.
            const QFontMetrics metrics = edit->fontMetrics();
            QCOMPARE(metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u'W'));
            QCOMPARE(metrics.horizontalAdvance(u"iiii"_s), metrics.horizontalAdvance(u"WWWW"_s));
        }
        QVERIFY(!w->btnBrowse->icon().isNull() && !w->btnSave->icon().isNull());
    }

    void f1ShowsTheAboutBox_data()
    {
        QTest::addColumn<bool>("swedish");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("Swedish") << true << u"Om Vindra 1.30"_s << u"Skapat av Vindra-utvecklarna."_s;
        QTest::newRow("English") << false << u"About KV-Vindra 1.30"_s << u"Created by the Vindra developers."_s;
    }
    void f1ShowsTheAboutBox()
    {
        QFETCH(bool, swedish);
        UseLanguage(swedish);
        // Made before the window here and in the other tests, so the window is destroyed while its
        // dialogs are still answered by the fake.
        FakeDialogs dialogs;
        const auto w = NewWindow();
        ShowActive(*w);
        // Sent to the window and not to the menu item, so the shortcut itself is tested.
        QTest::keyClick(w.get(), Qt::Key_F1);
        QCOMPARE(dialogs.boxes.size(), 1);
        const BoxRequest& box = dialogs.boxes.constFirst();
        QCOMPARE(box.owner, w.get());
        QCOMPARE(box.icon, BoxIcon::Information);
        QCOMPARE(box.buttons, BoxButtons::Ok);
        // QTEST compares with the column of that name in the current data row.
        QTEST(box.caption, "caption");
        QTEST(box.text, "text");
        QVERIFY(w->isVisible());
    }

    void firstRunSavesTheDefaultsOnQuit()
    {
        auto w = NewWindow();
        QCOMPARE(w->txtDirectory->text(), QString());
        QVERIFY(!w->cbRecursive->isChecked());
        QCOMPARE(w->txtFilter->text(), u"*.*"_s);
        QCOMPARE(w->txtSaveTo->text(), QString());
        QVERIFY(!w->cbSizeB->isChecked());
        // Opening a window on a missing file must only read. The file appears when the window is
        // closed.
        QVERIFY(!QFile::exists(settings));

        ShowActive(*w);
        QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!w->isVisible());
        // Destroying the window before the file is read makes the check hold for saving on close
        // and on destruction alike.
        w.reset();
        // There is no [Options] section: nothing was chosen in the options dialog, so nothing is
        // stored for it.
        QCOMPARE(ReadAll(settings), QByteArray("[Main]\nDirectory=\nRecursive=0\nFilter=*.*\nSaveTo=\nSizeB=0\n"));
    }

    void inputsComeBackFromTheSettingsFile()
    {
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The keys are deliberately in another order than the window writes them. 0x10 is 16, so
        // Recursive is on, while SizeB=yes is no integer and leaves the box as the form has it,
        // unchecked.
        file.write("[Main]\nSizeB=yes\nDirectory=/data/with space/\nRecursive=0x10\nFilter=\nSaveTo=/out/t.TXT\n");
        file.close();

        auto w = NewWindow();
        QCOMPARE(w->txtDirectory->text(), u"/data/with space/"_s);
        QVERIFY(w->cbRecursive->isChecked());
        QCOMPARE(w->txtFilter->text(), QString()); // an empty value, not the default
        QCOMPARE(w->txtSaveTo->text(), u"/out/t.TXT"_s);
        QVERIFY(!w->cbSizeB->isChecked()); // not an integer: the form's state

        // The blanks on both sides must survive the trip through the file, whose format trims a
        // bare value.
        w->txtFilter->setText(u" *.log "_s);
        w->cbSizeB->setChecked(true);
        w->cbRecursive->setChecked(false);
        // The old window has to be gone before the new one is made, since its inputs are stored on
        // the way out.
        w.reset();
        w = NewWindow();
        QCOMPARE(w->txtFilter->text(), u" *.log "_s);
        QVERIFY(w->cbSizeB->isChecked());
        QVERIFY(!w->cbRecursive->isChecked());
        QCOMPARE(w->txtDirectory->text(), u"/data/with space/"_s);
    }

    // The checks run directory first, then filter, then output. The row "empty filter" proves the
    // order: its output is empty too, yet only the filter is named.
    void saveChecksTheInputsInOrder_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("saveTo");
        QTest::addColumn<QString>("error"); // TEMP stands for the scratch folder
        const QString noDirectory = u"Specify an existing directory."_s;
        QTest::newRow("all empty") << QString() << QString() << QString() << noDirectory;
        QTest::newRow("missing directory")
            << u"missing"_s << u"*.*"_s << u"out.TXT"_s << noDirectory + u"\nTEMP/missing: does not exist"_s;
        QTest::newRow("directory is a file")
            << u"file.txt"_s << u"*.*"_s << u"out.TXT"_s << noDirectory + u"\nTEMP/file.txt: is not a folder"_s;
        QTest::newRow("empty filter") << u"."_s << QString() << QString() << u"Specify a filter."_s;
        QTest::newRow("empty output") << u"."_s << u"*.*"_s << QString()
                                      << u"Specify a filename to save the table to."_s;
    }
    void saveChecksTheInputsInOrder()
    {
        QFETCH(QString, directory);
        QFETCH(QString, filter);
        QFETCH(QString, saveTo);
        MakeFile(u"file.txt"_s);
        FakeDialogs dialogs;
        const auto w = NewWindow();
        ShowActive(*w);
        // An empty name stays empty. Put through TempPath it would become the scratch folder
        // itself, which exists, and the row "all empty" would test something else.
        const auto inTemp = [this](const QString& name) { return name.isEmpty() ? name : TempPath(name); };
        w->txtDirectory->setText(inTemp(directory));
        w->txtFilter->setText(filter);
        w->txtSaveTo->setText(inTemp(saveTo));
        // A refusal has to leave the focus where the user was. After a job has run it goes to the
        // directory instead.
        w->txtFilter->setFocus();

        w->btnSave->click();
        QCOMPARE(dialogs.boxes.size(), 1);
        QCOMPARE(dialogs.boxes.constFirst().icon, BoxIcon::Error);
        QCOMPARE(dialogs.boxes.constFirst().caption, u"Error"_s);
        QFETCH(QString, error);
        // replace changes the fetched copy in place, so the expected text names the folder made
        // for this row.
        QCOMPARE(dialogs.boxes.constFirst().text, error.replace(u"TEMP"_s, temp->path()));
        QVERIFY(jobCalls.isEmpty());
        QCOMPARE(QApplication::focusWidget(), w->txtFilter);
    }

    // A folder behind one without search permission; as root the check runs with nobody's rights.
    void aFolderOutOfReachSaysPermissionDenied_data()
    {
        QTest::addColumn<bool>("swedish");
        QTest::addColumn<QString>("text");
        QTest::newRow("Swedish") << true << u"Ange en existerande katalog.\n%1: åtkomst nekad"_s;
        QTest::newRow("English") << false << u"Specify an existing directory.\n%1: permission denied"_s;
    }
    void aFolderOutOfReachSaysPermissionDenied()
    {
        QFETCH(bool, swedish);
        QFETCH(QString, text);
        UseLanguage(swedish);
        const QString folder = TempPath(u"locked/inside"_s);
        QVERIFY(QDir().mkpath(folder));
        // QTemporaryDir makes its folder for the owner alone. It is opened up so that the missing
        // search bit on "locked" is the only thing in the way.
        QVERIFY(::chmod(QFile::encodeName(temp->path()).constData(), 0755) == 0);
        // 0600 leaves reading and writing but takes the search permission, so nothing below the
        // folder can be reached although the folder itself is visible.
        QVERIFY(::chmod(QFile::encodeName(TempPath(u"locked"_s)).constData(), 0600) == 0);
        // A failed QCOMPARE returns early, so the permission is given back by a guard; otherwise
        // the scratch folder could not be cleaned up.
        const auto unlock = qScopeGuard([&] { ::chmod(QFile::encodeName(TempPath(u"locked"_s)).constData(), 0755); });
        FakeDialogs dialogs;
        const auto w = NewWindow();
        w->txtDirectory->setText(folder);
        w->txtSaveTo->setText(TempPath(u"out.TXT"_s));
        if (!AsNobody([&] { w->btnSave->click(); }))
            QSKIP("running as root without the right to take the file-system rights of nobody");
        QCOMPARE(dialogs.boxes.size(), 1);
        QCOMPARE(dialogs.boxes.constFirst().icon, BoxIcon::Error);
        QCOMPARE(dialogs.boxes.constFirst().text, text.arg(folder));
        QVERIFY(jobCalls.isEmpty());
    }

    // "~" as a file manager reads it, in the directory and in the output; the header and the messages show
    // the folder it stands for.
    void aTildeIsTheHomeFolder()
    {
        // The home folder is a scratch one, so the expected paths do not depend on the account
        // that runs the test.
        const QString home = TempPath(u"home"_s);
        QVERIFY(QDir().mkpath(home + u"/data"_s));
        const PinnedVariable pinned("HOME", QFile::encodeName(home));
        FakeDialogs dialogs;
        const auto w = NewWindow();
        w->txtDirectory->setText(u"~"_s);
        w->txtSaveTo->setText(u"~/t.TXT"_s);
        w->btnSave->click();
        QCOMPARE(jobCalls.size(), 1);
        // Both the bytes for the file system and the text for the header must hold the expanded
        // folder, never the tilde.
        QCOMPARE(jobCalls[0].directory, QFile::encodeName(home));
        QCOMPARE(jobCalls[0].arguments.constFirst(), home);
        QCOMPARE(jobCalls[0].output, QFile::encodeName(home + u"/t.TXT"_s));
        // The fake result carries no output path, so the message has to fall back on the expanded
        // Save-to name.
        QCOMPARE(dialogs.boxes.constLast().text, u"Done!\n0 files listed in "_s + home + u"/t.TXT"_s);

        w->txtDirectory->setText(u"~/data/"_s);
        w->btnSave->click();
        QCOMPARE(jobCalls.size(), 2);
        // Only the tilde is replaced; the slash at the end stays as typed.
        QCOMPARE(jobCalls[1].directory, QFile::encodeName(home + u"/data/"_s));
        // What is typed stays as typed, for the next run too.
        QCOMPARE(w->txtDirectory->text(), u"~/data/"_s);

        // Only a leading "~" counts, and "~name" is that user's home.
        w->txtDirectory->setText(u"~/missing"_s);
        w->btnSave->click();
        QCOMPARE(dialogs.boxes.constLast().text,
            u"Specify an existing directory.\n"_s + home + u"/missing: does not exist"_s);
        // A tilde further into the name is an ordinary character, so this is a relative path that
        // does not exist.
        w->txtDirectory->setText(u"data/~"_s);
        w->btnSave->click();
        QCOMPARE(dialogs.boxes.constLast().text, u"Specify an existing directory.\ndata/~: does not exist"_s);
        // The account's home is looked up and must exist, or Save would rightly refuse it. Where
        // it does not, as in a bare container, this part is left out.
        if (const struct passwd* root = ::getpwnam("root"); root && QDir(QFile::decodeName(root->pw_dir)).exists()) {
            w->txtDirectory->setText(u"~root"_s);
            w->btnSave->click();
            QCOMPARE(jobCalls.size(), 3);
            QCOMPARE(jobCalls[2].directory, QByteArray(root->pw_dir));
        }
        // An unknown user leaves the name unexpanded, and the message shows it as it was typed.
        w->txtDirectory->setText(u"~no-such-user-here/x"_s);
        w->btnSave->click();
        QCOMPARE(
            dialogs.boxes.constLast().text, u"Specify an existing directory.\n~no-such-user-here/x: does not exist"_s);
    }

    void saveAsksBeforeOverwriting_data()
    {
        QTest::addColumn<QString>("output"); // "file", "directory", "dangling link" or "new"
        QTest::addColumn<QList<BoxAnswer>>("answers");
        QTest::addColumn<QStringList>("asked"); // captions of the boxes, in order
        QTest::addColumn<bool>("runs");
        const QString warning = u"Warning"_s, confirm = u"Confirm"_s, done = u"Information"_s;
        // With an empty answer queue the fake says OK to the warning and Yes to the confirmation,
        // so the rows without answers stand for a user who agrees to everything.
        QTest::newRow("new file") << u"new"_s << QList<BoxAnswer> {} << QStringList { confirm, done } << true;
        QTest::newRow("existing, OK, Yes")
            << u"file"_s << QList<BoxAnswer> {} << QStringList { warning, confirm, done } << true;
        QTest::newRow("existing, Cancel")
            << u"file"_s << QList<BoxAnswer> { BoxAnswer::Cancel } << QStringList { warning } << false;
        QTest::newRow("existing, closed")
            << u"file"_s << QList<BoxAnswer> { BoxAnswer::None } << QStringList { warning } << false;
        QTest::newRow("existing, OK, No") << u"file"_s << QList<BoxAnswer> { BoxAnswer::Ok, BoxAnswer::No }
                                          << QStringList { warning, confirm } << false;
        // The link counts as an existing file although its target is missing, so the user is
        // warned before anything is written through it.
        QTest::newRow("dangling link") << u"dangling link"_s << QList<BoxAnswer> { BoxAnswer::Cancel }
                                       << QStringList { warning } << false;
        // A directory brings no overwrite warning, only the usual question; the answer No ends the
        // row before the job would meet it.
        QTest::newRow("a directory is no file")
            << u"directory"_s << QList<BoxAnswer> { BoxAnswer::No } << QStringList { confirm } << false;
    }
    void saveAsksBeforeOverwriting()
    {
        QFETCH(QString, output);
        QFETCH(QList<BoxAnswer>, answers);
        QFETCH(QStringList, asked);
        QFETCH(bool, runs);
        QString saveTo = TempPath(u"out.TXT"_s);
        if (output == u"file")
            MakeFile(u"out.TXT"_s);
        else if (output == u"directory")
            saveTo = temp->path();
        else if (output == u"dangling link")
            QVERIFY(QFile::link(TempPath(u"nowhere"_s), saveTo));

        FakeDialogs dialogs;
        dialogs.boxAnswers = answers;
        bool lockedWhileAsking = false;
        const auto w = NewWindow();
        // Looks at the inputs while a box is up. Locking belongs after the last question, so a
        // user who backs out finds the window as it was. The closing "Information" box is not
        // looked at here.
        dialogs.onBox = [&](const BoxRequest& box) {
            if (box.caption != u"Information" && !AllEnabled(LockedInputs(*w)))
                lockedWhileAsking = true;
        };
        w->txtDirectory->setText(temp->path());
        w->txtSaveTo->setText(saveTo);
        w->btnSave->click();

        QStringList captions;
        for (const BoxRequest& box : dialogs.boxes)
            captions.append(box.caption);
        QCOMPARE(captions, asked);
        QCOMPARE(jobCalls.size(), runs ? 1 : 0);
        QVERIFY(!lockedWhileAsking);
        QVERIFY(AllEnabled(LockedInputs(*w)));
        if (asked.first() == u"Warning") {
            const BoxRequest& box = dialogs.boxes.constFirst();
            QCOMPARE(box.icon, BoxIcon::Information);
            QCOMPARE(box.buttons, BoxButtons::OkCancel);
            QCOMPARE(box.text,
                u"The file to save the table to already exists. If you continue, the file will be overwritten."_s);
        }
        if (asked.contains(u"Confirm"_s)) {
            // The captions have just been found equal to asked, so an index into one list is valid
            // in the other.
            const BoxRequest& box = dialogs.boxes.at(asked.indexOf(u"Confirm"_s));
            QCOMPARE(box.buttons, BoxButtons::YesNo);
            QCOMPARE(box.text, u"Continue?"_s);
        }
    }

    void saveRunsTheJobWithTheInputsLocked_data()
    {
        QTest::addColumn<bool>("swedish");
        QTest::addColumn<QString>("done");
        // Swedish groups the thousands with a no-break space where English uses a comma. The path
        // is the job's own, not the typed one.
        QTest::newRow("Swedish") << true << u"Klart!\n1\u00A0234 filer listade i /out/t.TXT"_s;
        QTest::newRow("English") << false << u"Done!\n1,234 files listed in /out/t.TXT"_s;
    }
    void saveRunsTheJobWithTheInputsLocked()
    {
        QFETCH(bool, swedish);
        UseLanguage(swedish);
        FakeDialogs dialogs;
        const auto w = NewWindow();
        ShowActive(*w);
        w->txtDirectory->setText(temp->path());
        w->txtFilter->setText(u"  "_s); // blanks are a filter too
        w->txtSaveTo->setText(TempPath(u"out.TXT"_s));
        w->cbRecursive->setChecked(true);
        w->cbSizeB->setChecked(false);
        // Put somewhere else than the directory, so that the focus check at the end shows a real
        // move.
        w->txtFilter->setFocus();
        jobResult.fileCount = 1234;
        jobResult.outputPath = u"/out/t.TXT"_s; // the job's word on where it wrote wins

        w->btnSave->click();
        QCOMPARE(jobCalls.size(), 1);
        const JobCall& call = jobCalls.constFirst();
        // Read by position: the folder, the filter of two blanks, 1 for recursive, 0 for sizes in
        // bytes, the Swedish flag, and the typed output. The path from the job's result appears
        // only in the final message.
        QCOMPARE(call.arguments,
            QStringList({ temp->path(), u"  "_s, u"1"_s, u"0"_s, swedish ? u"1"_s : u"0"_s, TempPath(u"out.TXT"_s) }));
        QVERIFY(call.onWorkerThread);
        QVERIFY(call.windowAnswered);
        // One false for each of the eight controls. A shorter list would mean that the window was
        // never looked at.
        QCOMPARE(call.inputsEnabled, QList<bool>(8, false));
        QVERIFY(call.labelsAndMenuEnabled);
        QVERIFY(call.busyCursor);

        QVERIFY(AllEnabled(LockedInputs(*w)));
        // A null override cursor shows that the busy cursor was taken away once for each time it
        // was set.
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(dialogs.boxes.size(), 2);
        QCOMPARE(dialogs.boxes.constLast().caption, u"Information"_s);
        QTEST(dialogs.boxes.constLast().text, "done");
        QCOMPARE(QApplication::focusWidget(), w->txtDirectory);
        // The job ended well within the 500 ms delay, so the progress dialog must not flash up.
        QCOMPARE(dialogs.progressShown, 0); // a short job
    }

    void saveReportsATableThatWasNotWritten()
    {
        FakeDialogs dialogs;
        const auto w = NewWindow();
        ShowActive(*w);
        // written decides between "Done!" and the error box. The reason is shown after the output
        // path, so both are filled in here.
        jobResult.written = false;
        jobResult.outputPath = u"/root/out.TXT"_s;
        jobResult.error = u"Permission denied"_s;
        w->txtDirectory->setText(temp->path());
        w->txtSaveTo->setText(u"/root/out.TXT"_s);
        w->cbSizeB->setFocus();

        w->btnSave->click();
        // The confirmation and the error. The typed file does not exist or cannot be seen, so
        // there is no overwrite warning before them.
        QCOMPARE(dialogs.boxes.size(), 2);
        const BoxRequest& box = dialogs.boxes.constLast();
        QCOMPARE(box.icon, BoxIcon::Error);
        QCOMPARE(box.caption, u"Error"_s);
        QCOMPARE(box.text, u"The table could not be saved.\n/root/out.TXT: Permission denied"_s);
        QVERIFY(AllEnabled(LockedInputs(*w)));
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(QApplication::focusWidget(), w->txtDirectory);
    }

    // Folders below the one listed that could not be read are a second line under "Done!", only then.
    void doneSaysHowManyFoldersCouldNotBeRead_data()
    {
        QTest::addColumn<bool>("swedish");
        QTest::addColumn<QStringList>("unreadable");
        QTest::addColumn<QString>("text");
        // The first folder is shown with its reason and the rest only as a count, so a long list
        // cannot fill the box. With one folder the wording is singular and drops "the first".
        const QString a = u"/t/a: Permission denied"_s;
        const QString one = u"Done!\n1 file listed in /t/out.TXT"_s;
        QTest::newRow("none") << false << QStringList {} << one;
        QTest::newRow("one") << false << QStringList { a } << one + u"\n1 folder could not be read: "_s + a;
        // The line break inside the folder name is shown as a question mark, so a name cannot add
        // lines of its own to the message.
        QTest::newRow("three, a line break in a name")
            << false << QStringList { u"/t/x\ny: Permission denied"_s, a, a }
            << one + u"\n3 folders could not be read, the first: /t/x?y: Permission denied"_s;
        QTest::newRow("Swedish") << true << QStringList { a, a }
                                 << u"Klart!\n1 fil listad i /t/out.TXT\n2 kataloger kunde inte läsas, den första: "_s
                + a;
    }
    void doneSaysHowManyFoldersCouldNotBeRead()
    {
        QFETCH(bool, swedish);
        QFETCH(QStringList, unreadable);
        UseLanguage(swedish);
        FakeDialogs dialogs;
        const auto w = NewWindow();
        // The table was still written, so the box stays an "Information" one with the extra line
        // and does not turn into an error.
        jobResult.unreadable = unreadable;
        jobResult.fileCount = 1;
        jobResult.outputPath = u"/t/out.TXT"_s;
        w->txtDirectory->setText(temp->path());
        w->txtSaveTo->setText(TempPath(u"out.TXT"_s));
        w->btnSave->click();
        QCOMPARE(dialogs.boxes.size(), 2);
        QCOMPARE(dialogs.boxes.constLast().caption, u"Information"_s);
        QTEST(dialogs.boxes.constLast().text, "text");
    }

    void saveSurvivesAnErrorEscapingTheJob()
    {
        UseLanguage(false);
        FakeDialogs dialogs;
        const auto w = NewWindow();
        ShowActive(*w);
        // Set after the window is made, which works because the fake reads the flag when it runs.
        jobThrows = true;
        w->txtDirectory->setText(temp->path());
        w->txtSaveTo->setText(TempPath(u"out.TXT"_s));

        w->btnSave->click();
        QCOMPARE(jobCalls.size(), 1);
        // The exception leaves the job on the worker thread, yet the inputs and the cursor must be
        // restored just as after a normal end.
        QVERIFY(AllEnabled(LockedInputs(*w)));
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(dialogs.boxes.size(), 2);
        const BoxRequest& box = dialogs.boxes.constLast();
        QCOMPARE(box.icon, BoxIcon::Error);
        // An unexpected error goes out under the program's title and not under "Error", with the
        // exception's own text.
        QCOMPARE(box.caption, u"KV-Vindra 1.30"_s);
        QCOMPARE(box.text, u"out of something"_s);

        // The window goes on working.
        jobThrows = false;
        // A second run proves that no "busy" state was left behind by the exception.
        w->btnSave->click();
        QCOMPARE(jobCalls.size(), 2);
        QVERIFY(dialogs.boxes.constLast().text.startsWith(u"Done!\n"_s));
    }

    void saveReportsAFolderThatCannotBeRead_data()
    {
        QTest::addColumn<bool>("swedish");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("Swedish") << true << u"Fel"_s << u"Katalogen kunde inte läsas."_s;
        QTest::newRow("English") << false << u"Error"_s << u"The folder could not be read."_s;
    }
    void saveReportsAFolderThatCannotBeRead()
    {
        QFETCH(bool, swedish);
        UseLanguage(swedish);
        FakeDialogs dialogs;
        const auto w = NewWindow();
        ShowActive(*w);
        jobResult.written = false;
        // With this flag the message is about the folder that was listed. outputPath is filled in
        // as well, to show that it is not the path named in the box.
        jobResult.folderUnreadable = true;
        jobResult.outputPath = TempPath(u"out.TXT"_s);
        jobResult.error = u"Permission denied"_s;
        w->txtDirectory->setText(temp->path());
        w->txtSaveTo->setText(TempPath(u"out.TXT"_s));

        w->btnSave->click();
        QCOMPARE(dialogs.boxes.size(), 2); // the confirmation and the error, no "Done!"
        const BoxRequest& box = dialogs.boxes.constLast();
        QCOMPARE(box.icon, BoxIcon::Error);
        QTEST(box.caption, "caption");
        QFETCH(QString, text);
        QCOMPARE(box.text, text + u'\n' + temp->path() + u": Permission denied"_s);
        QVERIFY(AllEnabled(LockedInputs(*w)));
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(QApplication::focusWidget(), w->txtDirectory);
    }

    void aFolderThatCannotBeReadKeepsTheOldTable()
    {
        // The real job, on a folder without read right; as root it runs with nobody's rights.
        const QString folder = TempPath(u"locked"_s);
        const QString out = TempPath(u"out/table.TXT"_s);
        QVERIFY(QDir().mkpath(folder + u"/sub"_s));
        QVERIFY(QDir().mkpath(TempPath(u"out"_s)));
        // Together with the next line this lets nobody reach the scratch folder and write in
        // "out", so the unreadable folder is the only obstacle left.
        QVERIFY(::chmod(QFile::encodeName(temp->path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(TempPath(u"out"_s)).constData(), 0777) == 0);
        MakeFile(u"locked/a.txt"_s);
        MakeFile(u"out/table.TXT"_s);
        // 0311 allows entering the folder, and writing for its owner, but gives nobody the right
        // to list it.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0311) == 0);
        const auto unlock = qScopeGuard([&] { ::chmod(QFile::encodeName(folder).constData(), 0755); });

        // Starts as true, so if the job never runs the test fails on its checks and is not
        // skipped.
        bool ranAsNobody = true;
        MainOptions options;
        options.settingsPath = settings;
        // Refers to locals of this test, which is why the window is declared after them and so
        // destroyed before them.
        options.tableJob = [&](const TableRequest& request, const QByteArray& outputPath, JobMonitor* monitor) {
            TableResult result;
            // The rights are changed only around the real job; the window and the questions keep
            // the normal ones.
            ranAsNobody = AsNobody([&] { result = WriteTable(request, outputPath, monitor); });
            return result;
        };
        FakeDialogs dialogs;
        TfrmMain w(options);
        w.txtDirectory->setText(folder);
        w.txtSaveTo->setText(out);
        w.btnSave->click();
        if (!ranAsNobody)
            QSKIP("running as root without the right to take the file-system rights of nobody");

        QCOMPARE(dialogs.boxes.size(), 3); // the warning, the confirmation and the error
        const BoxRequest& box = dialogs.boxes.constLast();
        QCOMPARE(box.icon, BoxIcon::Error);
        QCOMPARE(box.text,
            u"The folder could not be read.\n"_s + folder + u": "_s + QString::fromLocal8Bit(std::strerror(EACCES)));
        // The old content proves that the output was not opened for writing before the folder had
        // been read.
        QCOMPARE(ReadAll(out), QByteArray("old"));
        // Hidden names are listed too, so a temporary file left beside the table would be seen.
        QCOMPARE(QDir(TempPath(u"out"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { u"table.TXT"_s });
    }

    void saveWritesTheTable()
    {
        MakeFile(u"a.txt"_s);
        FakeDialogs dialogs;
        // Without the fake, the window runs its real table job, so this test follows a click on
        // Save all the way to the file.
        const auto w = NewWindow(false);
        w->txtDirectory->setText(temp->path());
        w->txtFilter->setText(u"*.txt"_s);
        w->txtSaveTo->setText(TempPath(u"table.TXT"_s));
        w->btnSave->click();
        // The table is saved in the very folder it lists. A count of one shows that it does not
        // list itself under the filter.
        QCOMPARE(dialogs.boxes.constLast().text, u"Done!\n1 file listed in "_s + TempPath(u"table.TXT"_s));
        const QByteArray table = ReadAll(TempPath(u"table.TXT"_s));
        QVERIFY2(table.contains("a.txt"), table.constData());
        QCOMPARE(dialogs.progressShown, 0);
    }

    void longJobShowsProgressUntilCancelled_data()
    {
        QTest::addColumn<bool>("swedish");
        // Compared by position with the list built while the dialog is open. The second text is
        // also the one the test waits for.
        QTest::addColumn<QStringList>("texts"); // title, files, size, folder, button
        QTest::addColumn<bool>("escape"); // else the Cancel button
        QTest::newRow("Swedish, Cancel") << true
                                         << QStringList { u"Vindra 1.30"_s, u"Filer: 12\u00A0345"_s,
                                                u"Storlek: 1,15 GB"_s, u"Läser: /data/<b>photos</b>"_s, u"Avbryt"_s }
                                         << false;
        QTest::newRow("English, Escape") << false
                                         << QStringList { u"KV-Vindra 1.30"_s, u"Files: 12,345"_s, u"Size: 1.15 GB"_s,
                                                u"Reading: /data/<b>photos</b>"_s, u"Cancel"_s }
                                         << true;
    }
    void longJobShowsProgressUntilCancelled()
    {
        QFETCH(bool, swedish);
        QFETCH(QStringList, texts);
        QFETCH(bool, escape);
        UseLanguage(swedish);
        FakeDialogs dialogs;
        // With no delay the dialog opens even though the job has only just started. It has to be
        // set before NewWindow copies it.
        progressDelay = 0;
        jobRunsUntilCancelled = true;
        const auto w = NewWindow();
        ShowActive(*w);
        w->txtDirectory->setText(temp->path());
        w->txtSaveTo->setText(TempPath(u"out.TXT"_s));
        w->cbSizeB->setFocus();

        QStringList shown;
        dialogs.onProgress = [&](QDialog& dialog) {
            auto* progress = qobject_cast<TfrmProgress*>(&dialog);
            // A failed check here leaves only the callback, before anything is cancelled. The fake
            // job then goes on until its ten-second failsafe.
            QVERIFY(progress);
            QCOMPARE(progress->parentWidget(), w.get());
            // Shown over the window, whose close button it must not block; the inputs stay locked.
            QVERIFY(progress->isVisible() && !progress->isModal());
            QVERIFY(!AllEnabled(LockedInputs(*w)) && !w->mnuMainHelpAbout->isEnabled());
            // The counts arrive with the next refresh.
            QTRY_COMPARE(progress->lblFiles->text(), texts.at(1));
            shown = QStringList { progress->windowTitle(), progress->lblFiles->text(), progress->lblSize->text(),
                progress->lblFolder->text(), progress->btnCancel->text() };
            QVERIFY(!AllEnabled(LockedInputs(*w)));
            // Calls the handler itself, since the locked button would ignore a click. The single
            // entry in jobCalls below proves that no second job was started.
            w->btnSaveClick(); // a second run is refused while this one goes on
            if (escape)
                QTest::keyClick(progress, Qt::Key_Escape);
            else
                QTest::mouseClick(progress->btnCancel, Qt::LeftButton);
        };
        w->btnSave->click();

        QCOMPARE(dialogs.progressShown, 1);
        QCOMPARE(shown, texts);
        QCOMPARE(jobCalls.size(), 1);
        QVERIFY(jobCalls.constFirst().sawCancel);
        QCOMPARE(dialogs.boxes.size(), 1); // the confirmation; no "Done!" and no error
        QVERIFY(AllEnabled(LockedInputs(*w)));
        QVERIFY(!QApplication::overrideCursor());
        // The focus may come back only once the closed dialog has given up its activation, so this
        // is polled for too.
        QTRY_COMPARE(QApplication::focusWidget(), w->txtDirectory);
    }

    // After the walk the dialog tells the stage, so a long sort or a merge from disk does not look hung.
    void progressTellsEachStage_data()
    {
        QTest::addColumn<bool>("swedish");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("English") << false
                                 << QStringList { u"Reading: /data/x"_s, u"Sorting..."_s, u"Writing row 5 of 900"_s,
                                        u"Writing row 5 of 900 (merging 3 sorted runs from disk)"_s };
        QTest::newRow("Swedish") << true
                                 << QStringList { u"Läser: /data/x"_s, u"Sorterar..."_s, u"Skriver rad 5 av 900"_s,
                                        u"Skriver rad 5 av 900 (ur 3 sorterade delar på disk)"_s };
    }
    void progressTellsEachStage()
    {
        QFETCH(bool, swedish);
        QFETCH(QStringList, texts);
        UseLanguage(swedish);
        const auto w = NewWindow();
        // The dialog is driven by hand with no job behind it, so each stage can be shown without
        // having to catch it in a real run.
        TfrmProgress progress(w.get());
        JobProgress p;
        p.folder = u"/data/x"_s;
        QStringList shown;
        for (const JobStage stage : { JobStage::Reading, JobStage::Ordering, JobStage::Writing, JobStage::Writing }) {
            p.stage = stage;
            if (stage == JobStage::Writing) {
                p.rowsWritten = 5;
                p.rows = 900;
                // Writing comes twice. At its first turn two texts have been collected and no runs
                // are on disk; at its second there are three, which adds the part about merging.
                p.runsOnDisk = shown.size() == 3 ? 3 : 0;
            }
            progress.UpdateProgress(p);
            shown.append(progress.lblFolder->text());
        }
        QCOMPARE(shown, texts);
    }

    void cancelLeavesTheOldTable()
    {
        // A folder of its own keeps the many files out of the scratch folder, whose listing is
        // compared before and after.
        QTemporaryDir tree;
        // 30 folders of 1000 files give the real job enough to do that it is still running when
        // the dialog opens.
        QVERIFY(MakeLargeTree(tree.path(), 30));
        MakeFile(u"out.TXT"_s);
        // Taken after the old table is made, so any difference at the end is something the
        // cancelled job left or removed.
        const QStringList before = QDir(temp->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        FakeDialogs dialogs;
        progressDelay = 0;
        const auto w = NewWindow(false);
        ShowActive(*w);
        w->txtDirectory->setText(tree.path());
        w->cbRecursive->setChecked(true);
        w->txtSaveTo->setText(TempPath(u"out.TXT"_s));
        dialogs.onProgress = [](QDialog& dialog) {
            // The click comes as soon as the dialog is up, from inside the callback, while the job
            // runs on its own thread.
            QTest::mouseClick(qobject_cast<TfrmProgress*>(&dialog)->btnCancel, Qt::LeftButton);
        };
        w->btnSave->click();

        // The dialog shows only while the job runs, so it was cancelled on its way.
        QCOMPARE(dialogs.progressShown, 1);
        QCOMPARE(ReadAll(TempPath(u"out.TXT"_s)), QByteArray("old"));
        QCOMPARE(QDir(temp->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        QCOMPARE(dialogs.boxes.size(), 2); // the warning and the confirmation
        QVERIFY(AllEnabled(LockedInputs(*w)));
        QVERIFY(!QApplication::overrideCursor());
        QTRY_COMPARE(QApplication::focusWidget(), w->txtDirectory);
    }

    void closingStopsTheJobAndSavesTheInputs_data()
    {
        QTest::addColumn<bool>("fromProgress"); // Quit while the dialog shows, else closed before it shows
        QTest::newRow("Quit over the progress") << true;
        QTest::newRow("closed before the progress") << false;
    }
    void closingStopsTheJobAndSavesTheInputs()
    {
        QFETCH(bool, fromProgress);
        FakeDialogs dialogs;
        jobRunsUntilCancelled = true;
        // In one case the fake job asks the window to close and in the other the callback triggers
        // Quit. The delay goes with it: 0 brings the dialog up at once, 500 ms leaves time to
        // close before it shows.
        jobClosesTheWindow = !fromProgress;
        progressDelay = fromProgress ? 0 : 500;
        auto w = NewWindow();
        ShowActive(*w);
        w->txtDirectory->setText(temp->path());
        w->txtFilter->setText(u"*.log"_s);
        w->txtSaveTo->setText(TempPath(u"out.TXT"_s));
        dialogs.onProgress = [&](QDialog&) { w->mnuMainFileQuit->trigger(); };
        w->btnSave->click();

        // The click returns only when the job has ended, so by now the close must have cancelled
        // it and gone through.
        QVERIFY(!w->isVisible());
        QCOMPARE(dialogs.progressShown, fromProgress ? 1 : 0);
        QCOMPARE(jobCalls.size(), 1);
        QVERIFY(jobCalls.constFirst().sawCancel);
        QCOMPARE(dialogs.boxes.size(), 1); // the confirmation only
        w.reset();
        // The inputs stored are those typed before Save, although the window was closed with the
        // job still running.
        QCOMPARE(ReadAll(settings),
            (u"[Main]\nDirectory="_s + temp->path() + u"\nRecursive=0\nFilter=*.log\nSaveTo="_s + TempPath(u"out.TXT"_s)
                + u"\nSizeB=0\n"_s)
                .toUtf8());
    }

    // The window manager's close button reaches a window only when no modal dialog blocks it.
    void closeButtonCancelsTheJobOverTheProgress()
    {
        FakeDialogs dialogs;
        jobRunsUntilCancelled = true;
        progressDelay = 0;
        auto w = NewWindow();
        ShowActive(*w);
        w->txtDirectory->setText(temp->path());
        w->txtSaveTo->setText(TempPath(u"out.TXT"_s));
        // Starts as true, so the test also fails if the progress dialog never comes up and the
        // callback does not run.
        bool blocked = true;
        dialogs.onProgress = [&](QDialog&) {
            blocked = QApplication::activeModalWidget() != nullptr;
            QCloseEvent close;
            // Sent to the native window's object, the way a close request from the window manager
            // arrives. Calling close() on the widget would not show whether a modal dialog stands
            // in the way.
            QApplication::sendEvent(w->windowHandle(), &close);
        };
        w->btnSave->click();
        QVERIFY(!blocked);
        QCOMPARE(dialogs.progressShown, 1);
        QVERIFY(!w->isVisible());
        QCOMPARE(jobCalls.size(), 1);
        QVERIFY(jobCalls.constFirst().sawCancel);
        QCOMPARE(dialogs.boxes.size(), 1); // the confirmation only
    }

    void enterPressesSave_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("edit") << u"txtFilter"_s;
        QTest::newRow("check box") << u"cbSizeB"_s;
    }
    void enterPressesSave()
    {
        QFETCH(QString, control);
        FakeDialogs dialogs;
        const auto w = NewWindow();
        ShowActive(*w);
        // The cast gives both branches of the conditional the same type.
        QWidget* focus = control == u"txtFilter" ? static_cast<QWidget*>(w->txtFilter) : w->cbSizeB;
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        QCOMPARE(dialogs.boxes.size(), 1);
        // The directory is empty, so Save stops at its first check. That one message is enough to
        // show that Enter reached the button.
        QCOMPARE(dialogs.boxes.constFirst().text, u"Specify an existing directory."_s);
    }

    void browseRewritesTheDirectory()
    {
        FakeDialogs dialogs;
        const auto w = NewWindow();
        w->txtDirectory->setText(u"/data"_s);
        // No folder answer is set yet, so the dialog counts as cancelled. The text gets its
        // closing slash all the same.
        w->btnBrowse->click(); // cancelled
        QCOMPARE(w->txtDirectory->text(), u"/data/"_s);
        dialogs.folderAnswer = u"/srv/files"_s;
        w->btnBrowse->click();
        QCOMPARE(w->txtDirectory->text(), u"/srv/files/"_s);
        QCOMPARE(dialogs.folders.size(), 2);
        // The second dialog starts from the text as the first left it, slash included.
        QCOMPARE(dialogs.folders.constLast().startFolder, u"/data/"_s);
        QCOMPARE(dialogs.folders.constLast().prompt, u"Browse:"_s);
    }

    // The dialog's choices go to [Options] when it is accepted; [Main] is left as it was, to the byte.
    void optionsRoundTripThroughTheSettingsFile_data()
    {
        QTest::addColumn<bool>("swedish");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("Swedish") << true
                                 << QStringList { u"Alternativ"_s, u"Tabellens text"_s, u"&Klassisk tabell (Latin-1)"_s,
                                        u"&UTF-8-text"_s, u"Kolumn med ändrings&tid"_s,
                                        u"Kata&loger i stället för filer"_s, u"Filerna"_s, u"Utelä&mna:"_s,
                                        u"L&änkar:"_s, u"&Stanna på ett filsystem"_s, u"OK"_s, u"Avbryt"_s };
        QTest::newRow("English") << false
                                 << QStringList { u"Options"_s, u"Table text"_s, u"&Classic table (Latin-1)"_s,
                                        u"&UTF-8 text"_s, u"Modified-&time column"_s, u"&Folders instead of files"_s,
                                        u"The files"_s, u"&Exclude:"_s, u"&Links:"_s, u"Stay on &one file system"_s,
                                        u"OK"_s, u"Cancel"_s };
    }
    void optionsRoundTripThroughTheSettingsFile()
    {
        QFETCH(bool, swedish);
        QFETCH(QStringList, captions);
        UseLanguage(swedish);
        // Holds a byte that is not UTF-8 and a quoted value with blanks. Had saving the options
        // rewritten [Main] from decoded text, these bytes would have changed.
        const QByteArray main = "[Main]\nDirectory=/data/\xff/\nRecursive=1\nFilter=*.c\nSaveTo=\" t.TXT \"\nSizeB=0\n";
        {
            QFile file(settings);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(main);
        }
        FakeDialogs dialogs;
        const auto w = NewWindow();
        QStringList shown;
        // Filled with the opposite of the defaults, so the checks further down fail if the
        // callback never stored what the dialog offered.
        TableOptions offered { .utf8Text = true,
            .times = true,
            .folders = true,
            .excludes = u"x"_s,
            .links = LinkPolicy::Skip,
            .oneFileSystem = true };
        dialogs.onDialog = [&](QDialog& dialog) {
            auto* options = qobject_cast<TfrmOptions*>(&dialog);
            if (!options)
                return false;
            // Read before anything is changed, to catch what the dialog offers on a file without
            // an [Options] section.
            offered = options->Chosen();
            const auto* group = qobject_cast<QGroupBox*>(options->rbUtf8Text->parentWidget());
            const auto* files = qobject_cast<QGroupBox*>(options->txtExclude->parentWidget());
            const auto* excludeLabel = files ? files->findChild<QLabel*>() : nullptr;
            const QLabel* linksLabel = nullptr;
            // The group holds several labels, so the one for the links is found by the control it
            // is the buddy of and not by its place.
            for (const QLabel* label : files ? files->findChildren<QLabel*>() : QList<QLabel*>()) {
                if (label->buddy() == static_cast<QWidget*>(options->cbLinks))
                    linksLabel = label;
            }
            shown = QStringList { options->windowTitle(), group ? group->title() : QString(),
                options->rbClassicTable->text(), options->rbUtf8Text->text(), options->cbTime->text(),
                options->cbFolders->text(), files ? files->title() : QString(),
                excludeLabel ? excludeLabel->text() : QString(), linksLabel ? linksLabel->text() : QString(),
                options->cbOneFileSystem->text(), options->btnOk->text(), options->btnCancel->text() };
            options->rbUtf8Text->setChecked(true);
            options->cbFolders->setChecked(true);
            options->txtExclude->setText(u".git; é/**/*.o"_s);
            // Looked up by the stored enum value, so the order and the wording of the entries can
            // change without breaking the test.
            options->cbLinks->setCurrentIndex(options->cbLinks->findData(int(LinkPolicy::Inside)));
            options->cbOneFileSystem->setChecked(true);
            // A bound that is no size keeps the dialog open and says why.
            options->txtLarger->setText(u"10X"_s);
            // accept must refuse here. A dialog that closed, or a problem text that does not quote
            // the bad bound, makes the callback return false, and the checks on the stored options
            // then fail.
            options->accept();
            if (options->result() == QDialog::Accepted || !options->lblProblem->text().contains(u"10X"_s))
                return false;
            // Typed with blanks and stored without them, as Larger=10M below shows.
            options->txtLarger->setText(u" 10M "_s);
            options->txtNewer->setText(u"2026-12-01"_s);
            options->cbSizeKind->setCurrentIndex(options->cbSizeKind->findData(int(SizeKind::Allocated)));
            options->cbSort->setCurrentIndex(options->cbSort->findData(int(SortKey::Size)));
            options->cbReverse->setChecked(true);
            options->seFolderDepth->setValue(2);
            return true;
        };
        w->mnuMainFileOptions->trigger();
        QCOMPARE(dialogs.dialogsRun, 1);
        QCOMPARE(shown, captions);
        QVERIFY(!offered.utf8Text && !offered.times && !offered.folders);
        QVERIFY(offered.excludes.isEmpty() && offered.links == LinkPolicy::Follow && !offered.oneFileSystem);
        // The bounds left empty have no line, and Links=inside stands beside the older FollowLinks
        // key, which can only say 0 or 1 and is written as 0.
        const QByteArray stored = QByteArray("[Options]\nText=1\nTime=0\nFolders=1\nExclude=.git; "
                                             "\xc3\xa9/**/*.o\nFollowLinks=0\nLinks=inside\nOneFileSystem=1\n"
                                             "Size=allocated\nFolderDepth=2\nSort=size\nReverse=1\nLarger=10M\n"
                                             "Newer=2026-12-01");
        // The window is still open, so the choices must have been written when the dialog was
        // accepted and not when the window closes.
        QVERIFY(ReadAll(settings).startsWith(main));
        QCOMPARE(ReadAll(settings).mid(main.size()).trimmed(), stored);
        // The line spells the bounds out: 10M is 10 × 1024 × 1024 = 10485760 bytes, and a date
        // without a time means midnight.
        QVERIFY2(
            w->lblOptions->toolTip().contains(swedish
                    ? u"block på disken, katalogdjup 2, ordnat efter storlek, omvänt, större än 10485760 B, ändrade efter 2026-12-01 00:00"_s
                    : u"blocks on disk, folder depth 2, by size, reversed, larger than 10485760 B, modified after 2026-12-01 00:00"_s),
            qPrintable(w->lblOptions->toolTip()));

        // A cancelled dialog changes nothing; a new window offers what was stored.
        dialogs.onDialog = [&](QDialog& dialog) {
            offered = static_cast<TfrmOptions&>(dialog).Chosen();
            // The box is ticked and the dialog then cancelled. The file compared at the end must
            // still say Time=0.
            static_cast<TfrmOptions&>(dialog).cbTime->setChecked(true);
            return false;
        };
        const auto second = NewWindow();
        second->mnuMainFileOptions->trigger();
        QVERIFY(offered.utf8Text && !offered.times && offered.folders);
        QCOMPARE(offered.excludes, u".git; é/**/*.o"_s);
        QVERIFY(offered.links == LinkPolicy::Inside && offered.oneFileSystem);
        QVERIFY(offered.sizeKind == SizeKind::Allocated && offered.folderDepth == 2);
        QVERIFY(offered.order.by == SortKey::Size && offered.order.reverse);
        QCOMPARE(offered.larger, u"10M"_s);
        QCOMPARE(offered.newer, u"2026-12-01"_s);
        QVERIFY(offered.smaller.isEmpty() && offered.older.isEmpty());
        QVERIFY(ReadAll(settings).startsWith(main));
        QCOMPARE(ReadAll(settings).mid(main.size()).trimmed(), stored);
    }

    // With Duplicates chosen, Save writes the groups of files with the same bytes, in the format the file's
    // extension picks; JSON lines are refused with the reason.
    void duplicatesInsteadOfTheTable()
    {
        UseLanguage(false);
        const QString data = TempPath(u"data"_s);
        QVERIFY(QDir().mkpath(data + u"/sub"_s));
        // Two files with the same 14 bytes, one of them a level down, so the group is found only
        // if the search is recursive.
        for (const QString& name : { u"a"_s, u"sub/b"_s }) {
            QFile file(data + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("the same bytes");
        }
        {
            QFile file(settings);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The option is read when the window is made, so the file has to be there first.
            file.write("[Options]\nDuplicates=1\n");
        }
        FakeDialogs dialogs;
        const auto w = NewWindow();
        QVERIFY2(w->lblOptions->toolTip().endsWith(u"duplicates"_s), qPrintable(w->lblOptions->toolTip()));
        w->txtDirectory->setText(data);
        w->cbRecursive->setChecked(true);
        w->txtSaveTo->setText(TempPath(u"dupes.TXT"_s));
        w->btnSave->click();
        // The fake stands in for the table job only. The duplicates are really searched for and
        // written.
        QCOMPARE(jobCalls.size(), 0); // not the table's job
        QCOMPARE(dialogs.boxes.constLast().text, u"Done!\n2 files listed in "_s + TempPath(u"dupes.TXT"_s));
        // One copy is needed and the other is waste, so two copies of 14 bytes waste 14.
        QCOMPARE(ReadAll(TempPath(u"dupes.TXT"_s)),
            QByteArray("2 copies of 14 B, 14 B wasted\n  " + QFile::encodeName(data) + "/a\n  "
                + QFile::encodeName(data) + "/sub/b\n\nGroups: 1\nFiles: 2\nWasted: 14 B\n"));
        w->txtSaveTo->setText(TempPath(u"dupes.jsonl"_s));
        w->btnSave->click();
        QCOMPARE(dialogs.boxes.constLast().text, u"Duplicates are written as text, csv, json or html."_s);
    }

    // Options other than the defaults show under the inputs, in short, until one click puts the defaults back.
    void optionsInForceShowUntilReset_data()
    {
        QTest::addColumn<bool>("swedish");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reset");
        // The list in the line is tidied: " .git ;; *.tmp" in the file is shown as ".git; *.tmp",
        // and FollowLinks=0 is shown under its newer name, self.
        QTest::newRow("Swedish") << true
                                 << u"Gällande alternativ: UTF-8-text, ändringstid, kataloger, utelämnar .git; *.tmp, "
                                    u"länkar self, ett filsystem, kontrollsumma sha256"_s
                                 << u"Åt&erställ"_s;
        QTest::newRow("English") << false
                                 << u"Options in force: UTF-8 text, modified time, folders, excluding .git; *.tmp, "
                                    u"links self, one file system, checksum sha256"_s
                                 << u"Rese&t"_s;
    }
    void optionsInForceShowUntilReset()
    {
        QFETCH(bool, swedish);
        QFETCH(QString, line);
        QFETCH(QString, reset);
        UseLanguage(swedish);
        const QByteArray main = "[Main]\nDirectory=/data/\nRecursive=1\nFilter=*.c\nSaveTo=t.TXT\nSizeB=0\n";
        {
            QFile file(settings);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Follows [Main] directly, so the byte-for-byte check of [Main] below also covers the
            // border between the sections.
            file.write(main
                + "[Options]\nText=1\nTime=1\nFolders=1\nExclude= .git ;; *.tmp\nFollowLinks=0\nOneFileSystem=1\n"
                  "Checksum=sha256\n");
        }
        FakeDialogs dialogs;
        const auto w = NewWindow();
        ShowActive(*w);
        QVERIFY(w->lblOptions->isVisible() && w->btnOptionsReset->isVisible());
        QCOMPARE(w->lblOptions->toolTip(), line);
        QCOMPARE(w->lblOptions->text(), line);
        QCOMPARE(w->btnOptionsReset->text(), reset);
        // Below the inputs, inside the window, which has grown to hold them.
        QVERIFY(w->lblOptions->y() > w->btnSave->geometry().bottom());
        QVERIFY(w->centralWidget()->rect().contains(w->btnOptionsReset->geometry()));
        // 329 is the height without the line. Only the height may grow; the width stays at 249.
        QVERIFY(w->centralWidget()->height() > 329);
        QCOMPARE(w->centralWidget()->width(), 249);

        w->btnOptionsReset->click();
        QVERIFY(!w->lblOptions->isVisible() && !w->btnOptionsReset->isVisible());
        QCOMPARE(w->centralWidget()->size(), QSize(249, 329));
        QVERIFY(ReadAll(settings).startsWith(main));
        // Read right after the click, with the window still open. Each key that was in the section
        // stays with its default value, and no other key is added.
        QCOMPARE(ReadAll(settings).mid(main.size()).trimmed(),
            QByteArray(
                "[Options]\nText=0\nTime=0\nFolders=0\nExclude=\nFollowLinks=1\nOneFileSystem=0\nChecksum=none"));
        // A run after the reset shows that the job gets the defaults too, not just the file and
        // the window.
        w->txtDirectory->setText(temp->path());
        w->txtSaveTo->setText(TempPath(u"out.TXT"_s));
        w->btnSave->click();
        QCOMPARE(jobCalls.size(), 1);
        QCOMPARE(int(jobCalls[0].format), int(TableFormatKind::Table));
        QVERIFY(!jobCalls[0].times && !jobCalls[0].folders && jobCalls[0].excludes.isEmpty());
        QVERIFY(jobCalls[0].links == LinkPolicy::Follow && !jobCalls[0].oneFileSystem);

        // Choosing one again in the dialog brings the line back at once.
        dialogs.onDialog = [](QDialog& dialog) {
            static_cast<TfrmOptions&>(dialog).cbOneFileSystem->setChecked(true);
            return true;
        };
        w->mnuMainFileOptions->trigger();
        QVERIFY(w->lblOptions->isVisible());
        // The colon in front shows that this is the only option listed, so nothing from before the
        // reset has come back.
        QVERIFY(w->lblOptions->text().endsWith(swedish ? u": ett filsystem"_s : u": one file system"_s));
    }

    // What the Save-to name and the options ask of the job: the extension picks CSV or JSON; otherwise the
    // table, as UTF-8 text when the option says so.
    void saveBuildsTheRequestFromNameAndOptions_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("saveTo");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("times");
        QTest::addColumn<bool>("folders");
        QTest::addColumn<QStringList>("excludes");
        QTest::addColumn<int>("links");
        QTest::addColumn<bool>("oneFileSystem");
        const QStringList none;
        const int table = int(TableFormatKind::Table), text = int(TableFormatKind::Text);
        const int csv = int(TableFormatKind::Csv), json = int(TableFormatKind::Json);
        const int html = int(TableFormatKind::Html);
        const int follow = int(LinkPolicy::Follow);
        QTest::newRow("no options") << QByteArray() << u"out.TXT"_s << table << false << false << none << follow
                                    << false;
        QTest::newRow("UTF-8 text") << QByteArray("Text=1\n") << u"out.TXT"_s << text << false << false << none
                                    << follow << false;
        // The extension outranks the stored option: Text=1 asks for UTF-8 text, but a name ending
        // in .csv still gives CSV.
        QTest::newRow("CSV by name") << QByteArray("Text=1\n") << u"out.csv"_s << csv << false << false << none
                                     << follow << false;
        // The extension is matched without regard to case, here and in the HTML row.
        QTest::newRow("JSON by name") << QByteArray() << u"OUT.Json"_s << json << false << false << none << follow
                                      << false;
        QTest::newRow("HTML by name") << QByteArray() << u"out.HTM"_s << html << false << false << none << follow
                                      << false;
        // $1 is an integer in the hex form the settings file allows, so it switches the folders
        // on.
        QTest::newRow("times and folders")
            << QByteArray("Time=1\nFolders=$1\n") << u"out.txt"_s << table << true << true << none << follow << false;
        // Values that are no integers, and keys of other names, leave today's behaviour.
        QTest::newRow("choosing the files")
            << QByteArray("Exclude= .git ;;node_modules/; ; a b\nFollowLinks=0\nOneFileSystem=1\n") << u"out.TXT"_s
            << table << false << false << QStringList { u".git"_s, u"node_modules/"_s, u"a b"_s }
            << int(LinkPolicy::Self) << true;
        // FollowLinks=0 alone would mean Self, as the row above shows. When Links is there too, it
        // decides.
        QTest::newRow("links by name, over the older key")
            << QByteArray("FollowLinks=0\nLinks=skip\n") << u"out.TXT"_s << table << false << false << none
            << int(LinkPolicy::Skip) << false;
        // One invalid byte makes the whole exclude list count as absent, and neither "no" nor "1x"
        // is an integer, so every option keeps its default.
        QTest::newRow("garbled choice of files") << QByteArray("Exclude=\xff.git\nFollowLinks=no\nOneFileSystem=1x\n")
                                                 << u"out.TXT"_s << table << false << false << none << follow << false;
        QTest::newRow("garbled") << QByteArray("Text=yes\nTime=\nFolders=0x\nFolder=1\n=1\n") << u"out.TXT"_s << table
                                 << false << false << none << follow << false;
        QTest::newRow("no section header")
            << QByteArray("Options]\nText=1\n") << u"out.TXT"_s << table << false << false << none << follow << false;
    }
    void saveBuildsTheRequestFromNameAndOptions()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, saveTo);
        QFETCH(int, format);
        QFETCH(bool, times);
        QFETCH(bool, folders);
        QFETCH(QStringList, excludes);
        QFETCH(int, links);
        QFETCH(bool, oneFileSystem);
        {
            // The block closes the file before the window reads it.
            QFile file(settings);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Garbage without a section header belongs to no section.
            file.write(stored.startsWith("Options]") ? stored : "[Options]\n" + stored);
        }
        FakeDialogs dialogs;
        const auto w = NewWindow();
        w->txtDirectory->setText(temp->path());
        w->txtSaveTo->setText(TempPath(saveTo));
        // The window's filter is one pattern: ";" is a character in it.
        w->txtFilter->setText(u"*.c;*.h"_s);
        w->btnSave->click();
        QCOMPARE(jobCalls.size(), 1);
        const JobCall& call = jobCalls.constFirst();
        QCOMPARE(int(call.format), format);
        QCOMPARE(call.times, times);
        QCOMPARE(call.folders, folders);
        // A list with one element, unlike the excludes, which are split at the semicolons.
        QCOMPARE(call.filters, QStringList { u"*.c;*.h"_s });
        QCOMPARE(call.excludes, excludes);
        QCOMPARE(int(call.links), links);
        QCOMPARE(call.oneFileSystem, oneFileSystem);
        QCOMPARE(call.maxDepth, -1);
        QCOMPARE(call.output, QFile::encodeName(TempPath(saveTo)));
    }

    // The checksum kept in [Options] reaches the job in the formats with a checksum column; what the
    // command line refuses, Save refuses with the command line's reason.
    void checksumOptionReachesTheFormatsThatShowIt_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("saveTo");
        QTest::addColumn<int>("checksum");
        QTest::addColumn<QString>("refusal");
        const int none = int(DigestAlgorithm::None), sha256 = int(DigestAlgorithm::Sha256);
        QTest::newRow("UTF-8 text") << QByteArray("Text=1\nChecksum=sha256\n") << u"out.TXT"_s << sha256 << QString();
        QTest::newRow("CSV") << QByteArray("Checksum=xxh128\n") << u"out.csv"_s << int(DigestAlgorithm::Xxh128)
                             << QString();
        QTest::newRow("HTML") << QByteArray("Checksum=sha256\n") << u"out.html"_s << sha256 << QString();
        // An unknown name counts as no checksum, so Save goes on and does not refuse.
        QTest::newRow("unknown name") << QByteArray("Checksum=md5\n") << u"out.json"_s << none << QString();
        QTest::newRow("classic table") << QByteArray("Checksum=sha256\n") << u"out.TXT"_s << none
                                       << u"'--checksum' is for the text, csv, json and html formats, not table"_s;
        QTest::newRow("folder rows") << QByteArray("Folders=1\nChecksum=sha256\n") << u"out.json"_s << none
                                     << u"'--checksum' is for file rows, not '--folders'"_s;
    }
    void checksumOptionReachesTheFormatsThatShowIt()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, saveTo);
        QFETCH(int, checksum);
        QFETCH(QString, refusal);
        {
            QFile file(settings);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Options]\n" + stored);
        }
        FakeDialogs dialogs;
        const auto w = NewWindow();
        w->txtDirectory->setText(temp->path());
        w->txtSaveTo->setText(TempPath(saveTo));
        w->btnSave->click();
        // An empty refusal marks the rows that must reach the job. In the others a single box is
        // expected, so the refusal has to come before the question whether to continue.
        if (refusal.isEmpty()) {
            QCOMPARE(jobCalls.size(), 1);
            QCOMPARE(int(jobCalls.constFirst().checksum), checksum);
        } else {
            QVERIFY(jobCalls.isEmpty());
            QCOMPARE(dialogs.boxes.size(), 1);
            QCOMPARE(dialogs.boxes.constFirst().icon, BoxIcon::Error);
            QCOMPARE(dialogs.boxes.constFirst().text, refusal);
        }
    }

    // The save dialog opens on the type of the typed name; the type chosen there gives a name typed without
    // an extension its own.
    void saveTypeFollowsTheName()
    {
        FakeDialogs dialogs;
        const auto w = NewWindow();
        // Only the last extension counts, in any case: t.csv.bak is no CSV name and falls back to
        // the table type.
        for (const QString& name : { u"t.JSON"_s, u"t.csv"_s, u"t.TXT"_s, u"t.csv.bak"_s, u"t.Htm"_s }) {
            w->txtSaveTo->setText(TempPath(name));
            // No save answer is set, so each dialog is cancelled, but its type and suffix were set
            // before it ran and the fake recorded them.
            w->btnSaveToBrowse->click();
        }
        QCOMPARE(dialogs.saveDialogs.size(), 5);
        QStringList shown;
        for (const SaveDialogState& dialog : dialogs.saveDialogs)
            shown.append(dialog.selectedType);
        QCOMPARE(shown,
            QStringList({ u"JSON Files (*.json)"_s, u"CSV Files (*.csv)"_s, u"Table (*.TXT)"_s, u"Table (*.TXT)"_s,
                u"HTML (*.html *.htm)"_s }));
        QCOMPARE(dialogs.saveDialogs[0].defaultSuffix, u"json"_s);
        QCOMPARE(dialogs.saveDialogs[1].defaultSuffix, u"csv"_s);
        QCOMPARE(dialogs.saveDialogs[4].defaultSuffix, u"html"_s);

        const QStringList types = w->sdSaveDialog->nameFilters();
        QCOMPARE(types.size(), 4);
        const QStringList suffixes { u"TXT"_s, u"csv"_s, u"json"_s, u"html"_s };
        // The signal is sent by hand because the fake never shows the dialog. The types come out
        // of order, so a suffix that only moved on one step at a time would be caught.
        for (const int i : { 1, 3, 2, 0 }) {
            Q_EMIT w->sdSaveDialog->filterSelected(types[i]);
            QCOMPARE(w->sdSaveDialog->defaultSuffix(), suffixes[i]);
        }
    }

    void saveDialogStartsFromTheLastChoice()
    {
        FakeDialogs dialogs;
        const auto w = NewWindow();
        w->txtSaveTo->setText(u"typed.TXT"_s);
        w->btnSaveToBrowse->click(); // cancelled
        QCOMPARE(w->txtSaveTo->text(), u"typed.TXT"_s);

        const QString chosen = TempPath(u"report.TXT"_s);
        // Stays in force until it is reset below, so only the second of the three dialogs is
        // answered with a file.
        dialogs.saveAnswer = chosen;
        w->btnSaveToBrowse->click();
        QCOMPARE(w->txtSaveTo->text(), chosen);

        w->txtSaveTo->setText(u"other.TXT"_s);
        dialogs.saveAnswer.reset();
        w->btnSaveToBrowse->click();
        QCOMPARE(w->txtSaveTo->text(), u"other.TXT"_s);
        QCOMPARE(dialogs.saveDialogs.size(), 3);
        const SaveDialogState& third = dialogs.saveDialogs.constLast();
        // The third dialog starts from the file chosen in the second, not from the name typed in
        // between.
        QCOMPARE(third.selectedFiles, QStringList { chosen });
        QCOMPARE(third.title, u"Browse..."_s);
        QCOMPARE(third.nameFilters,
            QStringList(
                { u"Table (*.TXT)"_s, u"CSV Files (*.csv)"_s, u"JSON Files (*.json)"_s, u"HTML (*.html *.htm)"_s }));
        QCOMPARE(third.defaultSuffix, u"TXT"_s);
        QVERIFY(!third.confirmsOverwrite);
    }

    // Before anything is chosen in it, the save dialog opens in the folder the typed name points to.
    void saveDialogOpensWhereTheTypedNamePoints()
    {
        FakeDialogs dialogs;
        const auto w = NewWindow();
        QVERIFY(QDir(temp->path()).mkdir(u"sub"_s));
        w->txtSaveTo->setText(TempPath(u"sub/t.TXT"_s));
        w->btnSaveToBrowse->click();
        w->txtSaveTo->setText(TempPath(u"missing/t.TXT"_s));
        w->btnSaveToBrowse->click(); // a folder that does not exist leaves the dialog where it was
        QCOMPARE(dialogs.saveDialogs.size(), 2);
        QCOMPARE(dialogs.saveDialogs[0].directory, TempPath(u"sub"_s));
        // The second name points to a missing folder, so the dialog must still stand in the one it
        // was sent to before.
        QCOMPARE(dialogs.saveDialogs[1].directory, TempPath(u"sub"_s));
    }

    void separatorsAreEtchedInTheFaceColour_data()
    {
        QTest::addColumn<QColor>("face");
        QTest::addColumn<QColor>("dark");
        QTest::addColumn<QColor>("light");
        // The dark edge is the face minus 40 in each channel and the light edge is the face plus
        // 40, held within 0 to 255. Here 240 gives 200 and, capped, 255; in the blue row 20 gives
        // 0 and 60.
        QTest::newRow("light grey") << QColor(240, 240, 240) << QColor(200, 200, 200) << QColor(255, 255, 255);
        QTest::newRow("black") << QColor(0, 0, 0) << QColor(0, 0, 0) << QColor(40, 40, 40);
        QTest::newRow("blue") << QColor(20, 40, 200) << QColor(0, 0, 160) << QColor(60, 80, 240);
    }
    void hostileSettingsFilesStillOpenWithDefaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QByteArray garbage;
        // Computed and not random, so a failure can be repeated. The largest product, about 554
        // million, still fits in an int.
        for (int i = 0; i < 70000; ++i)
            garbage.append(char((i * 7919 + i / 13) & 0xFF)); // NULs, stray brackets and '=' included
        QTest::newRow("binary garbage") << garbage;
        // One line of 20 MiB in front of a [Main header that is never closed, so neither the size
        // nor the broken header may yield a value.
        QTest::newRow("huge") << (QByteArray("[Other]\n") + QByteArray(20 << 20, 'x') + "\n[Main\nDirectory\n");
        QTest::newRow("only brackets") << QByteArray("[[[[]]]]=\n=\n[\n]\n");
    }

    void hostileSettingsFilesStillOpenWithDefaults()
    {
        QFETCH(QByteArray, content);
        {
            QFile file(settings);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        {
            // The inner block destroys the window before the test ends, so storing its inputs over
            // such a file is run through as well.
            const auto w = NewWindow();
            QCOMPARE(w->txtDirectory->text(), QString());
            QCOMPARE(w->txtFilter->text(), u"*.*"_s);
            QCOMPARE(w->txtSaveTo->text(), QString());
            QVERIFY(!w->cbRecursive->isChecked());
            QVERIFY(!w->cbSizeB->isChecked());
        }
    }

    void storedNamesThatAreNotUtf8ReachTheJobAndGoBackUnchanged()
    {
        // The names end in bytes that are not valid UTF-8, so they cannot be rebuilt from the text
        // shown in the edits.
        const QByteArray directory = QFile::encodeName(temp->path()) + "/b\xff";
        const QByteArray saveTo = QFile::encodeName(temp->path()) + "/out\xfe.TXT";
        QCOMPARE(::mkdir(directory.constData(), 0755), 0);
        {
            QFile file(settings);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Main]\nDirectory=" + directory + "\nFilter=*\xff\nSaveTo=" + saveTo + "\n");
        }
        FakeDialogs dialogs;
        auto w = NewWindow();
        // The edit shows the decoded text, with the stray byte replaced, while the job below must
        // still get the original bytes.
        QCOMPARE(w->txtDirectory->text(), QFile::decodeName(directory));
        w->btnSave->click();
        QCOMPARE(jobCalls.size(), 1);
        QCOMPARE(jobCalls.constFirst().directory, directory);
        QCOMPARE(jobCalls.constFirst().output, saveTo);

        // A typed text replaces the stored bytes; the untouched inputs keep theirs.
        const QString typed = temp->path() + u"/ny-å.TXT"_s;
        // Only this input is changed by the user. Its stored bytes no longer apply, and the new
        // text is saved as UTF-8.
        w->txtSaveTo->setText(typed);
        w.reset();
        const QByteArray stored = ReadAll(settings);
        QVERIFY2(stored.contains(QByteArray("\nDirectory=" + directory + "\n")), stored.constData());
        QVERIFY2(stored.contains("\nFilter=*\xff\n"), stored.constData());
        QVERIFY2(stored.contains(QByteArray("\nSaveTo=" + typed.toUtf8() + "\n")), stored.constData());
        ::rmdir(directory.constData()); // a name QTemporaryDir cannot spell
    }

    void aFifoAsSettingsFileNeitherBlocksNorIsReplaced()
    {
        QCOMPARE(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
        // Should the window block on the FIFO, a writer that comes and goes lets it go on, and the test fails.
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool rescued = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            // The predicate is checked before the first wait and at each wake-up, so a window that
            // finishes early or a spurious wake-up is handled. False means that ten seconds went
            // by without an end.
            if (done.wait_for(lock, std::chrono::seconds(10), [&] { return finished; }))
                return;
            rescued = true;
            // O_NONBLOCK makes the open fail at once when nobody is reading, so the watchdog
            // cannot hang in turn. When the window is reading, opening and closing the write end
            // gives it an end of file.
            const int fd = ::open(QFile::encodeName(settings).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        {
            const auto w = NewWindow();
            QCOMPARE(w->txtFilter->text(), u"*.*"_s);
            // Gives the closing window something to store, so the test covers the write as well as
            // the read.
            w->txtFilter->setText(u"*.log"_s);
        }
        {
            // Set under the lock, so the watchdog cannot miss the change between testing the flag
            // and going to sleep.
            const std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_one();
        watchdog.join();
        QVERIFY(!rescued);
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(settings).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }

    void aReadOnlySettingsFileLoadsAndStays()
    {
        {
            QFile file(settings);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Main]\nDirectory=/data\nRecursive=1\nFilter=*.txt\nSaveTo=/tmp/t.txt\nSizeB=0\n");
        }
        QFile::setPermissions(settings, QFileDevice::ReadOwner);
        const auto contents = [&] {
            QFile file(settings);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // Read before the permissions of the folder and the owner are changed, as the yardstick
        // for the check after the window has closed.
        const QByteArray before = contents();
        // Root writes any file: as root the window lives with the rights of nobody, who owns the file
        // but not its folder (the file-system ids alone do not make Qt's own check of the file refuse
        // a write, so the folder does).
        if (::geteuid() == 0) {
            QVERIFY(::chmod(QFile::encodeName(temp->path()).constData(), 0755) == 0);
            QVERIFY(::chown(QFile::encodeName(settings).constData(), 65534, 65534) == 0);
        }
        // The results are carried out of the lambda, because a failed check inside it would only
        // leave the lambda and not the test.
        QString directory;
        bool recursive = false;
        const bool ran = AsNobody([&] {
            // Made and destroyed inside the lambda, so the writes on closing are tried with the
            // reduced rights too.
            const auto w = NewWindow();
            directory = w->txtDirectory->text();
            recursive = w->cbRecursive->isChecked();
            // A changed input makes sure that a successful write would alter the file.
            w->txtFilter->setText(u"*.log"_s);
        });
        if (!ran)
            QSKIP("running as root without the right to take the file-system rights of nobody");
        QCOMPARE(directory, u"/data"_s);
        QVERIFY(recursive);
        QCOMPARE(contents(), before); // the closing writes fail quietly
        QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void separatorsAreEtchedInTheFaceColour()
    {
        QFETCH(QColor, face);
        QFETCH(QColor, dark);
        QFETCH(QColor, light);
        const auto w = NewWindow();
        // Only the button colour is replaced. Both edge colours have to follow from it, which the
        // rows check.
        QPalette palette = w->palette();
        palette.setColor(QPalette::Button, face);
        w->setPalette(palette);
        // grab paints the widget into an image without showing the window, so the result does not
        // depend on what is on the screen.
        const QImage image = w->centralWidget()->grab().toImage();
        QCOMPARE(image.size(), QSize(249, 329));
        // The top row of each separator. A separator is 200 pixels wide, from x 24 to 223, and two
        // high, dark over light; the loop goes one pixel past either end to find the plain face
        // colour there.
        for (const int y : { 112, 168, 264 }) {
            for (int x = 23; x <= 224; ++x) {
                const bool onLine = x >= 24 && x <= 223;
                QCOMPARE(image.pixelColor(x, y), onLine ? dark : face);
                QCOMPARE(image.pixelColor(x, y + 1), onLine ? light : face);
            }
            // One row above and one below must be untouched, which limits the line to two rows.
            QCOMPARE(image.pixelColor(100, y - 1), face);
            QCOMPARE(image.pixelColor(100, y + 2), face);
        }
    }
};

// Supplies main with a QApplication. The moc output is included after it because the Q_OBJECT
// class is declared in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
