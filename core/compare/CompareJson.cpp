// The comparison as one JSON document for tools: both sides' headers, one change per line, the
// totals. Sizes in plain bytes; a path that is not UTF-8 also comes as base64 of its exact bytes.

#include "core/compare/CompareWriters.h"
#include "core/formats/JsonText.h"
#include "core/text/Utf8.h"
#include "core/text/Utf8Out.h"
#include "core/text/Version.h"

namespace {

// Writes one side's header as a complete object, so the caller supplies only the key before it.
// Each literal after the first value starts with its own comma, which lets optional fields drop
// out without leaving a stray one.
void PutSide(ByteSink& out, const SideDescription& d)
{
    out.append(d.fromFolder ? "{\"source\":\"folder\",\"argument\":" : "{\"source\":\"listing\",\"argument\":");
    PutJsonString(out, std::string_view(d.source.constData(), size_t(d.source.size())));
    out.append(",\"directory\":");
    PutJsonString(out, { d.directory });
    PutSelectionFields(out, d, d.folders);
    // Without checksums the key is left out altogether, unlike created, which stays and turns null
    // when empty.
    if (d.checksum != DigestAlgorithm::None) {
        out.append(",\"checksum\":");
        PutJsonString(out, { DigestAlgorithmName(d.checksum) });
    }
    out.append(d.times ? ",\"times\":true,\"created\":" : ",\"times\":false,\"created\":");
    if (d.created.isEmpty())
        out.append("null");
    else
        PutJsonString(out, { d.created });
    out.append("}");
}

// The change's fields, from "change" on, without the braces around them.
void PutChange(ByteSink& out, const Sides& sides, const Difference& d, const CompareResult& result, LocalTimes& times)
{
    const std::string_view path = sides.path();
    out.append("\"change\":\"");
    out.append(ChangeKindName(d.kind));
    out.append("\",\"path\":");
    // The text is written even when the bytes are not UTF-8; the second key then appears beside
    // it, and its presence tells a reader to take the exact path from there.
    const auto putPath = [&](std::string_view bytes, const char* base64Key) {
        PutJsonString(out, bytes);
        if (!IsUtf8(bytes.data(), qsizetype(bytes.size()))) {
            out.append(base64Key);
            PutQuotedBase64(out, QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        }
    };
    putPath(path, ",\"path_base64\":");
    if (d.kind == ChangeKind::Moved) {
        out.append(",\"new_path\":");
        putPath(sides.newPath(), ",\"new_path_base64\":");
    }
    // The key literal brings its comma, quotes and colon. A side without a row gives null rather
    // than no key, so an added file of 10 bytes reads "old_size":null,"new_size":10.
    const auto field = [&](const char* key, const std::optional<SideRow>& row, auto put) {
        out.append(key);
        if (row)
            put(*row);
        else
            out.append("null");
    };
    const auto size = [&](const SideRow& row) { PutPlainTotal(out, row.size); };
    // A list of checksums gives no size: null.
    field(",\"old_size\":", result.oldSizes ? sides.before : std::nullopt, size);
    field(",\"new_size\":", result.newSizes ? sides.after : std::nullopt, size);
    // Which of these groups appear depends on the result, not on the row, so it is the same for
    // every change in the document.
    if (result.foldersCompared) {
        const auto files = [&](const SideRow& row) { PutInteger(out, row.files); };
        field(",\"old_files\":", sides.before, files);
        field(",\"new_files\":", sides.after, files);
    }
    if (result.timesCompared) {
        const auto modified = [&](const SideRow& row) {
            // Both sides can carry times while a single row has none. The quotes belong to the
            // value and are written here, so that null stays bare.
            if (!row.hasTime) {
                out.append("null");
                return;
            }
            out.append("\"");
            PutIsoTime(out, times, row.modified);
            out.append("\"");
        };
        field(",\"old_modified\":", sides.before, modified);
        field(",\"new_modified\":", sides.after, modified);
    }
    if (result.contentCompared) {
        const auto checksum = [&](const SideRow& row) {
            // A row can lack a checksum even when both sides carry them, as for a file that could
            // not be read when listed.
            if (row.checksum.empty()) {
                out.append("null");
                return;
            }
            const QByteArray hex
                = DigestHex(reinterpret_cast<const unsigned char*>(row.checksum.data()), int(row.checksum.size()));
            out.append("\"");
            out.append(hex.constData(), size_t(hex.size()));
            out.append("\"");
        };
        field(",\"old_checksum\":", sides.before, checksum);
        field(",\"new_checksum\":", sides.after, checksum);
        // Both rows are dereferenced here, which only a change present on both sides allows.
        if (d.kind == ChangeKind::Changed) {
            // The separator closes one string and opens the next: size and content give
            // size","content, which the literals around it complete to ["size","content"].
            const QByteArray names = ChangeReasonNames(ChangeReasons(*sides.before, *sides.after, result), "\",\"");
            out.append(",\"reasons\":[\"");
            out.append(names.constData(), size_t(names.size()));
            out.append("\"]");
        }
    }
}

// Writes the totals with their key and closes their object on both ways out; the document's own
// closing brace is left to the caller.
void PutTotals(ByteSink& out, const CompareResult& result)
{
    out.append("\"totals\":{\"added\":");
    PutInteger(out, result.added);
    out.append(",\"removed\":");
    PutInteger(out, result.removed);
    out.append(",\"changed\":");
    PutInteger(out, result.changed);
    // An audit counts what it could not verify; other comparisons have nothing of the kind.
    if (result.contentCompared) {
        out.append(",\"moved\":");
        PutInteger(out, result.moved);
    }
    if (result.contentCompared || result.unverified > 0) {
        out.append(",\"unverified\":");
        PutInteger(out, result.unverified);
    }
    if (result.contentNotCompared)
        out.append(",\"content_compared\":false");
    // Without sizes on both sides a net change would mean nothing, so the key is left out.
    if (!result.sizesCompared) {
        out.append("}");
        return;
    }
    // Signed: grown - shrunk.
    out.append(result.shrunk > result.grown ? ",\"size_change\":-" : ",\"size_change\":");
    PutPlainTotal(out, result.shrunk > result.grown ? result.shrunk - result.grown : result.grown - result.shrunk);
    out.append("}");
}

} // namespace

// Streams the document in order, holding no more than one change at a time here. An exception from
// the visit, such as a failing scratch disk, leaves an unfinished document in out.
void WriteCompareJson(const CompareSide& oldSide, const CompareSide& newSide, const CompareResult& result,
    ByteSink& out, CancelPoll& poll)
{
    out.append("{\"format\":\"vindra-compare\",\"version\":1,\"program\":\"vindra " VINDRA_VERSION "\",\"old\":");
    PutSide(out, oldSide.description);
    out.append(",\"new\":");
    PutSide(out, newSide.description);
    out.append(",\"changes\":[");
    // Kept outside the callback so that one instance of each serves all the changes.
    LocalTimes times;
    std::string room;
    bool first = true;
    VisitDifferences(result, [&](const Difference& d) {
        poll();
        // The comma goes before each change except the first, since JSON allows none after the
        // last.
        out.append(first ? "\n{" : ",\n{");
        first = false;
        // The temporary Sides lasts until PutChange returns, which covers every use of its paths
        // and rows.
        PutChange(out, Sides(d, oldSide, newSide, room), d, result, times);
        out.append("}");
    });
    // With no changes first is still true and the array closes at once as []; otherwise the
    // bracket gets its own line.
    out.append(first ? "],\n" : "\n],\n");
    PutTotals(out, result);
    out.append("}\n");
}
