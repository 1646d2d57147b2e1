#include "core/walk/Exclude.h"

#include "core/walk/Wildcard.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Text folded as wildcards compare it: on the stack, on the heap only when it is long.
class FoldedText
{
public:
    FoldedText() = default;
    explicit FoldedText(QStringView text) { fold(text); }
    void fold(QStringView text)
    {
        char32_t* out = m_small;
        if (text.size() > kSmall) {
            m_large.resize(size_t(text.size()));
            out = m_large.data();
        }
        m_view = std::u32string_view(out, WildcardFold(text, out));
    }
    FoldedText(const FoldedText&) = delete;
    FoldedText& operator=(const FoldedText&) = delete;

    std::u32string_view view() const { return m_view; }

private:
    static constexpr qsizetype kSmall = 256;
    char32_t m_small[kSmall];
    std::u32string m_large;
    std::u32string_view m_view;
};

struct Pattern
{
    // A name pattern's one name, or a path's names; an empty one is "**".
    std::vector<std::u32string> names;
    bool path = false;
    bool folderOnly = false;
    bool spans = false; // holds "**"
};

std::u32string FoldedName(QStringView name)
{
    // As in the filter: "*.*" is every name, also one without a dot.
    if (name == u"*.*")
        name = u"*";
    std::u32string out(size_t(name.size()), U'\0');
    out.resize(WildcardFold(name, out.data()));
    return out;
}

size_t CountNames(std::u32string_view path)
{
    size_t n = 1;
    for (const char32_t c : path)
        n += c == U'/';
    return n;
}

// Whether the names of path ("/" between them) match the pattern's in turn, "**" taking any number of
// whole names; one taking none at the end matches a folder only ("a/**" is a and all below it).
bool MatchPath(const std::vector<std::u32string>& p, std::u32string_view path, bool folder)
{
    const auto nameEnd = [path](size_t from) { return std::min(path.find(U'/', from), path.size()); };
    const size_t end = path.size() + 1;
    size_t pi = 0, at = 0;
    size_t starP = std::u32string_view::npos, starAt = 0;
    // Greedy with one backtrack point, the last "**", as the wildcard within a name.
    while (at < end) {
        if (pi < p.size() && p[pi].empty()) {
            starP = pi++;
            starAt = at;
            continue;
        }
        const size_t e = nameEnd(at);
        if (pi < p.size() && WildcardMatchesFolded(p[pi], path.substr(at, e - at))) {
            ++pi;
            at = e + 1;
        } else if (starP != std::u32string_view::npos) {
            pi = starP + 1;
            starAt = nameEnd(starAt) + 1;
            at = starAt;
        } else {
            return false;
        }
    }
    bool spannedNone = false;
    while (pi < p.size() && p[pi].empty()) {
        ++pi;
        spannedNone = true;
    }
    return pi == p.size() && (folder || !spannedNone);
}

class Excludes : public PathFilter
{
public:
    explicit Excludes(std::vector<Pattern> patterns)
        : m_patterns(std::move(patterns))
    {
        for (const Pattern& p : m_patterns)
            m_folderOnly = m_folderOnly || p.folderOnly || p.spans;
    }

    bool excludes(QStringView nameText, bool folder, EntryPath& entryPath) const override
    {
        // Folded only for a pattern that compares it: a folder-only one skips files for nothing.
        FoldedText name;
        bool nameFolded = false;
        std::optional<FoldedText> path;
        for (const Pattern& p : m_patterns) {
            if (p.folderOnly && !folder)
                continue;
            if (!nameFolded && !(p.path && p.names.back().empty())) {
                name.fold(nameText);
                nameFolded = true;
            }
            if (!p.path) {
                if (WildcardMatchesFolded(p.names.front(), name.view()))
                    return true;
                continue;
            }
            // Most paths fail on the entry's own name: the path is built only for those that pass.
            if (!p.names.back().empty() && !WildcardMatchesFolded(p.names.back(), name.view()))
                continue;
            if (!path)
                path.emplace(entryPath.text());
            if (!p.spans && CountNames(path->view()) != p.names.size())
                continue;
            if (MatchPath(p.names, path->view(), folder))
                return true;
        }
        return false;
    }

    bool hasFolderOnly() const override { return m_folderOnly; }

private:
    std::vector<Pattern> m_patterns;
    bool m_folderOnly = false;
};

} // namespace

std::unique_ptr<PathFilter> MakeExcludeFilter(const QStringList& patterns)
{
    std::vector<Pattern> compiled;
    for (const QString& text : patterns) {
        Pattern p;
        QStringView rest = text;
        while (rest.endsWith(u'/')) {
            rest.chop(1);
            p.folderOnly = true;
        }
        // A leading "/" makes even a single name a path, anchored at the base like every path.
        p.path = rest.contains(u'/');
        for (const QStringView name : rest.tokenize(u'/')) {
            if (name.isEmpty() || name == u".")
                continue;
            if (p.path && name == u"**") {
                if (!p.names.empty() && p.names.back().empty())
                    continue;
                p.names.emplace_back();
                p.spans = true;
                continue;
            }
            p.names.push_back(FoldedName(name));
        }
        // Nothing left ("/", "."): it names no entry.
        if (!p.names.empty())
            compiled.push_back(std::move(p));
    }
    if (compiled.empty())
        return nullptr;
    return std::make_unique<Excludes>(std::move(compiled));
}
