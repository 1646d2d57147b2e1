#include "core/listing/HtmlDataBlock.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kBlockStart = "<script type=\"application/json\" id=\"vindra-listing\">";
// Where a browser ends the element, in any letter case; the writer puts no "<" inside it.
constexpr std::string_view kBlockEnd = "</script";

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

bool HtmlDataBlock::feed(const char* data, size_t at, size_t length, qint64 seen)
{
    switch (m_state) {
    case State::Seeking:
        return seek(data, at, length, seen);
    case State::Inside:
        return inside(data, at, length);
    case State::Ended:
        break;
    }
    return true;
}

bool HtmlDataBlock::finish()
{
    if (m_state != State::Inside || m_held.empty())
        return true;
    return m_receiver.blockBytes(m_held.data(), m_held.size());
}

// Looks for the start tag; a partial match may run on into the next piece. Only its first character
// is "<", so a mismatch starts over.
bool HtmlDataBlock::seek(const char* data, size_t at, size_t length, qint64 seen)
{
    // A page that never gets to its block is not read to its end.
    const size_t limit = seen + qint64(length) > kMaxBefore ? size_t(std::max<qint64>(kMaxBefore - seen, 0)) : length;
    for (; at < length; ++at) {
        if (at >= limit) {
            m_error = ListingError { .code = ListingProblem::TooMuchBeforeDataBlock, .offset = seen + qint64(at) };
            return false;
        }
        if (data[at] == kBlockStart[m_matched]) {
            if (++m_matched == kBlockStart.size()) {
                m_matched = 0;
                m_state = State::Inside;
                m_receiver.blockStarts(seen + qint64(at) + 1);
                return inside(data, at + 1, length);
            }
        } else {
            m_matched = data[at] == '<' ? 1 : 0;
        }
    }
    return true;
}

// Hands the block's bytes on up to the end tag; the start of one at the end of a piece is held back
// until the next piece tells.
bool HtmlDataBlock::inside(const char* data, size_t at, size_t length)
{
    while (!m_held.empty() && at < length) {
        if (Lower(data[at]) != kBlockEnd[m_held.size()]) {
            if (!m_receiver.blockBytes(m_held.data(), m_held.size()))
                return false;
            m_held.clear();
            break;
        }
        m_held.push_back(data[at++]);
        if (m_held.size() == kBlockEnd.size()) {
            m_state = State::Ended;
            return true;
        }
    }
    if (!m_held.empty())
        return true;
    const size_t from = at;
    while (at < length) {
        const auto* found = static_cast<const char*>(std::memchr(data + at, '<', length - at));
        if (!found)
            break;
        const auto tag = size_t(found - data);
        size_t matched = 1;
        while (matched < kBlockEnd.size() && tag + matched < length && Lower(data[tag + matched]) == kBlockEnd[matched])
            ++matched;
        if (matched == kBlockEnd.size()) {
            m_state = State::Ended;
            return m_receiver.blockBytes(data + from, tag - from);
        }
        if (tag + matched == length) {
            m_held.assign(data + tag, matched);
            return m_receiver.blockBytes(data + from, tag - from);
        }
        at = tag + 1;
    }
    return m_receiver.blockBytes(data + from, length - from);
}
