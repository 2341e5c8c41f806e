#pragma once
// Hands an address to the desktop's default handler (browser, mail program).
#include <functional>
#include <string>

#include "core/result.h"

namespace vesper::shell {

// Launches without blocking the main loop; `done` is called there with the
// outcome (a failure when no handler is known). Main thread only.
void open_with_default_handler(const std::string& url,
                               std::function<void(Expected<void, std::string>)> done);

} // namespace vesper::shell
