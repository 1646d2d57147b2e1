// The table in columns: paths left, sizes right, as wide as their widest cell. Two encodings share
// the layout: the classic table (Latin-1, CR LF between lines and none after the last, a column per
// code unit) and text (UTF-8, LF after every line, a column per terminal cell).

#include "core/formats/TableFormat.h"
#include "core/text/DisplayWidth.h"
#include "core/text/TimeText.h"
#include "core/text/Toolz.h"
#include "core/text/Utf8Out.h"

namespace {

constexpr int kGap = 4;

// One byte per code unit: "?" for what Latin-1 cannot hold and for control characters.
struct Latin1Cells
{
    static constexpr const char* kLineEnd = "\r\n";
    static constexpr bool kFinalLineEnd = false;
    static constexpr bool kColumnPerUnit = true;

    static qsizetype width(QStringView text) { return text.size(); }

    static qsizetype cell(ByteSink& out, QStringView text)
    {
        char* p = out.room(size_t(text.size()));
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            *p++ = u > 0xFF || !IsPrintableUnit(u) ? '?' : char(u);
        }
        out.added(size_t(text.size()));
        return text.size();
    }

    static void number(ByteSink& out, const char* text, int length) { out.append(text, size_t(length)); }
};

// UTF-8 for terminals: control characters, line separators and bidirectional controls as "?" so every
// row stays one line in its order, lone surrogates (and, before them, bytes that were not UTF-8) as
// U+FFFD.
struct Utf8Cells
{
    static constexpr const char* kLineEnd = "\n";
    static constexpr bool kFinalLineEnd = true;
    static constexpr bool kColumnPerUnit = false;

    static qsizetype width(QStringView text)
    {
        qsizetype cells = 0;
        ForEachCodePoint(text, [&](char32_t c) { cells += IsShownInText(c) ? DisplayCells(c) : 1; });
        return cells;
    }

    static qsizetype cell(ByteSink& out, QStringView text)
    {
        char* const start = out.room(size_t(text.size()) * kUtf8PerUnit);
        char* p = start;
        qsizetype cells = 0;
        ForEachCodePoint(text, [&](char32_t c) {
            if (c < 0x80) {
                const bool printable = IsPrintableUnit(char16_t(c));
                *p++ = printable ? char(c) : '?';
                ++cells;
            } else if (!IsShownInText(c)) {
                *p++ = '?';
                ++cells;
            } else {
                p = PutUtf8(p, c);
                cells += DisplayCells(c);
            }
        });
        out.added(size_t(p - start));
        return cells;
    }

    static void number(ByteSink& out, const char* text, int length)
    {
        char* const start = out.room(size_t(length) * 2);
        out.added(size_t(PutLatin1AsUtf8(start, text, length) - start));
    }
};

