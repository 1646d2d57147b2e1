/*
 * Turns snapshots of a running job into three lines of text in a small dialog. The constructor
 * settles the language, builds the labels and the button and feeds in a default snapshot; after
 * that UpdateProgress rewrites all three labels from the snapshot it is given. Nothing is carried
 * over between snapshots, so one may be skipped without harm.
 */
#include "ui/Progress.h"

#include "core/text/FileSizes.h"
#include "core/text/Language.h"
#include "ui/Title.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

namespace {

// In pixels. The labels' fixed width and the shortening in UpdateProgress share it, so a shortened
// text just fits its label.
const int TextWidth = 340;

QLabel* NewLine(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // A folder may be named like markup.
    label->setTextFormat(Qt::PlainText);
    label->setFixedWidth(TextWidth);
    return label;
}

// A name with a line break would stretch the dialog.
QString OneLine(QString text)
{
    // Works on the by-value copy, one character for one: "a", line feed, "b" keeps its length of
    // three.
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace

TfrmProgress::TfrmProgress(QWidget* owner)
    : QDialog(owner)
    , swedish(IsSwedish())
{
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(ApplicationTitle());
    // Not modal: a modal dialog would keep the owner's close button from cancelling the job. The
    // owner's inputs are locked while it shows.
    setWindowModality(Qt::NonModal);

    lblFiles = NewLine(this);
    lblSize = NewLine(this);
    lblFolder = NewLine(this);
    btnCancel = new QPushButton(PickText(swedish, QStringLiteral("Avbryt"), QStringLiteral("Cancel")), this);
    // Push buttons in a QDialog are auto-default, so without this Enter would cancel the job.
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    auto* lines = new QVBoxLayout(this);
    lines->addWidget(lblFiles);
    lines->addWidget(lblSize);
    lines->addWidget(lblFolder);
    lines->addLayout(buttons);
    // Holds the dialog at the size its layout asks for, so the user cannot resize it.
    lines->setSizeConstraint(QLayout::SetFixedSize);

    UpdateProgress(JobProgress());
}

void TfrmProgress::UpdateProgress(const JobProgress& progress)
{
    lblFiles->setText(
        PickText(swedish, QStringLiteral("Filer: "), QStringLiteral("Files: ")) + FormatCount(progress.files));
    // The read part is added only when there is content to read, which avoids a pointless "read 0
    // of 0".
    lblSize->setText(PickText(swedish, QStringLiteral("Storlek: "), QStringLiteral("Size: "))
        + FormatByteSize(0, progress.bytes, 1024)
        + (progress.contentToRead > 0
                ? PickText(swedish, QStringLiteral(", läst %1 av %2"), QStringLiteral(", read %1 of %2"))
                      .arg(FormatByteSize(0, progress.contentRead, 1024),
                          FormatByteSize(0, progress.contentToRead, 1024))
                : QString()));
    // The name is appended, not put in with arg(), so a folder called "%1" shows as it is. The
    // later stages replace this text.
    QString folder
        = PickText(swedish, QStringLiteral("Läser: "), QStringLiteral("Reading: ")) + OneLine(progress.folder);
    if (progress.stage == JobStage::Ordering) {
        folder = PickText(swedish, QStringLiteral("Sorterar..."), QStringLiteral("Sorting..."));
    } else if (progress.stage == JobStage::Writing) {
        folder = PickText(swedish, QStringLiteral("Skriver rad %1 av %2"), QStringLiteral("Writing row %1 of %2"))
                     .arg(FormatCount(progress.rowsWritten), FormatCount(progress.rows));
        // With 3 runs the line ends in "(merging 3 sorted runs from disk)"; with 0 it stops after
        // the row counts.
        if (progress.runsOnDisk > 0)
            folder += PickText(swedish, QStringLiteral(" (ur %1 sorterade delar på disk)"),
                QStringLiteral(" (merging %1 sorted runs from disk)"))
                          .arg(progress.runsOnDisk);
    }
    lblFolder->setText(lblFolder->fontMetrics().elidedText(folder, Qt::ElideMiddle, TextWidth));
}
