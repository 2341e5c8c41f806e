/*
 * Fills the manifest from constants: build_manifest sets the product, package and front-end fields
 * directly, takes the window from main_window and the command grants from allowed_commands, draws
 * the window icon at its stored size, and moves the caller's asset table in last. The asset table
 * is the only input; every other field comes from this file.
 */
#include "core/manifest.h"

#include <utility>

#include "core/app_icon.h"

namespace vesper {
namespace {

// One service and the command names granted under it; the views refer to string literals, which
// live for the whole run.
struct ServiceGrants {
    std::string_view service;
    std::vector<std::string_view> commands;
};

// The shell commands the page may call, by service. Two entries of the file
// system list name no command; they are kept as granted.
const ServiceGrants k_grants[] = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs",
     {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
      "scope-app-index", "scope-app-recursive"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
      "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu", "set_show_menu_on_left_click",
      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
      "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
      "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "minimize", "monitor_from_point", "outer_position", "outer_size",
      "primary_monitor", "scale_factor", "set_focus", "start_dragging", "theme", "title", "toggle_maximize"}},
};

// Flattens k_grants in table order into one string per listed name, e.g. service "dialog" with
// "ask" gives "plugin:dialog|ask"; nothing is filtered or deduplicated.
std::vector<std::string> allowed_commands()
{
    std::vector<std::string> out;
    for (const auto& grants : k_grants)
        for (auto command : grants.commands)
            out.push_back("plugin:" + std::string(grants.service) + "|" + std::string(command));
    return out;
}

// Each field is set to the value its member initialiser already holds, so this window stays the
// same if those defaults are edited.
WindowConfig main_window()
{
    WindowConfig w;
    w.label = "main";
    w.url = "index.html";
    w.title = "Zephra Toolkit";
    w.width = 800;
    w.height = 600;
    w.decorations = false;
    w.resizable = true;
    w.maximizable = true;
    w.minimizable = true;
    w.closable = true;
    w.fullscreen = false;
    w.maximized = false;
    w.visible = true;
    w.focus = true;
    w.transparent = false;
    w.shadow = true;
    w.always_on_top = false;
    w.skip_taskbar = false;
    w.drag_drop = true;
    return w;
}

} // namespace

Manifest build_manifest(AssetTable assets)
{
    Manifest m;
    m.product_name = "Vesper";
    m.version = "0.1.0";
    m.identifier = "com.brindle.zephra-face-converter";
    m.package_name = "Vesper";
    // The same version as the string above, in numeric form; nothing ties the two, so each must be
    // edited on its own.
    m.package_version = SemVer{0, 1, 0};
    m.package_authors = {"you"};
    m.package_description = "Zephra Face Converter";
    m.frontend_dist = "../dist";
    m.dev_url = "http://localhost:1420";
    m.global_page_api = true;

    m.window = main_window();

    m.content_security_policy =
        "default-src 'self' asset: https: http: ws: wss: data: blob: 'unsafe-inline' 'unsafe-eval';";
    m.asset_protocol = true;
    // One allowed pattern, the image cache folder and everything below it; the deny list is left
    // empty.
    m.asset_scope_allow = {"$APPLOCALDATA/image_cache/**"};
    m.asset_scope_deny = {};

    m.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
    // The size is stored first so that the icon is drawn at exactly the size recorded beside it.
    m.window_icon_size = 32;
    m.window_icon_rgba = draw_app_icon(m.window_icon_size);

    // The grants hold for windows matching this pattern, which is the label main_window sets.
    m.permission_window_pattern = "main";
    m.allowed_commands = allowed_commands();
    m.opener_url_scope = {"mailto:*", "tel:*", "http://*", "https://*"};

    // Moved last; the table was taken by value, so the caller chooses between copying and moving.
    m.assets = std::move(assets);
    return m;
}

} // namespace vesper
