#pragma once
// The application manifest: the program's built-in description of itself for
// the window shell. Every value is a constant of the program.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vesper {

// The embedded web files: path -> Brotli-compressed bytes, plus the
// 'sha256-...' hashes of the scripts for the content security policy.
struct AssetTable {
    std::map<std::string, std::string_view, std::less<>> files;
    std::vector<std::string> script_hashes;
    // Entry file -> hashes of its inline scripts.
    std::map<std::string, std::vector<std::string>> inline_script_hashes;
};

// The table compiled into the program from the built web interface.
AssetTable asset_table();

struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title = "Zephra Toolkit";
    int width = 800;
    int height = 600;
    bool decorations = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool visible = true;
    bool focus = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool drag_drop = true;
};

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
};

struct Manifest {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    SemVer package_version;
    std::vector<std::string> package_authors;
    std::string package_description;
    std::string frontend_dist;
    std::string dev_url;
    bool global_page_api = true;

    WindowConfig window;

    std::string content_security_policy;
    bool asset_protocol = true;
    // Allowed path patterns of the asset protocol, "$APPLOCALDATA/..." form.
    std::vector<std::string> asset_scope_allow;
    std::vector<std::string> asset_scope_deny;

    std::vector<std::string> bundle_icons;
    // 32 x 32 RGBA, rows top to bottom.
    std::vector<std::uint8_t> window_icon_rgba;
    int window_icon_size = 32;

    // Window label pattern the grants hold for.
    std::string permission_window_pattern = "main";
    // Shell commands the page may call, as "plugin:service|command".
    std::vector<std::string> allowed_commands;
    // Opener address patterns ("https://*", ...).
    std::vector<std::string> opener_url_scope;

    AssetTable assets;
};

// Assembles the manifest; takes the table by value and moves it in.
Manifest build_manifest(AssetTable assets);

} // namespace vesper
