#pragma once
#include <span>

#include "core/command.h"

namespace vesper {

// has_server_decorations
std::span<const CommandEntry> window_commands();

} // namespace vesper
