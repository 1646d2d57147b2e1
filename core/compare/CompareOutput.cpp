// The three shapes of a comparison: a text table for people (marks, the language and the number
// separators in force), CSV and JSON for tools (sizes in bytes, exact path bytes as base64).

#include "core/compare/Compare.h"
#include "core/text/ByteSink.h"
#include "core/text/DisplayWidth.h"
#include "core/text/Language.h"
#include "core/text/TimeText.h"
#include "core/text/Toolz.h"
#include "core/text/Utf8.h"
#include "core/text/Utf8Out.h"
#include "core/text/Version.h"

#include <QFile>

namespace {

constexpr NumberSeparators kPlain { 0, '.' };

bool IsUtf8(std::string_view bytes)
{
    return ::IsUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Each code point of the bytes; what does not decode comes as U+FFFD.
template<typename F> void ForEachDecoded(std::string_view bytes, F&& f)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t at = 0; at < bytes.size();) {
        const Utf8Sequence sequence = NextUtf8(s + at, qsizetype(bytes.size() - at));
        f(sequence.codePoint);
        at += size_t(sequence.bytes);
    }
}

std::string Base64(std::string_view bytes)
{
    std::string out(Base64Length(bytes.size()), '\0');
    out.resize(size_t(PutBase64(out.data(), bytes.data(), bytes.size()) - out.data()));
    return out;
}

void Put(ByteSink& out, std::string_view text)
{
    out.append(text.data(), text.size());
}

void Put(ByteSink& out, const char* text)
{
    out.append(text);
}

void Put(ByteSink& out, const std::string& text)
{
    out.append(text.data(), text.size());
}

void PutText(ByteSink& out, const QString& text)
{
    Put(out, text.toStdString());
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

std::string Total(ByteTotal value, NumberSeparators separators)
{
    char number[80];
    return std::string(number, size_t(FormatTotalCountTo(number, value, separators)));
}

// The net change, signed: grown - shrunk.
std::string NetChange(const CompareResult& result, NumberSeparators separators, bool plus)
{
    const bool down = result.shrunk > result.grown;
    const ByteTotal magnitude = down ? result.shrunk - result.grown : result.grown - result.shrunk;
    return (down ? "-" : (plus && magnitude > 0 ? "+" : "")) + Total(magnitude, separators);
}

std::string IsoTime(LocalTimes& times, qint64 seconds)
{
    char text[LocalTimes::kIsoMaxLength];
    return std::string(text, size_t(times.isoText(text, seconds)));
}

struct Sides
{
    std::optional<SideRow> before;
    std::optional<SideRow> after;
};

Sides RowsOf(const Difference& d)
{
    Sides sides;
    if (d.oldEntry)
        sides.before = SideRows::decode(d.oldEntry);
    if (d.newEntry)
        sides.after = SideRows::decode(d.newEntry);
    return sides;
}

std::string_view PathOf(const Sides& sides)
{
    return sides.before ? sides.before->path : sides.after->path;
}

// ---- JSON

void PutJsonString(ByteSink& out, std::string_view utf8)
{
    static const char hex[] = "0123456789abcdef";
    std::string text = "\"";
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += char(c);
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c < 0x20) {
            text += "\\u00";
            text += hex[c >> 4];
            text += hex[c & 0xF];
        } else {
            text += char(c);
        }
    }
    text += '"';
    Put(out, text);
}

// The bytes as JSON text: invalid UTF-8 as U+FFFD.
void PutJsonPath(ByteSink& out, std::string_view bytes)
{
    std::string decoded;
    ForEachDecoded(bytes, [&](char32_t c) {
        char buffer[4];
        decoded.append(buffer, size_t(PutUtf8(buffer, c) - buffer));
    });
    PutJsonString(out, decoded);
}

void PutJsonStrings(ByteSink& out, const QStringList& texts)
{
    Put(out, "[");
    for (qsizetype k = 0; k < texts.size(); ++k) {
        if (k > 0)
            Put(out, ",");
        PutJsonString(out, Utf8(texts[k]));
    }
    Put(out, "]");
}

