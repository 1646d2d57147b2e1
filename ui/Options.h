#pragma once

// The Options dialog of the File menu and the choices it keeps in the settings file's [Options]
// section, apart from the five inputs of [Main].

#include "core/model/TableRequest.h"
#include "core/os/FileDigest.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QPushButton;
class QRadioButton;

struct TableOptions
{
    bool utf8Text = false; // a table written as UTF-8 text instead of the classic Latin-1 table
    bool times = false;
    bool folders = false;
    QString excludes; // patterns with ";" between them, as typed
    LinkPolicy links = LinkPolicy::Follow;
    bool oneFileSystem = false;
    DigestAlgorithm checksum = DigestAlgorithm::None; // a checksum column; not in the classic table
    SizeKind sizeKind = SizeKind::Apparent;
    int folderDepth = -1; // with folders: rows down to this depth, each the total below it; -1: all
    RowOrder order {};
    // Files by size and time, as typed ("10M", "2026-12-01"); empty: any. Text that is no size or time
    // is no bound.
    QString larger {};
    QString smaller {};
    QString newer {};
    QString older {};
    // Save writes the groups of files with the same bytes instead of the table.
    bool duplicates = false;
    bool allocatedLinksSelf() const { return sizeKind == SizeKind::Allocated && links == LinkPolicy::Follow; }
};

// Why a bound as typed cannot be taken, in the language given; empty when it can (or is empty).
QString BoundProblem(const TableOptions& options, bool swedish);

// The patterns of the Exclude line: the pieces between ";", without the blanks around them, empty
// ones dropped.
QStringList ExcludePatterns(const QString& line);

// The choices put into the request Save makes: UTF-8 text for a table the output would write
// classic, and the selection and columns.
void ApplyTableOptions(const TableOptions& options, TableRequest& request);

// The choices of a request that differ from the defaults, each in a few words of the language given,
// in the dialog's order; empty when every choice is its default. Made from the request that Save
// would make, with the classic table as its output's format.
QStringList OptionsInForce(const TableRequest& request, bool swedish);

// A missing file, section or key, a value that is no integer or an Exclude line that is no UTF-8
// gives the default of that choice.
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
    QLineEdit* txtExclude;
    QComboBox* cbLinks;
    QCheckBox* cbOneFileSystem;
    QComboBox* cbChecksum;
    QComboBox* cbSizeKind;
    QSpinBox* seFolderDepth;
    QComboBox* cbSort;
    QCheckBox* cbReverse;
    QCheckBox* cbDuplicates;
    QLineEdit* txtLarger;
    QLineEdit* txtSmaller;
    QLineEdit* txtNewer;
    QLineEdit* txtOlder;
    QLabel* lblProblem; // why OK did not close the dialog
    QPushButton* btnOk;
    QPushButton* btnCancel;

    TableOptions Chosen() const;

    // A bound that is no size or time keeps the dialog open and says why.
    void accept() override;
};
