#include "core/NameFilter.h"

#include "core/Wildcard.h"

#include <algorithm>
#include <vector>

namespace {

class AnyOf : public NameFilter
{
public:
    explicit AnyOf(const QStringList& patterns)
    {
        m_patterns.reserve(size_t(patterns.size()));
        for (const QString& pattern : patterns)
            m_patterns.emplace_back(pattern);
        m_everything = std::any_of(
            m_patterns.begin(), m_patterns.end(), [](const WildcardPattern& p) { return p.matchesEverything(); });
    }
    bool matches(QStringView name) const override
    {
        return std::any_of(
            m_patterns.begin(), m_patterns.end(), [name](const WildcardPattern& p) { return p.matches(name); });
    }
    bool matchesEverything() const override { return m_everything; }

private:
    std::vector<WildcardPattern> m_patterns;
    bool m_everything = false;
};

} // namespace

std::unique_ptr<NameFilter> MakeNameFilter(const QStringList& patterns)
{
    if (patterns.size() == 1)
        return std::make_unique<WildcardPattern>(patterns.front());
    return std::make_unique<AnyOf>(patterns);
}
