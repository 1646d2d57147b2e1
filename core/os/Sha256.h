#pragma once
// SHA-256 from OpenSSL's libcrypto, which uses the processor's SHA instructions where it has them. The
// library is loaded on first use: most runs sum no bytes, and loading it costs more than the rest of a
// start of the program.
#include <cstddef>

class Sha256
{
public:
    // Throws std::system_error (ELIBACC) when libcrypto cannot be loaded, std::bad_alloc without memory.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    static constexpr int kLength = 32;
    void reset();
    void update(const unsigned char* bytes, size_t length);
    void finish(unsigned char* out); // kLength bytes

private:
    void* m_context = nullptr;
    void* m_method = nullptr; // fetched once: a lookup by name per file costs more than a small file's sum
};
