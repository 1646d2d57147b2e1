#include "core/listing/JsonLines.h"

#include <algorithm>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

} // namespace

JsonLines::JsonLines(std::function<bool(const char*, size_t)> out, size_t headerLimit)
    : m_out(std::move(out))
    , m_headerLimit(headerLimit)
{
}

bool JsonLines::feed(const char* data, size_t length)
{
    size_t at = 0;
    if (m_state == State::Deciding) {
        const size_t take = std::min(length, kStart.size() - m_held.size());
        m_held.append(data, take);
        at = take;
        if (!kStart.starts_with(m_held)) {
            m_state = State::Plain;
            if (!m_out(m_held.data(), m_held.size()))
                return false;
            m_held.clear();
        } else if (m_held.size() == kStart.size()) {
            m_state = State::Header;
        } else {
            return true;
        }
    }
    if (m_state == State::Plain)
        return at == length || m_out(data + at, length - at);
    if (m_state == State::Header) {
        const char* end = std::find(data + at, data + length, '\n');
        m_held.append(data + at, size_t(end - (data + at)));
        if (end == data + length) {
            // Past the limit the schema says what is wrong, at the right offset.
            if (m_held.size() <= m_headerLimit)
                return true;
            m_state = State::Plain;
            const bool ok = m_out(m_held.data(), m_held.size());
            m_held.clear();
            return ok;
        }
        m_held += '\n';
        if (!headerEnds())
            return false;
        at = size_t(end + 1 - data);
    }
    if (m_state == State::Plain)
        return at == length || m_out(data + at, length - at);
    return rows(data + at, length - at);
}

// The header line, ended by its line end, is handed on; "[]}" before the line end leaves the rows' array
// open.
bool JsonLines::headerEnds()
{
    std::string line = std::move(m_held);
    m_held.clear();
    if (line.size() >= 4 && line.compare(line.size() - 4, 4, "[]}\n") == 0) {
        line.replace(line.size() - 3, 3, "   ");
        m_state = State::Rows;
    } else {
        m_state = State::Plain; // no lines after all: the schema tells what is wrong
    }
    return m_out(line.data(), line.size());
}

bool JsonLines::rows(const char* data, size_t length)
{
    m_piece.clear();
    for (size_t k = 0; k < length; ++k) {
        const char c = data[k];
        if (m_blanks > 0) {
            if (IsBlank(c)) {
                ++m_blanks;
                continue;
            }
            // A row follows a row: the first blank after it is their comma. Anything else is left for
            // the schema to refuse.
            m_piece += c == '{' ? ',' : ' ';
            m_piece.append(m_blanks - 1, ' ');
            m_blanks = 0;
        }
        if (c == '\n' && m_afterRow) {
            m_blanks = 1;
            m_afterRow = false;
            continue;
        }
        if (!IsBlank(c))
            m_afterRow = true;
        m_piece += c;
    }
    return m_out(m_piece.data(), m_piece.size());
}

bool JsonLines::finish()
{
    if (m_state == State::Deciding || m_state == State::Header) {
        // Too short to be JSON lines, or a header line alone: as it is.
        const bool ok = m_out(m_held.data(), m_held.size());
        m_held.clear();
        return ok;
    }
    if (m_state != State::Rows)
        return true;
    std::string end(m_blanks, ' ');
    m_blanks = 0;
    end += "]}";
    return m_out(end.data(), end.size());
}
