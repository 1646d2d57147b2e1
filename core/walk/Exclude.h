#pragma once

// What the walk leaves out, asked entry by entry before anything of the entry is read, so an
// excluded folder is never opened.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>

struct TableRequest;

// An entry's path below the base, "/" between names; built only when a pattern asks for it.
class EntryPath
{
public:
    virtual QStringView text() = 0;

protected:
    ~EntryPath() = default;
};

class PathFilter
{
public:
    virtual ~PathFilter() = default;
    // True: the entry is left out; for a folder, so is everything below it.
    virtual bool excludes(QStringView name, bool folder, EntryPath& path) const = 0;
    // Some pattern matches folders only: an entry not yet known to be one may be excluded once it is.
    virtual bool hasFolderOnly() const = 0;
};

// Exclude patterns, letter case folded as the filter's:
//  - without "/": the name, at any depth ("*" and "?" as in the filter, "*.*" every name);
//  - with "/": the whole path below the base, so "a/b" is the base's a/b only; "*" and "?" stay
//    within a name; a name of "**" spans any number of folders, none included ("a/**/b", "**/b");
//    "a/**" is the folder a and everything below it;
//  - a leading "/" makes a name a path: "/a" is the base's a only;
//  - a closing "/" matches folders only; empty names and "." are dropped ("a//./b" is "a/b").
// Null when there is nothing to exclude.
std::unique_ptr<PathFilter> MakeExcludeFilter(const QStringList& patterns);
