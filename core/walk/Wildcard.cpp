/*
 * Matches names against patterns of "*" and "?" regardless of letter case. Pattern and name are
 * both folded to one char32_t per code point, and WildcardMatchesFolded compares the results
 * without folding anything itself, so its callers must have folded both. The filters fold their
 * patterns once, when built, and each name as it is asked about, unless a pattern already admits
 * every name.
 */
#include "core/walk/Wildcard.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::u32string Folded(QStringView text)
{
    // A code point takes at least one UTF-16 unit, so the text's size is always room enough and
    // the resize only shrinks.
    std::u32string out(size_t(text.size()), U'\0');
    out.resize(WildcardFold(text, out.data()));
    return out;
}

} // namespace

// Code points with simple case folding, so "?" stands for one whole character.
size_t WildcardFold(QStringView text, char32_t* out)
{
    size_t n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A surrogate without its partner is kept as one character of its own.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        out[n++] = QChar::toCaseFolded(c);
    }
    return n;
}

bool WildcardMatchesFolded(std::u32string_view p, std::u32string_view t)
{
    const auto same = [](char32_t pc, char32_t tc) { return pc == U'?' || pc == tc; };
    // What follows the last "*" must end the text: most names fail there, on their last characters.
    const size_t lastStar = p.rfind(U'*');
    const size_t tail = lastStar == std::u32string_view::npos ? p.size() : p.size() - lastStar - 1;
    // Without a "*" the tail is the whole pattern, so the lengths must be equal.
    if (tail > t.size() || (lastStar == std::u32string_view::npos && tail != t.size()))
        return false;
    for (size_t k = 1; k <= tail; ++k) {
        if (!same(p[p.size() - k], t[t.size() - k]))
            return false;
    }
    if (lastStar == std::u32string_view::npos)
        return true;
    // What is left of the pattern now ends in its last "*": "a*b*c" leaves "a*b*".
    p.remove_suffix(tail);
    t.remove_suffix(tail);
    // Greedy match with one backtrack point: the last "*" seen.
    size_t pi = 0, ti = 0;
    size_t starP = std::u32string_view::npos, starT = 0;
    while (ti < t.size()) {
        // A "*" in the pattern is a wildcard even where the name holds a "*".
        if (pi < p.size() && p[pi] == U'*') {
            starP = pi++;
            starT = ti;
        } else if (pi < p.size() && same(p[pi], t[ti])) {
            ++pi;
            ++ti;
        } else if (starP != std::u32string_view::npos) {
            // The last "*" takes one character more and the rest is tried again: "*ab*" on "aab"
            // fails at the second "a", then matches from there.
            pi = starP + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    // With the text used up, only "*" can still match, as it takes nothing.
    while (pi < p.size() && p[pi] == U'*')
        ++pi;
    return pi == p.size();
}

// "*.*" is singled out because matching it literally would refuse names without a dot.
WildcardPattern::WildcardPattern(const QString& pattern)
    : m_folded(Folded(pattern))
    , m_everything(pattern == u"*.*" || pattern == u"*")
{
}

bool WildcardPattern::matches(QStringView name) const
{
    if (m_everything)
        return true;
    char32_t text[256];
    if (name.size() > qsizetype(std::size(text)))
        return WildcardMatchesFolded(m_folded, Folded(name));
    return WildcardMatchesFolded(m_folded, std::u32string_view(text, WildcardFold(name, text)));
}

namespace {

// The name is folded once for all the patterns.
class AnyOf : public NameFilter
{
public:
    explicit AnyOf(const QStringList& patterns)
    {
        m_patterns.reserve(size_t(patterns.size()));
        for (const QString& pattern : patterns) {
            // One pattern for every name decides for the whole list.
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
        char32_t small[256];
        std::u32string large;
        char32_t* text = small;
        if (name.size() > qsizetype(std::size(small))) {
            large.resize(size_t(name.size()));
            text = large.data();
        }
        const std::u32string_view folded(text, WildcardFold(name, text));
        // An empty list matches no name.
        return std::any_of(m_patterns.begin(), m_patterns.end(),
            [folded](const std::u32string& p) { return WildcardMatchesFolded(p, folded); });
    }
    bool matchesEverything() const override { return m_everything; }

private:
    std::vector<std::u32string> m_patterns;
    bool m_everything = false;
};

} // namespace

std::unique_ptr<NameFilter> MakeNameFilter(const QStringList& patterns)
{
    if (patterns.size() == 1)
        return std::make_unique<WildcardPattern>(patterns.front());
    return std::make_unique<AnyOf>(patterns);
}
