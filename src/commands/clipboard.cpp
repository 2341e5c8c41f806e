/*
 * Copies the "text" argument to the clipboard through the app's clipboard service and replies null
 * on success.
 */
#include "commands/clipboard.h"

#include "core/args.h"
#include "platform/app_context.h"
#include "platform/log.h"

namespace vesper {

namespace {

asio::awaitable<Reply> copy_to_clipboard(AppContext& app, JsonDoc args)
{
    ArgReader reader("copy_to_clipboard", args);
    auto text = reader.text("text");
    if (!text)
        co_return reader.rejection();
    // The write runs directly in this coroutine, unlike fetch_plan_and_copy in face.cpp, which
    // moves its clipboard write to run_blocking.
    auto put = app.clipboard().put_text(*text);
    if (!put) {
        // The same message text is logged and returned as a general error.
        auto message = fmt::format("Clipboard write failed: {}", put.error());
        LOG_ERROR("vesper_lib::commands::clipboard", "{}", message);
        co_return Reply::error(AppError::general(message));
    }
    co_return Reply::null();
}

const CommandEntry kCommands[] = {
    {"copy_to_clipboard", nullptr, copy_to_clipboard},
};

} // namespace

std::span<const CommandEntry> clipboard_commands() { return kCommands; }

} // namespace vesper
