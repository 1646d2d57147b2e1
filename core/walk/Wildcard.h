#pragma once

// The wildcard pattern the user types as the filter.

#include "core/walk/NameFilter.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <string>
#include <string_view>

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

// The code points a wildcard compares, letter case folded, into out, which holds text.size() at
// least; returns how many. A lone surrogate stays itself.
size_t WildcardFold(QStringView text, char32_t* out);
// Whether folded text matches folded pattern: "*" any run, "?" one code point, no "*.*" rule.
bool WildcardMatchesFolded(std::u32string_view pattern, std::u32string_view text);

// A file is listed when its name matches any of the wildcard patterns.
std::unique_ptr<NameFilter> MakeNameFilter(const QStringList& patterns);
