#pragma once

// The one place where texts are ordered in the user's collation.

#include <QCollator>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <vector>

// The locale whose collation orders the table: LC_ALL, else LC_COLLATE, else LANG.
QLocale UserCollateLocale();

// Collation keys of a list of texts, made once each, and the stable order they give. In the C
// locale there are no keys: the order is that of the UTF-16 code units, compared directly.
class SortKeys
{
public:
    explicit SortKeys(const QLocale& locale);

    bool byCodeUnits() const { return m_byCodeUnits; }
    void reserve(size_t count);
    void add(const QString& text); // the key of the next text, when not by code units
    void clear();

    // Sorts order (indices into the added texts) into stable ascending key order.
    void sort(std::vector<quint32>& order) const;

private:
    QCollator m_collator;
    bool m_byCodeUnits;
    std::vector<QCollatorSortKey> m_keys;
};

// Code-unit order of texts made of two pieces each (a directory and a name), without joining them.
int CompareJoined(QStringView a1, QStringView a2, QStringView b1, QStringView b2);
