#pragma once
// player_lookup.
#include <span>

#include "core/command.h"

namespace vesper {

std::span<const CommandEntry> player_commands();

} // namespace vesper
