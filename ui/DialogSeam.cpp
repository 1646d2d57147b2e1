/*
 * Puts message boxes and choosers on the screen with Qt and holds the one pointer through which
 * callers reach them. The pointer starts at the built-in Qt implementation, and SetDialogs swaps
 * it for another. It is plain shared state without a lock, and a seam installed there is neither
 * copied nor deleted, so its owner must keep it alive while it is in force.
 */
#include "ui/DialogSeam.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

namespace {

QMessageBox::Icon ToQt(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::Error:
        return QMessageBox::Critical;
    case BoxIcon::Question:
        return QMessageBox::Question;
    }
    // Reached only by a value outside the enumerators; the box then shows no icon.
    return QMessageBox::NoIcon;
}

// A window manager cuts a caption wider than its box: "Done!" alone would leave "Information" as "…".
void WidenForTitle(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    // A box laid out in another way keeps its natural width.
    if (!grid)
        return;
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    // Measured in bold, the wider case, so that a caption drawn in bold still fits.
    font.setBold(true);
    // Room for the title bar's icon and its buttons on either side of the caption.
    const int width = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + 180;
    // The empty spacer goes into a new last row across every column, so it sets a least width
    // without moving the text or the buttons. The layout takes ownership of it.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
        grid->columnCount());
}

class QtDialogs final : public DialogSeam
{
public:
    BoxAnswer ShowBox(const BoxRequest& request) override
    {
        QMessageBox box(ToQt(request.icon), request.caption, request.text, QMessageBox::NoButton, request.owner);
        // With an owner only its own window chain is blocked; without one the whole application
        // is.
        box.setWindowModality(request.owner ? Qt::WindowModal : Qt::ApplicationModal);
        QPushButton* first = nullptr;
        QPushButton* escape = nullptr;
        switch (request.buttons) {
        case BoxButtons::Ok:
            // A box with one button answers Ok to Escape as well.
            first = escape = box.addButton(QMessageBox::Ok);
            break;
        case BoxButtons::YesNo:
            first = box.addButton(QMessageBox::Yes);
            escape = box.addButton(QMessageBox::No);
            break;
        case BoxButtons::OkCancel:
            first = box.addButton(QMessageBox::Ok);
            escape = box.addButton(QMessageBox::Cancel);
            break;
        }
        // Escape and the close button both answer with the refusing button, so they count as "no".
        box.setDefaultButton(first);
        box.setEscapeButton(escape);
        WidenForTitle(box);
        box.exec();
        // When no button was clicked, standardButton gives NoButton, which ends in the default
        // branch as None.
        switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Ok:
            return BoxAnswer::Ok;
        case QMessageBox::Cancel:
            return BoxAnswer::Cancel;
        case QMessageBox::Yes:
            return BoxAnswer::Yes;
        case QMessageBox::No:
            return BoxAnswer::No;
        default:
            return BoxAnswer::None;
        }
    }

    std::optional<QString> ChooseFolder(const FolderRequest& request) override
    {
        // Qt's own dialog, because the platform ones cannot show a prompt.
        QFileDialog dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setLabelText(QFileDialog::LookIn, request.prompt);
        // The root is added after the entries the side bar already has, which stay.
        if (!request.root.isEmpty())
            dialog.setSidebarUrls(dialog.sidebarUrls() << QUrl::fromLocalFile(request.root));
        // An empty path, a missing folder and a path that names a file each fall back to the home
        // folder.
        const QFileInfo start(request.startFolder);
        dialog.setDirectory(
            !request.startFolder.isEmpty() && start.isDir() ? start.absoluteFilePath() : QDir::homePath());

        QScreen* screen = request.near ? request.near->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            // Before the first show the dialog has not settled its size, and the centring below
            // needs it.
            dialog.adjustSize();
            dialog.move(CentredOn(screen->geometry(), dialog.frameGeometry().size()));
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        // cleanPath drops doubled and trailing separators: "/a//b/" comes back as "/a/b".
        return QDir::cleanPath(dialog.selectedFiles().constFirst());
    }

    std::optional<QString> RunSaveDialog(QFileDialog& dialog) override
    {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }

    bool RunDialog(QDialog& dialog) override { return dialog.exec() == QDialog::Accepted; }

    void OpenProgress(QDialog& dialog) override { dialog.show(); }
};

QtDialogs qtDialogs;
DialogSeam* current = &qtDialogs;

} // namespace

DialogSeam& Dialogs()
{
    return *current;
}

DialogSeam* SetDialogs(DialogSeam* seam)
{
    DialogSeam* previous = current;
    // The pointer returned can be handed back later to undo the change, even when it is the
    // built-in one.
    current = seam ? seam : &qtDialogs;
    return previous;
}

QPoint CentredOn(const QRect& screen, const QSize& window)
{
    // Adding left and top keeps the window on its own monitor: 400 pixels wide on a screen 1920
    // wide that starts at 1920, it stands at 1920 + 1520 / 2 = 2680.
    return { screen.left() + (screen.width() - window.width()) / 2,
        screen.top() + (screen.height() - window.height()) / 2 };
}
