#include "ui/Start.h"

#include "core/text/Language.h"
#include "core/text/Locale.h"
#include "core/text/Version.h"
#include "ui/Main.h"
#include "ui/QtDialogTexts.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QList>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

bool g_swedish = false;

void PrintNoDisplay(bool swedish)
{
    const QString text = PickText(swedish,
        QStringLiteral("vindra: Fönstret behöver en skärm, och ingen finns. En tabell kan skrivas utan skärm "
                       "med -o: vindra -o FIL KATALOG (se vindra --help).\n"),
        QStringLiteral("vindra: The window needs a display, and there is none. A table can be written without "
                       "one with -o: vindra -o FILE DIRECTORY (see vindra --help).\n"));
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// Qt's messages while the platform starts, held until it is known whether it started: a platform
// that fails ends in qFatal, and its warnings only describe that failure.
struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::mutex g_heldMutex;
QList<HeldMessage> g_held;

void HoldWhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        PrintNoDisplay(g_swedish);
        // Not exit(): this runs inside the application's constructor, whose half-built state no
        // destructor may see.
        std::_Exit(1);
    }
    const std::lock_guard lock(g_heldMutex);
    g_held.append({ type, QByteArray(context.category), text });
}

void ReleaseHeld()
{
    QList<HeldMessage> held;
    {
        const std::lock_guard lock(g_heldMutex);
        held.swap(g_held);
    }
    for (const HeldMessage& message : held) {
        const QMessageLogger logger(nullptr, 0, nullptr, message.category.constData());
        switch (message.type) {
        case QtDebugMsg:
            logger.debug("%s", qPrintable(message.text));
            break;
        case QtInfoMsg:
            logger.info("%s", qPrintable(message.text));
            break;
        case QtCriticalMsg:
            logger.critical("%s", qPrintable(message.text));
            break;
        default:
            logger.warning("%s", qPrintable(message.text));
            break;
        }
    }
}

// The platform the arguments name as QGuiApplication reads them: "-platform NAME" or "--platform NAME"
// anywhere but in the value of another of its options ("-platform=NAME" is no option of Qt's). Empty
// when none is named.
QByteArray PlatformInArguments(int argc, char** argv)
{
    // Qt's own default here; only its name matters, for the options it reads under xcb alone.
    QByteArray platform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? "xcb" : qgetenv("QT_QPA_PLATFORM");
    QByteArray named;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-')
            continue;
        if (argument[1] == '-')
            ++argument;
        const bool xcb = platform.startsWith("xcb");
        const auto is = [argument](const char* option) { return std::strcmp(argument, option) == 0; };
        if (is("-platform")) {
            if (++i < argc)
                platform = named = argv[i];
        } else if (is("-platformpluginpath") || is("-platformtheme") || is("-qwindowgeometry") || is("-qwindowtitle")
            || is("-qwindowicon") || (xcb && (is("-geometry") || is("-title") || is("-icon")))) {
            ++i;
        }
    }
    return named;
}

// Without a platform named and without either display, no platform plugin can start. A platform
// named that cannot start still ends in the message, through Qt's fatal error.
bool NoDisplayAtAll(int argc, char** argv)
{
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && PlatformInArguments(argc, argv).isEmpty()
        && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Qt 6 asks for the standard buttons' texts under QPlatformTheme; the older catalogue that Debian's
// Qt 6.4 ships as qt_sv holds them under QDialogButtonBox.
class QtCatalogue final : public QTranslator
{
public:
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        QString text = QTranslator::translate(context, source, disambiguation, n);
        if (text.isEmpty() && qstrcmp(context, "QPlatformTheme") == 0)
            text = QTranslator::translate("QDialogButtonBox", source, disambiguation, n);
        return text;
    }
};

} // namespace

bool LoadQtTranslations(bool swedish)
{
    static QTranslator* installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    // Before Qt's own, so that its catalogue is asked first.
    InstallQtDialogTexts(swedish);
    if (!swedish)
        return true;
    auto translator = std::make_unique<QtCatalogue>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Debian's Qt 6.4 ships the Swedish widgets' texts as qt_sv only; later ones as qtbase_sv.
    if (!translator->load(QStringLiteral("qtbase_sv"), folder) && !translator->load(QStringLiteral("qt_sv"), folder))
        return false;
    installed = translator.release();
    QCoreApplication::installTranslator(installed);
    return true;
}

int RunDesktop(int argc, char** argv)
{
    // No application object yet: the language is decided from the arguments directly.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    g_swedish = IsSwedish(arguments, LocaleSetting(LocaleCategory::Messages));
    if (NoDisplayAtAll(argc, argv)) {
        PrintNoDisplay(g_swedish);
        return 1;
    }

    const QtMessageHandler previous = qInstallMessageHandler(HoldWhileStarting);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    ReleaseHeld();

    // The name picks the configuration folder; the title is what the user sees.
    QApplication::setApplicationName(QStringLiteral("Vindra"));
    LoadQtTranslations(g_swedish);
    QGuiApplication::setDesktopFileName(QStringLiteral("vindra"));
    SetApplicationTitle(QStringLiteral("Vindra " VINDRA_VERSION));
    QIcon icon;
    for (const int size : { 16, 32, 48 })
        icon.addFile(QStringLiteral(":/vindra/vindra-%1.png").arg(size), QSize(size, size));
    QGuiApplication::setWindowIcon(icon);

    TfrmMain frmMain;
    frmMain.show();
    return app.exec();
}
