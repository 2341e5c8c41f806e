// vesper-call-flood [--free-descriptors N] COUNT URL [NAME 'JSON-ARGUMENTS']...:
// starts COUNT download_and_cache_image calls of URL (each with "?<i>"
// added) through the real dispatcher without waiting for them, and once the
// first of them has answered, each further call in turn, all in one process
// set up as vesper-invoke sets itself up. Prints, as answers arrive:
//   call NAME ok|err <json>           for each further call
//   flood COUNT answered              once the last flood call has answered
//   flood-answer N ok|err <json>      then each distinct flood answer, N times
// With --free-descriptors, every descriptor but N is taken before the calls,
// and the setup hook's background work is left out.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <asio/steady_timer.hpp>
#include <glib.h>

#include "core/args.h"
#include "core/fileio.h"
#include "core/json_text.h"
#include "lib/dispatch.h"
#include "lib/setup.h"
#include "platform/app_context.h"
#include "platform/descriptor_limit.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/unavailable_services.h"

using namespace vesper;

namespace {

struct Call {
    std::string name;
    std::string args;
};

struct Tally {
    AppContext* app = nullptr;
    GMainLoop* loop = nullptr;
    std::vector<Call> later;
    std::size_t flood = 0;
    std::size_t flood_answered = 0;
    std::size_t pending = 0;
    std::map<std::pair<bool, std::string>, std::size_t> flood_answers;
};

void dispatch(Tally& tally, const std::string& name, const std::string& args, std::string label);

class FloodResponder final : public Responder {
public:
    FloodResponder(Tally& tally, std::string name) : m_tally(tally), m_name(std::move(name)) {}
    void respond(Reply reply) override
    {
        post_to_main([&tally = m_tally, name = m_name, reply = std::move(reply)] {
            if (name.empty()) {
                for (const auto& call : std::exchange(tally.later, {}))
                    dispatch(tally, call.name, call.args, call.name);
                ++tally.flood_answers[{reply.ok, reply.json}];
                if (++tally.flood_answered == tally.flood) {
                    std::printf("flood %zu answered\n", tally.flood);
                    for (const auto& [answer, count] : tally.flood_answers)
                        std::printf("flood-answer %zu %s %s\n", count, answer.first ? "ok" : "err", answer.second.c_str());
                }
            } else {
                std::printf("call %s %s %s\n", name.c_str(), reply.ok ? "ok" : "err", reply.json.c_str());
            }
            std::fflush(stdout);
            if (--tally.pending == 0)
                g_main_loop_quit(tally.loop);
        });
    }

private:
    Tally& m_tally;
    std::string m_name;
};

void dispatch(Tally& tally, const std::string& name, const std::string& args, std::string label)
{
    ++tally.pending;
    if (!dispatch_command(*tally.app, read_command_call(name, args, std::make_shared<FloodResponder>(tally, std::move(label))))) {
        std::fprintf(stderr, "vesper-call-flood: no command %s\n", name.c_str());
        std::exit(2);
    }
}

} // namespace

int main(int argc, char** argv)
{
    raise_descriptor_limit();
    int first = 1;
    long free_descriptors = -1;
    if (argc > 2 && std::string(argv[1]) == "--free-descriptors") {
        free_descriptors = std::strtol(argv[2], nullptr, 10);
        first = 3;
    }
    if (argc - first < 2 || (argc - first) % 2 != 0) {
        std::fprintf(stderr, "usage: vesper-call-flood [--free-descriptors N] COUNT URL [NAME 'JSON-ARGUMENTS']...\n");
        return 2;
    }
    const auto count = static_cast<std::size_t>(std::strtoul(argv[first], nullptr, 10));
    const std::string url = argv[first + 1];

    auto paths = Paths::from_environment();
    log::Config log_config{.console = log::Console::Stderr};
    if (auto dir = paths.log_dir(); dir && create_dir_all(*dir))
        log_config.file = *dir / "Vesper.log";
    log::init(log_config);
    AppContext app(paths, ServiceSettings::from_environment(),
                   std::make_unique<UnavailableClipboard>("no display server is available"),
                   std::make_unique<NoNotifications>());
    // With descriptors taken, nothing may run beside the calls that could
    // take or free one meanwhile.
    if (free_descriptors < 0)
        setup_app(app);
    Tally tally;
    tally.app = &app;
    tally.loop = g_main_loop_new(nullptr, FALSE);

    if (free_descriptors >= 0) {
        // What every call needs before its first transfer: the reactor, and
        // libcurl's and OpenSSL's set-up.
        asio::steady_timer timer(app.runtime().executor());
        auto client = http::Client::create(app.runtime().executor());
        std::vector<int> taken;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.push_back(fd);
        for (long i = 0; i < free_descriptors && !taken.empty(); ++i) {
            ::close(taken.back());
            taken.pop_back();
        }
    }

    tally.flood = count;
    for (int i = first + 2; i + 1 < argc; i += 2)
        tally.later.push_back({argv[i], argv[i + 1]});
    for (std::size_t i = 0; i < count; ++i)
        dispatch(tally, "download_and_cache_image", to_json_text(nlohmann::json{{"url", url + "?" + std::to_string(i)}}),
                 {});
    if (count == 0)
        for (const auto& call : std::exchange(tally.later, {}))
            dispatch(tally, call.name, call.args, call.name);
    if (tally.pending > 0)
        g_main_loop_run(tally.loop);
    g_main_loop_unref(tally.loop);
    return 0;
}
