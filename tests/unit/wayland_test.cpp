// has_server_decorations against a tiny real compositor that announces the
// globals each case chooses.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/invoke.h"

using namespace vesper::test;

namespace {

// The test compositor, running until it is destroyed.
class Compositor {
public:
    Compositor(const std::string& runtime_dir, std::vector<std::string> args)
    {
        args.insert(args.begin(), VESPER_TEST_COMPOSITOR_PATH);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = ::fork();
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        pollfd fd{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&fd, 1, 10000) > 0) {
            char buffer[64];
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        if (line != "ready\n")
            throw std::runtime_error("the test compositor did not start");
    }
    ~Compositor()
    {
        ::kill(m_pid, SIGTERM);
        int status;
        ::waitpid(m_pid, &status, 0);
    }
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

private:
    pid_t m_pid = -1;
};

InvokeOptions wayland_env(const TempDir& runtime, const std::string& display)
{
    return {.env = {{"XDG_RUNTIME_DIR", runtime.path().string()}, {"WAYLAND_DISPLAY", display}},
            .unset = {"WAYLAND_SOCKET"}};
}

} // namespace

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
