#pragma once

// Starts the desktop program: the application, its title, the main window and the event loop.
// Returns the exit code of the event loop.
int RunDesktop(int argc, char** argv);
