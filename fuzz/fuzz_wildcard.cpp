// The wildcard matcher against a plain recursive one: any pattern, any name, the same answer.
// Input: UTF-16LE code units, the pattern up to the first U+0000, the name after it.

#include "core/walk/Wildcard.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A pair of surrogates is one character; a lone surrogate stands for itself, as it would in a name.
std::u32string FoldedCodePoints(QStringView text)
{
    std::u32string out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        out.push_back(QChar::toCaseFolded(c));
    }
    return out;
}

class ReferenceMatcher
{
public:
    ReferenceMatcher(std::u32string pattern, std::u32string name)
        : m_p(std::move(pattern))
        , m_t(std::move(name))
        , m_memo((m_p.size() + 1) * (m_t.size() + 1), Unknown)
    {
    }

    bool matches(size_t pi, size_t ti)
    {
        signed char& known = m_memo[pi * (m_t.size() + 1) + ti];
        if (known == Unknown)
            known = compute(pi, ti);
        return known;
    }

private:
    static constexpr signed char Unknown = -1;

    // Memoised, since a pattern of many "*" would otherwise take exponential time.
    bool compute(size_t pi, size_t ti)
    {
        if (pi == m_p.size())
            return ti == m_t.size();
        if (m_p[pi] == U'*')
            return matches(pi + 1, ti) || (ti < m_t.size() && matches(pi, ti + 1));
        if (ti == m_t.size())
            return false;
        return (m_p[pi] == U'?' || m_p[pi] == m_t[ti]) && matches(pi + 1, ti + 1);
    }

    std::u32string m_p;
    std::u32string m_t;
    std::vector<signed char> m_memo;
};

// Printable ASCII as it is, every other code unit as \uXXXX, so a lone surrogate shows up.
std::string Describe(const QString& text)
{
    std::string out;
    for (const QChar c : text) {
        char buffer[8];
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            out += char(c.unicode());
        else if (std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(c.unicode())) > 0)
            out += buffer;
    }
    return out;
}

bool ReferenceMatches(const QString& pattern, const QString& name)
{
    if (pattern == u"*" || pattern == u"*.*")
        return true;
    return ReferenceMatcher(FoldedCodePoints(pattern), FoldedCodePoints(name)).matches(0, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString units(qsizetype(size / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < units.size(); ++i)
        units[i] = QChar(char16_t(data[2 * i] | data[2 * i + 1] << 8));
    const qsizetype split = units.indexOf(QChar(0));
    const QString pattern = split < 0 ? units : units.left(split);
    const QString name = split < 0 ? QString() : units.mid(split + 1);

    const bool actual = WildcardPattern(pattern).matches(name);
    const bool expected = ReferenceMatches(pattern, name);
    if (actual != expected) {
        std::fprintf(stderr, "check failed: pattern \"%s\" name \"%s\": matcher says %d, reference %d\n",
            Describe(pattern).c_str(), Describe(name).c_str(), actual, expected);
        std::abort();
    }
    return 0;
}
