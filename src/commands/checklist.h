#pragma once
#include <span>

#include "core/command.h"

namespace vesper {

// get_checklist_prefs, save_checklist_prefs
std::span<const CommandEntry> checklist_commands();

} // namespace vesper
