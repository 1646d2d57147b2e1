/*
 * Returns adjusted copies of texts; PrintableText swaps unit for unit, so length and positions
 * stay the same.
 */
#include "core/text/Toolz.h"

QString AddPathSeparator(const QString& text)
{
    if (text.isEmpty() || text.endsWith(PathSeparator))
        return text;
    return text + PathSeparator;
}

QString PrintableText(QString text)
{
    for (QChar& c : text) {
        if (!IsPrintableUnit(c.unicode()))
            c = u'?';
    }
    return text;
}
