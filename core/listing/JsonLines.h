#pragma once

// JSON lines as the jsonl format writes them: a header line that says so right after the version and
// closes an empty array of rows, then one row a line. Turned, byte for byte in place, into the JSON
// listing the schema reads: the header's closing "]}" left open as blanks, each line end between two
// rows a comma, the array closed after the last byte. So an offset an error gives is the file's, and
// memory holds the header line at most.

#include <functional>
#include <string>
#include <string_view>

class JsonLines
{
public:
    // What the text starts with when it is JSON lines; the writer puts it there.
    static constexpr std::string_view kStart = "{\"format\":\"vindra-listing\",\"version\":1,\"layout\":\"lines\",";

    // out takes the listing's bytes as they come; false from it stops everything.
    explicit JsonLines(std::function<bool(const char*, size_t)> out, size_t headerLimit);

    bool feed(const char* data, size_t length);
    bool finish();

private:
    enum class State { Deciding, Plain, Header, Rows };

    bool headerEnds();
    bool rows(const char* data, size_t length);

    std::function<bool(const char*, size_t)> m_out;
    const size_t m_headerLimit;
    State m_state = State::Deciding;
    std::string m_held; // the start, or the header line, until it is told
    std::string m_piece; // a piece of rows as it goes on
    size_t m_blanks = 0; // white space held after a row: its first byte a comma if a row follows
    bool m_afterRow = false; // a row's bytes came since the last line end
};
