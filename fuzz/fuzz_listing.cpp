// The listing reader on any bytes, then the comparison and its outputs. Read whole or in small pieces,
// the text gives the same rows or the same error at the same byte, inside the text; row by row, the
// same rows or an error too (perhaps an earlier one). A side read holds each path once, and the net
// size change is the exact difference of the sums.
// Input: a JSON listing, an HTML page or a list of checksums.

#include "core/compare/Compare.h"
#include "core/listing/ListingReader.h"
#include "core/text/ByteSink.h"
#include "words/Words.h"

#include <QBuffer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

const std::string kFixed = "{\"format\":\"vindra-listing\",\"version\":1,\"filters\":[\"*\"],\"recursive\":true,"
                           "\"listing\":\"files\",\"files\":["
                           "{\"path\":\"a\",\"size\":1,\"modified\":\"2026-07-02T14:31:07+02:00\"},"
                           "{\"path\":\"sub/b.txt\",\"size\":18446744073709551615,\"modified\":null}]}";
// With checksums, so that a fuzzed catalogue's moves are paired against it.
const std::string kFixedSums = "{\"format\":\"vindra-listing\",\"version\":1,\"filters\":[\"*\"],"
                               "\"recursive\":true,\"listing\":\"files\",\"checksum\":\"xxh128\",\"files\":["
                               "{\"path\":\"a\",\"size\":1,\"checksum\":\"0123456789abcdef0123456789abcdef\"},"
                               "{\"path\":\"b\",\"size\":1,\"checksum\":\"0123456789abcdef0123456789abcdef\"},"
                               "{\"path\":\"c\",\"size\":2,\"checksum\":null}]}";

struct Read
{
    bool ok;
    ListingError error;
    CompareSide side;
};

void ReadAs(std::string_view text, size_t batch, size_t piece, Read& read)
{
    read.ok = ReadListingText(text, read.side, read.error, batch, piece);
}

// A folder's size may pass 64 bits, but a side's sizes add up within 128.
ByteTotal Sum(const SideRows& rows)
{
    ByteTotal sum = 0;
    for (size_t k = 0; k < rows.size(); ++k) {
        const ByteTotal size = SideRows::decode(rows.entry(k)).size;
        if (size > ~ByteTotal(0) - sum)
            Fail("the sizes add up past 128 bits");
        sum += size;
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Read whole, pieces, rowByRow;
    ReadAs(text, 0, 0, whole);
    ReadAs(text, 0, 7, pieces);
    ReadAs(text, 1, 0, rowByRow);
    if (whole.ok != pieces.ok || whole.error.offset != pieces.error.offset || whole.error != pieces.error)
        Fail("pieces change the outcome");
    if (whole.ok != rowByRow.ok)
        Fail("batches change the outcome");
    if (!whole.ok) {
        if (!whole.error.failed() || whole.error.offset < -1 || whole.error.offset > qint64(size))
            Fail("an error without a reason, or past the text");
        return 0;
    }
    const SideRows& rows = whole.side.rows;
    if (rows.size() != pieces.side.rows.size() || rows.size() != rowByRow.side.rows.size())
        Fail("pieces or batches change the rows");
    std::string pathA, pathB, before;
    for (size_t k = 0; k < rows.size(); ++k) {
        const SideRow a = SideRows::decode(rows.entry(k));
        rows.path(rows.entry(k), pathA);
        for (const SideRows* other : { &pieces.side.rows, &rowByRow.side.rows }) {
            const SideRow b = SideRows::decode(other->entry(k));
            if (pathA != other->path(other->entry(k), pathB) || a.size != b.size || a.files != b.files
                || a.hasTime != b.hasTime || a.modified != b.modified)
                Fail("pieces or batches change a row");
        }
        if (a.files < 0 && a.size > std::numeric_limits<quint64>::max())
            Fail("a file's size past 64 bits");
        if (k > 0 && before >= pathA)
            Fail("a path twice, or rows out of order");
        before = pathA;
    }

    for (const std::string* fixedText : { &kFixed, &kFixedSums }) {
        Read fixed;
        ReadAs(*fixedText, 0, 0, fixed);
        if (!fixed.ok)
            Fail("the fixed side does not read");
        const CompareResult result = CompareSides(fixed.side, whole.side, QLocale::c());
        // grown - shrunk = new - old, as grown + old = shrunk + new: each side may pass 128 bits, so
        // compared modulo 2^128, where a wrong net change still shows.
        // A list of checksums gives no sizes: then there is no net change at all.
        if (!result.sizesCompared ? result.grown != 0 || result.shrunk != 0
                                  : result.grown + Sum(fixed.side.rows) != result.shrunk + Sum(rows))
            Fail("the net size change is not the difference of the sums");
        if (size_t(result.added + result.removed + result.changed + result.moved + result.unverified)
            != result.differences.size())
            Fail("the counts do not add up");

        for (const TableFormatKind format : { TableFormatKind::Text, TableFormatKind::Csv, TableFormatKind::Json }) {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            ByteSink out(buffer);
            CompareOutputOptions options;
            options.words = &Words(false);
            options.format = format;
            options.sizesInBytes = format != TableFormatKind::Text;
            WriteComparison(fixed.side, whole.side, result, options, out);
            out.flush();
        }
    }
    return 0;
}