template<typename Cells> class FixedWidthTable : public TableFormat
{
public:
    explicit FixedWidthTable(const TableRequest& request)
        : m_bytes(request.sizesInBytes)
        , m_times(request.times)
        , m_folders(request.folders)
        , m_checksum(Cells::kColumnPerUnit || request.folders ? DigestAlgorithm::None : request.checksum)
        , m_separators(request.separators)
        , m_countLabel(request.words->phrase(Phrase::TotalFiles))
        , m_sizeLabel(request.words->phrase(Phrase::TotalSize))
    {
    }

    void measure(const MeasuredRow& row, ColumnWidths& widths) const override
    {
        char cell[80];
        qsizetype path;
        if (row.files >= 0) {
            // A folder row shows its path without the closing "/", the base as ".".
            path = row.folder == FolderTable::kBase ? 1 : folderWidth(row.folders, row.folder, widths) - 1;
            widths.files = std::max(widths.files, countText(cell, row.files));
        } else {
            path = folderWidth(row.folders, row.folder, widths) + Cells::width(row.name);
        }
        widths.path = std::max(widths.path, path);
        widths.size = std::max(widths.size, sizeText(cell, row.size));
    }

    void header(const TableSummary& summary, ByteSink& out) override
    {
        const TableRequest& request = summary.request;
        const Wording& words = *request.words;
        m_countLength = countText(m_countCell, summary.files);
        m_totalLength = sizeText(m_totalCell, summary.bytes);
        m_pathWidth = std::max({ summary.widths.path, Cells::width(m_countLabel), Cells::width(m_sizeLabel) });
        m_filesWidth = summary.widths.files;
        m_sizeWidth = std::max({ summary.widths.size, m_countLength, m_totalLength });

        out.append("VINDRA");
        out.append(Cells::kLineEnd);
        out.append(Cells::kLineEnd);
        Cells::cell(out, summary.base);
        Cells::cell(out, request.filters.join(u';'));
        out.append(" (");
        Cells::cell(out, words.phrase(Phrase::Recursive));
        out.append(" = ");
        Cells::cell(out, words.phrase(request.recursive ? Phrase::Yes : Phrase::No));
        out.append(")");
        out.append(Cells::kLineEnd);
        // Only a table that leaves something out says so: a default header stays as it always was.
        const QString selection = SelectionText(request);
        if (!selection.isEmpty()) {
            Cells::cell(out, selection);
            out.append(Cells::kLineEnd);
        }
        // The classic table has no checksum column: it stays as it always was.
        if (m_checksum != DigestAlgorithm::None) {
            const QString line = words.phrase(Phrase::ChecksumIs) + DigestAlgorithmName(m_checksum);
            Cells::cell(out, line);
            out.append(Cells::kLineEnd);
        }
    }

    void row(const FileRow& file, ByteSink& out) override
    {
        out.append(Cells::kLineEnd);
        const qsizetype path = Cells::cell(out, file.folder) + Cells::cell(out, file.name);
        out.fill(' ', m_pathWidth - path);
        if (m_times) {
            out.fill(' ', kGap);
            if (file.modified == kNoTime) {
                out.fill(' ', LocalTimes::kMinuteLength);
            } else {
                char time[LocalTimes::kIsoMaxLength];
                const int length = m_localTimes.minuteText(time, file.modified);
                out.append(time, size_t(length));
                out.fill(' ', LocalTimes::kMinuteLength - length);
            }
        }
        char cell[80];
        if (m_folders) {
            const int length = countText(cell, std::max<qint64>(file.files, 0));
            out.fill(' ', kGap + m_filesWidth - length);
            Cells::number(out, cell, length);
        }
        const int length = sizeText(cell, file.size);
        out.fill(' ', kGap + m_sizeWidth - length);
        Cells::number(out, cell, length);
        // The last column: a file without one ends at its size.
        if (m_checksum != DigestAlgorithm::None && !file.checksum.isEmpty()) {
            out.fill(' ', kGap);
            const QByteArray hex
                = DigestHex(reinterpret_cast<const unsigned char*>(file.checksum.data()), int(file.checksum.size()));
            out.append(hex.constData(), size_t(hex.size()));
        }
    }

    void totals(const TableSummary& summary, ByteSink& out) override
    {
        if (summary.files == 0) {
            out.append(Cells::kLineEnd);
            out.append("N/A");
        }
        out.append(Cells::kLineEnd);
        total(out, m_countLabel, m_countCell, m_countLength);
        total(out, m_sizeLabel, m_totalCell, m_totalLength);
        if (Cells::kFinalLineEnd)
            out.append(Cells::kLineEnd);
    }

private:
    // A file's size and the total alike: a total that fits in 64 bits reads as a size would.
    int sizeText(char* out, ByteTotal size) const
    {
        if (!m_bytes)
            return FormatTotalSizeTo(out, 0, size, 1024, m_separators);
        const int n = FormatTotalCountTo(out, size, m_separators);
        out[n] = ' ';
        out[n + 1] = 'B';
        return n + 2;
    }

    // A count as the totals row shows it: "12 #".
    int countText(char* out, qint64 count) const
    {
        const int n = FormatCountTo(out, count, m_separators);
        out[n] = ' ';
        out[n + 1] = '#';
        return n + 2;
    }

    // The folder's path with its closing "/", looked at once per run of rows in the same folder.
    static qsizetype folderWidth(const FolderTable& folders, FolderTable::Index folder, ColumnWidths& widths)
    {
        if constexpr (Cells::kColumnPerUnit)
            return folders.pathLength(folder);
        if (folder != widths.lastFolder) {
            qsizetype width = 0;
            for (FolderTable::Index f = folder; f != FolderTable::kBase; f = folders.parent(f))
                width += Cells::width(folders.name(f)) + 1;
            widths.lastFolder = folder;
            widths.lastFolderWidth = width;
        }
        return widths.lastFolderWidth;
    }

    // A totals row: its cell ends where the rows' last column ends.
    void total(ByteSink& out, QStringView label, const char* cell, int length) const
    {
        out.append(Cells::kLineEnd);
        const qsizetype width = Cells::cell(out, label);
        const qsizetype end = m_pathWidth + (m_times ? kGap + LocalTimes::kMinuteLength : 0)
            + (m_folders ? kGap + m_filesWidth : 0) + kGap + m_sizeWidth;
        out.fill(' ', end - width - length);
        Cells::number(out, cell, length);
    }

    const bool m_bytes;
    const bool m_times;
    const bool m_folders;
    const DigestAlgorithm m_checksum;
    const NumberSeparators m_separators;
    const QString m_countLabel;
    const QString m_sizeLabel;
    LocalTimes m_localTimes;
    qsizetype m_pathWidth = 0;
    int m_filesWidth = 0;
    int m_sizeWidth = 0;
    char m_countCell[80];
    int m_countLength = 0;
    char m_totalCell[80];
    int m_totalLength = 0;
};

} // namespace

std::unique_ptr<TableFormat> MakeFixedWidthTable(const TableRequest& request)
{
    return std::make_unique<FixedWidthTable<Latin1Cells>>(request);
}

std::unique_ptr<TableFormat> MakeTextTable(const TableRequest& request)
{
    return std::make_unique<FixedWidthTable<Utf8Cells>>(request);
}
