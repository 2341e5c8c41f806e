// The web engine never saves a file: every download it starts is cancelled.
// The program's own saves go through its save dialog and commands.
#include <string>

#include "core/text.h"
#include "shell/application.h"
#include "shell/outside_records.h"

namespace vesper::shell {

namespace {

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    // Cancelled before a destination is chosen, so nothing is written.
    webkit_download_cancel(download);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::string_view shown = uri ? uri : "";
    // Data addresses carry the content itself; long ones are cut to the scheme.
    const std::size_t colon = shown.find(':');
    if (shown.size() > 200 || shown.starts_with("data:"))
        shown = shown.substr(0, colon == std::string_view::npos ? 0 : colon + 1);
    record_outside(OutsideRecord::Download, "Refused a download of the web page: " + quote_text(shown));
}

} // namespace

void refuse_downloads(WebKitWebContext* context)
{
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

} // namespace vesper::shell
