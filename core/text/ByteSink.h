#pragma once

// Buffered output of a table's bytes: a format fills the buffer, which goes to the device a
// megabyte at a time.

#include <QIODevice>
#include <cstring>
#include <memory>
#include <string_view>

class ByteSink
{
public:
    explicit ByteSink(QIODevice& device)
        : m_device(device)
        , m_buffer(std::make_unique_for_overwrite<char[]>(kCapacity))
    {
    }

    // Room for count more bytes; fill what is needed of it, then claim it with added().
    char* room(size_t count)
    {
        if (m_used + count > m_capacity) {
            flush();
            if (count > m_capacity) { // a path longer than the buffer: very deep trees have them
                m_buffer = std::make_unique_for_overwrite<char[]>(count);
                m_capacity = count;
            }
        }
        return m_buffer.get() + m_used;
    }
    void added(size_t count) { m_used += count; }

    void append(const char* bytes, size_t length)
    {
        std::memcpy(room(length), bytes, length);
        added(length);
    }
    void append(const char* text) { append(text, std::strlen(text)); }

    void fill(char c, qsizetype count)
    {
        if (count <= 0)
            return;
        std::memset(room(size_t(count)), c, size_t(count));
        added(size_t(count));
    }

    // Bytes held, not yet written; forget() drops them, as if written.
    std::string_view held() const { return { m_buffer.get(), m_used }; }
    void forget() { m_used = 0; }

    // False once a write failed; what follows is dropped.
    bool flush()
    {
        // A short write is retried: the retry fails with the reason (a full disk) that a short
        // count alone would not tell.
        const char* data = m_buffer.get();
        qint64 left = qint64(m_used);
        while (left > 0 && m_ok) {
            const qint64 written = m_device.write(data, left);
            m_ok = written > 0;
            data += written;
            left -= written;
        }
        m_used = 0;
        return m_ok;
    }

private:
    static constexpr size_t kCapacity = size_t(1) << 20;
    QIODevice& m_device;
    // Not zeroed: a small table touches only the pages it fills, which a start-up measures.
    std::unique_ptr<char[]> m_buffer;
    size_t m_capacity = kCapacity;
    size_t m_used = 0;
    bool m_ok = true;
};
