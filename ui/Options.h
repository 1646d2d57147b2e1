#pragma once

// The Options dialog of the File menu and the choices it keeps in the settings file's [Options]
// section, apart from the five inputs of [Main].

#include <QDialog>
#include <QString>

class QCheckBox;
class QPushButton;
class QRadioButton;

struct TableOptions
{
    bool utf8Text = false; // a table written as UTF-8 text instead of the classic Latin-1 table
    bool times = false;
    bool folders = false;
};

// A missing file, section or key, or a value that is no integer, gives the default of that choice.
TableOptions ReadTableOptions(const QString& settingsPath);
void WriteTableOptions(const TableOptions& options, const QString& settingsPath);

// Modal, in the language in force when it is made; OK accepts, Cancel, Escape and the close button reject.
class TfrmOptions : public QDialog
{
    Q_OBJECT

public:
    TfrmOptions(const TableOptions& options, QWidget* owner);

    QRadioButton* rbClassicTable;
    QRadioButton* rbUtf8Text;
    QCheckBox* cbTime;
    QCheckBox* cbFolders;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    TableOptions Chosen() const;
};
