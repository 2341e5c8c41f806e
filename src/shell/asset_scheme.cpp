// asset://localhost/<percent-encoded absolute path>: local files of the
// asset scope, checked after every symbolic link is resolved.
#include <cstring>

#include "core/text.h"
#include "shell/asset_path.h"
#include "shell/mime_types.h"
#include "shell/schemes.h"

namespace vesper::shell {

namespace {

constexpr std::string_view kPrefix = "asset://localhost/";

bool inside_any(const std::string& path, const std::vector<std::filesystem::path>& roots)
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
        auto data_read = read_all(fd->get());
        if (!data_read) {
            finish_request(request, 500, "Internal Server Error", "text/plain", data_read.error(), nullptr, kAppOrigin);
            return;
        }
        std::string type(mime_type_for_image(*data_read, *path));
        // The application's page may also read answers with fetch().
        finish_request(request, 200, "OK", type.c_str(), std::move(*data_read), nullptr, kAppOrigin);
        return;
    }
    finish_request(request, 403, "Forbidden", "text/plain", "Forbidden", nullptr, kAppOrigin);
}

} // namespace

AssetScope resolve_asset_scope(const Manifest& manifest, const std::filesystem::path& app_local_data)
{
    constexpr std::string_view variable = "$APPLOCALDATA";
    auto to_root = [&](const std::string& pattern) -> std::optional<std::filesystem::path> {
        std::string_view p(pattern);
        if (!p.starts_with(variable) || !p.ends_with("/**") || app_local_data.empty())
            return std::nullopt;
        p.remove_prefix(variable.size());
        p.remove_suffix(3);
        return app_local_data.string() + std::string(p);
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
