#pragma once

// The name filter: which file names a table lists.

#include <QString>
#include <QStringView>
#include <string>

// Wildcard match of one file name: "*" any run, "?" one character, letter case folded,
// "*.*" matches every name; every other character, "[" and "]" included, stands for itself.
class WildcardPattern
{
public:
    explicit WildcardPattern(const QString& pattern);
    bool matchesEverything() const { return m_everything; }
    bool matches(QStringView name) const;

private:
    std::u32string m_folded;
    bool m_everything = false;
};
