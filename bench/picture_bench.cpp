// 60 pictures from a loopback HTTPS server that delays every reply by
// 100 ms, shown in the program's window the way the face cards show them
// (download_and_cache_image, then the asset scheme), against the bare
// WebKitGTK window loading the same 60 addresses itself, in the same run.
// Also the longest stall of the program's main loop meanwhile.
//   vesper_picture_bench [ROUNDS]
// Run it under a session bus and a fixed virtual screen (bench/run).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "bench_process.h"
#include "fake_services/https_server.h"
#include "fake_services/pictures.h"

using namespace vesper;
using namespace vesper::bench;
namespace fs = std::filesystem;

namespace {

// kPictures is both the list size and the modulus the server applies to each requested index.
constexpr int kPictures = 60;
constexpr auto kDelay = std::chrono::milliseconds(100);
// The harness's main-loop timer runs every 50 ms; a stall is how much later it ran.
constexpr double kTickMs = 50.0;

// Starts one child and reads its output lines until 120 seconds after it started; a line beginning
// "RESULT " ends the run, and the text after that 7-character prefix is parsed with exceptions
// turned off.
std::optional<nlohmann::json> run_script(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
{
    Child child(argv, env);
    const auto deadline = child.started() + std::chrono::seconds(120);
    // The loop ends when read_line yields nothing, which ends the run without a result.
    while (auto line = child.read_line(deadline)) {
        if (line->starts_with("RESULT ")) {
            child.wait();
            return nlohmann::json::parse(line->substr(7), nullptr, false);
        }
        // An ERROR or FAIL line is echoed with the child's program name, and reading stops.
        if (line->starts_with("ERROR") || line->starts_with("FAIL")) {
            std::printf("ERROR: %s: %s\n", argv[0].c_str(), line->c_str());
            break;
        }
    }
    // Reached on an error line, the deadline or the end of output; the child is stopped and no
    // result is returned.
    child.stop();
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    // A non-numeric argument gives 0 rounds, which ends in the "no complete round" error.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    std::vector<std::string> pictures;
    for (int i = 0; i < kPictures; ++i)
        pictures.push_back(fake::make_picture(fake::PictureFormat::Jpeg, 160, 200, static_cast<std::uint32_t>(i + 1)));
    fake::HttpsServer server(
        [&](const fake::RecordedRequest& r) {
            // atoi stops at the first non-digit, so "/pic/7.jpg?round=1" yields 7.
            const int index = std::atoi(r.path.c_str() + std::string_view("/pic/").size());
            auto reply = fake::ScriptedReply::bytes(pictures.at(static_cast<std::size_t>(index) % kPictures), "image/jpeg");
            reply.delay = kDelay;
            return reply;
        },
        0, 4);

    const fs::path dir = fs::temp_directory_path() / ("vesper-picture-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "ca.pem") << server.ca_pem();
    const std::string script = VESPER_BENCH_SCRIPTS "/pictures.js";

    std::printf("pictures: %d pictures, %lld ms server delay, %d rounds; %u cores, load %s\n", kPictures,
                static_cast<long long>(kDelay.count()), rounds, core_count(), load_average().c_str());
    std::vector<double> ours, bare, stalls, idle_stalls;
    int errors = 0;
    for (int round = 0; round < rounds; ++round) {
        // Fresh addresses and an empty cache every round, for both windows.
        nlohmann::json urls = nlohmann::json::array(), bare_urls = nlohmann::json::array();
        // The two address sets differ only in the query key (round= against bare=), so the bare
        // window never requests an address the program's window has already fetched.
        for (int i = 0; i < kPictures; ++i) {
            urls.push_back(server.base_url() + "/pic/" + std::to_string(i) + ".jpg?round=" + std::to_string(round));
            bare_urls.push_back(server.base_url() + "/pic/" + std::to_string(i) + ".jpg?bare=" + std::to_string(round));
        }
        // Each round gets its own data and cache directories, handed to both children through
        // XDG_DATA_HOME and XDG_CACHE_HOME, so both start empty.
        const fs::path home = dir / ("round-" + std::to_string(round));
        fs::create_directories(home / "data");
        fs::create_directories(home / "cache");
        // SSL_CERT_FILE points both children at the fake server's CA.
        const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", (home / "data").string()},
                                                        {"XDG_CACHE_HOME", (home / "cache").string()},
                                                        {"SSL_CERT_FILE", (dir / "ca.pem").string()},
                                                        {"NO_AT_BRIDGE", "1"},
                                                        {"VESPER_TEST_SCRIPT_TIMEOUT", "100"}};
        auto vesper = run_script({VESPER_WINDOW_HOST, script, nlohmann::json{{"urls", urls}}.dump()}, env);
        auto floor = run_script(
            {VESPER_BARE_WINDOW, "bridge", VESPER_UI_DIST, script, nlohmann::json{{"urls", bare_urls}, {"direct", true}}.dump(), "1null"},
            env);
        // A round counts only when both children return a numeric "ms"; any other round is tallied
        // as an error and left out of every figure.
        if (!vesper || !floor || !(*vesper)["ms"].is_number() || !(*floor)["ms"].is_number()) {
            ++errors;
            continue;
        }
        ours.push_back((*vesper)["ms"].get<double>());
        bare.push_back((*floor)["ms"].get<double>());
        // A stall is the gap less the 50 ms tick, floored at zero: a worstGapMs of 62 gives 12 ms,
        // and a gap of 48 gives 0.
        if ((*vesper)["worstGapMs"].is_number())
            stalls.push_back(std::max(0.0, (*vesper)["worstGapMs"].get<double>() - kTickMs));
        if ((*vesper)["idleGapMs"].is_number())
            idle_stalls.push_back(std::max(0.0, (*vesper)["idleGapMs"].get<double>() - kTickMs));
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (ours.empty()) {
        std::printf("ERROR: no complete round\n");
        return 1;
    }
    // The ratio is taken between medians, not as a median of per-round ratios.
    const double ratio = median(ours) / median(bare);
    // The worst round is reported rather than a median, and 0 stands in when no round carried a
    // gap figure.
    const double worst_stall = stalls.empty() ? 0 : *std::max_element(stalls.begin(), stalls.end());
    const double idle_stall = idle_stalls.empty() ? 0 : *std::max_element(idle_stalls.begin(), idle_stalls.end());
    std::printf("  medians over the rounds; Vesper (download_and_cache_image + asset scheme) vs bare page (direct)\n");
    std::printf("  first call to every picture drawn %9.1f ms vs %9.1f ms  ratio %.3f (goal <= 1.20)%s\n", median(ours),
                median(bare), ratio, ratio <= 1.2 ? "" : "  MISSED");
    std::printf("  main loop's longest stall meanwhile %6.1f ms (worst round; goal < 16)%s\n", worst_stall,
                worst_stall < 16 ? "" : "  MISSED");
    std::printf("  the same over a quiet second before  %6.1f ms (the machine's floor)\n", idle_stall);
    // Any failed round makes the exit status 1, even when the other rounds printed figures.
    return errors == 0 ? 0 : 1;
}
