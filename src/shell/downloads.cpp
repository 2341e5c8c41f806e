// The web engine never saves a file: every download it starts is cancelled.
// The program's own saves go through its save dialog and commands.
#include <string>

#include "core/text.h"
#include "platform/log.h"
#include "shell/application.h"

namespace vesper::shell {

namespace {

constexpr const char* kLogTarget = "vesper_lib::shell::downloads";

// At most one record a second, so that a page cannot flood the capped log;
// the others are counted in one record a second later.
struct RefusalRecords {
    gint64 last = 0;
    std::size_t unrecorded = 0;
    guint summary = 0;
};

gboolean write_summary(gpointer data)
{
    auto& records = *static_cast<RefusalRecords*>(data);
    LOG_WARN(kLogTarget, "Refused {} more downloads of the web page", records.unrecorded);
    records.unrecorded = 0;
    records.summary = 0;
    records.last = g_get_monotonic_time();
    return G_SOURCE_REMOVE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data)
{
    // Cancelled before a destination is chosen, so nothing is written.
    webkit_download_cancel(download);
    auto& records = *static_cast<RefusalRecords*>(data);
    const gint64 now = g_get_monotonic_time();
    if (records.summary || (records.last && now - records.last < G_USEC_PER_SEC)) {
        ++records.unrecorded;
        if (!records.summary)
            records.summary = g_timeout_add_seconds(1, write_summary, &records);
        return;
    }
    records.last = now;
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::string_view shown = uri ? uri : "";
    // Data addresses carry the content itself; long ones are cut to the scheme.
    const std::size_t colon = shown.find(':');
    if (shown.size() > 200 || shown.starts_with("data:"))
        shown = shown.substr(0, colon == std::string_view::npos ? 0 : colon + 1);
    LOG_WARN(kLogTarget, "Refused a download of the web page: {}", quote_text(shown));
}

} // namespace

void refuse_downloads(WebKitWebContext* context)
{
    // Lives as long as the program: the context is never freed before exit.
    static RefusalRecords records;
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &records);
}

} // namespace vesper::shell
