// One JSON document, written as it streams: the header's fields, then one row per line in the files
// (or folders) array, then totals and unreadable folders. Text is UTF-8 with only what JSON demands
// escaped; a path whose bytes are not UTF-8 also comes as base64 of its exact bytes.

#include "core/formats/JsonText.h"
#include "core/formats/TableFormat.h"
#include "core/text/TimeText.h"
#include "core/text/Utf8.h"
#include "core/text/Utf8Out.h"
#include "core/text/Version.h"

#include <QFile>

namespace {

constexpr NumberSeparators kPlain { 0, '.' };

class JsonFormat : public TableFormat
{
public:
    explicit JsonFormat(const TableRequest& request)
        : m_lines(request.format == TableFormatKind::Jsonl)
        , m_times(request.times)
        , m_folders(request.folders)
        , m_checksum(!request.folders && request.checksum != DigestAlgorithm::None)
    {
    }

    void header(const TableSummary& summary, ByteSink& out) override
    {
        out.append("{", 1);
        PutListingFields(out, summary.request, m_folders, JsonEscape::Plain, m_lines);
        out.append(",\"created\":");
        time(out, summary.created.isValid() ? summary.created.toSecsSinceEpoch() : kNoTime);
        // Lines: the rows' array closes at once, each row a line of its own after it.
        if (m_lines)
            out.append(m_folders ? ",\"folders\":[]}\n" : ",\"files\":[]}\n");
        else
            out.append(m_folders ? ",\"folders\":[" : ",\"files\":[");
    }

    void row(const FileRow& file, ByteSink& out) override
    {
        if (!m_lines)
            out.append(m_first ? "\n" : ",\n");
        m_first = false;
        const bool exact = !file.exactPath.isEmpty();
        if (LongPath({ file.folder, file.name }, file.exactPath, m_bytes)) {
            const QByteArrayView last = PutPathPieces(out, m_bytes, exact, JsonEscape::Plain, m_lines ? "\n" : ",\n");
            out.append("{\"path\":");
            PutPathPiece(out, last, JsonEscape::Plain);
            if (exact) {
                out.append(",\"path_base64\":");
                PutQuotedBase64(out, last);
            }
        } else {
            out.append("{\"path\":");
            PutJsonString(out, { file.folder, file.name });
            if (exact) {
                out.append(",\"path_base64\":");
                PutQuotedBase64(out, file.exactPath);
            }
        }
        char number[80];
        if (m_folders) {
            out.append(",\"files\":");
            out.append(number, size_t(FormatCountTo(number, std::max<qint64>(file.files, 0), kPlain)));
        }
        out.append(",\"size\":");
        out.append(number, size_t(FormatTotalCountTo(number, file.size, kPlain)));
        if (m_times) {
            out.append(",\"modified\":");
            time(out, file.modified);
        }
        if (m_checksum) {
            if (file.checksum.isEmpty()) {
                out.append(",\"checksum\":null");
            } else {
                out.append(",\"checksum\":\"");
                const QByteArray hex = DigestHex(
                    reinterpret_cast<const unsigned char*>(file.checksum.data()), int(file.checksum.size()));
                out.append(hex.constData(), size_t(hex.size()));
                out.append("\"", 1);
            }
        }
        out.append(m_lines ? "}\n" : "}");
    }

    void totals(const TableSummary& summary, ByteSink& out) override
    {
        // Lines are rows alone: the warnings and the exit status tell what was left out.
        if (m_lines)
            return;
        out.append(m_first ? "],\n" : "\n],\n");
        PutListingEnd(out, summary, JsonEscape::Plain);
        out.append("}\n");
    }

private:
    void time(ByteSink& out, qint64 secondsSinceEpoch)
    {
        if (secondsSinceEpoch == kNoTime) {
            out.append("null");
            return;
        }
        char* const start = out.room(LocalTimes::kIsoMaxLength + 2);
        start[0] = '"';
        const int length = m_localTimes.isoText(start + 1, secondsSinceEpoch);
        start[length + 1] = '"';
        out.added(size_t(length) + 2);
    }

    const bool m_lines;
    const bool m_times;
    const bool m_folders;
    const bool m_checksum;
    bool m_first = true;
    QByteArray m_bytes; // a long path's
    LocalTimes m_localTimes;
};

} // namespace

std::unique_ptr<TableFormat> MakeJsonFormat(const TableRequest& request)
{
    return std::make_unique<JsonFormat>(request);
}
