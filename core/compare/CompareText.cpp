// The comparison as a text table for people: a mark per change, the paths as the terminal shows them,
// sizes, counts and the totals' line in the language and with the number separators in force.

#include "core/compare/CompareWriters.h"
#include "core/text/DisplayWidth.h"
#include "core/text/Toolz.h"
#include "core/text/Utf8.h"
#include "core/text/Utf8Out.h"

#include <QFile>
#include <algorithm>

namespace {

void Put(ByteSink& out, const std::string& text)
{
    out.append(text.data(), text.size());
}

void PutText(ByteSink& out, const QString& text)
{
    Put(out, text.toStdString());
}

// A cell of the table: printable UTF-8 and its width in terminal cells.
struct Cell
{
    std::string text;
    // Terminal cells rather than bytes or code points, because PutLine works out its padding from
    // this number.
    qsizetype cells = 0;
};

// Each code point of the bytes, what does not decode as U+FFFD; control characters as "?" so every
// row stays one line.
Cell CellOf(std::string_view bytes)
{
    Cell cell;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t at = 0; at < bytes.size();) {
        const Utf8Sequence sequence = NextUtf8(s + at, qsizetype(bytes.size() - at));
        at += size_t(sequence.bytes);
        char32_t c = sequence.codePoint;
        // The replacement is made before both the encoding and the measuring, so the width counted
        // is that of the character really written.
        if (!IsShownInText(c))
            c = '?';
        // Four bytes hold the longest UTF-8 form of a code point.
        char buffer[4];
        cell.text.append(buffer, size_t(PutUtf8(buffer, c) - buffer));
        cell.cells += DisplayCells(c);
    }
    return cell;
}

// Goes by way of UTF-8 so that phrases get the same treatment as raw path bytes. The bytes have a
// name of their own because the view must not outlive them.
Cell CellOf(const QString& text)
{
    const std::string bytes = text.toStdString();
    return CellOf(std::string_view(bytes));
}

// For numbers, whose characters take one cell each, so the length is also the width. A Latin-1
// character becomes at most two bytes of UTF-8, so the 160 bytes of the buffer are enough for the
// 80 characters that SizeCell and CountCell have room for; a caller with longer text needs a
// larger buffer.
Cell Latin1Cell(const char* text, int length)
{
    Cell cell;
    char buffer[160];
    cell.text.assign(buffer, size_t(PutLatin1AsUtf8(buffer, text, length) - buffer));
    cell.cells = length;
    return cell;
}

// The same option rules the size columns and the net change in the totals, as PutTotals comes here
// too.
Cell SizeCell(ByteTotal size, const CompareOutputOptions& options)
{
    char number[80];
    const int length = options.sizesInBytes ? FormatTotalCountTo(number, size, options.separators)
                                            : FormatTotalSizeTo(number, 0, size, 1024, options.separators);
    return Latin1Cell(number, length);
}

Cell CountCell(qint64 count, const CompareOutputOptions& options)
{
    char number[80];
    return Latin1Cell(number, FormatCountTo(number, count, options.separators));
}

