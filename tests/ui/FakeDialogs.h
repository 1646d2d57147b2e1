#pragma once

// A dialog seam for tests: it records every request and answers from a queue.

#include "ui/DialogSeam.h"

#include <QDialog>
#include <QFileDialog>
#include <QList>
#include <QStringList>
#include <functional>

struct SaveDialogState
{
    QString title;
    QStringList nameFilters;
    QString defaultSuffix;
    bool confirmsOverwrite = true;
    QStringList selectedFiles;
    QString directory;
    QString selectedType;
};

class FakeDialogs final : public DialogSeam
{
public:
    FakeDialogs() { previous = SetDialogs(this); }
    ~FakeDialogs() override { SetDialogs(previous); }

    // Answered front first; when empty, a box is answered with its first button.
    QList<BoxAnswer> boxAnswers;
    QList<BoxRequest> boxes;
    // Runs while a box is "open", to look at the window at that moment.
    std::function<void(const BoxRequest&)> onBox;

    std::optional<QString> folderAnswer;
    QList<FolderRequest> folders;

    std::optional<QString> saveAnswer;
    QList<SaveDialogState> saveDialogs;

    // Answers the window's own dialogs, after setting their controls; without it they are cancelled.
    std::function<bool(QDialog&)> onDialog;
    int dialogsRun = 0;

    // Each progress dialog is really shown; the callback runs while it is up and the job goes on.
    int progressShown = 0;
    std::function<void(QDialog&)> onProgress;

    BoxAnswer ShowBox(const BoxRequest& request) override
    {
        boxes.append(request);
        if (onBox)
            onBox(request);
        if (!boxAnswers.isEmpty())
            return boxAnswers.takeFirst();
        return request.buttons == BoxButtons::YesNo ? BoxAnswer::Yes : BoxAnswer::Ok;
    }

    std::optional<QString> ChooseFolder(const FolderRequest& request) override
    {
        folders.append(request);
        return folderAnswer;
    }

    std::optional<QString> RunSaveDialog(QFileDialog& dialog) override
    {
        saveDialogs.append({ dialog.windowTitle(), dialog.nameFilters(), dialog.defaultSuffix(),
            !dialog.testOption(QFileDialog::DontConfirmOverwrite), dialog.selectedFiles(),
            dialog.directory().absolutePath(), dialog.selectedNameFilter() });
        return saveAnswer;
    }

    bool RunDialog(QDialog& dialog) override
    {
        ++dialogsRun;
        return onDialog && onDialog(dialog);
    }

    void OpenProgress(QDialog& dialog) override
    {
        ++progressShown;
        dialog.show();
        if (onProgress)
            onProgress(dialog);
    }

private:
    DialogSeam* previous = nullptr;
};

// The language follows the messages locale when no switch is given, and it is read at every call.
inline void UseLanguage(bool swedish)
{
    qputenv("LC_ALL", swedish ? "sv_SE.UTF-8" : "en_US.UTF-8");
}
