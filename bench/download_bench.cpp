// One picture at the picture size limit from a loopback HTTPS server:
// download_and_cache_image (through the dispatcher, into a fresh cache)
// against `curl` writing the same bytes to a file and fsyncing it, in the
// same run. Prints the medians and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "core/fileio.h"
#include "fake_services/https_server.h"
#include "lib/dispatch.h"
#include "platform/app_context.h"
#include "platform/log.h"
#include "platform/unavailable_services.h"
#include "waiting_responder.h"

using namespace vesper;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 7;

double run_ours(AppContext& app, const std::string& url)
{
    auto start = Clock::now();
    auto args = parse_json_doc(nlohmann::json{{"url", url}}.dump());
    auto responder = std::make_shared<bench::WaitingResponder>();
    dispatch_command(app, CommandCall{"download_and_cache_image", std::move(*args), responder});
    auto reply = responder->wait();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!reply.ok) {
        std::fprintf(stderr, "call failed: %s\n", reply.json.c_str());
        std::exit(1);
    }
    return seconds;
}

double run_curl(const std::string& url, const fs::path& out, const fs::path& ca)
{
    // `sync FILE` fsyncs that one file.
    auto command = fmt::format("curl --silent --show-error --fail --noproxy '*' --cacert '{}' -o '{}' '{}' && sync '{}'",
                               ca.string(), out.string(), url, out.string());
    auto start = Clock::now();
    int status = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) {
        std::fprintf(stderr, "curl exited with status %d\n", status);
        std::exit(1);
    }
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace

int main()
{
    log::init({.console = log::Console::Stderr});

    // The server makes the body as it writes it, so that its own cost is
    // small beside the clients' (nothing on the way compresses it).
    fake::HttpsServer server(
        [](const fake::RecordedRequest&) {
            auto reply = fake::ScriptedReply::bytes("", "image/jpeg");
            reply.generated_bytes = kPictureFileLimit;
            return reply;
        },
        0, 2);

    auto dir = fs::temp_directory_path() / fmt::format("vesper-download-bench-{}", ::getpid());
    fs::create_directories(dir);
    auto ca = dir / "ca.pem";
    std::ofstream(ca) << server.ca_pem();
    ::setenv("SSL_CERT_FILE", ca.c_str(), 1);

    AppContext app(Paths::make(dir / "data", {}), ServiceSettings::from_environment(),
                   std::make_unique<UnavailableClipboard>("none"), std::make_unique<NoNotifications>());
    app.runtime();
    const std::string load_before = load_average();
    std::vector<double> ours, curl;
    for (int round = 0; round < kRounds; ++round) {
        // A new address each time: never answered from the cache.
        ours.push_back(run_ours(app, fmt::format("{}/pic.jpg?ours={}", server.base_url(), round)));
        curl.push_back(run_curl(fmt::format("{}/pic.jpg?curl={}", server.base_url(), round),
                                dir / fmt::format("curl-{}.jpg", round), ca));
    }
    const double a = median(ours), b = median(curl);
    std::printf("download: one %zu MiB picture from loopback HTTPS, median of %d rounds\n", kPictureFileLimit >> 20,
                kRounds);
    std::printf("  download_and_cache_image: %7.1f ms\n", a * 1000);
    std::printf("  curl -o FILE && sync FILE: %7.1f ms\n", b * 1000);
    std::printf("  ratio to curl: %.2f (goal <= 1.5)\n", a / b);
    std::printf("  load average before: %s, after: %s\n", load_before.c_str(), load_average().c_str());
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
