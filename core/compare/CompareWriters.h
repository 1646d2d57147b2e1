#pragma once

// The comparison's three shapes behind WriteComparison, each in a file of its own, and what they share.

#include "core/compare/Compare.h"
#include "core/os/Cancellation.h"
#include "core/text/ByteSink.h"
#include "core/text/FileSizes.h"
#include "core/text/TimeText.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

// A difference's row on each side; one of them is missing when the path was added or removed. The
// path is put together in room, which the caller keeps from one difference to the next.
struct Sides
{
    std::optional<SideRow> before;
    std::optional<SideRow> after;

    Sides(const Difference& d, const CompareSide& oldSide, const CompareSide& newSide, std::string& room)
    {
        if (d.oldEntry)
            before = SideRows::decode(d.oldEntry);
        if (d.newEntry)
            after = SideRows::decode(d.newEntry);
        m_path = d.oldEntry ? oldSide.rows.path(d.oldEntry, room) : newSide.rows.path(d.newEntry, room);
        if (d.kind == ChangeKind::Moved)
            m_newPath = newSide.rows.path(d.newEntry, m_newRoom);
    }
    std::string_view path() const { return m_path; } // the old one of a move
    std::string_view newPath() const { return m_newPath; } // a move's new path; else empty

private:
    std::string_view m_path;
    std::string m_newRoom;
    std::string_view m_newPath;
};

// "added", "removed", "changed", "unverified", "moved": a change as tools read it.
inline const char* ChangeKindName(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::Added:
        return "added";
    case ChangeKind::Removed:
        return "removed";
    case ChangeKind::Changed:
        return "changed";
    case ChangeKind::Unverified:
        return "unverified";
    case ChangeKind::Moved:
        return "moved";
    }
    return "unverified";
}

// Each shape calls poll once a difference, so cancelling ends a long write soon.

// A text table for people: marks, the language and the number separators in force.
void WriteCompareText(const CompareSide& oldSide, const CompareSide& newSide, const CompareResult& result,
    const CompareOutputOptions& options, ByteSink& out, CancelPoll& poll);

// CSV and JSON for tools: sizes in bytes, exact path bytes as base64.
void WriteCompareCsv(const CompareSide& oldSide, const CompareSide& newSide, const CompareResult& result,
    bool byteOrderMark, ByteSink& out, CancelPoll& poll);
void WriteCompareJson(const CompareSide& oldSide, const CompareSide& newSide, const CompareResult& result,
    ByteSink& out, CancelPoll& poll);

inline void PutInteger(ByteSink& out, qint64 value)
{
    char number[24];
    out.append(number, size_t(std::to_chars(number, number + sizeof number, value).ptr - number));
}

// A size in plain bytes, as tools read it.
inline void PutPlainTotal(ByteSink& out, ByteTotal value)
{
    char number[80];
    out.append(number, size_t(FormatTotalCountTo(number, value, NumberSeparators { 0, '.' })));
}

inline void PutIsoTime(ByteSink& out, LocalTimes& times, qint64 seconds)
{
    char text[LocalTimes::kIsoMaxLength];
    out.append(text, size_t(times.isoText(text, seconds)));
}