void PutJsonSide(ByteSink& out, const SideDescription& d)
{
    Put(out, d.fromFolder ? "{\"source\":\"folder\",\"argument\":" : "{\"source\":\"listing\",\"argument\":");
    PutJsonPath(out, std::string_view(d.source.constData(), size_t(d.source.size())));
    Put(out, ",\"directory\":");
    PutJsonString(out, Utf8(d.directory));
    Put(out, ",\"filters\":");
    PutJsonStrings(out, d.filters);
    Put(out, d.recursive ? ",\"recursive\":true" : ",\"recursive\":false");
    if (!d.excludes.isEmpty()) {
        Put(out, ",\"excludes\":");
        PutJsonStrings(out, d.excludes);
    }
    if (!d.followLinks)
        Put(out, ",\"follow_links\":false");
    if (d.oneFileSystem)
        Put(out, ",\"one_file_system\":true");
    if (d.maxDepth >= 0)
        Put(out, ",\"max_depth\":" + std::to_string(d.maxDepth));
    Put(out, d.folders ? ",\"listing\":\"folders\"" : ",\"listing\":\"files\"");
    Put(out, d.times ? ",\"times\":true,\"created\":" : ",\"times\":false,\"created\":");
    if (d.created.isEmpty())
        Put(out, "null");
    else
        PutJsonString(out, Utf8(d.created));
    Put(out, "}");
}

void WriteJson(const CompareSide& oldSide, const CompareSide& newSide, const CompareResult& result, ByteSink& out)
{
    Put(out, "{\"format\":\"vindra-compare\",\"version\":1,\"program\":\"vindra " VINDRA_VERSION "\",\"old\":");
    PutJsonSide(out, oldSide.description);
    Put(out, ",\"new\":");
    PutJsonSide(out, newSide.description);
    Put(out, ",\"changes\":[");
    LocalTimes times;
    bool first = true;
    for (const Difference& d : result.differences) {
        const Sides sides = RowsOf(d);
        const std::string_view path = PathOf(sides);
        Put(out, first ? "\n{\"change\":" : ",\n{\"change\":");
        first = false;
        Put(out,
            d.kind == ChangeKind::Added         ? "\"added\""
                : d.kind == ChangeKind::Removed ? "\"removed\""
                                                : "\"changed\"");
        Put(out, ",\"path\":");
        PutJsonPath(out, path);
        if (!IsUtf8(path)) {
            Put(out, ",\"path_base64\":\"");
            Put(out, Base64(path));
            Put(out, "\"");
        }
        const auto number = [&](const char* key, const std::optional<SideRow>& row, auto field) {
            Put(out, key);
            Put(out, row ? field(*row) : std::string("null"));
        };
        const auto size = [](const SideRow& row) { return Total(row.size, kPlain); };
        const auto files = [](const SideRow& row) { return std::to_string(row.files); };
        const auto modified = [&](const SideRow& row) {
            return row.hasTime ? '"' + IsoTime(times, row.modified) + '"' : std::string("null");
        };
        number(",\"old_size\":", sides.before, size);
        number(",\"new_size\":", sides.after, size);
        if (result.foldersCompared) {
            number(",\"old_files\":", sides.before, files);
            number(",\"new_files\":", sides.after, files);
        }
        if (result.timesCompared) {
            number(",\"old_modified\":", sides.before, modified);
            number(",\"new_modified\":", sides.after, modified);
        }
        Put(out, "}");
    }
    Put(out, first ? "],\n\"totals\":{" : "\n],\n\"totals\":{");
    Put(out,
        "\"added\":" + std::to_string(result.added) + ",\"removed\":" + std::to_string(result.removed) + ",\"changed\":"
            + std::to_string(result.changed) + ",\"size_change\":" + NetChange(result, kPlain, false) + "}}\n");
}

// ---- CSV

void PutCsvField(ByteSink& out, std::string_view utf8)
{
    const bool quoted = utf8.find_first_of(",\"\r\n") != std::string_view::npos;
    if (!quoted) {
        Put(out, utf8);
        return;
    }
    std::string text = "\"";
    for (const char c : utf8) {
        if (c == '"')
            text += '"';
        text += c;
    }
    text += '"';
    Put(out, text);
}

void WriteCsv(const CompareResult& result, bool byteOrderMark, ByteSink& out)
{
    if (byteOrderMark)
        Put(out, "\xef\xbb\xbf");
    Put(out, "change,path,path_base64,old_size,new_size");
    if (result.foldersCompared)
        Put(out, ",old_files,new_files");
    if (result.timesCompared)
        Put(out, ",old_modified,new_modified");
    Put(out, "\r\n");
    LocalTimes times;
    for (const Difference& d : result.differences) {
        const Sides sides = RowsOf(d);
        const std::string_view path = PathOf(sides);
        Put(out, d.kind == ChangeKind::Added ? "added," : d.kind == ChangeKind::Removed ? "removed," : "changed,");
        std::string decoded;
        ForEachDecoded(path, [&](char32_t c) {
            char buffer[4];
            decoded.append(buffer, size_t(PutUtf8(buffer, c) - buffer));
        });
        PutCsvField(out, decoded);
        Put(out, ",");
        if (!IsUtf8(path))
            Put(out, Base64(path));
        const auto cell = [&](const std::optional<SideRow>& row, auto field) {
            Put(out, ",");
            if (row)
                Put(out, field(*row));
        };
        const auto size = [](const SideRow& row) { return Total(row.size, kPlain); };
        cell(sides.before, size);
        cell(sides.after, size);
        if (result.foldersCompared) {
            const auto files = [](const SideRow& row) { return std::to_string(row.files); };
            cell(sides.before, files);
            cell(sides.after, files);
        }
        if (result.timesCompared) {
            const auto modified
                = [&](const SideRow& row) { return row.hasTime ? IsoTime(times, row.modified) : std::string(); };
            cell(sides.before, modified);
            cell(sides.after, modified);
        }
        Put(out, "\r\n");
    }
}

