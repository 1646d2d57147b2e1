#pragma once

// The wildcard pattern the user types as the filter.

#include "core/NameFilter.h"

#include <QString>
#include <QStringView>
#include <string>

// Wildcard match of one file name: "*" any run, "?" one character, letter case folded,
// "*.*" matches every name; every other character, "[" and "]" included, stands for itself.
class WildcardPattern : public NameFilter
{
public:
    explicit WildcardPattern(const QString& pattern);
    bool matchesEverything() const override { return m_everything; }
    bool matches(QStringView name) const override;

private:
    std::u32string m_folded;
    bool m_everything = false;
};
