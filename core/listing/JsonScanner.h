#pragma once

// Following a JSON document's brackets and strings a byte at a time, as it comes in pieces. The
// arrays of the root object its receiver asks for go on in batches of whole elements; everything else
// is kept as a small document of its own, with those arrays left empty.

#include "core/listing/ListingError.h"

#include <string>
#include <vector>

// What the reader keeps outside the rows, whatever the input: past these it stops with an error, so
// memory holds the rows and a fixed amount. A string's limit is ample for any path the writer writes
// (one past 32 KiB comes in pieces, each at most 192 KiB with every byte escaped); a row's takes its
// strings.
inline constexpr qint64 kMaxStringBytes = qint64(256) << 10; // between the quotes, as written
inline constexpr qint64 kMaxElementBytes = qint64(1) << 20; // one row, block of rows, folder or unreadable folder
inline constexpr uint64_t kMaxBlockRows = 4096; // rows in one block of a report laid out by column
inline constexpr qint64 kMaxHeaderBytes = qint64(1) << 20; // everything outside the streamed arrays
inline constexpr size_t kMaxDepth = 32; // brackets and braces open at once

class JsonScanner
{
public:
    class Receiver
    {
    public:
        virtual ~Receiver() = default;

        enum class Array { Keep, Stream, Failed };
        // An array opens in the root object after the string key (its first 16 bytes as written, its
        // opening quote at keyAt in the file); the small document ends with its "[" now. Stream hands its elements on
        // in batches; Failed leaves the error to the receiver.
        virtual Array arrayOpens(const std::string& key, qint64 keyAt) = 0;
        // Whole elements of the array streamed, with their commas; the first byte lies at start in the
        // file. False once the text is known to be wrong.
        virtual bool batch(const std::string& text, qint64 start) = 0;
    };

    // The document's first byte lies at base in the file; batchBytes is about how much a batch holds
    // (0: the default).
    JsonScanner(Receiver& receiver, ListingError& error, size_t batchBytes, qint64 base);

    // False once the text is known to be wrong, with error set (or left to the receiver).
    bool feed(const char* data, size_t length);
    // False when the text ends inside a string or brackets.
    bool finish();

    const std::string& smallDocument() const { return m_outer; }
    // The offset in the file of a byte of the small document.
    qint64 fileOffset(qint64 inSmallDocument) const;

private:
    // An array cut out of the small document: where it opened in the file and how many bytes it held.
    struct Cut
    {
        qint64 open;
        qint64 removed;
    };

    bool open(char c, const char* data, size_t i, size_t& kept);
    bool close(char c, const char* data, size_t i, size_t& kept);
    bool cut(const char* data, size_t i, size_t& kept);
    bool flush(bool last);
    bool fail(qint64 offset, ListingProblem code, std::string text = {});
    bool failLimit(qint64 offset);

    // The limit a byte is held to: the string it is in, the element streamed, or the small document;
    // or the depth, once it is the one broken.
    enum class Limit { String, Element, Header, Depth };

    Receiver& m_receiver;
    ListingError& m_error;
    const size_t m_batchBytes;
    const qint64 m_base;
    std::string m_outer;
    std::string m_batch;
    std::string m_key;
    std::vector<char> m_stack;
    std::vector<Cut> m_cuts;
    qint64 m_offset;
    qint64 m_batchStart = 0;
    qint64 m_cutComma = -1;
    qint64 m_streamOpen = -1;
    qint64 m_keyAt = -1;
    qint64 m_limitAt; // a byte at this offset or later goes past the limit
    Limit m_limit = Limit::Header;
    qint64 m_outsideLimitAt = 0; // the limit outside the string being read
    Limit m_outsideLimit = Limit::Header;
    bool m_streaming = false;
    bool m_inString = false;
    bool m_rootClosed = false;
    bool m_escape = false;
};
