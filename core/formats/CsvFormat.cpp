// RFC 4180 for spreadsheets and scripts: comma-separated, CR LF, UTF-8, a field quoted only when it
// must be; sizes in plain bytes and no totals, so every line is one record of the same shape.

#include "core/formats/TableFormat.h"
#include "core/text/TimeText.h"
#include "core/text/Utf8Out.h"

namespace {

bool NeedsQuotes(char32_t c)
{
    return c == '"' || c == ',' || c == '\r' || c == '\n';
}

class CsvFormat : public TableFormat
{
public:
    explicit CsvFormat(const TableRequest& request)
        : m_times(request.times)
        , m_folders(request.folders)
        , m_byteOrderMark(request.byteOrderMark)
    {
    }

    void header(const TableSummary&, ByteSink& out) override
    {
        if (m_byteOrderMark)
            out.append("\xEF\xBB\xBF");
        out.append(m_folders ? "folder,files,size" : "path,size");
        if (m_times)
            out.append(",modified");
        out.append("\r\n");
    }

    void row(const FileRow& file, ByteSink& out) override
    {
        if (!file.exactPath.isEmpty())
            exactField(out, file.exactPath);
        else
            textField(out, file.folder, file.name);
        char number[80];
        out.append(",", 1);
        if (m_folders) {
            out.append(number, size_t(FormatCountTo(number, std::max<qint64>(file.files, 0), kPlain)));
            out.append(",", 1);
        }
        out.append(number, size_t(FormatTotalCountTo(number, file.size, kPlain)));
        if (m_times) {
            out.append(",", 1);
            if (file.modified != kNoTime)
                out.append(number, size_t(m_localTimes.isoText(number, file.modified)));
        }
        out.append("\r\n", 2);
    }

    void totals(const TableSummary&, ByteSink&) override { }

private:
    static constexpr NumberSeparators kPlain { 0, '.' };

    static void exactField(ByteSink& out, QByteArrayView bytes)
    {
        const bool quoted = std::any_of(bytes.begin(), bytes.end(), [](char c) { return NeedsQuotes(char32_t(c)); });
        char* const start = out.room(size_t(bytes.size()) * 2 + 2);
        char* p = start;
        if (quoted)
            *p++ = '"';
        for (const char c : bytes) {
            if (c == '"')
                *p++ = '"';
            *p++ = c;
        }
        if (quoted)
            *p++ = '"';
        out.added(size_t(p - start));
    }

    static void textField(ByteSink& out, QStringView folder, QStringView name)
    {
        const auto special = [](QStringView text) {
            return std::any_of(text.begin(), text.end(), [](QChar c) { return NeedsQuotes(c.unicode()); });
        };
        const bool quoted = special(folder) || special(name);
        char* const start = out.room(size_t(folder.size() + name.size()) * 2 * kUtf8PerUnit + 2);
        char* p = start;
        const auto put = [&](char32_t c) {
            if (c == '"')
                *p++ = '"';
            p = PutUtf8(p, c);
        };
        if (quoted)
            *p++ = '"';
        ForEachCodePoint(folder, put);
        ForEachCodePoint(name, put);
        if (quoted)
            *p++ = '"';
        out.added(size_t(p - start));
    }

    const bool m_times;
    const bool m_folders;
    const bool m_byteOrderMark;
    LocalTimes m_localTimes;
};

} // namespace

std::unique_ptr<TableFormat> MakeCsvFormat(const TableRequest& request)
{
    return std::make_unique<CsvFormat>(request);
}
