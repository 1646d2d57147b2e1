/*
 * Builds the test of a name against a list of wildcard patterns, where one match is enough. AnyOf
 * folds its patterns when it is made; matches then folds the name and tries them until one hits.
 * MakeNameFilter uses a plain WildcardPattern for a single pattern.
 */
#include "core/NameFilter.h"

#include "core/Wildcard.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The name is folded once for all the patterns.
class AnyOf : public NameFilter
{
public:
    explicit AnyOf(const QStringList& patterns)
    {
        m_patterns.reserve(size_t(patterns.size()));
        for (const QString& pattern : patterns) {
            m_everything = m_everything || WildcardPattern(pattern).matchesEverything();
            std::u32string folded(size_t(pattern.size()), U'\0');
            folded.resize(WildcardFold(pattern, folded.data()));
            m_patterns.push_back(std::move(folded));
        }
    }
    bool matches(QStringView name) const override
    {
        if (m_everything)
            return true;
        // Names of up to 256 code units are folded on the stack, longer ones in large. The view
        // below points into one of the two, so it must not leave this call.
        char32_t small[256];
        std::u32string large;
        char32_t* text = small;
        if (name.size() > qsizetype(std::size(small))) {
            large.resize(size_t(name.size()));
            text = large.data();
        }
        const std::u32string_view folded(text, WildcardFold(name, text));
        return std::any_of(m_patterns.begin(), m_patterns.end(),
            [folded](const std::u32string& p) { return WildcardMatchesFolded(p, folded); });
    }
    bool matchesEverything() const override { return m_everything; }

private:
    std::vector<std::u32string> m_patterns;
    bool m_everything = false;
};

} // namespace

// An empty list gives an AnyOf that matches no name.
std::unique_ptr<NameFilter> MakeNameFilter(const QStringList& patterns)
{
    if (patterns.size() == 1)
        return std::make_unique<WildcardPattern>(patterns.front());
    return std::make_unique<AnyOf>(patterns);
}
