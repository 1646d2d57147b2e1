#pragma once

// The one place where texts are ordered in the user's collation.

#include <QCollator>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <string_view>
#include <vector>

struct UCollator; // ICU's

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

// The same order as CollationKeys, as plain bytes: keys packed side by side in one buffer cost no
// allocation each and can go to a file and back. Compare them with CompareKeyBytes. One per thread.
class CollationKeyBytes
{
public:
    explicit CollationKeyBytes(const QLocale& locale);
    ~CollationKeyBytes();
    CollationKeyBytes(const CollationKeyBytes&) = delete;
    CollationKeyBytes& operator=(const CollationKeyBytes&) = delete;

    // Appends text's key to out; returns its length in bytes.
    size_t append(QStringView text, std::vector<char>& out) const;

private:
    UCollator* m_collator = nullptr;
};

inline int CompareKeyBytes(std::string_view a, std::string_view b)
{
    return a.compare(b);
}

inline bool KeyLess(const QCollatorSortKey& a, const QCollatorSortKey& b)
{
    return a.compare(b) < 0;
}
