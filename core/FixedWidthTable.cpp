// The table as Vindra has always written it: Latin-1, CR LF between lines and none after the last,
// paths left and sizes right in columns as wide as their widest cell.

#include "core/Language.h"
#include "core/TableFormat.h"
#include "core/Toolz.h"

namespace {

// The calls depend on their order. The widths that measure gathers must be in the summary before
// header runs, and header fixes the column widths and the total cells that row and totals then
// use.
class FixedWidthTable : public TableFormat
{
public:
    explicit FixedWidthTable(const TableRequest& request)
        : m_bytes(request.sizesInBytes)
        , m_separators(request.separators)
        , m_countLabel(PickText(request.swedish, QStringLiteral("Totalt - Filer"), QStringLiteral("Total - Files")))
        , m_sizeLabel(PickText(request.swedish, QStringLiteral("Totalt - Storlek"), QStringLiteral("Total - Size")))
    {
    }

    // Widths only grow, so rows may come in any order. A name counts in UTF-16 units, which
    // matches the one byte per unit that cell writes.
    void measure(const MeasuredRow& row, ColumnWidths& widths) const override
    {
        char cell[80];
        widths.path = std::max(widths.path, qsizetype(row.folders.pathLength(row.folder)) + row.name.size());
        widths.size = std::max(widths.size, sizeText(cell, row.size));
    }

    void header(const TableSummary& summary, ByteSink& out) override
    {
        const TableRequest& request = summary.request;
        const bool swedish = request.swedish;
        // The length grows with the two characters added: 12 files give "12 #" and a length of 4.
        m_countLength = FormatCountTo(m_countCell, summary.files, m_separators);
        m_countCell[m_countLength++] = ' ';
        m_countCell[m_countLength++] = '#';
        m_totalLength = sizeText(m_totalCell, summary.bytes);
        // The labels stand in the path column and the totals in the size column, so they take part
        // in the maximum. Without them a listing of short names would give line a negative number
        // of spaces.
        m_pathWidth = std::max({ summary.widths.path, m_countLabel.size(), m_sizeLabel.size() });
        m_sizeWidth = std::max({ summary.widths.size, m_countLength, m_totalLength });

        out.append("VINDRA\r\n\r\n");
        cell(out, summary.base);
        cell(out, request.filters.join(u';'));
        out.append(" (");
        cell(out, PickText(swedish, QStringLiteral("Rekursivt"), QStringLiteral("Recursive")));
        out.append(" = ");
        cell(out,
            request.recursive ? PickText(swedish, QStringLiteral("Ja"), QStringLiteral("Yes"))
                              : PickText(swedish, QStringLiteral("Nej"), QStringLiteral("No")));
        out.append(")\r\n");
    }

    void row(const FileRow& file, ByteSink& out) override
    {
        char size[80];
        line(out, file.folder, file.name, size, sizeText(size, file.size));
    }

    void totals(const TableSummary& summary, ByteSink& out) override
    {
        // An empty listing shows N/A where its rows would be. The line break after it, together
        // with the one that line writes first, leaves a blank line before the totals.
        if (summary.files == 0)
            out.append("\r\nN/A");
        out.append("\r\n");
        line(out, m_countLabel, QStringView(), m_countCell, m_countLength);
        line(out, m_sizeLabel, QStringView(), m_totalCell, m_totalLength);
    }

private:
    // A file's size and the total alike: a total that fits in 64 bits reads as a size would.
    int sizeText(char* out, ByteTotal size) const
    {
        if (!m_bytes)
            return FormatTotalSizeTo(out, 0, size, 1024, m_separators);
        // The text gets no closing zero here, so the length must travel with it: 123 becomes "123
        // B" and 5.
        const int n = FormatTotalCountTo(out, size, m_separators);
        out[n] = ' ';
        out[n + 1] = 'B';
        return n + 2;
    }

    // One byte per code unit: "?" for what Latin-1 cannot hold and for control characters.
    static void cell(ByteSink& out, QStringView text)
    {
        char* p = out.room(size_t(text.size()));
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            *p++ = u > 0xFF || !IsPrintableUnit(u) ? '?' : char(u);
        }
        out.added(size_t(text.size()));
    }

    void line(ByteSink& out, QStringView folder, QStringView name, const char* size, int sizeLength) const
    {
        // The break comes before the line, which is what leaves none after the last one.
        out.append("\r\n", 2);
        cell(out, folder);
        cell(out, name);
        // One run of spaces covers the rest of the path column, a gap of 4 and the left padding of
        // the size. With widths 20 and 8, a path of 12 and a size of 6, that is 20 - 12 + 4 + 8 -
        // 6 = 14 spaces, and the line is 32 wide.
        out.fill(' ', m_pathWidth - folder.size() - name.size() + 4 + m_sizeWidth - sizeLength);
        out.append(size, size_t(sizeLength));
    }

    const bool m_bytes;
    const NumberSeparators m_separators;
    const QString m_countLabel;
    const QString m_sizeLabel;
    qsizetype m_pathWidth = 0;
    int m_sizeWidth = 0;
    // Filled once in header, where its length is needed for the width, and written out again by
    // totals.
    char m_countCell[80];
    int m_countLength = 0;
    char m_totalCell[80];
    int m_totalLength = 0;
};

} // namespace

std::unique_ptr<TableFormat> MakeFixedWidthTable(const TableRequest& request)
{
    return std::make_unique<FixedWidthTable>(request);
}
