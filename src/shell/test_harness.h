#pragma once
// In-window test support, used only by the test host program: runs a script
// in the loaded page and prints its result. The bridge is the same as in the
// program; the harness adds a separate "vesperTest" handler that reports the
// real window's state and answers dialogs.
//
// Lines on standard output: "RESULT <json>" (the script's value),
// "ERROR <text>" (the script threw), "FAIL <text>" (start-up or script took
// too long), "EVENT window-closed".
#include <memory>
#include <string>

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
        int startup_timeout_seconds = 20;
        int script_timeout_seconds = 60;
    };

    explicit TestHarness(Options options);
    ~TestHarness();

    // Called by the application once the window exists.
    void attach(Application& app, MainWindow& window);
    int exit_status() const { return m_exit_status; }

    struct State;

private:
    Options m_options;
    int m_exit_status = 0;
    std::unique_ptr<State> m_state;
};

} // namespace vesper::shell
