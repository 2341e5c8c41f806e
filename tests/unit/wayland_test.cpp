// has_server_decorations against a tiny real compositor that announces the
// globals each case chooses.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/invoke.h"

using namespace vesper::test;

namespace {

// The test compositor, listening once it has said so.
class Compositor {
public:
    // Starts the test compositor with XDG_RUNTIME_DIR pointing at the case's folder and blocks
    // until it prints "ready", so clients connect only once it listens. Any other first line
    // throws and ends the case.
    Compositor(const std::string& runtime_dir, std::vector<std::string> args)
        : m_process(with_program(std::move(args)), {.env = {{"XDG_RUNTIME_DIR", runtime_dir}}})
    {
        if (m_process.read_line() != "ready")
            throw std::runtime_error("the test compositor did not start");
    }

private:
    // The compositor's path goes first. The rest is a socket name with globals to announce as
    // "name:version", optionally preceded by a flag such as --hangup.
    static std::vector<std::string> with_program(std::vector<std::string> args)
    {
        args.insert(args.begin(), VESPER_TEST_COMPOSITOR_PATH);
        return args;
    }

    // The running compositor, owned by this object for its whole lifetime.
    BackgroundProgram m_process;
};

InvokeOptions wayland_env(const TempDir& runtime, const std::string& display)
{
    // The client looks up the socket by WAYLAND_DISPLAY under XDG_RUNTIME_DIR. WAYLAND_SOCKET is
    // unset so an inherited connection cannot take the place of the named one.
    return {.env = {{"XDG_RUNTIME_DIR", runtime.path().string()}, {"WAYLAND_DISPLAY", display}},
            .unset = {"WAYLAND_SOCKET"}};
}

} // namespace

// The answer is "true" only for the exact global name zxdg_decoration_manager_v1, at any version.
// Longer, shorter or differently cased names give "false", and in neither case is anything logged.
TEST(Wayland, AnswersWhetherTheDecorationManagerIsAnnounced)
{
    struct Case {
        std::vector<std::string> globals;
        const char* answer;
    };
    const Case cases[] = {
        {{"wl_compositor:4", "zxdg_decoration_manager_v1:1", "xdg_wm_base:2"}, "true"},
        {{"zxdg_decoration_manager_v1:2"}, "true"},
        {{"zxdg_decoration_manager_v1:99"}, "true"},
        {{"wl_compositor:4", "xdg_wm_base:5", "wl_shm:1"}, "false"},
        {{}, "false"},
        {{"zxdg_decoration_manager_v10:1"}, "false"},
        {{"zxdg_decoration_manager_v1_extra:1"}, "false"},
        {{"zxdg_decoration_manager_v:1"}, "false"},
        {{"zxdg_decoration_manager:1"}, "false"},
        {{"Zxdg_decoration_manager_v1:1"}, "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.globals));
        // A fresh runtime and home per case keeps sockets and logs from leaking between rows.
        TempDir runtime, home;
        std::vector<std::string> args{"test-wl"};
        args.insert(args.end(), c.globals.begin(), c.globals.end());
        Compositor compositor(runtime.path().string(), args);
        auto r = invoke(home.path(), "has_server_decorations", "{}", wayland_env(runtime, "test-wl"));
        ASSERT_TRUE(r.ok) << r.answer << r.err;
        EXPECT_EQ(r.answer, c.answer);
        EXPECT_EQ(read_log(home.path()), "");
    }
}

// With WAYLAND_DISPLAY erased and unset, the answer is "false" and nothing is logged.
TEST(Wayland, NoDisplayVariableAnswersFalseSilently)
{
    TempDir runtime, home;
    Compositor compositor(runtime.path().string(), {"wayland-0", "zxdg_decoration_manager_v1:1"});
    auto unset = wayland_env(runtime, "");
    unset.env.erase("WAYLAND_DISPLAY");
    unset.unset.push_back("WAYLAND_DISPLAY");
    // Not valid UTF-8: also silent, even though a compositor listens under the default name.
    for (const auto& options : {unset, wayland_env(runtime, "wayland-\xff")}) {
        auto r = invoke(home.path(), "has_server_decorations", "{}", options);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.answer, "false");
        EXPECT_EQ(read_log(home.path()), "");
    }
}

// A name with no socket behind it, and an empty name, both answer "false" and log a connect
// warning.
TEST(Wayland, UnreachableCompositorIsAWarning)
{
    for (const char* display : {"no-such-compositor", ""}) {
        SCOPED_TRACE(display);
        TempDir runtime, home;
        auto r = invoke(home.path(), "has_server_decorations", "{}", wayland_env(runtime, display));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.answer, "false");
        auto log = read_log(home.path());
        EXPECT_NE(log.find("[vesper_lib::internal::wayland][WARN] Failed to connect to Wayland compositor: "), std::string::npos)
            << log;
    }
}

// With --hangup, the connection succeeds but the round trip fails, so only the round-trip warning
// appears.
TEST(Wayland, CompositorThatHangsUpIsARoundTripWarning)
{
    TempDir runtime, home;
    Compositor compositor(runtime.path().string(), {"--hangup", "test-wl"});
    auto r = invoke(home.path(), "has_server_decorations", "{}", wayland_env(runtime, "test-wl"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.answer, "false");
    auto log = read_log(home.path());
    EXPECT_NE(log.find("[vesper_lib::internal::wayland][WARN] Wayland roundtrip failed: "), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to connect"), std::string::npos);
}
