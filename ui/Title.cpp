#include "ui/Title.h"

namespace {

// Not Qt's application display name: on X11 Qt appends that to every other window's caption, which
// cut the narrow boxes' titles short.
QString g_applicationTitle;

} // namespace

QString ApplicationTitle()
{
    return g_applicationTitle;
}

void SetApplicationTitle(const QString& title)
{
    g_applicationTitle = title;
}
