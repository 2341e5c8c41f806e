#pragma once
#include <span>

#include "core/command.h"

namespace vesper {

// copy_to_clipboard
std::span<const CommandEntry> clipboard_commands();

} // namespace vesper
