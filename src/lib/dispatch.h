#pragma once
// The command dispatcher: matches a call's name against the command table
// and answers it on the main thread or starts it as a detached task.
#include <span>

#include "core/command.h"

namespace vesper {

class AppContext;

// True when the name is one of the program's commands (the call is then
// answered by the dispatcher or by the command's task); false otherwise, and
// the caller answers "Command {} not found".
bool dispatch_command(AppContext& app, CommandCall call);

// The table: every group of commands, in one list.
std::span<const CommandEntry> command_table();
const CommandEntry* find_command(std::string_view name);

} // namespace vesper
