#pragma once

// How many terminal cells a character takes: East Asian Wide and Fullwidth characters two,
// combining marks, format characters and other zero-width characters none, the rest one (ICU's
// properties decide).

#include <QtGlobal>

int DisplayCells(char32_t codePoint);
