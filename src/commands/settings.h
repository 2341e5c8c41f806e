#pragma once
#include <span>

#include "core/command.h"

namespace vesper {

// get_settings, update_settings: answered on the main thread.
std::span<const CommandEntry> settings_commands();

} // namespace vesper
