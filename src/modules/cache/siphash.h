#pragma once
// SipHash with a chosen number of compression and finalisation rounds.
#include <cstdint>
#include <string_view>

namespace vesper {

template <int CompressionRounds, int FinalizationRounds>
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

extern template std::uint64_t siphash<1, 3>(std::uint64_t, std::uint64_t, std::string_view);
extern template std::uint64_t siphash<2, 4>(std::uint64_t, std::uint64_t, std::string_view);

inline std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes)
{
    return siphash<1, 3>(k0, k1, bytes);
}

} // namespace vesper
