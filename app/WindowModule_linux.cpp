#include "app/WindowModule.h"
#include "core/text/Language.h"
#include "core/text/Locale.h"
#include "ui/Start.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// The program's own folder as the kernel started it: not PATH, not the working folder, and through
// any link to the program.
QByteArray ProgramFolder()
{
    QByteArray path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), size_t(path.size()));
    if (length <= 0 || length >= path.size())
        return {};
    path.truncate(length);
    return path.left(path.lastIndexOf('/') + 1);
}

void PrintCannotLoad(int argc, char** argv, const QByteArray& reason)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    const bool swedish = IsSwedish(arguments, LocaleSetting(LocaleCategory::Messages));
    const QString text = PickText(swedish, QStringLiteral("vindra: Fönstret kan inte öppnas: "),
                             QStringLiteral("vindra: The window cannot be opened: "))
        + QString::fromLocal8Bit(reason) + u'\n';
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace

int OpenWindow(int argc, char** argv)
{
    const QByteArray folder = ProgramFolder();
    if (folder.isEmpty()) {
        PrintCannotLoad(argc, argv, "/proc/self/exe cannot be read");
        return 1;
    }
    // The build folder's copy beside the program; else the installed one, whose failure says why.
    const QByteArray beside = folder + VINDRA_WINDOW_MODULE;
    const QByteArray path
        = ::access(beside.constData(), F_OK) == 0 ? beside : folder + VINDRA_WINDOW_MODULE_DIR "/" VINDRA_WINDOW_MODULE;
    void* module = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        PrintCannotLoad(argc, argv, ::dlerror());
        return 1;
    }
    const auto run = reinterpret_cast<decltype(&VindraRunDesktop)>(::dlsym(module, "VindraRunDesktop"));
    if (!run) {
        PrintCannotLoad(argc, argv, ::dlerror());
        return 1;
    }
    // The module stays loaded until the program ends: its objects' destructors run at exit.
    return run(argc, argv);
}
