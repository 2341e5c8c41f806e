// asset://localhost/<percent-encoded absolute path>: local files of the
// asset scope, checked after every symbolic link is resolved. The checked
// file is handed to the web engine as a stream, which it reads piece by
// piece on GIO's worker threads, so no size of file blocks the main loop or
// is held in memory whole.
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gunixinputstream.h>

#include <fmt/format.h>

#include "core/fileio.h"
#include "core/text.h"
#include "shell/asset_path.h"
#include "shell/gobject_ptr.h"
#include "shell/mime_types.h"
#include "shell/schemes.h"

namespace vesper::shell {

namespace {

constexpr std::string_view kPrefix = "asset://localhost/";

bool inside_any(const std::string& path, const std::vector<ScopeFolder>& roots)
{
    for (const auto& root : roots)
        if (open_in_scope(path, root))
            return true;
    return false;
}

void on_request(WebKitURISchemeRequest* request, gpointer data)
{
    const auto* scope = static_cast<const AssetScope*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri.starts_with(kPrefix)) {
        finish_request(request, 403, "Forbidden", "text/plain", "Forbidden", nullptr, kAppOrigin);
        return;
    }
    auto encoded = uri.substr(kPrefix.size());
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    auto path = decode_asset_path(encoded);
    if (!path) {
        finish_request(request, 403, "Forbidden", "text/plain", "Forbidden", nullptr, kAppOrigin);
        return;
    }
    for (const auto& root : scope->allow) {
        auto fd = open_in_scope(*path, root);
        if (!fd)
            continue;
        if (inside_any(*path, scope->deny))
            break;
        struct stat st {};
        if (::fstat(fd->get(), &st) != 0) {
            finish_request(request, 500, "Internal Server Error", "text/plain", "cannot read the file", nullptr,
                           kAppOrigin);
            return;
        }
        // Only pictures are served here, and none larger than a download may be.
        if (static_cast<std::uint64_t>(st.st_size) > kPictureFileLimit) {
            const auto text = fmt::format("the file is larger than the {} MiB limit for a picture",
                                          kPictureFileLimit >> 20);
            finish_request(request, 403, "Forbidden", "text/plain", text, nullptr, kAppOrigin);
            return;
        }
        // The type comes from the first bytes; the stream starts at offset 0.
        char head[16];
        const ssize_t got = ::pread(fd->get(), head, sizeof head, 0);
        std::string type(mime_type_for_image(std::string_view(head, got > 0 ? static_cast<std::size_t>(got) : 0), *path));
        auto stream = adopt(g_unix_input_stream_new(fd->release(), TRUE));
        // The application's page may also read answers with fetch().
        finish_request_with_stream(request, 200, "OK", type.c_str(), stream.get(), static_cast<gint64>(st.st_size),
                                   nullptr, kAppOrigin);
        return;
    }
    finish_request(request, 403, "Forbidden", "text/plain", "Forbidden", nullptr, kAppOrigin);
}

} // namespace

AssetScope resolve_asset_scope(const Manifest& manifest, const std::filesystem::path& app_local_data)
{
    constexpr std::string_view variable = "$APPLOCALDATA";
    // The data folder is resolved when a file is asked for; the folders
    // named below it are taken as named.
    auto to_root = [&](const std::string& pattern) -> std::optional<ScopeFolder> {
        std::string_view p(pattern);
        if (!p.starts_with(variable) || !p.ends_with("/**") || app_local_data.empty())
            return std::nullopt;
        p.remove_prefix(variable.size());
        if (!p.starts_with('/'))
            return std::nullopt;
        p.remove_suffix(3);
        while (p.starts_with('/'))
            p.remove_prefix(1);
        return ScopeFolder(app_local_data, std::filesystem::path(p));
    };
    AssetScope scope;
    for (const auto& pattern : manifest.asset_scope_allow)
        if (auto root = to_root(pattern))
            scope.allow.push_back(*root);
    for (const auto& pattern : manifest.asset_scope_deny) {
        auto root = to_root(pattern);
        if (!root)
            return {}; // a denial that cannot be honoured allows nothing
        scope.deny.push_back(*root);
    }
    return scope;
}

void register_asset_scheme(WebKitWebContext* context, AssetScope scope)
{
    auto* owned = new AssetScope(std::move(scope));
    webkit_web_context_register_uri_scheme(context, kAssetScheme, on_request, owned,
                                           [](gpointer p) { delete static_cast<AssetScope*>(p); });
}

} // namespace vesper::shell
