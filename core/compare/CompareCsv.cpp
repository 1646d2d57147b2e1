// The comparison as CSV for tools, one record of the same shape per change: the path as text with its
// exact bytes as base64 beside it when they are not UTF-8, sizes in plain bytes.

#include "core/compare/CompareWriters.h"
#include "core/formats/CsvField.h"
#include "core/text/Base64.h"
#include "core/text/Utf8.h"
#include "core/text/Utf8Out.h"

namespace {

// A path's two cells: as text, and its bytes as base64 when they are not UTF-8.
void PutPath(ByteSink& out, std::string_view path)
{
    PutCsvField(out, path);
    out.append(",");
    if (!IsUtf8(path.data(), qsizetype(path.size()))) {
        char* const start = out.room(Base64Length(path.size()));
        out.added(size_t(PutBase64(start, path.data(), path.size()) - start));
    }
}

void PutRecord(ByteSink& out, const Sides& sides, const Difference& d, const CompareResult& result, LocalTimes& times)
{
    const std::string_view path = sides.path();
    out.append(ChangeKindName(d.kind));
    out.append(",");
    PutPath(out, path);
    const auto cell = [&](const std::optional<SideRow>& row, auto put) {
        out.append(",");
        if (row)
            put(*row);
    };
    const auto size = [&](const SideRow& row) { PutPlainTotal(out, row.size); };
    const auto noSize = [](const SideRow&) {};
    // A list of checksums gives no size: its cell stays empty.
    if (result.oldSizes)
        cell(sides.before, size);
    else
        cell(sides.before, noSize);
    if (result.newSizes)
        cell(sides.after, size);
    else
        cell(sides.after, noSize);
    if (result.foldersCompared) {
        const auto files = [&](const SideRow& row) { PutInteger(out, row.files); };
        cell(sides.before, files);
        cell(sides.after, files);
    }
    if (result.timesCompared) {
        const auto modified = [&](const SideRow& row) {
            if (row.hasTime)
                PutIsoTime(out, times, row.modified);
        };
        cell(sides.before, modified);
        cell(sides.after, modified);
    }
    if (result.contentCompared) {
        const auto checksum = [&](const SideRow& row) {
            const QByteArray hex
                = DigestHex(reinterpret_cast<const unsigned char*>(row.checksum.data()), int(row.checksum.size()));
            out.append(hex.constData(), size_t(hex.size()));
        };
        cell(sides.before, checksum);
        cell(sides.after, checksum);
        out.append(",");
        // Space-separated, so the field never needs quotes.
        if (d.kind == ChangeKind::Changed) {
            const QByteArray names = ChangeReasonNames(ChangeReasons(*sides.before, *sides.after, result), " ");
            out.append(names.constData(), size_t(names.size()));
        }
        // Where a move went.
        out.append(",");
        PutPath(out, sides.newPath());
    }
    out.append("\r\n");
}

} // namespace

void WriteCompareCsv(const CompareSide& oldSide, const CompareSide& newSide, const CompareResult& result,
    bool byteOrderMark, ByteSink& out, CancelPoll& poll)
{
    if (byteOrderMark)
        out.append(kCsvByteOrderMark);
    out.append("change,path,path_base64,old_size,new_size");
    if (result.foldersCompared)
        out.append(",old_files,new_files");
    if (result.timesCompared)
        out.append(",old_modified,new_modified");
    if (result.contentCompared)
        out.append(",old_checksum,new_checksum,reasons,new_path,new_path_base64");
    out.append("\r\n");
    LocalTimes times;
    std::string room;
    VisitDifferences(result, [&](const Difference& d) {
        poll();
        PutRecord(out, Sides(d, oldSide, newSide, room), d, result, times);
    });
}
