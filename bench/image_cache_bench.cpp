// 64 simultaneous download_and_cache_image calls for different pictures from
// a loopback HTTPS server that delays every reply by 200 ms, on a runtime of
// 2 workers. Prints the wall time against one download, and against
// `curl --parallel` fetching the same 64 URLs in the same run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "fake_services/https_server.h"
#include "fake_services/pictures.h"
#include "lib/dispatch.h"
#include "platform/app_context.h"
#include "platform/log.h"
#include "platform/unavailable_services.h"

using namespace vesper;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// kCalls sets both how many pictures are made and the modulus the server uses to map any /pic/N
// index back into that list.
constexpr int kCalls = 64;
constexpr int kRounds = 3;
constexpr auto kDelay = std::chrono::milliseconds(200);

// Receives one command's reply; every instance made by one run_calls shares that call's mutex,
// condition variable and two counters by reference, so those must live until the last reply has
// counted down.
class CountingResponder final : public Responder {
public:
    CountingResponder(std::mutex& m, std::condition_variable& cv, int& left, int& failed)
        : m_mutex(m), m_cv(cv), m_left(left), m_failed(failed)
    {
    }
    void respond(Reply reply) override
    {
        // The lock serialises replies arriving from different workers and orders each decrement
        // against the wait in run_calls, so the last notification cannot be missed.
        std::lock_guard lock(m_mutex);
        if (!reply.ok) {
            ++m_failed;
            std::fprintf(stderr, "call failed: %s\n", reply.json.c_str());
        }
        // A failed reply still counts down, so failures never leave run_calls waiting; only the
        // reply that reaches zero wakes the waiter.
        if (--m_left == 0)
            m_cv.notify_all();
    }

private:
    std::mutex& m_mutex;
    std::condition_variable& m_cv;
    int& m_left;
    int& m_failed;
};

// Runs the calls through the dispatcher at once and waits for every answer.
double run_calls(const std::vector<std::string>& urls, const fs::path& data_home)
{
    // Each run gets its own AppContext rooted at the data_home passed in, and main passes a
    // different directory for every run, so no run shares files with another.
    AppContext app(Paths::make(data_home, {}), ServiceSettings::from_environment(),
                   std::make_unique<UnavailableClipboard>("none"), std::make_unique<NoNotifications>());
    // Called before the clock starts, so any set-up it does stays out of the measured seconds.
    app.runtime(); // two workers, from VESPER_RUNTIME_WORKERS
    std::mutex mutex;
    std::condition_variable cv;
    // left starts at the URL count and each reply takes one off; with an empty list the wait
    // returns at once.
    int left = static_cast<int>(urls.size());
    int failed = 0;
    // The timing covers dispatching every call, all the downloads and the last reply.
    auto start = Clock::now();
    for (const auto& url : urls) {
        // Each call's arguments are one JSON object {"url": ...}, serialised and parsed again into
        // the document type the dispatcher takes.
        auto args = parse_json_doc(nlohmann::json{{"url", url}}.dump());
        CommandCall call{"download_and_cache_image", std::move(*args),
                         std::make_shared<CountingResponder>(mutex, cv, left, failed)};
        dispatch_command(app, std::move(call));
    }
    std::unique_lock lock(mutex);
    // The predicate covers spurious wake-ups and a last reply that lands before the wait begins.
    cv.wait(lock, [&] { return left == 0; });
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed)
        std::fprintf(stderr, "%d calls failed\n", failed);
    return seconds;
}

// Writes a curl config with one url/output pair per address, keeping the command line short, then
// times a single curl process allowed as many parallel transfers as there are URLs.
double run_curl(const std::vector<std::string>& urls, const fs::path& dir, const fs::path& ca)
{
    auto config = dir / "curl.conf";
    {
        std::ofstream out(config);
        for (std::size_t i = 0; i < urls.size(); ++i)
            out << "url = \"" << urls[i] << "\"\noutput = \"" << (dir / fmt::format("curl-{}.jpg", i)).string() << "\"\n";
    }
    // --cacert trusts the fake server's CA, and --noproxy '*' keeps any proxy setting away from
    // the loopback requests.
    auto command = fmt::format("curl --silent --show-error --no-progress-meter --parallel --parallel-max {} --cacert '{}' --noproxy '*' -K '{}'",
                               urls.size(), ca.string(), config.string());
    auto start = Clock::now();
    // The measured time includes curl's own process start-up; a nonzero status is reported, but
    // the time is still returned.
    int status = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0)
        std::fprintf(stderr, "curl exited with status %d\n", status);
    return seconds;
}

