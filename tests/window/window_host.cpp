// Test host: the program's own start-up with the in-window test harness.
//   vesper_window_host SCRIPT.js ['ARGS-JSON']
// Environment: VESPER_TEST_KEY_FILE (write the launch's invoke key there),
// VESPER_TEST_LARGE_ASSET (bytes of /vesper-test/large.txt on the app scheme),
// VESPER_TEST_SCRIPT_TIMEOUT (seconds), VESPER_TEST_WAIT_SCALE (the script's
// waits last that many times what they name), VESPER_TEST_CLOCK (Unix seconds: the
// notification schedule's clock stands there until the script's "run_clock"),
// VESPER_TEST_NOTIFY_INTERVAL_MS (the schedule's pass interval),
// VESPER_TEST_WEB_MEMORY_MB (the web processes' memory limit),
// VESPER_TEST_WEB_EXTENSIONS (a folder of web process extensions, such as
// the heap extension's, which gives the page `vesperTestHeap`).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "lib/run.h"
#include "platform/descriptor_limit.h"
#include "shell/test_harness.h"
#include "window/real_pointer.h"

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    vesper::raise_descriptor_limit();
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: vesper_window_host SCRIPT.js ['ARGS-JSON']\n");
        return 2;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        std::fprintf(stderr, "vesper_window_host: cannot read %s\n", argv[1]);
        return 2;
    }
    std::stringstream script;
    script << file.rdbuf();

    vesper::shell::TestHarness::Options options;
    options.script = script.str();
    options.real_pointer = vesper::test::real_pointer;
    if (argc == 3)
        options.args_json = argv[2];
    if (const char* key_file = std::getenv("VESPER_TEST_KEY_FILE"))
        options.key_file = key_file;
    if (const char* bytes = std::getenv("VESPER_TEST_LARGE_ASSET"))
        options.large_asset_bytes = std::strtoull(bytes, nullptr, 10);
    if (const char* seconds = std::getenv("VESPER_TEST_SCRIPT_TIMEOUT"))
        options.script_timeout_seconds = std::atoi(seconds);
    if (const char* scale = std::getenv("VESPER_TEST_WAIT_SCALE"); scale && std::strtod(scale, nullptr) >= 1)
        options.wait_scale = std::strtod(scale, nullptr);
    if (const char* seconds = std::getenv("VESPER_TEST_CLOCK"))
        options.clock_start = vesper::Instant{std::strtoll(seconds, nullptr, 10), 0};
    if (const char* mb = std::getenv("VESPER_TEST_WEB_MEMORY_MB"))
        options.web_process_memory_mb = static_cast<unsigned>(std::strtoul(mb, nullptr, 10));

    if (const char* dir = std::getenv("VESPER_TEST_WEB_EXTENSIONS"))
        options.web_extensions_dir = dir;

    auto harness = std::make_shared<vesper::shell::TestHarness>(options);
    vesper::SchedulerOptions schedule;
    schedule.clock = harness->clock();
    if (const char* ms = std::getenv("VESPER_TEST_NOTIFY_INTERVAL_MS"))
        schedule.interval = std::chrono::milliseconds(std::strtoll(ms, nullptr, 10));
    vesper::run(vesper::RunOptions{std::move(harness), std::move(schedule)});
}
