#include "shell/schemes.h"

#include <libsoup/soup.h>

#include "shell/gobject_ptr.h"

namespace vesper::shell {

void finish_request_with_stream(WebKitURISchemeRequest* request, guint status, const char* reason,
                                const char* content_type, GInputStream* stream, gint64 length, const char* csp,
                                const char* allow_origin)
{
    auto response = adopt(webkit_uri_scheme_response_new(stream, length));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (csp)
        soup_message_headers_append(headers, "Content-Security-Policy", csp);
    if (allow_origin)
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin);
    // Takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_request(WebKitURISchemeRequest* request, guint status, const char* reason, const char* content_type,
                    std::string body, const char* csp, const char* allow_origin)
{
    const auto length = static_cast<gint64>(body.size());
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    finish_request_with_stream(request, status, reason, content_type, stream.get(), length, csp, allow_origin);
}

void register_scheme_security(WebKitWebContext* context)
{
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {kAppScheme, kAssetScheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    // Pages of other schemes (an outside site in a frame) cannot show the
    // application's own files.
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, kAppScheme);
    // Local files: only documents of a local scheme may show or fetch them,
    // and the app scheme is the only other local one, so an outside frame's
    // <img>, fetch or CSS never reaches the asset scheme's handler. The app
    // page's own policy keeps it off file: addresses.
    webkit_security_manager_register_uri_scheme_as_local(security, kAssetScheme);
    webkit_security_manager_register_uri_scheme_as_local(security, kAppScheme);
}

} // namespace vesper::shell
