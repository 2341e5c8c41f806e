/*
 * Computes SipHash over a byte string with C compression rounds per 8-byte word and D finalisation
 * rounds. Words are loaded little-endian byte by byte, so results do not depend on host byte
 * order. Only the 1-3 and 2-4 round counts are instantiated.
 */
#include "modules/cache/siphash.h"

#include <bit>

namespace vesper {

namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    // One mixing round over the four lanes using additions, rotations and xors; C rounds run per
    // word and D at the end.
    void round()
    {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

// Reads n bytes, n at most 8, as a little-endian number; with n = 0 it reads nothing and returns
// 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return value;
}

} // namespace

template <int C, int D>
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::string_view bytes)
{
    State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
            k1 ^ 0x7465646279746573ULL};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    std::size_t whole = n - n % 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t m = load_le(p + i, 8);
        s.v3 ^= m;
        for (int r = 0; r < C; ++r)
            s.round();
        s.v0 ^= m;
    }
    // The final word holds the length mod 256 in its top byte and the 0 to 7 leftover bytes below
    // it. For 11 bytes, whole is 8 and last is (11 << 56) | the bytes at positions 8, 9 and 10.
    std::uint64_t last = (static_cast<std::uint64_t>(n & 0xff) << 56) | load_le(p + whole, n - whole);
    s.v3 ^= last;
    for (int r = 0; r < C; ++r)
        s.round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    for (int r = 0; r < D; ++r)
        s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// The template body exists only in this file, so any other round count would fail to link.
template std::uint64_t siphash<1, 3>(std::uint64_t, std::uint64_t, std::string_view);
template std::uint64_t siphash<2, 4>(std::uint64_t, std::uint64_t, std::string_view);

} // namespace vesper
