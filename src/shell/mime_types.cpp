/*
 * Picks a content type for a path from its extension, and for image data from its leading
 * signature bytes before falling back to the path.
 */
#include "shell/mime_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace vesper::shell {

std::string_view mime_type_for_path(std::string_view path)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
        {"html", "text/html"},
        {"htm", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"wasm", "application/wasm"},
        {"txt", "text/plain"},
    }};
    // Only the last path segment counts, so a dot in a directory name is ignored: "v1.2/readme"
    // has no extension and gets application/octet-stream.
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return "application/octet-stream";
    std::string ext(name.substr(dot + 1));
    // Matching ignores case: "Logo.PNG" yields image/png.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [known, type] : kTypes)
        if (known == ext)
            return type;
    return "application/octet-stream";
}

std::string_view mime_type_for_image(std::string_view data, std::string_view path)
{
    if (data.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (data.starts_with("\xff\xd8\xff"))
        return "image/jpeg";
    if (data.starts_with("GIF87a") || data.starts_with("GIF89a"))
        return "image/gif";
    // The size check keeps substr in range: WebP needs RIFF at offset 0 and WEBP at offset 8.
    if (data.size() >= 12 && data.starts_with("RIFF") && data.substr(8, 4) == "WEBP")
        return "image/webp";
    // Data with none of these signatures is typed by its path alone.
    return mime_type_for_path(path);
}

} // namespace vesper::shell
