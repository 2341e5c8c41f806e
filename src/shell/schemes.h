#pragma once
// The two URI schemes of the web view: the embedded page files and the
// local files of the asset scope.
#include <filesystem>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "core/manifest.h"
#include "shell/asset_path.h"

namespace vesper::shell {

inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAssetScheme = "asset";
inline constexpr const char* kAppOrigin = "app://localhost";
inline constexpr const char* kAppPage = "app://localhost/index.html";

// The page's content security policy: the manifest's policy with the
// script and style sources of the shell added.
std::string content_security_policy(const Manifest& manifest);

// Serves app://localhost/<path> from the table; the table must outlive the context.
void register_app_scheme(WebKitWebContext* context, const AssetTable& table, std::string csp);

// Folders whose files asset://localhost/<encoded path> may serve.
struct AssetScope {
    std::vector<ScopeFolder> allow;
    std::vector<ScopeFolder> deny;
};
// The manifest's "$APPLOCALDATA/.../**" patterns made into folders.
AssetScope resolve_asset_scope(const Manifest& manifest, const std::filesystem::path& app_local_data);

void register_asset_scheme(WebKitWebContext* context, AssetScope scope);

// Both schemes secure and CORS-enabled; the app scheme display-isolated.
void register_scheme_security(WebKitWebContext* context);

// Finishes a request with a status, a content type and a body.
void finish_request(WebKitURISchemeRequest* request, guint status, const char* reason, const char* content_type,
                    std::string body, const char* csp = nullptr, const char* allow_origin = nullptr);
// The same with a body that the web engine reads from `stream` as it goes
// (`length` bytes, -1 when unknown).
void finish_request_with_stream(WebKitURISchemeRequest* request, guint status, const char* reason,
                                const char* content_type, GInputStream* stream, gint64 length,
                                const char* csp = nullptr, const char* allow_origin = nullptr);

} // namespace vesper::shell
