#pragma once

// Text helpers shared by every part of Vindra. Lengths and positions count UTF-16 code units;
// every helper returns a new text and leaves its arguments alone.

#include <QChar>
#include <QList>
#include <QString>

// An empty array and an absent array are the same thing. The table job does not use these; library API.
using TStringArray = QList<QString>;

// The path separator of this platform.
inline constexpr QChar PathSeparator = u'/';

// Appends the separator unless the text is empty or already ends in it.
QString AddPathSeparator(const QString& text);

// The piece alone when the accumulator is empty, else accumulator + separator + piece.
// The table job does not use this; library API.
QString JoinText(const QString& accumulator, const QString& piece, const QString& separator);

// The pieces between the separators, left to right, with every empty piece dropped.
// The table job does not use this; library API.
TStringArray SplitText(const QString& text, const QString& separator);

// The last count code units; nothing for count <= 0, everything for count >= length.
// The table job does not use this; library API.
QString RightText(const QString& text, qsizetype count);

// The table job does not use this; library API.
QString RepeatChar(QChar fill, qsizetype count);

// What may reach the table, a message or a terminal as it is: no C0 or C1 control character and no
// DEL. U+0085 ends a line for many readers and U+009B starts a terminal escape.
inline bool IsPrintableUnit(char16_t unit)
{
    return unit >= 0x20 && (unit < 0x7F || unit > 0x9F);
}

// The text with every unit that is not printable as "?".
QString PrintableText(QString text);

// Neither pad ever cuts a text that is already as wide as the width.
// The table job does not use these; it lays out its rows by itself. Library API.
QString PadLeft(const QString& text, QChar fill, qsizetype width);
QString PadRight(const QString& text, QChar fill, qsizetype width);

inline bool ToggleEnabled(bool flag)
{
    return !flag;
}

inline int ClampValue(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}