// Builds one line: the source, its kind in brackets, then the settings joined by commas. Most
// settings add a part just when they are in force, so a plain listing gets a short line, while the
// filters and whether it is recursive are told for every side.
QString Describe(const SideDescription& d, const Wording& words)
{
    // A listing that gives no creation time, or null for it, shows "?" in its place.
    QString kind = d.fromFolder
        ? words.phrase(Phrase::SideFolderNow)
        : words.phrase(Phrase::SideListingCreated).arg(d.created.isEmpty() ? QStringLiteral("?") : d.created);
    QStringList parts;
    parts << words.phrase(d.folders ? Phrase::SideFolders : Phrase::SideFiles) + u' ' + d.filters.join(u' ');
    parts << words.phrase(d.recursive ? Phrase::SideRecursive : Phrase::SideNotRecursive);
    if (!d.excludes.isEmpty())
        parts << words.phrase(Phrase::SideExcluding) + d.excludes.join(u' ');
    if (d.links != LinkPolicy::Follow)
        parts << words.phrase(Phrase::SideLinks).arg(LinkPolicyName(d.links));
    if (d.oneFileSystem)
        parts << words.phrase(Phrase::SideOneFileSystem);
    // Below 0 means that no limit was set. 0 is a limit like the others and is told; the same goes
    // for the folder depth and the two size bounds below.
    if (d.maxDepth >= 0)
        parts << words.phrase(Phrase::SideDepth).arg(d.maxDepth);
    if (d.folders && d.folderDepth >= 0)
        parts << words.phrase(Phrase::SideFolderDepth).arg(d.folderDepth);
    if (d.allocated())
        parts << words.phrase(Phrase::SideAllocated);
    if (d.larger >= 0)
        parts << words.phrase(Phrase::SideLarger).arg(d.larger);
    if (d.smaller >= 0)
        parts << words.phrase(Phrase::SideSmaller).arg(d.smaller);
    LocalTimes times;
    // One buffer serves both times, since QString::fromLatin1 copies the text before the second
    // call writes over it.
    char text[LocalTimes::kIsoMaxLength];
    if (d.newer != kAnyTime)
        parts << words.phrase(Phrase::SideNewer).arg(QString::fromLatin1(text, times.isoText(text, d.newer)));
    if (d.older != kAnyTime)
        parts << words.phrase(Phrase::SideOlder).arg(QString::fromLatin1(text, times.isoText(text, d.older)));
    if (d.times)
        parts << words.phrase(Phrase::SideWithTimes);
    if (d.checksum != DigestAlgorithm::None)
        parts << words.phrase(Phrase::SideChecksum).arg(DigestAlgorithmName(d.checksum));
    const QString source = QFile::decodeName(d.source);
    // A listing's source is the listing file, so the directory it describes is put first among the
    // parts.
    if (!d.fromFolder && !d.directory.isEmpty())
        parts.prepend(d.directory);
    return source + QStringLiteral(" (") + kind + QStringLiteral("): ") + parts.join(QStringLiteral(", "));
}

// Cells are matched to columns by index alone. Heading and ChangeLine must therefore push the same
// cells in the same order under the same conditions, and a value that is missing becomes an empty
// cell instead of being left out.
struct Line
{
    char mark;
    std::vector<Cell> cells; // path, then right-aligned numbers and times
};

Line Heading(const CompareResult& result, const Wording& words)
{
    Line heading { ' ', {} };
    const auto add = [&](Phrase phrase) { heading.cells.push_back(CellOf(words.phrase(phrase))); };
    add(Phrase::Path);
    add(Phrase::OldSize);
    add(Phrase::NewSize);
    if (result.foldersCompared) {
        add(Phrase::OldFiles);
        add(Phrase::NewFiles);
    }
    if (result.timesCompared) {
        add(Phrase::OldTime);
        add(Phrase::NewTime);
    }
    if (result.contentCompared)
        add(Phrase::Reasons);
    return heading;
}

