#pragma once

// The main window: five inputs, two browse buttons and the save button that writes the table.

#include "core/job/TableJob.h"
#include "ui/Options.h"
#include "ui/Title.h"

#include <QMainWindow>
#include <QString>
#include <functional>

class JobMonitor;
class QAction;
class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QThread;

// Runs on a thread of its own; it reports to the monitor and stops when the monitor is cancelled.
// The output path is bytes, as the file system takes it.
using TableJobFunction
    = std::function<TableResult(const TableRequest& request, const QByteArray& outputPath, JobMonitor* monitor)>;

struct MainOptions
{
    QString settingsPath; // empty: SettingsPath()
    TableJobFunction tableJob; // empty: WriteTable
    int progressDelay = 500; // milliseconds of a job before its progress dialog shows
};

class TfrmMain : public QMainWindow
{
    Q_OBJECT

public:
    // Builds the Swedish design, then runs FormCreate: English captions when the language is English,
    // then the inputs from the settings file.
    explicit TfrmMain(const MainOptions& mainOptions = MainOptions(), QWidget* parent = nullptr);
    // Runs FormDestroy, which saves the inputs.
    ~TfrmMain() override;

    QMenuBar* mnuMain;
    QMenu* mnuMainFile;
    QAction* mnuMainFileOptions;
    QAction* mnuMainFileQuit;
    QMenu* mnuMainHelp;
    QAction* mnuMainHelpAbout;
    QLabel* lblDirectory;
    QLineEdit* txtDirectory;
    QCheckBox* cbRecursive;
    QPushButton* btnBrowse;
    QLabel* lblFilter;
    QLineEdit* txtFilter;
    QLabel* lblSaveTo;
    QLineEdit* txtSaveTo;
    QPushButton* btnSaveToBrowse;
    QPushButton* btnSave;
    QCheckBox* cbSizeB;
    // Shown below the inputs only while File > Options holds choices other than the defaults.
    QLabel* lblOptions;
    QPushButton* btnOptionsReset;
    // Kept for the whole run, so that it starts from the file chosen last.
    QFileDialog* sdSaveDialog;

    void FormCreate();
    void mnuMainFileOptionsClick();
    void mnuMainFileQuitClick();
    void mnuMainHelpAboutClick();
    void btnBrowseClick();
    void btnSaveToBrowseClick();
    void FormPaint();
    void FormDestroy();
    void btnSaveClick();
    void btnOptionsResetClick();

protected:
    // Stops a running job and waits for its thread before the window goes.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Shows whatever escapes a handler in an error box titled with the application title; the window
    // goes on running.
    void Guarded(void (TfrmMain::*handler)());
    void ToggleInputs();
    // The options line and its reset button after the options have changed; the window grows to hold them.
    void ShowOptionsInForce();
    // Runs the job on a worker thread while the event loop goes on, with the progress dialog once the
    // job takes long; returns when the thread has ended and rethrows whatever escaped the job.
    // job, when given, runs in place of the table's.
    TableResult RunTableJob(
        JobMonitor& monitor, const TableRequest& request, const QByteArray& saveTo, const TableJobFunction& job = {});

    // A text input loaded from the settings file. While it shows the text its stored bytes decode to,
    // the bytes stand for it, so a name that is not valid UTF-8 survives; a typed text is encoded.
    struct StoredInput
    {
        QByteArray bytes;
        QString shown;
    };
    void LoadInput(QLineEdit* edit, StoredInput& stored, const QString& key);
    static QByteArray InputBytes(const QLineEdit* edit, const StoredInput& stored);

    MainOptions options;
    StoredInput storedDirectory;
    StoredInput storedFilter;
    StoredInput storedSaveTo;
    // Written to the settings file when the Options dialog is accepted, not on quitting.
    TableOptions tableOptions;
    // The client area below the menu bar; the controls stand on it at fixed positions.
    QWidget* client;
    bool centred = false;
    bool saveFileChosen = false; // the save dialog then starts from that file
    // The job under way, if any; its thread once started.
    JobMonitor* runningJob = nullptr;
    QThread* runningWorker = nullptr;
};
