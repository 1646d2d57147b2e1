// A listing is one JSON document, but nearly all of it is the rows array. A scalar scan follows the
// document's brackets and strings, so the rows can go to simdjson in batches of whole rows while the
// header and totals stay a small document, parsed on its own: memory holds one batch, never the text.

#include "core/listing/JsonScanner.h"

namespace {

constexpr size_t kDefaultBatch = size_t(1) << 18;

bool IsSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

} // namespace

JsonScanner::JsonScanner(Receiver& receiver, ListingError& error, size_t batchBytes, qint64 base)
    : m_receiver(receiver)
    , m_error(error)
    , m_batchBytes(batchBytes ? batchBytes : kDefaultBatch)
    , m_base(base)
    , m_offset(base)
    , m_limitAt(base + kMaxHeaderBytes)
{
}

bool JsonScanner::feed(const char* data, size_t length)
{
    size_t kept = 0; // data before this is in the small document or the batch already
    for (size_t i = 0; i < length; ++i) {
        const char c = data[i];
        const qint64 at = m_offset + qint64(i);
        if (m_inString) {
            if (m_escape) {
                m_escape = false;
            } else if (c == '\\') {
                m_escape = true;
            } else if (c == '"') {
                m_inString = false;
                m_limitAt = m_outsideLimitAt;
                m_limit = m_outsideLimit;
            } else if (m_stack.size() == 1 && m_key.size() < 16) {
                m_key.push_back(c);
            }
            if (at >= m_limitAt)
                return failLimit(at);
            continue;
        }
        if (at >= m_limitAt)
            return failLimit(at);
        if (m_rootClosed && !IsSpace(c))
            return fail(at, ListingProblem::TextAfterDocument);
        bool ok = true;
        switch (c) {
        case '"':
            m_inString = true;
            if (m_stack.size() == 1) {
                m_key.clear();
                m_keyAt = at;
            }
            m_outsideLimitAt = m_limitAt;
            m_outsideLimit = m_limit;
            if (at + 1 + kMaxStringBytes < m_limitAt) {
                m_limitAt = at + 1 + kMaxStringBytes;
                m_limit = Limit::String;
            }
            break;
        case '{':
        case '[':
            ok = open(c, data, i, kept);
            break;
        case '}':
        case ']':
            ok = close(c, data, i, kept);
            break;
        case ',':
            if (m_streaming && m_stack.size() == 2) {
                m_limitAt = at + 1 + kMaxElementBytes;
                if (m_batch.size() + (i - kept) >= m_batchBytes)
                    ok = cut(data, i, kept);
            }
            break;
        default:
            break;
        }
        if (!ok)
            return false;
    }
    (m_streaming ? m_batch : m_outer).append(data + kept, length - kept);
    m_offset += qint64(length);
    return true;
}

bool JsonScanner::finish()
{
    if (m_inString || !m_stack.empty())
        return fail(m_offset, ListingProblem::EndsEarly);
    return true;
}

qint64 JsonScanner::fileOffset(qint64 at) const
{
    at += m_base;
    for (const Cut& cut : m_cuts)
        if (at > cut.open)
            at += cut.removed;
    return at;
}

bool JsonScanner::open(char c, const char* data, size_t i, size_t& kept)
{
    if (m_stack.size() == kMaxDepth) {
        m_limit = Limit::Depth;
        return failLimit(m_offset + qint64(i));
    }
    m_stack.push_back(c);
    if (c != '[' || m_stack.size() != 2 || m_stack[0] != '{')
        return true;
    m_outer.append(data + kept, i + 1 - kept);
    kept = i + 1;
    const Receiver::Array array = m_receiver.arrayOpens(m_key, m_keyAt);
    if (array != Receiver::Array::Stream)
        return array == Receiver::Array::Keep;
    m_streaming = true;
    m_streamOpen = m_offset + qint64(i);
    m_batchStart = m_streamOpen + 1;
    m_cutComma = -1;
    m_limitAt = m_batchStart + kMaxElementBytes;
    m_limit = Limit::Element;
    return true;
}

bool JsonScanner::close(char c, const char* data, size_t i, size_t& kept)
{
    if (m_stack.empty() || m_stack.back() != (c == '}' ? '{' : '['))
        return fail(m_offset + qint64(i), ListingProblem::Unexpected, std::string(1, c));
    m_stack.pop_back();
    m_rootClosed = m_stack.empty();
    if (!m_streaming || m_stack.size() != 1)
        return true;
    m_batch.append(data + kept, i - kept);
    kept = i;
    m_cuts.push_back({ m_streamOpen, m_offset + qint64(i) - m_streamOpen - 1 });
    if (!flush(true))
        return false;
    m_streaming = false;
    // The small document goes on from the "]": what it holds counts against the rest.
    m_limitAt = m_offset + qint64(i) + (kMaxHeaderBytes - qint64(m_outer.size()));
    m_limit = Limit::Header;
    return true;
}

// A batch is full: it ends before this comma.
bool JsonScanner::cut(const char* data, size_t i, size_t& kept)
{
    m_batch.append(data + kept, i - kept);
    kept = i + 1;
    if (!flush(false))
        return false;
    m_cutComma = m_offset + qint64(i);
    m_batchStart = m_cutComma + 1;
    return true;
}

bool JsonScanner::flush(bool last)
{
    // A cut falls on a comma, so the piece after it must hold an element: "[a,]" is no JSON.
    if (last && m_cutComma >= 0 && m_batch.find_first_not_of(" \t\r\n") == std::string::npos)
        return fail(m_batchStart + qint64(m_batch.size()), ListingProblem::BracketAfterComma);
    if (!m_receiver.batch(m_batch, m_batchStart))
        return false;
    m_batch.clear();
    return true;
}

bool JsonScanner::fail(qint64 offset, ListingProblem code, std::string text)
{
    m_error = ListingError { .code = code, .offset = offset, .text = std::move(text) };
    return false;
}

bool JsonScanner::failLimit(qint64 offset)
{
    switch (m_limit) {
    case Limit::String:
        return fail(offset, ListingProblem::StringTooLong);
    case Limit::Element:
        return fail(offset, ListingProblem::RowTooLong);
    case Limit::Header:
        return fail(offset, ListingProblem::HeaderTooLarge);
    case Limit::Depth:
        return fail(offset, ListingProblem::TooDeep);
    }
    return false;
}
