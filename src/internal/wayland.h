#pragma once
// Asks the Wayland compositor whether it offers server-side decorations.

namespace vesper {

// True when the compositor of WAYLAND_DISPLAY announces the global
// "zxdg_decoration_manager_v1". Opens its own connection, makes one round
// trip and closes it; every failure is false (connection and round-trip
// failures logged as warnings).
bool probe_server_decorations();

} // namespace vesper