// Takes a copy so sorting leaves the caller's data alone; for an even count it returns the upper
// middle value (size 4 gives index 2), and it needs at least one value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    ::setenv("VESPER_RUNTIME_WORKERS", "2", 1);
    log::init({.console = log::Console::Stderr});

    std::vector<std::string> pictures;
    // Seeds run from 1 to kCalls, one per picture.
    for (int i = 0; i < kCalls; ++i)
        pictures.push_back(fake::make_picture(fake::PictureFormat::Jpeg, 160, 200, static_cast<std::uint32_t>(i + 1)));
    std::mutex arrivals_mutex;
    std::vector<Clock::time_point> arrivals;
    fake::HttpsServer server(
        [&](const fake::RecordedRequest& r) {
            {
                // Arrivals are guarded by the same mutex main takes to clear and read them.
                std::lock_guard lock(arrivals_mutex);
                arrivals.push_back(Clock::now());
            }
            // atoi stops at the first non-digit, so "/pic/12.jpg?round=0" yields 12.
            int index = std::atoi(r.path.c_str() + std::string_view("/pic/").size());
            // Taking the index modulo kCalls before at() keeps larger indices in range; every
            // reply is then held back by kDelay.
            auto reply = fake::ScriptedReply::bytes(pictures.at(static_cast<std::size_t>(index) % kCalls), "image/jpeg");
            reply.delay = kDelay;
            return reply;
        },
        0, 4);

    // The process id in the name keeps bench runs running at the same time out of each other's
    // directories.
    auto dir = fs::temp_directory_path() / fmt::format("vesper-image-bench-{}", ::getpid());
    fs::create_directories(dir);
    auto ca = dir / "ca.pem";
    // The CA is written once and used both by curl's --cacert and, through SSL_CERT_FILE, by the
    // in-process downloads.
    std::ofstream(ca) << server.ca_pem();
    ::setenv("SSL_CERT_FILE", ca.c_str(), 1);

    std::vector<double> single, many, curl, first_arrival, last_arrival;
    for (int round = 0; round < kRounds; ++round) {
        auto urls = std::vector<std::string>();
        for (int i = 0; i < kCalls; ++i)
            urls.push_back(fmt::format("{}/pic/{}.jpg?round={}", server.base_url(), i, round));
        // The single download appends "&single", so it never shares an address with the batch's
        // first URL, and it runs in a directory of its own.
        single.push_back(run_calls({urls[0] + "&single"}, dir / fmt::format("single-{}", round)));
        {
            std::lock_guard lock(arrivals_mutex);
            // Cleared after the single run so that only the batch's requests remain to be
            // measured.
            arrivals.clear();
        }
        // Arrival times are measured from t0, taken just before run_calls starts its own clock.
        auto t0 = Clock::now();
        many.push_back(run_calls(urls, dir / fmt::format("many-{}", round)));
        {
            // When the requests reached the server: the spread is connection set-up.
            std::lock_guard lock(arrivals_mutex);
            std::sort(arrivals.begin(), arrivals.end());
            auto ms = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - t0).count(); };
            if (!arrivals.empty()) {
                first_arrival.push_back(ms(arrivals.front()));
                last_arrival.push_back(ms(arrivals.back()));
            }
        }
        // curl runs after the in-process batch within the same round, so both meet the same
        // machine load.
        curl.push_back(run_curl(urls, dir, ca));
    }
    // With kRounds of 3, each median is the middle of three sorted values.
    double one = median(single), all = median(many), baseline = median(curl);
    std::printf("image cache: %d simultaneous downloads, %lld ms server delay, 2 workers, median of %d rounds\n", kCalls,
                static_cast<long long>(kDelay.count()), kRounds);
    std::printf("  one download:          %7.1f ms\n", one * 1000);
    std::printf("  %d downloads:          %7.1f ms\n", kCalls, all * 1000);
    std::printf("  curl --parallel (%d): %7.1f ms\n", kCalls, baseline * 1000);
    std::printf("  requests of the 64 reached the server from %.1f to %.1f ms\n", median(first_arrival), median(last_arrival));
    std::printf("  ratio to one download: %.2f (goal <= 1.5)\n", all / one);
    std::printf("  ratio to curl:         %.2f (goal <= 1.0)\n", all / baseline);
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing at exit.
    fs::remove_all(dir, ec);
    return 0;
}
