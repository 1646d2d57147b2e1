// The checksums as the sum tools write them, so `sha256sum -c` (or `xxhsum -c` for xxh128) checks a
// copy with what is already on every machine: "<hex>  <path>" a line, the path relative to the base
// and byte for byte. A path holding a backslash, a line feed or a carriage return is escaped as GNU's
// tools do it: the line starts with "\" and those bytes are written "\\", "\n", "\r". A file without
// a checksum (a FIFO, one that could not be read) has no line; the run's warnings name it.

#include "core/formats/TableFormat.h"
#include "core/text/Utf8Out.h"

#include <string>

namespace {

class SumsFormat : public TableFormat
{
public:
    void header(const TableSummary&, ByteSink&) override { }

    void row(const FileRow& file, ByteSink& out) override
    {
        if (file.checksum.isEmpty() || file.files >= 0)
            return;
        std::string_view path(file.exactPath.data(), size_t(file.exactPath.size()));
        if (path.empty()) {
            AssignUtf8(m_path, { file.folder, file.name });
            path = m_path;
        }
        const bool escaped = path.find_first_of("\\\n\r") != std::string_view::npos;
        if (escaped)
            out.append("\\", 1);
        const QByteArray hex
            = DigestHex(reinterpret_cast<const unsigned char*>(file.checksum.data()), int(file.checksum.size()));
        out.append(hex.constData(), size_t(hex.size()));
        out.append("  ", 2);
        if (!escaped) {
            out.append(path.data(), path.size());
        } else {
            for (const char c : path) {
                switch (c) {
                case '\\':
                    out.append("\\\\", 2);
                    break;
                case '\n':
                    out.append("\\n", 2);
                    break;
                case '\r':
                    out.append("\\r", 2);
                    break;
                default:
                    out.append(&c, 1);
                }
            }
        }
        out.append("\n", 1);
    }

    void totals(const TableSummary&, ByteSink&) override { }

private:
    std::string m_path;
};

} // namespace

std::unique_ptr<TableFormat> MakeSumsFormat(const TableRequest&)
{
    return std::make_unique<SumsFormat>();
}
