#include "Collation.h"

#include "Locale.h"

#include <algorithm>

QLocale UserCollateLocale()
{
    return LocaleFor(LocaleCategory::Collate);
}

bool OrdersByCodeUnits(const QLocale& locale)
{
    return locale.language() == QLocale::C;
}

CollationKeys::CollationKeys(const QLocale& locale)
    : m_collator(locale)
{
    m_collator.setCaseSensitivity(Qt::CaseSensitive);
    m_collator.setNumericMode(false);
    m_collator.setIgnorePunctuation(false);
}

int CompareJoined(QStringView a1, QStringView a2, QStringView b1, QStringView b2)
{
    // Walk both texts as if joined, unit by unit.
    const QStringView a[2] = { a1, a2 };
    const QStringView b[2] = { b1, b2 };
    int ia = 0, ib = 0;
    qsizetype pa = 0, pb = 0;
    for (;;) {
        while (ia < 2 && pa == a[ia].size()) {
            ++ia;
            pa = 0;
        }
        while (ib < 2 && pb == b[ib].size()) {
            ++ib;
            pb = 0;
        }
        if (ia == 2 || ib == 2)
            return (ia == 2 ? 0 : 1) - (ib == 2 ? 0 : 1);
        const qsizetype n = std::min(a[ia].size() - pa, b[ib].size() - pb);
        const int c = QStringView(a[ia].data() + pa, n).compare(QStringView(b[ib].data() + pb, n));
        if (c != 0)
            return c;
        pa += n;
        pb += n;
    }
}
