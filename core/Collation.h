#pragma once

// The one place where texts are ordered in the user's collation.

#include <QCollator>
#include <QLocale>
#include <QString>
#include <QStringView>

// The locale whose collation orders the table: LC_ALL, else LC_COLLATE, else LANG.
QLocale UserCollateLocale();

// In the C locale texts are ordered by their UTF-16 code units and need no keys.
bool OrdersByCodeUnits(const QLocale& locale);

// Makes collation keys: case matters, digits compare one by one, punctuation counts. One per
// thread: keys are made with a collator of its own.
class CollationKeys
{
public:
    explicit CollationKeys(const QLocale& locale);
    QCollatorSortKey key(const QString& text) const { return m_collator.sortKey(text); }

private:
    QCollator m_collator;
};

inline bool KeyLess(const QCollatorSortKey& a, const QCollatorSortKey& b)
{
    return a.compare(b) < 0;
}
