// The web process's memory over a session in the program's window, against
// the stand-in services: once every page has been shown (the baseline),
// against the same after more page visits and share cards opened and closed
// (bench/scripts/session.js), with figures between. At each mark the page's
// script heap has just been collected (the test host's heap extension), so
// that what remains is what the page and the engine hold, not garbage; the
// script heap, the document's elements and the listeners and timers the
// page still has registered are printed beside the process's figures.
//   vesper_web_memory_bench [VISITS [SHARES]]
// Run it under a session bus and a fixed virtual screen (bench/run).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "bench_process.h"
#include "fake_services/fake_services.h"

using namespace vesper;
using namespace vesper::bench;
namespace fs = std::filesystem;

namespace {

constexpr double kGoal = 1.10;

struct Figures {
    long pss_kb = 0;
    long rss_kb = 0;
    long anonymous_kb = 0;
    int processes = 0;
};

// The web processes below the program (one for the app page).
Figures web_process_figures(pid_t program)
{
    Figures out;
    for (pid_t pid : process_tree(program)) {
        if (process_name(pid) != "WebKitWebProces")
            continue;
        out.pss_kb += pss_kb(pid);
        out.rss_kb += rss_kb(pid);
        out.anonymous_kb += anonymous_kb(pid);
        ++out.processes;
    }
    return out;
}

double mb(double kb) { return kb / 1024.0; }

std::string grown_text(const nlohmann::json& grown)
{
    std::string out;
    for (const auto& entry : grown)
        if (entry.is_array() && entry.size() == 2)
            out += (out.empty() ? "" : ", ") + entry[0].get<std::string>() + " +" + std::to_string(entry[1].get<long>());
    return out.empty() ? "none" : out;
}

} // namespace

int main(int argc, char** argv)
{
    const int visits = argc > 1 ? std::atoi(argv[1]) : 600;
    const int shares = argc > 2 ? std::atoi(argv[2]) : 1000;

    const fs::path dir = fs::temp_directory_path() / ("vesper-web-memory-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "cache");
    // The test host runs outside the build's output folder: the share card's
    // font comes through APPDIR.
    fs::create_directories(dir / "appdir/usr/lib/Vesper");
    fs::create_directory_symlink(VESPER_RESOURCES, dir / "appdir/usr/lib/Vesper/resources");

    fake::FakeServices services;
    auto env = services.environment(dir / "ca.pem");
    env["XDG_DATA_HOME"] = (dir / "data").string();
    env["XDG_CACHE_HOME"] = (dir / "cache").string();
    env["APPDIR"] = (dir / "appdir").string();
    env["NO_AT_BRIDGE"] = "1";
    env["VESPER_TEST_WEB_EXTENSIONS"] = VESPER_WEB_EXTENSIONS;
    env["VESPER_TEST_SCRIPT_TIMEOUT"] = "3600";

    std::printf("web process memory over a session: every page shown, then %d page visits and %d share cards; "
                "%u cores, load %s\n",
                visits, shares, core_count(), load_average().c_str());
    std::printf("  %-16s %6s %6s %8s %8s %8s %10s %8s %6s %9s %6s\n", "mark", "visits", "cards", "RSS MB", "PSS MB",
                "anon MB", "script MB", "objects", "nodes", "listeners", "timers");

    const nlohmann::json args = {{"visits", visits}, {"shares", shares}};
    Child child({VESPER_WINDOW_HOST, VESPER_BENCH_SCRIPTS "/session.js", args.dump()}, env);
    std::vector<std::pair<nlohmann::json, Figures>> marks;
    std::optional<nlohmann::json> result;
    std::string failure;
    const auto deadline = child.started() + std::chrono::minutes(60);
    while (auto line = child.read_line(deadline)) {
        if (line->starts_with("REPORT ")) {
            const Figures figures = web_process_figures(child.pid());
            auto mark = nlohmann::json::parse(line->substr(7), nullptr, false);
            if (mark.is_discarded() || !mark.is_object())
                continue;
            std::printf("  %-16s %6d %6d %8.1f %8.1f %8.1f %10.1f %8ld %6d %9d %6d\n",
                        mark.value("mark", "").c_str(), mark.value("visits", 0), mark.value("shares", 0),
                        mb(figures.rss_kb), mb(figures.pss_kb), mb(figures.anonymous_kb), mb(mark.value("heapKb", 0.0)),
                        mark.value("objects", 0L), mark.value("nodes", 0), mark.value("listeners", 0),
                        mark.value("timers", 0));
            std::fflush(stdout);
            marks.emplace_back(std::move(mark), figures);
        } else if (line->starts_with("RESULT ")) {
            result = nlohmann::json::parse(line->substr(7), nullptr, false);
            break;
        } else if (line->starts_with("ERROR") || line->starts_with("FAIL")) {
            failure = *line;
            break;
        }
    }
    child.stop();
    std::error_code ec;
    fs::remove_all(dir, ec);

    if (!failure.empty() || !result || marks.size() < 2) {
        std::printf("ERROR: the session did not finish%s%s\n", failure.empty() ? "" : ": ", failure.c_str());
        return 1;
    }
    const auto& [first, before] = marks.front();
    const auto& [last, after] = marks.back();
    if (before.processes != 1 || after.processes != 1)
        std::printf("  (web processes counted: %d at the start, %d at the end)\n", before.processes, after.processes);
    // RSS is the goal's figure: PSS also moves with other processes that
    // map the engine's libraries, and the anonymous part leaves them out.
    const double rss_ratio = double(after.rss_kb) / double(before.rss_kb);
    std::printf("  the session took %.0f s: %d visits, %d share cards (%.0f s of it)\n",
                (*result).value("sessionMs", 0.0) / 1000.0, (*result).value("visits", 0), (*result).value("shares", 0),
                (*result).value("sharingMs", 0.0) / 1000.0);
    std::printf("  ratio after the session / every page shown: RSS %.3f (goal <= %.2f)%s; PSS %.3f, anonymous %.3f\n",
                rss_ratio, kGoal, rss_ratio <= kGoal ? "" : "  MISSED", double(after.pss_kb) / double(before.pss_kb),
                double(after.anonymous_kb) / double(before.anonymous_kb));
    const double growth = mb(after.rss_kb - before.rss_kb);
    const double script_growth = mb(last.value("heapKb", 0.0) - first.value("heapKb", 0.0));
    std::printf("  of the RSS growth (%+.1f MB) the page's script heap is %+.1f MB (elements %+d, listeners %+d, "
                "timers %+d); the other %+.1f MB the engine holds (pictures, layers, caches, its allocators)\n",
                growth, script_growth, last.value("nodes", 0) - first.value("nodes", 0),
                last.value("listeners", 0) - first.value("listeners", 0), last.value("timers", 0) - first.value("timers", 0),
                growth - script_growth);
    std::printf("  script objects grown since the start, by type: %s\n",
                grown_text(last.value("grown", nlohmann::json::array())).c_str());
    return 0;
}
