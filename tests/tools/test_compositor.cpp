// A tiny Wayland compositor for tests: it announces the globals named on its
// command line and answers the core protocol, nothing else.
//
//   vesper-test-compositor SOCKET_NAME [INTERFACE:VERSION ...]
//   vesper-test-compositor --hangup SOCKET_NAME
//
// The socket is created in $XDG_RUNTIME_DIR. "ready" is printed once clients
// can connect. With --hangup every connection is accepted and closed at once.
// SIGTERM ends it; it also ends by itself after two minutes.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <wayland-server-core.h>

namespace {

// Each global owns its interface name, and the wl_interface built from it points at that string's
// characters, so a FakeGlobal has to stay at one address. main keeps each one behind a unique_ptr,
// which keeps that pointer valid while the vector grows.
struct FakeGlobal {
    std::string name;
    wl_interface interface{};
};

// Binding only creates a resource of the fake interface at the version the client asked for. No
// implementation is attached, so the client gets an object id and nothing more.
void bind_global(wl_client* client, void* data, std::uint32_t version, std::uint32_t id)
{
    auto* global = static_cast<FakeGlobal*>(data);
    wl_resource_create(client, &global->interface, static_cast<int>(version), id);
}

// Runs from the event loop when SIGTERM arrives. Terminating the display makes wl_display_run
// return, so main goes on to destroy the display and exit with status 0.
int on_terminate(int, void* data)
{
    wl_display_terminate(static_cast<wl_display*>(data));
    return 0;
}

// The hangup mode does not use libwayland at all. It binds a plain Unix stream socket at
// $XDG_RUNTIME_DIR/NAME and closes every connection as soon as it is accepted.
int run_hangup(const char* name)
{
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime_dir) {
        std::fprintf(stderr, "XDG_RUNTIME_DIR is not set\n");
        return 1;
    }
    std::string path = std::string(runtime_dir) + "/" + name;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path and its terminating NUL must fit in sun_path, which holds 108 bytes on Linux, so at
    // most 107 characters are allowed.
    if (fd < 0 || path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "cannot create the socket\n");
        return 1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        std::fprintf(stderr, "cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    // "ready" is printed only after listen succeeds, and it is flushed because stdout to a pipe is
    // buffered and a waiting test would otherwise never see it.
    std::printf("ready\n");
    std::fflush(stdout);
    // The loop only ends on an accept error other than EINTR (status 1) or when the alarm kills
    // the process.
    for (;;) {
        int client = ::accept(fd, nullptr, nullptr);
        if (client >= 0)
            ::close(client);
        else if (errno != EINTR)
            return 1;
    }
}

} // namespace

// The alarm is armed before either mode starts, so the process also dies on SIGALRM's default
// action if no test ever sends SIGTERM.
int main(int argc, char** argv)
{
    ::alarm(120);
    if (argc >= 3 && std::strcmp(argv[1], "--hangup") == 0)
        return run_hangup(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vesper-test-compositor SOCKET_NAME [INTERFACE:VERSION ...]\n");
        return 2;
    }

    wl_display* display = wl_display_create();
    if (!display || wl_display_add_socket(display, argv[1]) != 0) {
        std::fprintf(stderr, "cannot listen on %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }

    std::vector<std::unique_ptr<FakeGlobal>> globals;
    for (int i = 2; i < argc; ++i) {
        std::string spec = argv[i];
        // rfind takes the last colon, so an interface name may itself contain colons. atoi turns a
        // version that is not a number into 0.
        auto colon = spec.rfind(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "expected INTERFACE:VERSION, got %s\n", argv[i]);
            return 2;
        }
        auto global = std::make_unique<FakeGlobal>();
        global->name = spec.substr(0, colon);
        int version = std::atoi(spec.c_str() + colon + 1);
        // The interface declares no requests and no events; only its name and version reach
        // clients through the registry.
        global->interface = wl_interface{global->name.c_str(), version, 0, nullptr, 0, nullptr};
        if (!wl_global_create(display, &global->interface, version, global.get(), bind_global)) {
            std::fprintf(stderr, "cannot create the global %s\n", argv[i]);
            return 1;
        }
        globals.push_back(std::move(global));
    }

    // SIGTERM is reset to its default and then blocked, so that it is taken up by the event loop's
    // signal source instead of killing the process outright.
    std::signal(SIGTERM, SIG_DFL);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    wl_event_loop_add_signal(wl_display_get_event_loop(display), SIGTERM, on_terminate, display);

    std::printf("ready\n");
    std::fflush(stdout);
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
