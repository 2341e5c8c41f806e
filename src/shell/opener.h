#pragma once
// Hands an address to the desktop's default handler (browser, mail program).
#include <string>

#include "core/result.h"

namespace vesper::shell {

// Does not wait for the handler to start; fails when none is known.
Expected<void, std::string> open_with_default_handler(const std::string& url);

} // namespace vesper::shell
