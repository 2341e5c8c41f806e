#pragma once
// Runs vesper-invoke as a separate process, as the page's calls would run.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesper::test {

// A fresh folder under the system's temporary directory, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    // The program's application-local-data directory when XDG_DATA_HOME is path().
    std::filesystem::path app_dir() const { return m_path / "com.brindle.zephra-face-converter"; }

private:
    std::filesystem::path m_path;
};

struct InvokeResult {
    int exit_code = -1;
    bool ok = false;      // the answer line began with "ok "
    std::string answer;   // the JSON after "ok " or "err "
    std::string out;      // all of standard output
    std::string err;      // all of standard error (the log records)
    long peak_rss_kb = 0; // the child's peak resident size
};

struct InvokeOptions {
    // Variables set for the child (XDG_DATA_HOME is set to the data dir).
    std::map<std::string, std::string> env;
    // Variables removed from the child's environment.
    std::vector<std::string> unset;
    std::chrono::milliseconds timeout{30000};
    // run_program: called with each piece of standard output as it arrives.
    std::function<void(std::string_view)> on_output;
    // The child's address-space limit in bytes (RLIMIT_AS); 0: inherited.
    std::uint64_t address_space_limit = 0;
    // The child's descriptor limit (RLIMIT_NOFILE), soft and hard; 0: inherited.
    std::uint64_t descriptors_soft = 0;
    std::uint64_t descriptors_hard = 0;
    // A file for the child's standard input; empty: /dev/null.
    std::filesystem::path input;
};

// An argument text too long for a command line goes through standard input.
InvokeResult invoke(const std::filesystem::path& data_home, const std::string& name, const std::string& args_json,
                    const InvokeOptions& options = {});

// Runs any program with arguments; standard output and error captured.
InvokeResult run_program(const std::vector<std::string>& argv, const InvokeOptions& options = {});

// A program left running while the test goes on; killed when it goes away.
class BackgroundProgram {
public:
    BackgroundProgram(const std::vector<std::string>& argv, const InvokeOptions& options = {});
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    // The next line of standard output without its line end; "" at the end
    // of output or after the timeout.
    std::string read_line(std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));
    int pid() const { return m_pid; }

private:
    int m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

// vesper-invoke with --hold-clipboard, left running to serve the clipboard.
std::unique_ptr<BackgroundProgram> invoke_holding_clipboard(const std::filesystem::path& data_home,
                                                            const std::string& name, const std::string& args_json,
                                                            const InvokeOptions& options = {});

std::string read_text(const std::filesystem::path& path);
// The text's lines, without their line ends.
std::vector<std::string> lines_of(const std::string& text);
// The program's log file under the data dir ("" when absent).
std::string read_log(const std::filesystem::path& data_home);

// Held by a test that puts something on the X display's clipboard: tests run
// side by side on one display, and would otherwise read each other's copies.
class ClipboardLock {
public:
    ClipboardLock();
    ~ClipboardLock();
    ClipboardLock(const ClipboardLock&) = delete;
    ClipboardLock& operator=(const ClipboardLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace vesper::test
