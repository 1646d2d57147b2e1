/*
 * Small helpers that join, split, cut and pad text; both pad functions rely on RepeatChar to turn
 * a negative count into nothing.
 */
#include "tests/library/ToolzLibrary.h"

QString JoinText(const QString& accumulator, const QString& piece, const QString& separator)
{
    // No separator is added while the accumulator is empty, so empty leading pieces leave no
    // trace.
    if (accumulator.isEmpty())
        return piece;
    return accumulator + separator + piece;
}

TStringArray SplitText(const QString& text, const QString& separator)
{
    TStringArray pieces;
    if (text.isEmpty() || separator.isEmpty())
        return pieces;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, from, Qt::CaseSensitive);
        const qsizetype end = at < 0 ? text.size() : at;
        // Empty pieces are dropped: "a,,b" split at "," gives "a" and "b".
        if (end > from)
            pieces.append(text.mid(from, end - from));
        if (at < 0)
            break;
        from = at + separator.size();
    }
    return pieces;
}

QString RightText(const QString& text, qsizetype count)
{
    if (count <= 0)
        return QString();
    return text.right(count);
}

QString RepeatChar(QChar fill, qsizetype count)
{
    if (count <= 0)
        return QString();
    return QString(count, fill);
}

QString PadLeft(const QString& text, QChar fill, qsizetype width)
{
    // "7" padded with "0" to width 3 gives "007"; longer text comes back uncut.
    return RepeatChar(fill, width - text.size()) + text;
}

QString PadRight(const QString& text, QChar fill, qsizetype width)
{
    return text + RepeatChar(fill, width - text.size());
}
