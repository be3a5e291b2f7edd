/*
 * Provides MD5 digests, the RC4 stream cipher and RSA signature checks over MD5, with libcrypto
 * loaded through dlopen on first use. Lib binds every needed function into one CryptoLibrary, and
 * each libcrypto call goes through it. When any binding fails, loaded stays false, and the digest
 * and key classes then report failure instead of calling a null pointer. RC4 is implemented here
 * and does not use the library.
 */
#include "Crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// libcrypto is loaded the first time a digest or a key is wanted: only
// signed packages need it, and mapping it costs every start-up its
// relocations.
#define QEM_CRYPTO_FUNCTIONS(X)                                                                                    \
    X(BN_free) X(BN_lebin2bn) X(BN_new) X(BN_num_bits) X(BN_set_word) X(ERR_clear_error) X(EVP_DigestFinal_ex)     \
    X(EVP_DigestInit_ex2) X(EVP_DigestUpdate) X(EVP_MD_CTX_free) X(EVP_MD_CTX_new) X(EVP_MD_fetch)                 \
    X(EVP_PKEY_CTX_free) X(EVP_PKEY_CTX_new_from_name) X(EVP_PKEY_CTX_new_from_pkey) X(EVP_PKEY_CTX_set_rsa_padding) \
    X(EVP_PKEY_CTX_set_signature_md) X(EVP_PKEY_free) X(EVP_PKEY_fromdata) X(EVP_PKEY_fromdata_init)                \
    X(EVP_PKEY_verify) X(EVP_PKEY_verify_init) X(OSSL_PARAM_BLD_free) X(OSSL_PARAM_BLD_new)                        \
    X(OSSL_PARAM_BLD_push_BN) X(OSSL_PARAM_BLD_to_param) X(OSSL_PARAM_free)

struct CryptoLibrary {
// Each pointer has the exact type of the declared libcrypto function, so calls through it are
// type-checked.
#define QEM_CRYPTO_POINTER(name) decltype(&::name) name = nullptr;
    QEM_CRYPTO_FUNCTIONS(QEM_CRYPTO_POINTER)
#undef QEM_CRYPTO_POINTER
    bool loaded = false;
};

// The library's functions, all of them or none (loaded = false).
const CryptoLibrary& Lib() {
    // A function-local static, so the library is loaded and bound once, on the first call from any
    // thread.
    static const CryptoLibrary library = [] {
        CryptoLibrary l;
        // RTLD_LOCAL keeps the library's symbols out of the global lookup scope. The handle is
        // never closed, so the bound pointers stay valid.
        void* handle = dlopen(QEM_LIBCRYPTO_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return l;
        bool all = true;
#define QEM_CRYPTO_BIND(name)                                            \
    l.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    all = all && l.name != nullptr;
        QEM_CRYPTO_FUNCTIONS(QEM_CRYPTO_BIND)
#undef QEM_CRYPTO_BIND
        l.loaded = all;
        return l;
    }();
    return library;
}

// libcrypto's MD5, fetched once.
EVP_MD* FetchedMd5() {
    // Fetched on the first call and never freed; null when the library or the algorithm is
    // missing.
    static EVP_MD* md5 = Lib().loaded ? Lib().EVP_MD_fetch(nullptr, "MD5", nullptr) : nullptr;
    return md5;
}

uint32_t ReadLe32(const uint8_t* p) {
    // For example, the bytes 01 02 00 00 read as 0x0201.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

bool CryptoAvailable() {
    // Loading the library does not prove RSA and MD5 can be fetched, so both are probed once.
    static const bool available = [] {
        const CryptoLibrary& lib = Lib();
        if (!lib.loaded) return false;
        EVP_PKEY_CTX* ctx = lib.EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        const bool rsa = ctx != nullptr;
        lib.EVP_PKEY_CTX_free(ctx);
        return rsa && FetchedMd5() != nullptr;
    }();
    return available;
}

// ---------------------------------------------------------------------------
// MD5

struct Md5Digest::State {
    EVP_MD_CTX* ctx = nullptr;
};

Md5Digest::Md5Digest() : m_state(new State) {
    m_state->ctx = Lib().loaded ? Lib().EVP_MD_CTX_new() : nullptr;
    // When this fails, m_ok stays false, Update does nothing and Finish returns all zeros.
    m_ok = m_state->ctx && FetchedMd5() && Lib().EVP_DigestInit_ex2(m_state->ctx, FetchedMd5(), nullptr) == 1;
}

Md5Digest::~Md5Digest() {
    if (m_state->ctx) Lib().EVP_MD_CTX_free(m_state->ctx);
}

void Md5Digest::Update(const void* data, size_t size) {
    if (m_ok && size > 0) m_ok = Lib().EVP_DigestUpdate(m_state->ctx, data, size) == 1;
}

Md5Value Md5Digest::Finish() {
    Md5Value digest{};
    unsigned int length = 0;
    // A failed or short final step also yields all zeros.
    if (m_ok && (Lib().EVP_DigestFinal_ex(m_state->ctx, digest.data(), &length) != 1 || length != digest.size())) {
        digest.fill(0);
        m_ok = false;
    }
    return digest;
}

Md5Value Md5Of(const void* data, size_t size) {
    Md5Digest d;
    d.Update(data, size);
    return d.Finish();
}

// ---------------------------------------------------------------------------
// RC4

Rc4::Rc4(const uint8_t* key, size_t keyLength) {
    for (int i = 0; i < 256; ++i) m_s[i] = static_cast<uint8_t>(i);
    // An empty key leaves the identity permutation and avoids a modulo by zero.
    if (keyLength == 0) return;
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + m_s[i] + key[i % keyLength]);
        std::swap(m_s[i], m_s[j]);
    }
}

