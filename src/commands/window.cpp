#include "commands/window.h"

#include "internal/wayland.h"

namespace vesper {

namespace {

// The probe blocks this worker until the compositor has answered.
asio::awaitable<Reply> has_server_decorations(AppContext&, JsonDoc)
{
    co_return Reply::boolean(probe_server_decorations());
}

const CommandEntry kCommands[] = {
    {"has_server_decorations", nullptr, has_server_decorations},
};

} // namespace

std::span<const CommandEntry> window_commands() { return kCommands; }

} // namespace vesper
