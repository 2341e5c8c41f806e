#pragma once
// Z85, the ZeroMQ base-85 text form: every 4 bytes (big-endian) give 5 characters.
#include <optional>
#include <span>
#include <string>

namespace vesper::shell {

// Empty when the length is not a multiple of 4.
std::optional<std::string> z85_encode(std::span<const unsigned char> bytes);

} // namespace vesper::shell
