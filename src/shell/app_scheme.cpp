// app://localhost/<path>: the embedded web files, decompressed as they are
// served. Only paths of the table are answered; nothing is read from disk.
#include "shell/schemes.h"

#include <cstring>
#include <memory>

#include <brotli/decode.h>

#include "shell/mime_types.h"

namespace vesper::shell {

namespace {

// User data handed to WebKit with the scheme; table is held by reference, so the AssetTable must
// outlive the web context.
struct AppScheme {
    const AssetTable& table;
    std::string csp;
};

bool brotli_decompress(std::string_view compressed, std::string& out)
{
    // The unique_ptr deleter destroys the decoder on every return path.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return false;
    size_t available_in = compressed.size();
    auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
    // Output is drained through a 64 KiB stack buffer: each round appends what was written and
    // loops while the decoder asks for more output space.
    uint8_t buffer[65536];
    while (true) {
        size_t available_out = sizeof buffer;
        uint8_t* next_out = buffer;
        auto result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return available_in == 0;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            continue;
        return false; // an error, or a stream that ends early
    }
}

void on_request(WebKitURISchemeRequest* request, gpointer data)
{
    const auto* scheme = static_cast<const AppScheme*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    // Only localhost with no port and no user info is served; anything else gets a 404, the same
    // as an unknown path.
    if (!parsed || g_strcmp0(g_uri_get_host(parsed), "localhost") != 0 || g_uri_get_port(parsed) != -1
        || g_uri_get_userinfo(parsed)) {
        finish_request(request, 404, "Not Found", "text/plain", "Not Found");
        return;
    }
    std::string path = g_uri_get_path(parsed);
    if (path.empty() || path == "/")
        path = "/index.html";
    auto it = scheme->table.files.find(path);
    if (it == scheme->table.files.end()) {
        finish_request(request, 404, "Not Found", "text/plain", "Not Found");
        return;
    }
    std::string body;
    // Each hit is decompressed anew; nothing is cached between requests.
    if (!brotli_decompress(it->second, body)) {
        finish_request(request, 500, "Internal Server Error", "text/plain", "the embedded file is damaged");
        return;
    }
    std::string type(mime_type_for_path(path));
    bool html = type == "text/html";
    // Text types, SVG and JSON get an explicit UTF-8 charset, as in "text/css;charset=utf-8"; the
    // policy header goes only with HTML responses.
    if (html || type.starts_with("text/") || type == "image/svg+xml" || type == "application/json")
        type += ";charset=utf-8";
    finish_request(request, 200, "OK", type.c_str(), std::move(body), html ? scheme->csp.c_str() : nullptr);
}

} // namespace

void register_app_scheme(WebKitWebContext* context, const AssetTable& table, std::string csp)
{
    // The destroy-notify callback frees this struct when WebKit drops the handler, so it lives
    // exactly as long as the registration.
    auto* scheme = new AppScheme{table, std::move(csp)};
    webkit_web_context_register_uri_scheme(context, kAppScheme, on_request, scheme,
                                           [](gpointer p) { delete static_cast<AppScheme*>(p); });
}

std::string content_security_policy(const Manifest& manifest)
{
    std::string policy = manifest.content_security_policy;
    // Trailing spaces and semicolons are stripped, so the joined policy has exactly one "; "
    // between directives.
    while (!policy.empty() && (policy.back() == ' ' || policy.back() == ';'))
        policy.pop_back();
    std::string scripts = "script-src 'self'";
    // 'unsafe-eval' is carried into script-src only when the manifest's policy mentions it
    // somewhere.
    if (policy.find("'unsafe-eval'") != std::string::npos)
        scripts += " 'unsafe-eval'";
    for (const auto& hash : manifest.assets.script_hashes)
        scripts += " " + hash;
    if (auto it = manifest.assets.inline_script_hashes.find("/index.html");
        it != manifest.assets.inline_script_hashes.end())
        for (const auto& hash : it->second)
            scripts += " " + hash;
    if (!policy.empty())
        policy += "; ";
    // A policy of "default-src 'self';" with one script hash H gives "default-src 'self';
    // script-src 'self' H; style-src 'self' 'unsafe-inline'".
    return policy + scripts + "; style-src 'self' 'unsafe-inline'";
}

} // namespace vesper::shell
