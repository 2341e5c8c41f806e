#include "lib/run.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <pthread.h>
#include <string>

#include "core/app_error.h"
#include "lib/dispatch.h"
#include "core/manifest.h"
#include "lib/setup.h"
#include "platform/app_context.h"
#include "platform/main_thread.h"
#include "shell/service.h"
#include "shell/shell.h"

namespace vesper {

namespace {

constexpr std::size_t kManifestStack = 8 * 1024 * 1024;
// How long the end of the loop waits for the runtime's workers.
constexpr std::chrono::seconds kWorkersEndLimit{5};

struct ManifestJob {
    std::optional<Manifest> manifest;
    std::string failure;
};

void* build_manifest_thread(void* data)
{
    auto* job = static_cast<ManifestJob*>(data);
    pthread_setname_np(pthread_self(), "app-context");
    try {
        job->manifest.emplace(build_manifest(asset_table()));
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown error";
    }
    return nullptr;
}

// Builds the manifest on a thread with an 8 MiB stack and waits for it.
Manifest build_manifest_on_thread()
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kManifestStack);
    ManifestJob job;
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, build_manifest_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", os_error_text(rc).c_str());
        std::exit(101);
    }
    pthread_join(thread, nullptr);
    if (!job.manifest) {
        std::fprintf(stderr, "the generated application context failed during its creation: %s\n", job.failure.c_str());
        std::exit(101);
    }
    return std::move(*job.manifest);
}

// The tasks still running end with the loop. The runtime's workers stop
// first, while the main loop is served (a worker may be waiting on it), for
// a few seconds at most; then the runtime goes, and with it the tasks left
// waiting: their transfers are cancelled and their coroutine frames
// unwound, so what they hold is let go (a picture's temporary file is
// removed). Workers that do not stop in time are left to the process's end.
void end_tasks(AppContext& context)
{
    Runtime* runtime = context.started_runtime();
    if (!runtime)
        return;
    if (serve_main_while([runtime] { runtime->shutdown(); }, kWorkersEndLimit))
        context.end_runtime();
}

} // namespace

int run() { run(RunOptions{}); }

int run(RunOptions options)
{
    shell::AppBuilder builder;
    builder.service(shell::make_log_service())
        .service(shell::make_notification_service())
        .service(shell::make_fs_service())
        .service(shell::make_opener_service())
        .service(shell::make_clipboard_service())
        .service(shell::make_dialog_service());
    builder.setup([schedule = options.notification_schedule](AppContext& app) { setup_app(app, schedule); })
        .command_handler(dispatch_command);
    if (options.test_harness)
        builder.test_harness(std::move(options.test_harness));

    auto app = std::move(builder).build(build_manifest_on_thread());
    if (!app) {
        std::fprintf(stderr, "Fatal: failed to run application: %s\n", app.error().c_str());
        std::exit(1);
    }
    int status = shell::run_application(**app);
    end_tasks(shell::application_context(**app));
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace vesper
