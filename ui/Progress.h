#pragma once

// The dialog that a long table job shows over the main window.

#include "core/model/JobMonitor.h"

#include <QDialog>

class QLabel;
class QPushButton;

// Files found, their total size so far and the folder being read, with a Cancel button. Cancel, Escape
// and the close button all reject the dialog; the owner stops the job on rejected().
class TfrmProgress : public QDialog
{
    Q_OBJECT

public:
    // Titled with the application title; the texts are in the language in force when it is made.
    explicit TfrmProgress(QWidget* owner);

    QLabel* lblFiles;
    QLabel* lblSize;
    QLabel* lblFolder;
    QPushButton* btnCancel;

    // Counts in the user's locale; a folder too long for the line loses its middle.
    void UpdateProgress(const JobProgress& progress);

private:
    const bool swedish;
};