// ---- Text

// A cell of the text table: printable UTF-8 and its width in terminal cells.
struct Cell
{
    std::string text;
    qsizetype cells = 0;
};

Cell CellOf(std::string_view bytes)
{
    Cell cell;
    ForEachDecoded(bytes, [&](char32_t c) {
        // Control characters as "?" so every row stays one line.
        if (c < 0x10000 && !IsPrintableUnit(char16_t(c)))
            c = '?';
        char buffer[4];
        cell.text.append(buffer, size_t(PutUtf8(buffer, c) - buffer));
        cell.cells += DisplayCells(c);
    });
    return cell;
}

Cell CellOf(const QString& text)
{
    const std::string bytes = Utf8(text);
    return CellOf(std::string_view(bytes));
}

Cell Latin1Cell(const char* text, int length)
{
    Cell cell;
    char buffer[160];
    cell.text.assign(buffer, size_t(PutLatin1AsUtf8(buffer, text, length) - buffer));
    cell.cells = length;
    return cell;
}

QString Describe(const SideDescription& d, bool swedish)
{
    QString kind = d.fromFolder
        ? PickText(swedish, QStringLiteral("katalog, nu"), QStringLiteral("folder, now"))
        : PickText(swedish, QStringLiteral("listning skapad %1"), QStringLiteral("listing created %1"))
              .arg(d.created.isEmpty() ? QStringLiteral("?") : d.created);
    QStringList parts;
    parts << (d.folders ? PickText(swedish, QStringLiteral("kataloger"), QStringLiteral("folders"))
                        : PickText(swedish, QStringLiteral("filer"), QStringLiteral("files")))
            + u' ' + d.filters.join(u' ');
    parts << (d.recursive ? PickText(swedish, QStringLiteral("rekursiv"), QStringLiteral("recursive"))
                          : PickText(swedish, QStringLiteral("inte rekursiv"), QStringLiteral("not recursive")));
    if (!d.excludes.isEmpty())
        parts << PickText(swedish, QStringLiteral("utom "), QStringLiteral("excluding ")) + d.excludes.join(u' ');
    if (!d.followLinks)
        parts << PickText(swedish, QStringLiteral("länkar följs inte"), QStringLiteral("links not followed"));
    if (d.oneFileSystem)
        parts << PickText(swedish, QStringLiteral("ett filsystem"), QStringLiteral("one file system"));
    if (d.maxDepth >= 0)
        parts << PickText(swedish, QStringLiteral("djup %1"), QStringLiteral("depth %1")).arg(d.maxDepth);
    if (d.times)
        parts << PickText(swedish, QStringLiteral("med tider"), QStringLiteral("with times"));
    const QString source = QFile::decodeName(d.source);
    if (!d.fromFolder && !d.directory.isEmpty())
        parts.prepend(d.directory);
    return source + QStringLiteral(" (") + kind + QStringLiteral("): ") + parts.join(QStringLiteral(", "));
}

