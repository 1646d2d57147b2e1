#pragma once

// Starts the desktop program: the application, its title, the main window and the event loop.
// Returns the exit code of the event loop, or 1 with a message when there is no display to show
// the window on.
int RunDesktop(int argc, char** argv);
