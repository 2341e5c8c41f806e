// Start-up and memory of the program's window against a bare GTK + WebKitGTK
// window that loads the same built page from disk, measured in the same run.
//   vesper_startup_bench [RUNS [MEMORY-RUNS]]
// Run it under a session bus and a fixed virtual screen (bench/run-startup).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_process.h"

using namespace vesper::bench;
namespace fs = std::filesystem;

namespace {

// A run that shows its first frame but takes longer than this many seconds is counted as an error,
// yet its time still goes into the start-up figures.
constexpr double kSlowRunSeconds = 5.0;

// One side of the comparison: the label to print, the command line to start, and the exact output
// line that marks the first frame. The launch function matches that line only when the whole line
// is equal to it.
struct Program {
    const char* label;
    std::vector<std::string> argv;
    std::string painted; // the line that says the first frame is shown
};

// What one start yields. The memory fields stay zero unless the first frame was seen and a hold
// time was asked for.
struct Launch {
    double seconds = 0;
    bool painted = false;
    long pss_kb = 0;
    long peak_rss_kb = 0;      // the program's own process
    long tree_peak_rss_kb = 0; // summed over its web processes too
    std::string processes;
};

// The environment given to every child process, set once in main before the first launch, so that
// both programs get the same private data and cache folders.
std::map<std::string, std::string> g_env;

// Reads the child's output until the painted line appears, or until 20 s after start or the end of
// output. When a hold time is given, it then samples PSS and peak RSS over the whole process tree,
// and peak RSS of the child alone.
Launch launch(const Program& program, double hold_seconds)
{
    Launch out;
    Child child(program.argv, g_env);
    const auto deadline = child.started() + std::chrono::seconds(20);
    while (auto line = child.read_line(deadline)) {
        if (*line == program.painted) {
            out.painted = true;
            break;
        }
    }
    // The time is taken before the hold, so the memory wait never counts as start-up time; a run
    // without a first frame records the time it waited.
    out.seconds = std::chrono::duration<double>(Clock::now() - child.started()).count();
    if (out.painted && hold_seconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(hold_seconds));
        for (pid_t pid : process_tree(child.pid())) {
            out.pss_kb += pss_kb(pid);
            out.tree_peak_rss_kb += peak_rss_kb(pid);
            out.processes += (out.processes.empty() ? "" : ", ") + process_name(pid);
        }
        out.peak_rss_kb = peak_rss_kb(child.pid());
    }
    // The child is stopped on every path, so no process outlives its run.
    child.stop();
    return out;
}

double mb(double kb) { return kb / 1024.0; }

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    const int memory_runs = argc > 2 ? std::atoi(argv[2]) : 2;
    // The folder is named after this process's id, so that runs at the same time do not share
    // settings; it is removed before exit.
    const fs::path data = fs::temp_directory_path() / ("vesper-startup-bench-" + std::to_string(::getpid()));
    fs::create_directories(data / "data");
    fs::create_directories(data / "cache");
    g_env = {{"XDG_DATA_HOME", (data / "data").string()}, {"XDG_CACHE_HOME", (data / "cache").string()},
             {"NO_AT_BRIDGE", "1"}};

    const Program vesper{"Vesper", {VESPER_WINDOW_HOST, VESPER_BENCH_SCRIPTS "/first_paint.js", "{\"holdMs\":12000}"},
                         "REPORT \"painted\""};
    const Program bare{"bare window", {VESPER_BARE_WINDOW, "startup", VESPER_UI_DIST}, "PAINTED"};

    std::printf("start-up: process start to the first frame of index.html; %d runs each, alternating; %u cores, "
                "load %s\n",
                runs, core_count(), load_average().c_str());
    // Warm the file cache and the settings file; not counted.
    launch(vesper, 0);
    launch(bare, 0);

    int errors = 0;
    std::vector<double> times[2];
    const Program* programs[2] = {&vesper, &bare};
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            // The order swaps on each run, so neither program always starts second on a warmer
            // system. For example, i=0 runs Vesper then the bare window, and i=1 runs the bare
            // window then Vesper.
            int which = (i % 2 == 0) ? k : 1 - k;
            Launch run = launch(*programs[which], 0);
            if (!run.painted) {
                std::printf("ERROR: %s run %d showed no first frame within 20 s\n", programs[which]->label, i + 1);
                ++errors;
                continue;
            }
            if (run.seconds > kSlowRunSeconds) {
                std::printf("ERROR: %s run %d took %.2f s (over %.0f s)\n", programs[which]->label, i + 1, run.seconds,
                            kSlowRunSeconds);
                ++errors;
            }
            // Stored in milliseconds for the median and percentile figures.
            times[which].push_back(run.seconds * 1000);
        }
    }
    for (int k = 0; k < 2; ++k)
        std::printf("  %-12s median %7.1f ms  min %7.1f ms  max %7.1f ms\n", programs[k]->label, median(times[k]),
                    percentile(times[k], 0), percentile(times[k], 100));
    // The ratio of the medians: a median of 460 ms against 400 ms gives 1.15, which still meets
    // the goal.
    const double ratio = median(times[0]) / median(times[1]);
    std::printf("  ratio Vesper / bare window: %.3f (goal <= 1.15)%s\n", ratio, ratio <= 1.15 ? "" : "  MISSED");

    std::printf("memory: %d launch(es) each, figures taken 10 s after the first frame\n", memory_runs);
    Launch memory[2];
    for (int i = 0; i < memory_runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            Launch run = launch(*programs[k], 10.0);
            if (!run.painted) {
                std::printf("ERROR: %s memory run showed no first frame\n", programs[k]->label);
                ++errors;
                continue;
            }
            // Each run is divided by the run count before it is added, so the sum is a mean. With
            // two runs of 300001 kB and 300000 kB, integer division gives 150000 + 150000.
            memory[k].pss_kb += run.pss_kb / memory_runs;
            memory[k].peak_rss_kb += run.peak_rss_kb / memory_runs;
            memory[k].tree_peak_rss_kb += run.tree_peak_rss_kb / memory_runs;
            // The process list kept is the one from the last run that showed its frame.
            memory[k].processes = run.processes;
        }
    }
    for (int k = 0; k < 2; ++k)
        std::printf("  %-12s peak RSS %6.1f MB (with web processes %6.1f MB)  summed PSS %6.1f MB  [%s]\n",
                    programs[k]->label, mb(memory[k].peak_rss_kb), mb(memory[k].tree_peak_rss_kb),
                    mb(memory[k].pss_kb), memory[k].processes.c_str());
    // The memory ratios are only printed when the bare window's figures are nonzero, so there is
    // no division by zero.
    if (memory[1].pss_kb > 0 && memory[1].peak_rss_kb > 0) {
        const double pss_ratio = double(memory[0].pss_kb) / double(memory[1].pss_kb);
        std::printf("  ratio Vesper / bare window: peak RSS %.3f, summed PSS %.3f (goal <= 1.10)%s\n",
                    double(memory[0].peak_rss_kb) / double(memory[1].peak_rss_kb), pss_ratio,
                    pss_ratio <= 1.10 ? "" : "  MISSED");
    }
    std::error_code ec;
    fs::remove_all(data, ec);
    // The exit status is 1 when any run showed no frame or was slow; a missed ratio goal does not
    // change the exit status.
    return errors == 0 ? 0 : 1;
}