void WriteText(const CompareSide& oldSide, const CompareSide& newSide, const CompareResult& result,
    const CompareOutputOptions& options, ByteSink& out)
{
    const bool sv = options.swedish;
    PutText(out, PickText(sv, QStringLiteral("Gammal: "), QStringLiteral("Old: ")));
    Put(out, CellOf(Describe(oldSide.description, sv)).text + "\n");
    PutText(out, PickText(sv, QStringLiteral("Ny:     "), QStringLiteral("New: ")));
    Put(out, CellOf(Describe(newSide.description, sv)).text + "\n");

    const auto sizeCell = [&](ByteTotal size) {
        char number[80];
        const int length = options.sizesInBytes ? FormatTotalCountTo(number, size, options.separators)
                                                : FormatTotalSizeTo(number, 0, size, 1024, options.separators);
        return Latin1Cell(number, length);
    };
    LocalTimes times;
    struct Line
    {
        char mark;
        std::vector<Cell> cells; // path, then right-aligned numbers and times
    };
    std::vector<Line> lines;
    lines.reserve(result.differences.size() + 1);
    Line heading { ' ', {} };
    heading.cells.push_back(CellOf(PickText(sv, QStringLiteral("Sökväg"), QStringLiteral("Path"))));
    heading.cells.push_back(CellOf(PickText(sv, QStringLiteral("Gammal storlek"), QStringLiteral("Old size"))));
    heading.cells.push_back(CellOf(PickText(sv, QStringLiteral("Ny storlek"), QStringLiteral("New size"))));
    if (result.foldersCompared) {
        heading.cells.push_back(CellOf(PickText(sv, QStringLiteral("Gamla filer"), QStringLiteral("Old files"))));
        heading.cells.push_back(CellOf(PickText(sv, QStringLiteral("Nya filer"), QStringLiteral("New files"))));
    }
    if (result.timesCompared) {
        heading.cells.push_back(CellOf(PickText(sv, QStringLiteral("Gammal tid"), QStringLiteral("Old time"))));
        heading.cells.push_back(CellOf(PickText(sv, QStringLiteral("Ny tid"), QStringLiteral("New time"))));
    }
    lines.push_back(std::move(heading));
    for (const Difference& d : result.differences) {
        const Sides sides = RowsOf(d);
        Line line { d.kind == ChangeKind::Added ? '+' : d.kind == ChangeKind::Removed ? '-' : '~', {} };
        line.cells.push_back(CellOf(PathOf(sides)));
        line.cells.push_back(sides.before ? sizeCell(sides.before->size) : Cell {});
        line.cells.push_back(sides.after ? sizeCell(sides.after->size) : Cell {});
        if (result.foldersCompared) {
            const auto files = [&](const std::optional<SideRow>& row) {
                if (!row)
                    return Cell {};
                char number[80];
                return Latin1Cell(number, FormatCountTo(number, row->files, options.separators));
            };
            line.cells.push_back(files(sides.before));
            line.cells.push_back(files(sides.after));
        }
        if (result.timesCompared) {
            const auto time = [&](const std::optional<SideRow>& row) {
                if (!row || !row->hasTime)
                    return Cell {};
                const std::string text = IsoTime(times, row->modified);
                return Cell { text, qsizetype(text.size()) };
            };
            line.cells.push_back(time(sides.before));
            line.cells.push_back(time(sides.after));
        }
        lines.push_back(std::move(line));
    }
    std::vector<qsizetype> widths(lines.front().cells.size(), 0);
    for (const Line& line : lines)
        for (size_t k = 0; k < line.cells.size(); ++k)
            widths[k] = std::max(widths[k], line.cells[k].cells);
    if (!result.differences.empty()) {
        Put(out, "\n");
        std::string text;
        for (const Line& line : lines) {
            text.assign(1, line.mark);
            text += ' ';
            for (size_t k = 0; k < line.cells.size(); ++k) {
                if (k > 0)
                    text += "  ";
                const qsizetype pad = widths[k] - line.cells[k].cells;
                if (k > 0)
                    text.append(size_t(pad), ' ');
                text += line.cells[k].text;
                if (k == 0)
                    text.append(size_t(pad), ' ');
            }
            // An empty last cell leaves no blanks at the line's end.
            text.erase(text.find_last_not_of(' ') + 1);
            Put(out, text + "\n");
        }
    }
    Put(out, "\n");
    const auto count = [&](qint64 n) {
        char number[80];
        return Latin1Cell(number, FormatCountTo(number, n, options.separators)).text;
    };
    const bool down = result.shrunk > result.grown;
    const ByteTotal magnitude = down ? result.shrunk - result.grown : result.grown - result.shrunk;
    const std::string net = (down ? "-" : magnitude > 0 ? "+" : "") + sizeCell(magnitude).text;
    PutText(out,
        PickText(sv, QStringLiteral("Tillagda: %1, borttagna: %2, ändrade: %3; storleksändring: %4\n"),
            QStringLiteral("Added: %1, removed: %2, changed: %3; size change: %4\n"))
            .arg(QString::fromStdString(count(result.added)), QString::fromStdString(count(result.removed)),
                QString::fromStdString(count(result.changed)), QString::fromStdString(net)));
}

} // namespace

void WriteComparison(const CompareSide& oldSide, const CompareSide& newSide, const CompareResult& result,
    const CompareOutputOptions& options, ByteSink& out)
{
    switch (options.format) {
    case TableFormatKind::Csv:
        WriteCsv(result, options.byteOrderMark, out);
        break;
    case TableFormatKind::Json:
        WriteJson(oldSide, newSide, result, out);
        break;
    default:
        WriteText(oldSide, newSide, result, options, out);
        break;
    }
}
