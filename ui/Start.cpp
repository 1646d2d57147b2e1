#include "ui/Start.h"

#include "ui/Main.h"

#include <QApplication>
#include <QIcon>

int RunDesktop(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The name picks the configuration folder; the title is what the user sees.
    QApplication::setApplicationName(QStringLiteral("Vindra"));
    QGuiApplication::setDesktopFileName(QStringLiteral("vindra"));
    SetApplicationTitle(QStringLiteral("Vindra 1.30"));
    QIcon icon;
    for (const int size : { 16, 32, 48 })
        icon.addFile(QStringLiteral(":/vindra/vindra-%1.png").arg(size), QSize(size, size));
    QGuiApplication::setWindowIcon(icon);

    TfrmMain frmMain;
    frmMain.show();
    return app.exec();
}
