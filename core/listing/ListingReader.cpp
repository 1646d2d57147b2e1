#include "core/listing/ListingReader.h"

#include "core/listing/HtmlDataBlock.h"
#include "core/listing/JsonLines.h"
#include "core/listing/ListingSchema.h"
#include "core/listing/SumsManifest.h"
#include "core/os/Cancellation.h"
#include "core/os/InputFile.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace {

constexpr size_t kReadBlock = size_t(1) << 18;

// What comes before the listing: nothing for a JSON listing (told by its first byte that is not
// white space), a page for an HTML report.
class ListingInput final : public HtmlDataBlock::Receiver
{
public:
    ListingInput(CompareSide& side, size_t batchBytes)
        : m_side(side)
        , m_batchBytes(batchBytes)
    {
    }

    // False once the text is known to be wrong.
    bool feed(const char* data, size_t length)
    {
        size_t at = 0;
        if (m_mode == Mode::Start && !start(data, length, at))
            return false;
        const bool ok = m_mode == Mode::Json ? m_lines->feed(data + at, length - at)
            : m_mode == Mode::Page           ? m_page.feed(data, at, length, m_seen)
            : m_mode == Mode::Sums           ? sumsBytes(data + at, length - at)
                                             : true;
        m_seen += qint64(length);
        return ok;
    }

    bool finish()
    {
        if (m_mode == Mode::Sums) {
            if (m_sums->finish())
                return true;
            error = m_sums->error;
            return false;
        }
        if (m_mode == Mode::Start)
            blockStarts(m_seen);
        if (m_mode == Mode::Page && !m_page.found()) {
            error = ListingError { .code = ListingProblem::NoDataBlock };
            return false;
        }
        if (m_mode == Mode::Page && !m_page.finish())
            return false;
        if (m_mode == Mode::Json && !m_lines->finish()) {
            // What lines lack at their end is added after the last byte: the file ends there.
            error.offset = std::min(error.offset, m_seen);
            return false;
        }
        if (m_schema->finish())
            return true;
        error = m_schema->error;
        error.offset = std::min(error.offset, m_seen);
        return false;
    }

    // The data block has ended: the rest of the page is not needed.
    bool ended() const { return m_mode == Mode::Page && m_page.ended(); }

    ListingError error;

private:
    enum class Mode { Start, Json, Page, Sums };

    // The first byte that is not white space (after a UTF-8 byte order mark) tells a listing from a
    // page, so no other file is read any further.
    bool start(const char* data, size_t length, size_t& at)
    {
        static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
        for (; at < length && m_bom < kByteOrderMark.size() && m_seen + qint64(at) == qint64(m_bom); ++at) {
            if (data[at] != kByteOrderMark[m_bom])
                break;
            ++m_bom;
        }
        if (m_bom != 0 && m_bom < kByteOrderMark.size() && at < length)
            return notAListing(m_seen + qint64(at)); // a byte order mark cut short
        while (at < length && (data[at] == ' ' || data[at] == '\n' || data[at] == '\r' || data[at] == '\t'))
            ++at;
        if (at == length)
            return true;
        // A list of checksums starts with one, or with "\\" before an escaped name's.
        if (std::isxdigit(static_cast<unsigned char>(data[at])) || data[at] == '\\') {
            m_mode = Mode::Sums;
            m_sums.emplace(m_side, m_seen + qint64(at));
            return true;
        }
        if (data[at] != '<' && data[at] != '{')
            return notAListing(m_seen + qint64(at));
        m_mode = data[at] == '<' ? Mode::Page : Mode::Json;
        if (m_mode == Mode::Json) {
            blockStarts(m_seen + qint64(at));
            m_lines.emplace(
                [this](const char* bytes, size_t count) { return blockBytes(bytes, count); }, size_t(kMaxHeaderBytes));
        }
        return true;
    }

    bool notAListing(qint64 offset)
    {
        error = ListingError { .code = ListingProblem::NotAListing, .offset = offset };
        return false;
    }

    void blockStarts(qint64 offset) override { m_schema.emplace(m_side, m_batchBytes, offset); }

    bool blockBytes(const char* data, size_t length) override
    {
        if (m_schema->feed(data, length))
            return true;
        error = m_schema->error;
        return false;
    }

    CompareSide& m_side;
    const size_t m_batchBytes;
    Mode m_mode = Mode::Start;
    qint64 m_seen = 0; // bytes before the piece being fed
    size_t m_bom = 0; // bytes of a byte order mark seen
    HtmlDataBlock m_page { *this, error };
    std::optional<ListingSchema> m_schema;
    std::optional<SumsManifest> m_sums;
    std::optional<JsonLines> m_lines; // a JSON listing, or JSON lines turned into one

    bool sumsBytes(const char* data, size_t length)
    {
        if (m_sums->feed(data, length))
            return true;
        error = m_sums->error;
        return false;
    }
};

} // namespace

bool ReadListingText(
    std::string_view text, CompareSide& side, ListingError& error, size_t batchBytes, size_t pieceBytes)
{
    ListingInput input(side, batchBytes);
    const size_t piece = pieceBytes ? pieceBytes : std::max<size_t>(text.size(), 1);
    bool ok = true;
    for (size_t at = 0; ok && at < text.size() && !input.ended(); at += piece)
        ok = input.feed(text.data() + at, std::min(piece, text.size() - at));
    ok = ok && input.finish();
    if (!ok)
        error = input.error;
    return ok;
}

bool ReadListing(const QByteArray& path, CompareSide& side, ListingError& error, const Cancellation* cancel)
{
    InputFile file;
    if (!file.open(path, cancel)) {
        error = ListingError { .code = ListingProblem::OpenFailed, .errorNumber = file.error() };
        return false;
    }
    ListingInput input(side, 0);
    std::vector<char> block(kReadBlock);
    while (!input.ended()) {
        const qint64 got = file.read(block.data(), block.size());
        if (got < 0) {
            error = ListingError { .code = ListingProblem::ReadFailed, .errorNumber = file.error() };
            return false;
        }
        if (got == 0)
            break;
        if (cancel && cancel->cancelled()) {
            error = ListingError { .code = ListingProblem::Cancelled };
            return false;
        }
        if (!input.feed(block.data(), size_t(got))) {
            error = input.error;
            return false;
        }
    }
    file.close();
    if (input.finish())
        return true;
    error = input.error;
    return false;
}
