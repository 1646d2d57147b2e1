#pragma once

// Finding the listing in an HTML report as the page comes in pieces: only the bytes of its data block
// are handed on, with where they start in the file.

#include "core/listing/ListingError.h"

#include <QtGlobal>
#include <string>
#include <string_view>

class HtmlDataBlock
{
public:
    class Receiver
    {
    public:
        virtual ~Receiver() = default;

        // The block's first byte lies at offset in the file.
        virtual void blockStarts(qint64 offset) = 0;
        // The block's bytes, in order; false once they are known to be wrong.
        virtual bool blockBytes(const char* data, size_t length) = 0;
    };

    // What a page may hold before its data block. A report's markup there tells the header again,
    // each character as at most six bytes (the folder twice): a header within the reader's limit
    // stays far below this.
    static constexpr qint64 kMaxBefore = qint64(16) << 20;

    HtmlDataBlock(Receiver& receiver, ListingError& error)
        : m_receiver(receiver)
        , m_error(error)
    {
    }

    // Scans data from at on, a piece of the page whose first byte lies at seen in the file. False
    // when the receiver refuses the block's bytes, or with error set when the block has not started
    // within kMaxBefore bytes.
    bool feed(const char* data, size_t at, size_t length, qint64 seen);
    // The page has ended: hands on what was held back as the start of an end tag.
    bool finish();

    bool found() const { return m_state != State::Seeking; }
    // The data block has ended: the rest of the page is not needed.
    bool ended() const { return m_state == State::Ended; }

private:
    enum class State { Seeking, Inside, Ended };

    bool seek(const char* data, size_t at, size_t length, qint64 seen);
    bool inside(const char* data, size_t at, size_t length);

    Receiver& m_receiver;
    ListingError& m_error;
    State m_state = State::Seeking;
    size_t m_matched = 0;
    std::string m_held;
};
