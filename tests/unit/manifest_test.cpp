// The application manifest and the icon files it names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <spng.h>

#include "core/manifest.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode. A missing file yields an empty string, which the size and
// decode checks then reject.
std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Holds the width and height from the PNG header, and the pixels as 4 bytes each in RGBA order.
struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// The checks short-circuit, so decoding runs only after the buffer, header and RGBA8 size all
// succeed. The context is freed on success and on failure, and any failing step gives nullopt.
std::optional<Image> decode_png(std::string_view data)
{
    spng_ctx* ctx = spng_ctx_new(0);
    Image image;
    std::size_t size = 0;
    spng_ihdr ihdr{};
    bool ok = spng_set_png_buffer(ctx, data.data(), data.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
              spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    if (ok) {
        image.width = ihdr.width;
        image.height = ihdr.height;
        // The buffer is sized to exactly what the library reports for RGBA8 output, so the decode
        // fills it completely.
        image.rgba.resize(size);
        ok = spng_decode_image(ctx, image.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0;
    }
    spng_ctx_free(ctx);
    if (!ok)
        return std::nullopt;
    return image;
}

// Each char is cast to uint8 before widening, so bytes of 0x80 and above do not sign-extend. For
// example, bytes 10 00 00 00 give 16.
std::uint32_t le32(const std::string& s, std::size_t at)
{
    return std::uint32_t(std::uint8_t(s[at])) | std::uint32_t(std::uint8_t(s[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 16 | std::uint32_t(std::uint8_t(s[at + 3])) << 24;
}

// Reads big-endian, the reverse of le32. For example, bytes 00 00 01 00 give 256.
std::uint32_t be32(const std::string& s, std::size_t at)
{
    return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint32_t(std::uint8_t(s[at + 3]));
}

// The manifest is built once, on first use, and shared by every test in this file.
const vesper::Manifest& manifest()
{
    static const vesper::Manifest m = vesper::build_manifest(vesper::asset_table());
    return m;
}

} // namespace

TEST(Manifest, IdentityWindowAndSecurity)
{
    const auto& m = manifest();
    EXPECT_EQ(m.product_name, "Vesper");
    EXPECT_EQ(m.version, "0.1.0");
    EXPECT_EQ(m.identifier, "com.brindle.zephra-face-converter");
    EXPECT_EQ(m.package_name, "Vesper");
    EXPECT_EQ(m.package_version.major, 0u);
    EXPECT_EQ(m.package_version.minor, 1u);
    EXPECT_EQ(m.package_version.patch, 0u);
    EXPECT_EQ(m.package_authors, std::vector<std::string>{"you"});
    EXPECT_EQ(m.package_description, "Zephra Face Converter");
    EXPECT_EQ(m.frontend_dist, "../dist");
    EXPECT_EQ(m.dev_url, "http://localhost:1420");
    EXPECT_TRUE(m.global_page_api);

    const auto& w = m.window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Zephra Toolkit");
    EXPECT_EQ(w.width, 800);
    EXPECT_EQ(w.height, 600);
    EXPECT_FALSE(w.decorations);
    EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
    EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top || w.skip_taskbar);
    EXPECT_TRUE(w.visible && w.focus && w.shadow && w.drag_drop);

    EXPECT_EQ(m.content_security_policy,
              "default-src 'self' asset: https: http: ws: wss: data: blob: 'unsafe-inline' 'unsafe-eval';");
    EXPECT_TRUE(m.asset_protocol);
    EXPECT_EQ(m.asset_scope_allow, std::vector<std::string>{"$APPLOCALDATA/image_cache/**"});
    EXPECT_TRUE(m.asset_scope_deny.empty());
    EXPECT_EQ(m.permission_window_pattern, "main");
    EXPECT_EQ(m.opener_url_scope, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    EXPECT_EQ(m.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                        "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"}));
    // The manifest carries the whole asset table: it has the same file count and the same script
    // hashes.
    EXPECT_EQ(m.assets.files.size(), vesper::asset_table().files.size());
    EXPECT_EQ(m.assets.script_hashes, vesper::asset_table().script_hashes);
}

// Every grant must have the form "plugin:<service>|<command>" with a non-empty command. There are
// 109 grants in all, with no repeats.
TEST(Manifest, GrantsTheShellCommandsOfEachService)
{
    const auto& granted = manifest().allowed_commands;
    EXPECT_EQ(granted.size(), 109u);
    // The set's size equals the vector's size only when no name appears twice.
    EXPECT_EQ(std::set<std::string>(granted.begin(), granted.end()).size(), granted.size()) << "duplicate grant";

    std::map<std::string, int> per_service;
    for (const auto& name : granted) {
        ASSERT_TRUE(name.starts_with("plugin:")) << name;
        auto bar = name.find('|');
        ASSERT_NE(bar, std::string::npos) << name;
        ASSERT_LT(bar + 1, name.size()) << name;
        // Skips the 7 characters of "plugin:". For "plugin:window|close" the bar is at 13, so
        // substr(7, 6) gives "window".
        per_service[name.substr(7, bar - 7)]++;
    }
    // The per-service counts sum to 109, matching the total checked above.
    const std::map<std::string, int> expected = {
        {"app", 7},   {"dialog", 5},   {"event", 4},     {"fs", 9},       {"image", 5},    {"menu", 22},
        {"opener", 2}, {"path", 8},    {"resources", 1}, {"tray", 11},    {"webview", 4},  {"window", 31},
    };
    EXPECT_EQ(per_service, expected);

    auto has = [&](const std::string& name) { return std::find(granted.begin(), granted.end(), name) != granted.end(); };
    for (const char* name : {"plugin:window|minimize", "plugin:window|toggle_maximize",
                             "plugin:window|internal_toggle_maximize", "plugin:window|is_maximized",
                             "plugin:window|close", "plugin:window|start_dragging", "plugin:window|set_focus",
                             "plugin:dialog|save", "plugin:opener|open_url", "plugin:fs|scope-app-recursive",
                             "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:app|shell_version"})
        EXPECT_TRUE(has(name)) << name;
    // Commands near the granted ones that must stay out of the manifest, such as resizing, showing
    // and hiding windows, and writing or removing files.
    for (const char* name : {"plugin:window|set_title", "plugin:window|maximize", "plugin:window|set_size",
                             "plugin:window|show", "plugin:window|hide", "plugin:clipboard-manager|write_text",
                             "plugin:notification|notify", "plugin:log|log", "plugin:fs|write_file",
                             "plugin:fs|remove"})
        EXPECT_FALSE(has(name)) << name;
}

TEST(Manifest, WindowIconIsTheDrawingOfTheBundleIcon)
{
    const auto& m = manifest();
    ASSERT_EQ(m.window_icon_size, 32);
    // A 32 by 32 icon at 4 bytes per pixel is 4096 bytes.
    ASSERT_EQ(m.window_icon_rgba.size(), 4096u);

    auto png = decode_png(read_all(fs::path(VESPER_SOURCE_DIR) / "icons" / "32x32.png"));
    ASSERT_TRUE(png.has_value());
    ASSERT_EQ(png->rgba.size(), 4096u);
    // Tracks the largest difference in any single channel byte. The built-in icon may differ from
    // the PNG file by at most 1 per channel.
    int worst = 0;
    for (std::size_t i = 0; i < 4096; ++i)
        worst = std::max(worst, std::abs(int(png->rgba[i]) - int(m.window_icon_rgba[i])));
    EXPECT_LE(worst, 1) << "icons/ and the built-in window icon have drifted apart (scripts/make_icons.py)";

    // The RGBA offset is (y*32+x)*4. For example, pixel (14, 12) starts at byte 1592, and index 3
    // is its alpha.
    auto pixel = [&](int x, int y) { return &m.window_icon_rgba[std::size_t(y * 32 + x) * 4]; };
    EXPECT_EQ(pixel(0, 0)[3], 0) << "corner outside the rounded tile";
    EXPECT_EQ(pixel(16, 30)[3], 255);
    const std::uint8_t* stroke = pixel(14, 12); // on the top bar of the "Z"
    EXPECT_EQ((std::vector<int>{stroke[0], stroke[1], stroke[2], stroke[3]}), (std::vector<int>{0, 0xf5, 0xff, 255}));
}

TEST(Manifest, BundleIconFilesAreValid)
{
    const fs::path root = VESPER_SOURCE_DIR;
    // The "@2x" file is the 128 icon at double scale, so it must be 256 pixels square.
    const std::map<std::string, std::uint32_t> png_sizes = {
        {"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
    for (const auto& [path, size] : png_sizes) {
        SCOPED_TRACE(path);
        auto image = decode_png(read_all(root / path));
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, size);
        EXPECT_EQ(image->height, size);
    }

    // ICO: a directory of PNG images, sizes above 255 written as 0.
    const std::string ico = read_all(root / "icons/icon.ico");
    // The 6-byte header is a reserved word, a type word and the image count, all little-endian.
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(ico.substr(0, 4), std::string("\0\0\1\0", 4));
    // Bytes 4 and 5 hold the count. For example, 02 00 gives 2 entries.
    const std::size_t count = std::uint8_t(ico[4]) | std::uint8_t(ico[5]) << 8;
    ASSERT_GE(count, 1u);
    std::set<std::uint32_t> ico_sizes;
    for (std::size_t i = 0; i < count; ++i) {
        // Entries of 16 bytes follow the header, so entry 2 starts at byte 38.
        const std::size_t entry = 6 + 16 * i;
        ASSERT_LE(entry + 16, ico.size());
        // A width byte of 0 stands for 256.
        const std::uint32_t dim = std::uint8_t(ico[entry]) ? std::uint8_t(ico[entry]) : 256;
        const std::uint32_t length = le32(ico, entry + 8), offset = le32(ico, entry + 12);
        // The offset is widened to size_t before the add, so a large offset plus length cannot
        // wrap around and pass the check.
        ASSERT_LE(std::size_t(offset) + length, ico.size());
        auto image = decode_png(std::string_view(ico).substr(offset, length));
        ASSERT_TRUE(image.has_value()) << "ico entry " << i;
        EXPECT_EQ(image->width, dim);
        ico_sizes.insert(dim);
    }
    // The icon must include at least the 32 and 256 sizes.
    EXPECT_TRUE(ico_sizes.contains(32) && ico_sizes.contains(256));

    // ICNS: "icns", total length, then (type, length, PNG) records.
    const std::string icns = read_all(root / "icons/icon.icns");
    ASSERT_GE(icns.size(), 8u);
    EXPECT_EQ(icns.substr(0, 4), "icns");
    // The big-endian length after the magic must equal the whole file's size.
    EXPECT_EQ(be32(icns, 4), icns.size());
    // Maps each accepted record type to its expected width. Any other type fails the test.
    const std::map<std::string, std::uint32_t> type_sizes = {
        {"icp4", 16}, {"icp5", 32}, {"ic11", 32}, {"icp6", 64}, {"ic12", 64}, {"ic07", 128},
        {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024}};
    int records = 0;
    // Walks the records in order. Each record's length includes its own 8-byte header, so adding
    // the length lands on the next record.
    for (std::size_t at = 8; at < icns.size();) {
        ASSERT_LE(at + 8, icns.size());
        const std::string type = icns.substr(at, 4);
        const std::uint32_t length = be32(icns, at + 4);
        // A length of at least 8 keeps the loop moving forward and keeps length - 8 from wrapping
        // around.
        ASSERT_GE(length, 8u);
        ASSERT_LE(at + length, icns.size());
        ASSERT_TRUE(type_sizes.contains(type)) << type;
        // The PNG data starts after the 8-byte type and length.
        auto image = decode_png(std::string_view(icns).substr(at + 8, length - 8));
        ASSERT_TRUE(image.has_value()) << type;
        EXPECT_EQ(image->width, type_sizes.at(type)) << type;
        at += length;
        ++records;
    }
    EXPECT_GE(records, 1);
}