void Rc4::Apply(uint8_t* data, size_t size) {
    for (size_t k = 0; k < size; ++k) {
        // m_i and m_j persist between calls, so several Apply calls continue one keystream. XOR
        // makes the same call both encrypt and decrypt.
        m_i = static_cast<uint8_t>(m_i + 1);
        m_j = static_cast<uint8_t>(m_j + m_s[m_i]);
        std::swap(m_s[m_i], m_s[m_j]);
        data[k] ^= m_s[static_cast<uint8_t>(m_s[m_i] + m_s[m_j])];
    }
}

// ---------------------------------------------------------------------------
// RSA public keys

RsaPublicKey::RsaPublicKey(const uint8_t* blob, size_t size) {
    // The blob has a 20-byte header: type at byte 0, version at 1, the magic at 8, the bit length
    // at 12 and the exponent at 16. The modulus follows at byte 20.
    constexpr uint8_t kPublicKeyBlob = 6;
    constexpr uint8_t kBlobVersion = 2;
    constexpr uint32_t kRsa1 = 0x31415352;  // "RSA1"
    // The modulus fills all of kBlobSize after the header, so the blob size fixes the key length.
    constexpr uint32_t kBits = (kBlobSize - 20) * 8;
    if (!blob || size < kBlobSize || blob[0] != kPublicKeyBlob || blob[1] != kBlobVersion) return;
    if (ReadLe32(blob + 8) != kRsa1 || ReadLe32(blob + 12) != kBits) return;
    const uint32_t exponent = ReadLe32(blob + 16);
    if (exponent < 3 || (exponent & 1) == 0) return;
    const CryptoLibrary& lib = Lib();
    if (!lib.loaded) return;

    // The modulus is stored little-endian.
    BIGNUM* n = lib.BN_lebin2bn(blob + 20, static_cast<int>(kBits / 8), nullptr);
    BIGNUM* e = lib.BN_new();
    OSSL_PARAM_BLD* build = lib.OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* ctx = lib.EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    // Requiring exactly kBits significant bits rejects a modulus with a zero top byte. m_key is
    // set only when every step succeeds, and stays null otherwise.
    if (n && e && build && ctx && lib.BN_set_word(e, exponent) && lib.BN_num_bits(n) == static_cast<int>(kBits) &&
        lib.OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n) && lib.OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e) &&
        (params = lib.OSSL_PARAM_BLD_to_param(build)) && lib.EVP_PKEY_fromdata_init(ctx) == 1) {
        EVP_PKEY* key = nullptr;
        if (lib.EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1) m_key = key;
    }
    lib.EVP_PKEY_CTX_free(ctx);
    lib.OSSL_PARAM_free(params);
    lib.OSSL_PARAM_BLD_free(build);
    lib.BN_free(e);
    lib.BN_free(n);
    lib.ERR_clear_error();  // a refused blob leaves nothing queued for later callers
}

RsaPublicKey::~RsaPublicKey() {
    if (m_key) Lib().EVP_PKEY_free(m_key);
}

bool RsaPublicKey::VerifyMd5(const Md5Value& digest, const uint8_t* signature, size_t size) const {
    if (!m_key || !signature || size != kSignatureSize || !FetchedMd5()) return false;
    // The blob order is little-endian; libcrypto reads big-endian.
    uint8_t reversed[kSignatureSize];
    // Reverses into a fixed buffer, since size was just checked to equal kSignatureSize.
    std::reverse_copy(signature, signature + size, reversed);
    const CryptoLibrary& lib = Lib();
    EVP_PKEY_CTX* ctx = lib.EVP_PKEY_CTX_new_from_pkey(nullptr, m_key, nullptr);
    // Checks the signature under PKCS #1 v1.5 padding with MD5 as the digest, comparing it against
    // the given digest.
    const bool valid = ctx && lib.EVP_PKEY_verify_init(ctx) == 1 && lib.EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                       lib.EVP_PKEY_CTX_set_signature_md(ctx, FetchedMd5()) == 1 &&
                       lib.EVP_PKEY_verify(ctx, reversed, sizeof reversed, digest.data(), digest.size()) == 1;
    lib.EVP_PKEY_CTX_free(ctx);
    // A rejected signature leaves no errors queued for other libcrypto users.
    lib.ERR_clear_error();
    return valid;
}
