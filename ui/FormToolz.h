#pragma once

// Small tools for the window: etched separator lines in two shades of the form's colour, the busy
// cursor and one pass of the event loop.

#include <QColor>

class QPainter;
class QWidget;

// Each channel raised (LightenColor) or lowered (DarkenColor) by amount and kept within 0..255; a
// negative amount works the other way round. The alpha of the result is opaque.
QColor LightenColor(const QColor& color, int amount);
QColor DarkenColor(const QColor& color, int amount);

// A dark line from (x1, y1) to (x2, y2) and a light one beside it: one pixel lower when horizontal,
// else one pixel to the right. The dark line is drawn first. As GDI's LineTo does on Windows,
// each line paints its start point and leaves out its end point.
void DrawEtchedLine(QPainter& canvas, int x1, int y1, int x2, int y2, bool horizontal, const QColor& lightColor,
    const QColor& darkColor);

// An etched line in the form's button colour lightened and darkened by amount; the colour is read at
// each call, so a new colour scheme shows at the next paint.
void DrawSeparator(const QWidget& form, QPainter& canvas, int x1, int y1, int x2, int y2, bool horizontal, int amount);

// The wait cursor over every window of the application. The two calls neither nest nor count:
// BusyCursorOff clears every override, whoever set it.
void BusyCursorOn();
void BusyCursorOff();

// Handles what is pending in the event queue once, without waiting for more.
void ProcessPendingMessages();
