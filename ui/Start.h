#pragma once

// Starts the desktop program: the application, its title, the main window and the event loop.
// Returns the exit code of the event loop, or 1 with a message when there is no display to show
// the window on.
int RunDesktop(int argc, char** argv);

// RunDesktop as the window module (vindra-window) exports it, where the program finds it by this name
// once the window is asked for: the command line never loads Qt's widgets.
extern "C" int VindraRunDesktop(int argc, char** argv);

// Qt's own texts (standard buttons and their access keys, the file dialogs) in Swedish when swedish
// is true; Qt's English otherwise. False when the Swedish catalogue is not installed.
bool LoadQtTranslations(bool swedish);
