#pragma once

// The text stage, which every other builds on: the language in force (Language, Messages), the
// user's locale and collation keys (Locale, Collation), display widths, UTF-8 in and out (Utf8,
// Utf8Out), counts and sizes as text (FileSizes), times as text, varints, and the byte sink the
// writers fill.
//
// Text helpers shared by every part of Vindra. Lengths and positions count UTF-16 code units;
// every helper returns a new text and leaves its arguments alone.

#include <QChar>
#include <QString>

// The path separator of this platform.
inline constexpr QChar PathSeparator = u'/';

// Appends the separator unless the text is empty or already ends in it.
QString AddPathSeparator(const QString& text);

// What may reach the table, a message or a terminal as it is: no C0 or C1 control character and no
// DEL. U+0085 ends a line for many readers and U+009B starts a terminal escape.
inline bool IsPrintableUnit(char16_t unit)
{
    return unit >= 0x20 && (unit < 0x7F || unit > 0x9F);
}

// What a UTF-8 text table shows as it is: printable, and neither a line or paragraph separator nor
// a bidirectional control, which would split a row or reorder it on screen.
inline bool IsShownInText(char32_t c)
{
    if (c >= 0x10000)
        return true;
    if (!IsPrintableUnit(char16_t(c)))
        return false;
    return !(c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069));
}

// The text with every unit that is not printable as "?".
QString PrintableText(QString text);

inline bool ToggleEnabled(bool flag)
{
    return !flag;
}

inline int ClampValue(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}
