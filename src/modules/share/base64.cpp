#include "modules/share/base64.h"

#include <algorithm>

#include <openssl/evp.h>

namespace vesper {

std::string base64_encode(std::string_view bytes)
{
    // EVP_EncodeBlock takes an int length: encode in chunks of whole triples.
    constexpr std::size_t kChunk = std::size_t(3) << 28;
    std::string out;
    out.resize((bytes.size() + 2) / 3 * 4);
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kChunk) {
        const std::size_t n = std::min(kChunk, bytes.size() - offset);
        // Writes 4 * ceil(n / 3) characters and a NUL, which lands on the
        // string's own terminator for the last chunk.
        written += static_cast<std::size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                            reinterpret_cast<const unsigned char*>(bytes.data() + offset), static_cast<int>(n)));
    }
    return out;
}

} // namespace vesper
