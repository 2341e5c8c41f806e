// copy_to_clipboard through the real dispatcher; under a display the text is
// read back by another process.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "support/invoke.h"

using namespace vesper::test;

// With both display variables unset, the answer starts with the general prefix followed by a
// non-empty reason. The log record carries the same text without that prefix.
TEST(Clipboard, WithoutADisplayTheWriteFailsAfterItsRecord)
{
    TempDir home;
    auto r = invoke(home.path(), "copy_to_clipboard", R"({"text":"ART123"})", {.unset = {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_FALSE(r.ok);
    const std::string prefix = "General application error: Clipboard write failed: ";
    auto text = nlohmann::json::parse(r.answer).get<std::string>();
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    EXPECT_GT(text.size(), prefix.size());
    auto log = read_log(home.path());
    EXPECT_NE(log.find("[vesper_lib::commands::clipboard][ERROR] " + text.substr(std::string("General application error: ").size())),
              std::string::npos)
        << log;
}

// A non-string argument is refused before the command runs, so nothing at all is logged.
TEST(Clipboard, ArgumentMustBeText)
{
    TempDir home;
    auto r = invoke(home.path(), "copy_to_clipboard", R"({"text":5})");
    EXPECT_EQ(r.answer, "\"invalid args `text` for command `copy_to_clipboard`: invalid type: integer `5`, expected a string\"");
    EXPECT_EQ(read_log(home.path()), "");
}

TEST(Clipboard, TextIsReadBackByAnotherProcess)
{
    ClipboardLock clipboard;
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    TempDir home;
    // Only WAYLAND_DISPLAY is unset, so the write goes to the X clipboard that xclip reads.
    InvokeOptions options{.unset = {"WAYLAND_DISPLAY"}};
    for (const std::string text : {"ART 12/3 \xE6\x97\xA5 \"q\" line\nnext", ""}) {
        SCOPED_TRACE(text);
        // The holding child stays alive after answering; under X11 the selection is served by its
        // owner, so xclip can only read it while that process lives. The empty string is checked
        // too.
        auto holder = invoke_holding_clipboard(home.path(), "copy_to_clipboard", nlohmann::json{{"text", text}}.dump(), options);
        EXPECT_EQ(holder->read_line(), "ok null");
        auto read = run_program({"xclip", "-o", "-selection", "clipboard"}, {.timeout = std::chrono::seconds(10)});
        EXPECT_EQ(read.exit_code, 0) << read.err;
        EXPECT_EQ(read.out, text);
    }
}
