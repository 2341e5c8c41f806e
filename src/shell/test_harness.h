#pragma once
// In-window test support, used only by the test host program: runs a script
// in the loaded page and prints its result. The bridge is the same as in the
// program; the harness adds a separate "vesperTest" handler that reports the
// real window's state, answers dialogs, sends key presses and clicks and
// resizes the window; a watch on the main loop's stalls, one command of its own (`vesper_test_answer`) and a clock for the
// notification schedule that the script sets going.
//
// When the web process ends, the script runs again in the reloaded page
// with `testRestarts` counting the ends so far.
//
// Lines on standard output: "RESULT <json>" (the script's value),
// "ERROR <text>" (the script threw), "FAIL <text>" (start-up or script took
// too long), "EVENT window-closed", "EVENT web-process-terminated <reason>",
// "EVENT message-dialog <json>" (a dialog the harness saw and then pressed).
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/manifest.h"
#include "modules/timer/instant.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace vesper {
class AppContext;
}

namespace vesper::shell {

class Application;
class MainWindow;

class TestHarness {
public:
    struct Options {
        // The body of an async function; `testArgs` holds the parsed arguments.
        std::string script;
        std::string args_json = "{}";
        // When set, the launch's invoke key is written there (tests of a stale key).
        std::string key_file;
        // When set, the app scheme also serves /vesper-test/large.txt, the
        // text that `vesper_test_answer` answers for this many bytes.
        std::size_t large_asset_bytes = 0;
        // When set, clock() reads this instant until the script's probe
        // "run_clock", and from then on runs with real time.
        std::optional<Instant> clock_start;
        // When set, the web processes' memory limit in MiB.
        std::optional<unsigned> web_process_memory_mb;
        // When set, the web processes load the extensions of this folder.
        std::string web_extensions_dir;
        // Pointer input through the display server, seen by the window
        // manager as the user's own (given by the test host): steps that
        // each wait `after_ms`, then move to (x, y) in the screen's pixels
        // or press or release the primary button. They run in order off
        // the main loop, which goes on handling what they cause. Without it
        // the probe "pointer" answers an error.
        struct PointerStep {
            enum class Action { Move, Press, Release } action = Action::Move;
            int x = 0;
            int y = 0;
            int after_ms = 0;
        };
        std::function<bool(std::vector<PointerStep>)> real_pointer;
        int startup_timeout_seconds = 60;
        int script_timeout_seconds = 60;
        // Every wait of the script (waitFor) lasts this many times what it
        // names: a busy machine draws and runs the page's timers late.
        double wait_scale = 1;
    };

    explicit TestHarness(Options options);
    ~TestHarness();

    // Called by the builder before the schemes are registered.
    void extend_assets(AssetTable& assets);
    // Called by the application with its web context, before any web process.
    void prepare_web_context(WebKitWebContext* context);
    // Called by the application once the window exists.
    void attach(Application& app, MainWindow& window);
    // Takes the harness's own commands; false for every other name.
    bool handle_command(AppContext& app, const std::string& name, const JsonDoc& args,
                        const std::shared_ptr<Responder>& responder);
    int exit_status() const { return m_exit_status; }
    void set_exit_status(int status) { m_exit_status = status; }
    const Options& options() const { return m_options; }
    // The test clock (the system's without clock_start); safe on any thread.
    UtcClock clock() const;

    struct State;

private:
    Options m_options;
    int m_exit_status = 0;
    std::unique_ptr<State> m_state;
};

// A deterministic text of `bytes` bytes shaped like a PNG data URL.
std::string test_large_text(std::size_t bytes);

} // namespace vesper::shell
