#include "core/os/Sha256.h"

#include <cerrno>
#include <dlfcn.h>
#include <new>
#include <openssl/evp.h>
#include <system_error>

namespace {

// The calls we make, looked up in the library once; the declarations come from its headers, so a
// mismatch is a compile error, and the soname pins the ABI those headers describe.
struct Crypto
{
    decltype(&::EVP_MD_fetch) mdFetch = nullptr;
    decltype(&::EVP_MD_free) mdFree = nullptr;
    decltype(&::EVP_MD_CTX_new) ctxNew = nullptr;
    decltype(&::EVP_MD_CTX_free) ctxFree = nullptr;
    decltype(&::EVP_DigestInit_ex2) init = nullptr;
    decltype(&::EVP_DigestUpdate) update = nullptr;
    decltype(&::EVP_DigestFinal_ex) final = nullptr;
    // A context of our own: the library's default one, when it cannot be made for want of memory, is
    // used all the same and crashes; one made here says so by being null.
    OSSL_LIB_CTX* context = nullptr;
};

template<typename Function> bool Find(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

const Crypto* LoadCrypto()
{
    static const Crypto* const loaded = []() -> const Crypto* {
        // Never closed: the library stays for the process, as it would if linked.
        void* library = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static Crypto crypto;
        const bool found = Find(library, "EVP_MD_fetch", crypto.mdFetch) && Find(library, "EVP_MD_free", crypto.mdFree)
            && Find(library, "EVP_MD_CTX_new", crypto.ctxNew) && Find(library, "EVP_MD_CTX_free", crypto.ctxFree)
            && Find(library, "EVP_DigestInit_ex2", crypto.init) && Find(library, "EVP_DigestUpdate", crypto.update)
            && Find(library, "EVP_DigestFinal_ex", crypto.final);
        decltype(&::OSSL_LIB_CTX_new) contextNew = nullptr;
        if (!found || !Find(library, "OSSL_LIB_CTX_new", contextNew))
            return nullptr;
        crypto.context = contextNew(); // never freed, as the library is never closed
        return &crypto;
    }();
    return loaded;
}

const Crypto& Loaded()
{
    // Only a Sha256 that was made calls here, and it was made only with the library loaded.
    return *LoadCrypto();
}

} // namespace

Sha256::Sha256()
{
    const Crypto* crypto = LoadCrypto();
    if (!crypto)
        throw std::system_error(ELIBACC, std::generic_category(), "libcrypto.so.3");
    if (!crypto->context)
        throw std::bad_alloc();
    m_context = crypto->ctxNew();
    m_method = crypto->mdFetch(crypto->context, "SHA256", nullptr);
    if (!m_context || !m_method) {
        crypto->mdFree(static_cast<EVP_MD*>(m_method));
        crypto->ctxFree(static_cast<EVP_MD_CTX*>(m_context));
        throw std::bad_alloc();
    }
    reset();
}

Sha256::~Sha256()
{
    Loaded().ctxFree(static_cast<EVP_MD_CTX*>(m_context));
    Loaded().mdFree(static_cast<EVP_MD*>(m_method));
}

void Sha256::reset()
{
    Loaded().init(static_cast<EVP_MD_CTX*>(m_context), static_cast<EVP_MD*>(m_method), nullptr);
}

void Sha256::update(const unsigned char* bytes, size_t length)
{
    Loaded().update(static_cast<EVP_MD_CTX*>(m_context), bytes, length);
}

void Sha256::finish(unsigned char* out)
{
    unsigned int length = 0;
    Loaded().final(static_cast<EVP_MD_CTX*>(m_context), out, &length);
}
