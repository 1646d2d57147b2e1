#include "core/Wildcard.h"

#include <iterator>

namespace {

// Code points with simple case folding, so "?" stands for one whole character. A lone surrogate
// stays itself, in a pattern as in a name.
template<typename Out> void AppendFolded(QStringView text, Out&& append)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        append(QChar::toCaseFolded(c));
    }
}

std::u32string Folded(QStringView text)
{
    std::u32string out;
    out.reserve(size_t(text.size()));
    AppendFolded(text, [&out](char32_t c) { out.push_back(c); });
    return out;
}

} // namespace

WildcardPattern::WildcardPattern(const QString& pattern)
    : m_folded(Folded(pattern))
    , m_everything(pattern == u"*.*" || pattern == u"*")
{
}

bool WildcardPattern::matches(QStringView name) const
{
    if (m_everything)
        return true;
    // Greedy match with one backtrack point: the last "*" seen.
    const std::u32string& p = m_folded;
    char32_t text[256];
    std::u32string longText;
    const char32_t* t = text;
    size_t n = 0;
    if (name.size() > qsizetype(std::size(text))) {
        longText = Folded(name);
        t = longText.data();
        n = longText.size();
    } else {
        AppendFolded(name, [&](char32_t c) { text[n++] = c; });
    }
    size_t pi = 0, ti = 0;
    size_t starP = std::u32string::npos, starT = 0;
    while (ti < n) {
        // A "*" in the pattern is a wildcard even where the name holds a "*".
        if (pi < p.size() && p[pi] == U'*') {
            starP = pi++;
            starT = ti;
        } else if (pi < p.size() && (p[pi] == U'?' || p[pi] == t[ti])) {
            ++pi;
            ++ti;
        } else if (starP != std::u32string::npos) {
            pi = starP + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'*')
        ++pi;
    return pi == p.size();
}
