// SipHash against reference values.
#include <gtest/gtest.h>

#include <string>

#include "modules/cache/siphash.h"

using vesper::siphash;

namespace {

// The bytes count 0, 1, ..., n-1, and the char conversion wraps them.
std::string counting(std::size_t n)
{
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

} // namespace

// The lengths are chosen around the 8-byte block: empty, one byte, exactly one block, one byte
// short of two blocks, and a long message with a partial tail.
TEST(SipHash, ReferenceVectorsOfTwoFour)
{
    // Key 00 01 .. 0f, messages 00 01 .. (n-1), from the reference implementation.
    const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    EXPECT_EQ((siphash<2, 4>(k0, k1, counting(0))), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ((siphash<2, 4>(k0, k1, counting(1))), 0x74f839c593dc67fdULL);
    EXPECT_EQ((siphash<2, 4>(k0, k1, counting(8))), 0x93f5f5799a932462ULL);
    EXPECT_EQ((siphash<2, 4>(k0, k1, counting(15))), 0xa129ca6149be45e5ULL);
    EXPECT_EQ((siphash<2, 4>(k0, k1, counting(63))), 0x958a324ceb064572ULL);
}

// Bytes with the high bit set ("\xff") show that input is hashed as unsigned bytes. The lengths 7,
// 8, 15 and 64 cover both sides of the block boundaries.
TEST(SipHash, OneThreeWithZeroKeys)
{
    struct Case {
        std::string bytes;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {std::string("abc\xff"), 17224545590736200989ULL},
        {std::string("\xff"), 3476900567878811119ULL},
        {counting(7), 3389392686435873370ULL},
        {counting(8), 16921169381604339434ULL},
        {counting(15), 17514137373579004394ULL},
        {counting(64), 8493894268803903686ULL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vesper::siphash13(0, 0, c.bytes), c.hash) << c.bytes.size();
}
