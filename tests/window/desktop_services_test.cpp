// The desktop services as the commands use them: the clipboard read back by
// another program, notifications received by a stand-in daemon on the bus.
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

#include <glib.h>

#include "shell/desktop_services.h"
#include "shell/shell.h"
#include "window/page.h"

namespace vesper::test {

namespace {

// Runs fn on a worker while this (main) thread serves the main loop.
template <class F>
auto while_serving(F fn) -> decltype(fn())
{
    auto done = std::async(std::launch::async, fn);
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        g_main_context_iteration(nullptr, FALSE), std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done.get();
}

InvokeResult read_clipboard(const std::string& target)
{
    return while_serving([&] { return run_program({"xclip", "-o", "-selection", "clipboard", "-t", target}); });
}

} // namespace

TEST(DesktopClipboard, TextAndImagesAreReadBackByAnotherProgram)
{
    ASSERT_TRUE(shell::open_display());
    auto clipboard = shell::DesktopClipboard::create();
    const std::string text = "ART123 face code \u4e2d\u6587 \"quoted\"";
    auto put = while_serving([&] { return clipboard->put_text(text); });
    ASSERT_TRUE(put) << put.error();
    EXPECT_TRUE(clipboard->holds_content());
    auto read = read_clipboard("UTF8_STRING");
    EXPECT_EQ(read.exit_code, 0) << read.err;
    EXPECT_EQ(read.out, text);

    // 2 x 1 pixels, red then transparent.
    std::vector<std::uint8_t> rgba{255, 0, 0, 255, 0, 0, 0, 0};
    auto image = while_serving([&] { return clipboard->put_image(2, 1, rgba); });
    ASSERT_TRUE(image) << image.error();
    auto png = read_clipboard("image/png");
    ASSERT_EQ(png.exit_code, 0) << png.err;
    ASSERT_GE(png.out.size(), 24u);
    EXPECT_EQ(png.out.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.out.substr(16, 8), std::string("\0\0\0\2\0\0\0\1", 8)); // IHDR width and height

    EXPECT_FALSE(while_serving([&] { return clipboard->put_image(2, 2, rgba); }));
    EXPECT_FALSE(while_serving([&] { return clipboard->put_image(0, 0, {}); }));

    // Another owner ends this process's hold.
    while_serving([] {
        return run_program({"sh", "-c", "printf other | xclip -selection clipboard -loops 1 >/dev/null 2>&1 &"});
    });
    for (int i = 0; i < 100 && clipboard->holds_content(); ++i)
        while_serving([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); return 0; });
    EXPECT_FALSE(clipboard->holds_content());
    EXPECT_EQ(read_clipboard("UTF8_STRING").out, "other"); // also ends that xclip
}

} // namespace vesper::test
