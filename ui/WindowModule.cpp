// The window module's one entry: all else in it stays hidden, so two copies of the engine (the
// program's and this one's) never bind to each other.

#include "ui/Start.h"

extern "C" int VindraRunDesktop(int argc, char** argv)
{
    return RunDesktop(argc, argv);
}
