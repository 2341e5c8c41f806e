// Round trips of the command bridge in the real web view against the floor
// of a bare WebKitGTK page whose message handler answers at once, and a
// 4 MB answer against fetching the same 4 MB from the app scheme.
//   vesper_bridge_bench [ROUNDS]
// Run it under a session bus and a fixed virtual screen (bench/run-bridge).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_process.h"

using namespace vesper::bench;
namespace fs = std::filesystem;

namespace {

// 4 MiB, passed to the window host as VESPER_TEST_LARGE_ASSET and to the script as largeBytes;
// bare runs get 0.
constexpr std::size_t kLargeBytes = 4 * 1024 * 1024;

// Lines that are neither a result nor an error, such as PAINTED or log output, are skipped. On
// RESULT the program is waited for to exit by itself; on an error, end of output, or 300 s after
// start it is stopped.
std::optional<nlohmann::json> run_script(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
{
    Child child(argv, env);
    const auto deadline = child.started() + std::chrono::seconds(300);
    while (auto line = child.read_line(deadline)) {
        if (line->starts_with("RESULT ")) {
            child.wait();
            // Parsing with exceptions off turns malformed JSON into a discarded value instead of
            // throwing.
            return nlohmann::json::parse(line->substr(7), nullptr, false);
        }
        if (line->starts_with("ERROR") || line->starts_with("FAIL")) {
            std::printf("ERROR: %s: %s\n", argv[0].c_str(), line->c_str());
            break;
        }
    }
    child.stop();
    return std::nullopt;
}

// Non-numbers, such as null entries, are skipped.
std::vector<double> numbers(const nlohmann::json& array)
{
    std::vector<double> out;
    for (const auto& v : array)
        if (v.is_number())
            out.push_back(v.get<double>());
    return out;
}

// One entry per successful run of each kind; the printed figure is the median over the rounds.
struct Figures {
    std::vector<double> seq_p50, seq_p99, burst_p50, burst_p99, seq_total, burst_total, large, fetch;
};

void add(Figures& f, const nlohmann::json& r)
{
    auto seq = numbers(r["seq"]);
    auto burst = numbers(r["burst"]);
    // Sequential samples arrive in milliseconds and are scaled to microseconds; burst times stay
    // in milliseconds.
    f.seq_p50.push_back(percentile(seq, 50) * 1000);
    f.seq_p99.push_back(percentile(seq, 99) * 1000);
    f.burst_p50.push_back(percentile(burst, 50));
    f.burst_p99.push_back(percentile(burst, 99));
    f.seq_total.push_back(r["seqTotal"].get<double>());
    f.burst_total.push_back(r["burstTotal"].get<double>());
    // The large and fetch figures are recorded only when a run returned some, which the bare runs,
    // given largeBytes 0, are not sent to measure.
    if (auto large = numbers(r["large"]); !large.empty())
        f.large.push_back(median(large));
    if (auto fetch = numbers(r["fetchLarge"]); !fetch.empty())
        f.fetch.push_back(median(fetch));
}

void ratio_line(const char* what, double ours, double floor, double goal, const char* unit)
{
    // A floor of 0 gives ratio 0. A goal of 0 means none: with 1.3 us over 1.0 us and goal 1.2,
    // MISSED is printed.
    const double ratio = floor > 0 ? ours / floor : 0;
    std::printf("  %-34s %9.1f %s vs %9.1f %s  ratio %.3f", what, ours, unit, floor, unit, ratio);
    if (goal > 0)
        std::printf(" (goal <= %.2f)%s", goal, ratio <= goal ? "" : "  MISSED");
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    // A non-numeric argument gives 0 rounds and so the no-complete-round error.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    // A directory of this process's own under the temp directory; XDG_DATA_HOME and XDG_CACHE_HOME
    // point into it, so no run reads or writes the user's data.
    const fs::path data = fs::temp_directory_path() / ("vesper-bridge-bench-" + std::to_string(::getpid()));
    fs::create_directories(data / "data");
    fs::create_directories(data / "cache");
    std::map<std::string, std::string> env = {{"XDG_DATA_HOME", (data / "data").string()},
                                              {"XDG_CACHE_HOME", (data / "cache").string()},
                                              {"NO_AT_BRIDGE", "1"},
                                              {"VESPER_TEST_LARGE_ASSET", std::to_string(kLargeBytes)},
                                              {"VESPER_TEST_SCRIPT_TIMEOUT", "280"}};
    const std::string script = VESPER_BENCH_SCRIPTS "/bridge_calls.js";
    nlohmann::json args = {{"seq", 10000}, {"group", 20}, {"burst", 1000}, {"largeBytes", kLargeBytes}, {"largeRounds", 20}};
    nlohmann::json bare_args = args;
    // 0 here tells the bare pages to skip the large answers.
    bare_args["largeBytes"] = 0;

    std::printf("bridge: %d rounds of 10,000 sequential get_settings, 1,000 in flight, 20 answers of 4 MiB; "
                "%u cores, load %s\n",
                rounds, core_count(), load_average().c_str());
    Figures ours, floor, world_floor;
    int errors = 0;
    // Each round runs the real window first and reuses its "sample" answer, behind a leading '1'
    // for success, as the bare handler's fixed answer, so all three pages carry the same bytes. A
    // failed run skips the rest of its round, so the three lists may differ in length.
    for (int i = 0; i < rounds; ++i) {
        auto vesper = run_script({VESPER_WINDOW_HOST, script, args.dump()}, env);
        if (!vesper) {
            ++errors;
            continue;
        }
        add(ours, *vesper);
        const std::string answer = "1" + (*vesper)["sample"].get<std::string>();
        auto bare = run_script({VESPER_BARE_WINDOW, "bridge", VESPER_UI_DIST, script, bare_args.dump(), answer}, env);
        if (!bare) {
            ++errors;
            continue;
        }
        add(floor, *bare);
        auto world = run_script({VESPER_BARE_WINDOW, "bridge-world", VESPER_UI_DIST, script, bare_args.dump(), answer}, env);
        if (!world) {
            ++errors;
            continue;
        }
        add(world_floor, *world);
    }
    // Each of the three kinds needs at least one successful run for the ratios.
    if (ours.seq_p50.empty() || floor.seq_p50.empty() || world_floor.seq_p50.empty()) {
        std::printf("ERROR: no complete round\n");
        return 1;
    }
    std::printf("  medians over the rounds; Vesper vs floor (bare page, handler answering at once)\n");
    std::printf("  (sequential: time per call over groups of 20, the page's clock counting whole ms)\n");
    ratio_line("sequential small call p50", median(ours.seq_p50), median(floor.seq_p50), 1.2, "us");
    ratio_line("sequential small call p99", median(ours.seq_p99), median(floor.seq_p99), 0, "us");
    ratio_line("10,000 sequential calls, total", median(ours.seq_total), median(floor.seq_total), 0, "ms");
    ratio_line("1,000 in flight, p50 completion", median(ours.burst_p50), median(floor.burst_p50), 0, "ms");
    ratio_line("1,000 in flight, p99 completion", median(ours.burst_p99), median(floor.burst_p99), 0, "ms");
    std::printf("  the second floor: a bare page whose handler is in a script world of its own, reached by events\n");
    ratio_line("world floor vs floor, small call p50", median(world_floor.seq_p50), median(floor.seq_p50), 0, "us");
    ratio_line("sequential small call p50 vs world floor", median(ours.seq_p50), median(world_floor.seq_p50), 0, "us");
    ratio_line("10,000 calls, total vs world floor", median(ours.seq_total), median(world_floor.seq_total), 0, "ms");
    std::printf("  4 MiB answer vs fetching the same 4 MiB from the app scheme (same window)\n");
    // Both figures come from the real window's runs: the large answer against fetching the same
    // bytes.
    ratio_line("4 MiB answer, median", median(ours.large), median(ours.fetch), 2.0, "ms");
    std::error_code ec;
    fs::remove_all(data, ec);
    // Any failed run makes the exit status 1, even though figures were printed.
    return errors == 0 ? 0 : 1;
}
