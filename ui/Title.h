#pragma once

// The application's title, shared by the main window and the windows it opens.

#include <QString>

// "Vindra <version>" from start-up, "KV-Vindra <version>" once the window has been created in English. It titles
// the window, the About box, the progress dialog and the box for unexpected errors.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);
