// get_all_favorites over 1,000 and 10,000 favourite files, against the floor
// of reading the same files with `cat` in the same run.
//
//   ninja -C build vesper_favorites_bench && build/bench/vesper_favorites_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "lib/dispatch.h"
#include "core/fileio.h"
#include "core/json_doc.h"
#include "modules/cache/face_metadata.h"
#include "modules/cache/file_stem.h"
#include "platform/app_context.h"
#include "platform/unavailable_services.h"
#include "waiting_responder.h"

using namespace vesper;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// An odd count, so median_of's middle element is a true median, the fourth of seven.
constexpr int kRepeats = 7;

// Runs argv in dir, reads and discards its standard output; seconds taken.
double run_and_drain(const fs::path& dir, const std::vector<std::string>& argv)
{
    // Times fork, exec, draining the output and waiting, so process start-up is part of the
    // figure.
    int out[2];
    if (::pipe(out) != 0)
        std::abort();
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        // Running in dir lets cat take bare file names. A failed chdir exits with 126 and a failed
        // exec with 127, and either ends the benchmark in the status check below.
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[1 << 16];
    // Output is read until end of file or an error and thrown away, so the child never blocks on a
    // full pipe.
    while (::read(out[0], buffer, sizeof buffer) > 0) {
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(1);
    }
    return seconds;
}

template <class F>
double median_of(F&& run)
{
    std::vector<double> times;
    for (int i = 0; i < kRepeats; ++i)
        times.push_back(run());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Times in seconds; files is the number of favourite files.
struct Row {
    int files;
    double cat;
    double in_process;
    double invoke;
};

Row measure(const fs::path& invoke_path, int files)
{
    // A fresh home per size, removed at the end; the favourites go under
    // home/kAppIdentifier/saved_faces, the place the app reads them from.
    char tmpl[] = "/tmp/vesper-bench-XXXXXX";
    fs::path home = ::mkdtemp(tmpl);
    auto dir = home / kAppIdentifier / "saved_faces";
    if (!create_dir_all(dir)) {
        std::fprintf(stderr, "cannot create %s\n", dir.c_str());
        std::exit(1);
    }
    std::vector<std::string> cat_argv{"cat"};
    // Each record carries a code of 1,500 characters or more, so an answer of at least files times
    // 1,500 bytes shows that the records came back.
    std::string code(1500, 'Q');
    for (int i = 0; i < files; ++i) {
        FaceMetadata record{fmt::format("ART{}", 100000 + i), fmt::format("Author {}", i),
                            code + std::to_string(i), fmt::format("https://img.example/{}.jpg", i),
                            1700000000u + static_cast<unsigned>(i)};
        // Timestamps differ per record; each name is also added to cat's arguments, so cat reads
        // exactly these files.
        auto name = favorite_file_name(record.plan_id, record.timestamp);
        if (!write_file_atomic(dir / name, face_metadata_pretty(record))) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            std::exit(1);
        }
        cat_argv.push_back(name);
    }

    AppContext app(Paths::make(home, {}), ServiceSettings::from_environment(),
                   std::make_unique<UnavailableClipboard>("none"), std::make_unique<NoNotifications>());
    auto call_once = [&] {
        auto start = Clock::now();
        auto responder = std::make_shared<bench::WaitingResponder>();
        dispatch_command(app, {"get_all_favorites", *parse_json_doc("{}"), responder});
        auto reply = responder->wait();
        if (!reply.ok || reply.json.size() < static_cast<std::size_t>(files) * code.size()) {
            std::fprintf(stderr, "unexpected answer\n");
            std::exit(1);
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    // The first call is not timed.
    call_once(); // warm the page cache and the runtime

    Row row{files, 0, 0, 0};
    row.cat = median_of([&] { return run_and_drain(dir, cat_argv); });
    row.in_process = median_of(call_once);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    row.invoke = median_of([&] { return run_and_drain(home, {invoke_path.string(), "get_all_favorites"}); });

    std::error_code ec;
    fs::remove_all(home, ec);
    return row;
}

} // namespace

int main()
{
    // vesper-invoke is looked for one level above the bench binary's directory:
    // build/bench/vesper_favorites_bench gives build/vesper-invoke.
    auto invoke_path = fs::canonical("/proc/self/exe").parent_path().parent_path() / "vesper-invoke";
    if (!fs::exists(invoke_path)) {
        std::fprintf(stderr, "build vesper-invoke first\n");
        return 1;
    }
    std::vector<Row> rows;
    for (int files : {1000, 10000})
        rows.push_back(measure(invoke_path, files));

    std::printf("get_all_favorites against `cat` of the same files (median of %d runs, warm cache)\n", kRepeats);
    std::printf("%8s %10s %14s %8s %16s %8s\n", "files", "cat ms", "in-process ms", "ratio", "vesper-invoke ms", "ratio");
    for (const auto& r : rows)
        std::printf("%8d %10.2f %14.2f %8.2f %16.2f %8.2f\n", r.files, r.cat * 1e3, r.in_process * 1e3, r.in_process / r.cat,
                    r.invoke * 1e3, r.invoke / r.cat);
    const auto& a = rows[0];
    const auto& b = rows[1];
    // With 1,000 and 10,000 files, linear growth is 10.0; a factor above that for the in-process
    // call means it grows faster than cat.
    std::printf("growth from %d to %d files (linear = %.1f): cat %.2fx, in-process %.2fx, vesper-invoke %.2fx\n", a.files,
                b.files, static_cast<double>(b.files) / a.files, b.cat / a.cat, b.in_process / a.in_process, b.invoke / a.invoke);
    return 0;
}
