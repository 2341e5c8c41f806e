#pragma once
// The setup hook: called once on the main thread as the event loop starts,
// after the window exists and before any command call is delivered.

namespace vesper {

class AppContext;

void setup_app(AppContext& app);

} // namespace vesper
