#include "Collation.h"

#include "Locale.h"

#include <algorithm>

QLocale UserCollateLocale()
{
    return LocaleFor(LocaleCategory::Collate);
}

SortKeys::SortKeys(const QLocale& locale)
    : m_collator(locale)
    , m_byCodeUnits(locale.language() == QLocale::C)
{
    // Case matters and numbers compare digit by digit, as the table has always been ordered.
    m_collator.setCaseSensitivity(Qt::CaseSensitive);
    m_collator.setNumericMode(false);
    m_collator.setIgnorePunctuation(false);
}

void SortKeys::reserve(size_t count)
{
    if (!m_byCodeUnits)
        m_keys.reserve(count);
}

void SortKeys::add(const QString& text)
{
    if (!m_byCodeUnits)
        m_keys.push_back(m_collator.sortKey(text));
}

void SortKeys::clear()
{
    std::vector<QCollatorSortKey>().swap(m_keys);
}

void SortKeys::sort(std::vector<quint32>& order) const
{
    Q_ASSERT(!m_byCodeUnits);
    std::stable_sort(
        order.begin(), order.end(), [this](quint32 a, quint32 b) { return m_keys[a].compare(m_keys[b]) < 0; });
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
