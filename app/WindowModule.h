#pragma once

// Opens the window: loads the window module, found beside the program or where it installs relative
// to the program, and runs it with the whole argument vector (Qt's options included). Returns the
// window's exit status, or 1 with a message when the module cannot be loaded.
int OpenWindow(int argc, char** argv);