Line ChangeLine(const Sides& sides, const Difference& d, const CompareResult& result,
    const CompareOutputOptions& options, LocalTimes& times)
{
    // A kind without a mark of its own, such as Unverified, gets "?".
    Line line { d.kind == ChangeKind::Added ? '+'
            : d.kind == ChangeKind::Removed ? '-'
            : d.kind == ChangeKind::Changed ? '~'
            : d.kind == ChangeKind::Moved   ? '>'
                                            : '?',
        {} };
    // A move shows both paths in the first column, the old one before the arrow. They are joined
    // before CellOf, so the width covers the whole text.
    if (d.kind == ChangeKind::Moved) {
        std::string both(sides.path());
        both += " \u2192 ";
        both += sides.newPath();
        line.cells.push_back(CellOf(both));
    } else {
        line.cells.push_back(CellOf(sides.path()));
    }
    // The cell stays empty when the path is missing on this side or the side gives no sizes, so an
    // unknown size is not mistaken for 0.
    line.cells.push_back(sides.before && result.oldSizes ? SizeCell(sides.before->size, options) : Cell {});
    line.cells.push_back(sides.after && result.newSizes ? SizeCell(sides.after->size, options) : Cell {});
    if (result.foldersCompared) {
        const auto files
            = [&](const std::optional<SideRow>& row) { return row ? CountCell(row->files, options) : Cell {}; };
        line.cells.push_back(files(sides.before));
        line.cells.push_back(files(sides.after));
    }
    if (result.timesCompared) {
        const auto time = [&](const std::optional<SideRow>& row) {
            if (!row || !row->hasTime)
                return Cell {};
            char text[LocalTimes::kIsoMaxLength];
            const int length = times.isoText(text, row->modified);
            // The length serves as the width too, which holds as long as the time is plain ASCII.
            return Cell { std::string(text, size_t(length)), length };
        };
        line.cells.push_back(time(sides.before));
        line.cells.push_back(time(sides.after));
    }
    if (result.contentCompared) {
        // Reasons are told for a changed path alone. Both rows are dereferenced below, so a
        // difference of this kind must have an entry on each side.
        if (d.kind != ChangeKind::Changed) {
            line.cells.push_back(Cell {});
        } else {
            const unsigned reasons = ChangeReasons(*sides.before, *sides.after, result);
            // The reasons are bits and several can be set: size and time together give both names
            // with a comma between them.
            QStringList names;
            if (reasons & ReasonSize)
                names << options.words->phrase(Phrase::ReasonSize);
            if (reasons & ReasonFiles)
                names << options.words->phrase(Phrase::ReasonFiles);
            if (reasons & ReasonTime)
                names << options.words->phrase(Phrase::ReasonTime);
            if (reasons & ReasonContent)
                names << options.words->phrase(Phrase::ReasonContent);
            line.cells.push_back(CellOf(names.join(u',')));
        }
    }
    return line;
}

// The lines one at a time, the heading first: made once to measure the columns and again to write
// them, so memory holds one line whatever the number of differences.
template<typename Each>
void ForEachLine(const CompareSide& oldSide, const CompareSide& newSide, const CompareResult& result,
    const CompareOutputOptions& options, CancelPoll& poll, Each each)
{
    each(Heading(result, *options.words));
    LocalTimes times;
    // The buffer behind the path that Sides shows as a view. The next difference writes over it,
    // which is fine because ChangeLine copies the path into its cell.
    std::string room;
    VisitDifferences(result, [&](const Difference& d) {
        // Both passes come through here, so cancelling works while the columns are measured as
        // well as while they are written.
        poll();
        each(ChangeLine(Sides(d, oldSide, newSide, room), d, result, options, times));
    });
}

// A line in columns as wide as their widest cell: the path's padded on the right, the rest on the left.
void PutLine(ByteSink& out, const Line& line, const std::vector<qsizetype>& widths, std::string& text)
{
    // For example, mark "+", widths 6 and 3 and the cells "a/b" and "12" give "+ a/b", three
    // blanks of padding, two between the columns, one more of padding and then "12".
    text.assign(1, line.mark);
    text += ' ';
    for (size_t k = 0; k < line.cells.size(); ++k) {
        if (k > 0)
            text += "  ";
        // Not negative, because the widths are the largest found over these same lines. A negative
        // pad would turn into a huge count when cast to size_t.
        const qsizetype pad = widths[k] - line.cells[k].cells;
        if (k > 0)
            text.append(size_t(pad), ' ');
        text += line.cells[k].text;
        if (k == 0)
            text.append(size_t(pad), ' ');
    }
    // An empty last cell leaves no blanks at the line's end.
    text.erase(text.find_last_not_of(' ') + 1);
    text += '\n';
    Put(out, text);
}

