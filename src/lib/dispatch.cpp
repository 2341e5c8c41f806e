/*
 * Builds the list of every command once and looks each call up by name. A refused call gets its
 * rejection, a command with a main handler is answered at once on the calling thread, and any
 * other runs in a coroutine spawned on the runtime that always sends one reply.
 */
#include "lib/dispatch.h"

#include <exception>
#include <utility>
#include <vector>

#include <asio/post.hpp>

#include "commands/cache/cache.h"
#include "commands/checklist.h"
#include "commands/clipboard.h"
#include "commands/face.h"
#include "commands/player.h"
#include "commands/settings.h"
#include "commands/share.h"
#include "commands/timer.h"
#include "commands/window.h"
#include "platform/app_context.h"
#include "platform/log.h"

namespace vesper {

namespace {

std::vector<CommandEntry> build_table()
{
    std::vector<CommandEntry> table;
    // Groups are joined in this order, and find_command takes the first match, so a name repeated
    // in a later group is never reached.
    for (auto group : {
             settings_commands(),
             share_commands(),
             timer_commands(),
             face_commands(),
             player_commands(),
             image_cache_commands(),
             face_cache_commands(),
             checklist_commands(),
             clipboard_commands(),
             window_commands(),
         })
        table.insert(table.end(), group.begin(), group.end());
    return table;
}

asio::awaitable<void> run_task(AppContext& app, const CommandEntry* entry, CommandCall call)
{
    Reply reply;
    try {
        // The call, and with it the responder, lives in the coroutine frame until the reply is
        // sent.
        reply = co_await entry->task(app, std::move(call.args));
    } catch (const std::exception& e) {
        // Only std::exception is caught; the caller then gets a general error carrying the same
        // text.
        LOG_ERROR("vesper_lib", "Command {} failed unexpectedly: {}", entry->name, e.what());
        reply = Reply::error(AppError::general(fmt::format("internal error: {}", e.what())));
    }
    call.responder->respond(std::move(reply));
}

// Arguments that take a while to free: not on the main thread.
constexpr std::size_t kLargeArgs = 1 << 20;

} // namespace

std::span<const CommandEntry> command_table()
{
    // Built on first use, and the static initialisation makes a concurrent first call wait for it.
    static const std::vector<CommandEntry> table = build_table();
    return table;
}

const CommandEntry* find_command(std::string_view name)
{
    for (const auto& entry : command_table())
        if (name == entry.name)
            return &entry;
    return nullptr;
}

bool dispatch_command(AppContext& app, CommandCall call)
{
    const CommandEntry* entry = find_command(call.name);
    if (!entry)
        return false;
    // A refusal is answered only after the name is found, so an unknown name still answers false.
    if (call.refusal) {
        call.responder->respond(Reply::rejection(*call.refusal));
        return true;
    }
    if (entry->main) {
        call.responder->respond(entry->main(app, call.args));
        // Above 1 MiB (1048576 bytes), the arguments are moved into a lambda posted to the
        // blocking pool, so they are freed there when it runs.
        if (call.args.footprint() > kLargeArgs)
            asio::post(app.runtime().blocking_pool(), [args = std::move(call.args)] {});
        return true;
    }
    app.runtime().spawn(run_task(app, entry, std::move(call)));
    return true;
}

} // namespace vesper
