#pragma once
// Standard base64 (RFC 4648 alphabet), padded, without line breaks.
#include <string>
#include <string_view>

namespace vesper {

std::string base64_encode(std::string_view bytes);

} // namespace vesper
