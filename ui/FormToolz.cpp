/*
 * Computes shades of a colour, draws lines point by point and switches the busy cursor. A
 * separator reads the form's palette, derives a light and a dark shade from it and draws two
 * parallel lines with them. The cursor functions work on Qt's override stack, which the whole
 * application shares.
 */
#include "ui/FormToolz.h"

#include "core/text/Toolz.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QList>
#include <QPainter>
#include <QPalette>
#include <QPoint>
#include <QWidget>
#include <cstdlib>

namespace {

// Bounding the amount first keeps the sum from overflowing; the clamped result is the same.
int Shift(int channel, int amount)
{
    // For example, 200 raised by 100 gives 300 and is cut to 255, and 30 lowered by 40 stops at 0.
    return ClampValue(channel + ClampValue(amount, -255, 255), 0, 255);
}

QColor ShiftColor(const QColor& color, int amount)
{
    // The colour may be held in another model, such as HSV, so it is converted before its channels
    // are read.
    const QColor rgb = color.toRgb();
    return QColor(Shift(rgb.red(), amount), Shift(rgb.green(), amount), Shift(rgb.blue(), amount));
}

// The pixels of a line from one point to another, the start included and the end left out.
QList<QPoint> LinePixels(int x1, int y1, int x2, int y2)
{
    QList<QPoint> pixels;
    const int dx = std::abs(x2 - x1);
    const int dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1;
    const int sy = y1 < y2 ? 1 : -1;
    // Bresenham's method, with dy kept negative so that one integer serves both axes. From (0, 0)
    // to (4, 2) error starts at 4 - 2 = 2, and the points are (0, 0), (1, 1), (2, 1) and (3, 2).
    int error = dx + dy;
    int x = x1;
    int y = y1;
    while (x != x2 || y != y2) {
        pixels.append(QPoint(x, y));
        // Both tests use this value from before error changes, so one turn can step on both axes.
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
    return pixels;
}

void DrawLine(QPainter& canvas, const QColor& color, int x1, int y1, int x2, int y2)
{
    const QList<QPoint> pixels = LinePixels(x1, y1, x2, y2);
    // A line whose two ends are equal has no points.
    if (pixels.isEmpty())
        return;
    // Only the colour of the pen changes; its width and style stay, and the new pen remains set on
    // the canvas.
    QPen pen = canvas.pen();
    pen.setColor(color);
    canvas.setPen(pen);
    canvas.drawPoints(pixels.constData(), static_cast<int>(pixels.size()));
}

} // namespace

QColor LightenColor(const QColor& color, int amount)
{
    return ShiftColor(color, amount);
}

QColor DarkenColor(const QColor& color, int amount)
{
    // Negating INT_MIN would overflow; any amount beyond 255 saturates the same way.
    return ShiftColor(color, -ClampValue(amount, -255, 255));
}

void DrawEtchedLine(QPainter& canvas, int x1, int y1, int x2, int y2, bool horizontal, const QColor& lightColor,
    const QColor& darkColor)
{
    DrawLine(canvas, darkColor, x1, y1, x2, y2);
    if (horizontal)
        DrawLine(canvas, lightColor, x1, y1 + 1, x2, y2 + 1);
    else
        DrawLine(canvas, lightColor, x1 + 1, y1, x2 + 1, y2);
}

void DrawSeparator(const QWidget& form, QPainter& canvas, int x1, int y1, int x2, int y2, bool horizontal, int amount)
{
    const QColor face = form.palette().color(QPalette::Button);
    const QColor lightColor = LightenColor(face, amount);
    const QColor darkColor = DarkenColor(face, amount);
    DrawEtchedLine(canvas, x1, y1, x2, y2, horizontal, lightColor, darkColor);
}

void BusyCursorOn()
{
    // Changing the present override instead of adding one keeps repeated calls from growing the
    // stack.
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(Qt::WaitCursor);
    else
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void BusyCursorOff()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void ProcessPendingMessages()
{
    QCoreApplication::processEvents();
}
