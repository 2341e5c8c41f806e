#pragma once
#include <span>

#include "core/command.h"

namespace vesper {

// generate_share_image, save_share_image, copy_share_image.
std::span<const CommandEntry> share_commands();

} // namespace vesper
