// RFC 4180 for spreadsheets and scripts: comma-separated, CR LF, UTF-8, a field quoted only when it
// must be; sizes in plain bytes and no totals, so every line is one record of the same shape. A path
// that is not UTF-8 shows U+FFFD as the other formats do, its exact bytes as base64 beside it.

#include "core/formats/CsvField.h"
#include "core/formats/TableFormat.h"
#include "core/text/Base64.h"
#include "core/text/TimeText.h"

namespace {

class CsvFormat : public TableFormat
{
public:
    explicit CsvFormat(const TableRequest& request)
        : m_times(request.times)
        , m_folders(request.folders)
        , m_byteOrderMark(request.byteOrderMark)
        , m_checksum(request.folders ? DigestAlgorithm::None : request.checksum)
    {
    }

    void header(const TableSummary&, ByteSink& out) override
    {
        if (m_byteOrderMark)
            out.append(kCsvByteOrderMark);
        out.append(m_folders ? "folder,path_base64,files,size" : "path,path_base64,size");
        if (m_times)
            out.append(",modified");
        // Named by its algorithm, so a script knows what it compares.
        if (m_checksum != DigestAlgorithm::None)
            out.append(QByteArray(',' + DigestAlgorithmName(m_checksum).toLatin1()));
        out.append("\r\n");
    }

    void row(const FileRow& file, ByteSink& out) override
    {
        const std::string_view exact(file.exactPath.data(), size_t(file.exactPath.size()));
        if (!exact.empty())
            PutCsvField(out, exact);
        else
            PutCsvField(out, { file.folder, file.name });
        out.append(",", 1);
        if (!exact.empty()) {
            char* const start = out.room(Base64Length(exact.size()));
            out.added(size_t(PutBase64(start, exact.data(), exact.size()) - start));
        }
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
        if (m_checksum != DigestAlgorithm::None) {
            out.append(",", 1);
            const QByteArray hex
                = DigestHex(reinterpret_cast<const unsigned char*>(file.checksum.data()), int(file.checksum.size()));
            out.append(hex.constData(), size_t(hex.size()));
        }
        out.append("\r\n", 2);
    }

    void totals(const TableSummary&, ByteSink&) override { }

private:
    static constexpr NumberSeparators kPlain { 0, '.' };

    const bool m_times;
    const bool m_folders;
    const bool m_byteOrderMark;
    const DigestAlgorithm m_checksum;
    LocalTimes m_localTimes;
};

} // namespace

std::unique_ptr<TableFormat> MakeCsvFormat(const TableRequest& request)
{
    return std::make_unique<CsvFormat>(request);
}
