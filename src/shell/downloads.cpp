// The web engine never saves a file: every download it starts is cancelled.
// The program's own saves go through its save dialog and commands.
#include "core/text.h"
#include "platform/log.h"
#include "shell/application.h"

namespace vesper::shell {

namespace {

constexpr const char* kLogTarget = "vesper_lib::shell::downloads";

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    // Cancelled before a destination is chosen, so nothing is written.
    webkit_download_cancel(download);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::string_view shown = uri ? uri : "";
    // Data and blob addresses can be long and carry the content itself.
    const std::size_t colon = shown.find(':');
    if (shown.size() > 200 || shown.starts_with("data:"))
        shown = shown.substr(0, colon == std::string_view::npos ? 0 : colon + 1);
    LOG_WARN(kLogTarget, "Refused a download of the web page: {}", quote_text(shown));
}

} // namespace

void refuse_downloads(WebKitWebContext* context)
{
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

} // namespace vesper::shell
