/*
 * Draws a fresh 16-byte random key per call, preferring OpenSSL's generator and falling back to
 * getrandom, and compares candidates against it without early exit.
 */
#include "shell/invoke_key.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "core/app_error.h"
#include "shell/z85.h"

namespace vesper::shell {

namespace {

bool fill_random(std::array<unsigned char, 16>& bytes)
{
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1)
        return true;
    // getrandom may fill fewer bytes than asked or be interrupted by a signal, so the loop resumes
    // at the first unfilled byte.
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "failed to draw the invoke key: %s\n", os_error_text(errno).c_str());
            return false;
        }
        filled += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

InvokeKey InvokeKey::draw()
{
    std::array<unsigned char, 16> bytes{};
    if (!fill_random(bytes))
        std::exit(1);
    InvokeKey key(*z85_encode(bytes));
    // The raw bytes are wiped once encoded; only the Z85 text is kept.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return key;
}

bool InvokeKey::matches(std::string_view candidate) const
{
    if (candidate.size() != m_text.size())
        return false;
    return CRYPTO_memcmp(candidate.data(), m_text.data(), m_text.size()) == 0;
}

} // namespace vesper::shell
