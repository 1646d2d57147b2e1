#pragma once

// The application's title, shared by the main window and the windows it opens.

#include <QString>

// "Vindra 1.30" from start-up, "KV-Vindra 1.30" once the window has been created in English. It titles
// the window, the About box, the progress dialog and the box for unexpected errors.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);
