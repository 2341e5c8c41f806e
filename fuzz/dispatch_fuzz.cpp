// Command calls as the page sends them, through the real dispatcher: every
// command of the table (but those that write to a path the call names) reads
// its arguments (ArgReader and the records the commands take) and does its
// work in a scratch data folder. Every call is answered once, with valid
// JSON; a failure answers a JSON string.
//
// An input is one call per line, "<command> <JSON arguments>". A line that
// names no command picks one by its first byte and takes the rest as the
// arguments. The data folder is emptied after each input.
//
// Commands may reach the network, so the target runs only inside a network
// namespace that has no interface but loopback (scripts/fuzz starts it in
// one with unshare); the game services are named on a closed loopback port.
#include <net/if.h>
#include <openssl/crypto.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "build_config.h"
#include "fuzz_support.h"
#include "lib/dispatch.h"
#include "core/json_doc.h"
#include "core/service_settings.h"
#include "lib/setup.h"
#include "platform/app_context.h"
#include "platform/unavailable_services.h"

using namespace vesper;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxCalls = 8;

// Commands that write to a path the call names: never run with fuzzed
// arguments, as the fuzzer could overwrite any file the user may write.
constexpr std::string_view kWritesNamedPath[] = {"save_share_image"};

bool runnable(std::string_view name)
{
    for (auto skipped : kWritesNamedPath)
        if (name == skipped)
            return false;
    return true;
}

// True when the process's network namespace has no interface but loopback.
bool network_is_isolated()
{
    struct if_nameindex* interfaces = ::if_nameindex();
    if (!interfaces)
        return false;
    bool only_loopback = true;
    for (auto* i = interfaces; i->if_name != nullptr; ++i)
        if (std::string_view(i->if_name) != "lo")
            only_loopback = false;
    ::if_freenameindex(interfaces);
    return only_loopback;
}

class WaitingResponder final : public Responder {
public:
    void respond(Reply reply) override
    {
        std::lock_guard lock(m_mutex);
        if (m_reply)
            fuzz::fail("a call was answered twice");
        m_reply = std::move(reply);
        m_done.notify_all();
    }
    Reply wait()
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_reply.has_value(); });
        return *m_reply;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::optional<Reply> m_reply;
};

struct Harness {
    fuzz::ScratchDir data_home;
    std::unique_ptr<AppContext> app;

    Harness()
    {
        ::unsetenv("WAYLAND_DISPLAY");
        ServiceSettings services = ServiceSettings::from_environment();
        // Port 9 (discard) on loopback: nothing listens there.
        services.face_service = "https://127.0.0.1:9/face";
        services.file_server = "https://127.0.0.1:9/files";
        services.player_service = "https://127.0.0.1:9/player";
        services.community_service = "https://127.0.0.1:9/community";
        app = std::make_unique<AppContext>(Paths::make(data_home.path(), VESPER_BUILD_OUTPUT_DIR), std::move(services),
                                           std::make_unique<UnavailableClipboard>("no clipboard while fuzzing"),
                                           std::make_unique<NoNotifications>());
        app->set_runtime(std::make_unique<Runtime>(1));
        setup_app(*app);
    }

    void clear_data()
    {
        std::error_code ec;
        fs::remove_all(data_home.path() / kAppIdentifier, ec);
    }
};

Harness& harness()
{
    static Harness h;
    return h;
}

void call(AppContext& app, std::string_view line)
{
    const auto table = command_table();
    std::string name;
    std::string_view args_text;
    const auto space = line.find(' ');
    if (space != std::string_view::npos && find_command(line.substr(0, space))) {
        name = line.substr(0, space);
        args_text = line.substr(space + 1);
    } else if (!line.empty()) {
        name = table[static_cast<unsigned char>(line[0]) % table.size()].name;
        args_text = line.substr(1);
    } else {
        return;
    }
    if (!runnable(name))
        return;
    // As the bridge reads them.
    auto args = parse_json_doc(args_text, {.max_depth = 128});
    if (!args || !JsonView::root(*args).is_object())
        return;

    auto responder = std::make_shared<WaitingResponder>();
    FUZZ_CHECK(dispatch_command(app, CommandCall{name, std::move(*args), responder}));
    const Reply reply = responder->wait();
    auto answer = parse_json_doc(reply.json);
    FUZZ_CHECK(answer);
    if (!reply.ok)
        FUZZ_CHECK(JsonView::root(*answer).is_string());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!network_is_isolated()) {
        std::fprintf(stderr, "dispatch_fuzz: run it in a network namespace without outside interfaces, "
                             "e.g. unshare -rn (scripts/fuzz does)\n");
        std::exit(2);
    }
    fuzz::quiet_logging();
    // The files are written under random temporary names, and OpenSSL's
    // random generator keeps state per thread, freed as each thread ends as
    // long as OpenSSL's exit handler has not run yet. Initialised before the
    // harness, that handler runs after the harness has joined its workers.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    (void)harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();
    std::string_view rest = fuzz::as_text(data, size);
    for (std::size_t n = 0; n < kMaxCalls && !rest.empty(); ++n) {
        const auto end = rest.find('\n');
        call(*h.app, rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    h.clear_data();
    return 0;
}
