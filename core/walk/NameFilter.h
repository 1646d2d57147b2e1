#pragma once

// Which files the walk lists, asked by name. The walker knows only this interface, so another kind
// of filter or a combination of them is a new class behind it, not a change to the walk.

#include <QStringView>

class NameFilter
{
public:
    virtual ~NameFilter() = default;
    virtual bool matches(QStringView name) const = 0;
    // Every name matches: the walk need not decode names it would only test.
    virtual bool matchesEverything() const { return false; }
};