// The two passes must see the same lines. If the result, the options or the sides changed in
// between, a cell could be wider than its column and break the padding in PutLine.
void PutLines(ByteSink& out, const CompareSide& oldSide, const CompareSide& newSide, const CompareResult& result,
    const CompareOutputOptions& options, CancelPoll& poll)
{
    std::vector<qsizetype> widths;
    ForEachLine(oldSide, newSide, result, options, poll, [&](const Line& line) {
        // The first line, the heading, sets the number of columns; later lines can widen them.
        widths.resize(std::max(widths.size(), line.cells.size()), 0);
        for (size_t k = 0; k < line.cells.size(); ++k)
            widths[k] = std::max(widths[k], line.cells[k].cells);
    });
    std::string text;
    ForEachLine(oldSide, newSide, result, options, poll, [&](const Line& line) { PutLine(out, line, widths, text); });
}

void PutTotals(ByteSink& out, const CompareResult& result, const CompareOutputOptions& options)
{
    const auto count = [&](qint64 n) { return QString::fromStdString(CountCell(n, options).text); };
    const bool down = result.shrunk > result.grown;
    // The smaller total is taken from the larger because ByteTotal has no sign and would wrap.
    // With 100 grown and 300 shrunk the magnitude is 200 and the sign "-"; when the two are equal
    // there is no sign at all.
    const ByteTotal magnitude = down ? result.shrunk - result.grown : result.grown - result.shrunk;
    const std::string net = (down ? "-" : magnitude > 0 ? "+" : "") + SizeCell(magnitude, options).text;
    // A list of checksums gives no size, so there is no net change to tell.
    if (!result.sizesCompared) {
        // The numbers go in with a single arg call, which fills the placeholders in one pass.
        // Their order here must match the numbering in the phrase in every language.
        PutText(out,
            options.words->phrase(Phrase::AuditTotalsWithoutSizes)
                .arg(count(result.added), count(result.removed), count(result.changed), count(result.moved),
                    count(result.unverified)));
        return;
    }
    // An audit counts what moved and what it could not verify; other comparisons have neither.
    if (result.contentCompared || result.unverified > 0) {
        PutText(out,
            options.words->phrase(Phrase::AuditTotals)
                .arg(count(result.added), count(result.removed), count(result.changed), count(result.moved),
                    count(result.unverified), QString::fromStdString(net)));
        return;
    }
    PutText(out,
        options.words->phrase(Phrase::CompareTotals)
            .arg(count(result.added), count(result.removed), count(result.changed), QString::fromStdString(net)));
}

} // namespace

void WriteCompareText(const CompareSide& oldSide, const CompareSide& newSide, const CompareResult& result,
    const CompareOutputOptions& options, ByteSink& out, CancelPoll& poll)
{
    // The wording is dereferenced here and again for the table and the totals, so options.words
    // must be set.
    const Wording& words = *options.words;
    PutText(out, words.phrase(Phrase::OldSide));
    // The description holds names from outside, so it passes through CellOf: a line break in a
    // path then shows as "?" and the side keeps to one line.
    Put(out, CellOf(Describe(oldSide.description, words)).text + "\n");
    PutText(out, words.phrase(Phrase::NewSide));
    Put(out, CellOf(Describe(newSide.description, words)).text + "\n");
    // Said under the sides and again under the totals, so neither a glance at the top nor at the end
    // takes a comparison of sizes for an audit.
    const auto notCompared = [&] {
        if (!result.contentNotCompared)
            return;
        const auto name = [&](DigestAlgorithm algorithm) {
            return algorithm == DigestAlgorithm::None ? words.phrase(Phrase::NoChecksum)
                                                      : DigestAlgorithmName(algorithm);
        };
        PutText(out,
            words.phrase(Phrase::ContentNotCompared)
                .arg(name(oldSide.description.checksum), name(newSide.description.checksum)));
    };
    notCompared();
    // Without a difference the table is left out, heading included, and the totals follow the
    // sides directly.
    if (result.added + result.removed + result.changed + result.moved + result.unverified > 0) {
        out.append("\n");
        PutLines(out, oldSide, newSide, result, options, poll);
    }
    out.append("\n");
    PutTotals(out, result, options);
    notCompared();
}
