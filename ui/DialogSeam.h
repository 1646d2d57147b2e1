#pragma once

// Every message box and chooser of the window goes through one DialogSeam, so that tests can answer
// them and record what was asked. The program uses the Qt dialogs; a test installs its own seam.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

class QDialog;
class QFileDialog;
class QWidget;

enum class BoxIcon { Information, Error, Question };
enum class BoxButtons { Ok, YesNo, OkCancel };
// None: the box was closed without a button, or could not be shown.
enum class BoxAnswer { None, Ok, Cancel, Yes, No };

struct BoxRequest
{
    QWidget* owner = nullptr;
    BoxIcon icon = BoxIcon::Information;
    BoxButtons buttons = BoxButtons::Ok;
    QString text;
    QString caption;
};

struct FolderRequest
{
    QString prompt;
    QString startFolder; // preselected when it names an existing folder
    QString root; // a folder always offered in the side bar; empty for none
    QWidget* near = nullptr; // the dialog is centred on this window's screen; null for the primary screen
};

class DialogSeam
{
public:
    virtual ~DialogSeam() = default;
    // Blocks until the box is closed.
    virtual BoxAnswer ShowBox(const BoxRequest& request) = 0;
    // The chosen folder's full path, or nothing when the user cancelled.
    virtual std::optional<QString> ChooseFolder(const FolderRequest& request) = 0;
    // Runs the dialog modally; the chosen file's full path, or nothing when the user cancelled.
    virtual std::optional<QString> RunSaveDialog(QFileDialog& dialog) = 0;
    // Runs a dialog of the window's own, such as Options, modally; true when it was accepted.
    virtual bool RunDialog(QDialog& dialog) = 0;
    // Shows a dialog that stays up while the caller's work goes on, not modal, so that the owner's close
    // button still reaches it; returns at once.
    virtual void OpenProgress(QDialog& dialog) = 0;
};

// The seam in force: the Qt dialogs unless a test has installed its own.
DialogSeam& Dialogs();

// Installs a seam for tests and returns the one it replaces; null puts the Qt dialogs back.
DialogSeam* SetDialogs(DialogSeam* seam);

// Where a window of the given size stands when centred on a screen's full rectangle; the halves are
// truncated towards zero, so a window larger than the screen is off by at most one pixel to the left.
QPoint CentredOn(const QRect& screen, const QSize& window);
