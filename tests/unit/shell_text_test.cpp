// Pure parts of the window shell: the key's text form, asset paths, the
// permission set and content types.
#include <array>
#include <atomic>
#include <set>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "shell/asset_path.h"
#include "shell/invoke_key.h"
#include "shell/mime_types.h"
#include "shell/permissions.h"
#include "shell/z85.h"
#include "support/invoke.h"

namespace vesper::shell {

namespace fs = std::filesystem;

// Z85 turns every four bytes into five characters. Input whose length is not a multiple of four is
// refused rather than padded, as the three-byte case shows.
TEST(Z85, EncodesTheReferenceVectors)
{
    const std::array<unsigned char, 8> hello{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(z85_encode(hello), "HelloWorld");
    const std::array<unsigned char, 4> zeros{0, 0, 0, 0};
    EXPECT_EQ(z85_encode(zeros), "00000");
    const std::array<unsigned char, 4> ones{0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(z85_encode(ones), "%nSc0");
    const std::array<unsigned char, 3> odd{1, 2, 3};
    EXPECT_FALSE(z85_encode(odd));
}

// Two draws in a row differ. matches accepts only the exact text, so a prefix one character short,
// a one-character extension and the empty string all fail.
TEST(InvokeKey, IsTwentyCharactersAndNewEachLaunch)
{
    auto a = InvokeKey::draw();
    auto b = InvokeKey::draw();
    EXPECT_EQ(a.text().size(), 20u);
    EXPECT_NE(a.text(), b.text());
    EXPECT_TRUE(a.matches(a.text()));
    EXPECT_FALSE(a.matches(b.text()));
    EXPECT_FALSE(a.matches(a.text().substr(0, 19)));
    EXPECT_FALSE(a.matches(a.text() + "x"));
    EXPECT_FALSE(a.matches(""));
}

// Percent-escapes are decoded exactly once, so "%25252e" becomes "%252e" and is not decoded again.
// After decoding, the path is refused if it is relative or empty, has a "." or ".." segment (even
// when the dots were escaped), or has a backslash, a NUL or an escape that is malformed, truncated
// or not valid UTF-8.
TEST(AssetPath, DecodesOnceAndRefusesMalformedPaths)
{
    struct Case {
        const char* encoded;
        const char* decoded; // null: refused
    };
    const Case cases[] = {
        {"%2Fdata%2Fimage_cache%2Fab.jpg", "/data/image_cache/ab.jpg"},
        {"/data/x.jpg", "/data/x.jpg"},
        {"%2Fdata%2F%25252e.jpg", "/data/%252e.jpg"}, // decoded once only
        {"%2Fdata%2F..%2Fetc", nullptr},
        {"%2Fdata%2F%2e%2e%2Fetc", nullptr},
        {"%2Fdata%2F.%2Fx", nullptr},
        {"%2Fdata%2F..", nullptr},
        {"data%2Fx.jpg", nullptr},
        {"", nullptr},
        {"%2Fdata%5Cx.jpg", nullptr},
        {"%2Fdata\\x.jpg", nullptr},
        {"%2Fdata%00.jpg", nullptr},
        {"%2Fdata%ff.jpg", nullptr},
        {"%2Fdata%2", nullptr},
        {"%2Fdata%zz", nullptr},
    };
    for (const auto& c : cases) {
        auto decoded = decode_asset_path(c.encoded);
        if (c.decoded) {
            ASSERT_TRUE(decoded) << c.encoded << ": " << decoded.error();
            EXPECT_EQ(*decoded, c.decoded) << c.encoded;
        } else {
            EXPECT_FALSE(decoded) << c.encoded << " gave " << *decoded;
        }
    }
}

// Only strict descendants are inside. The root itself, a root with a trailing slash, a sibling
// that shares the root's prefix, any segment starting with '.' and an empty segment from "//" are
// all outside. A trailing slash on the root argument is accepted, as the last check shows.
TEST(AssetPath, ScopeHoldsOnlyWhatLiesBelowTheRoot)
{
    struct Case {
        const char* path;
        bool inside;
    };
    const Case cases[] = {
        {"/d/image_cache/a.jpg", true},
        {"/d/image_cache/sub/a.jpg", true},
        {"/d/image_cache", false},
        {"/d/image_cache/", false},
        {"/d/image_cache_evil/a.jpg", false},
        {"/d/image_cachea.jpg", false},
        {"/d/other/a.jpg", false},
        {"/d/image_cache/.hidden", false},
        {"/d/image_cache/.dir/a.jpg", false},
        {"/d/image_cache//a.jpg", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_inside_scope(c.path, "/d/image_cache"), c.inside) << c.path;
    EXPECT_TRUE(is_inside_scope("/d/image_cache/a.jpg", "/d/image_cache/"));
}

// Paths are judged after links are resolved. A link to a file inside is served, but a relative
// link out, an absolute link out, a chain ending outside and a linked folder leading outside are
// all refused. A directory, a FIFO, a hidden file and a missing file are refused too.
TEST(AssetPath, OpensOnlyRegularFilesWhoseRealPathIsInside)
{
    test::TempDir dir;
    const fs::path root = dir.path() / "app" / "image_cache";
    fs::create_directories(root / "sub");
    fs::create_directories(dir.path() / "outside");
    std::ofstream(root / "pic.jpg") << "picture";
    std::ofstream(root / "sub" / "deep.jpg") << "deep";
    std::ofstream(root / ".hidden.jpg") << "dot";
    std::ofstream(dir.path() / "app" / "config.toml") << "secret";
    std::ofstream(dir.path() / "outside" / "x.jpg") << "outside";
    fs::create_symlink("../config.toml", root / "relative-out.jpg");
    fs::create_symlink("/etc/passwd", root / "absolute-out.jpg");
    fs::create_symlink("relative-out.jpg", root / "chain.jpg");
    fs::create_symlink("pic.jpg", root / "inside-link.jpg");
    fs::create_symlink(dir.path() / "outside", root / "linked-dir");
    ::mkfifo((root / "fifo.jpg").c_str(), 0600);

    struct Case {
        fs::path path;
        const char* content; // null: refused
    };
    const Case cases[] = {
        {root / "pic.jpg", "picture"},
        {root / "sub" / "deep.jpg", "deep"},
        {root / "inside-link.jpg", "picture"},
        {root / "relative-out.jpg", nullptr},
        {root / "absolute-out.jpg", nullptr},
        {root / "chain.jpg", nullptr},
        {root / "linked-dir" / "x.jpg", nullptr},
        {root / ".hidden.jpg", nullptr},
        {root / "sub", nullptr},
        {root / "fifo.jpg", nullptr},
        {root / "missing.jpg", nullptr},
        {dir.path() / "app" / "config.toml", nullptr},
        {root, nullptr},
    };
    for (const auto& c : cases) {
        auto fd = open_in_scope(c.path.string(), root);
        if (c.content) {
            ASSERT_TRUE(fd) << c.path << ": " << fd.error();
            auto data = read_all(fd->get());
            ASSERT_TRUE(data);
            EXPECT_EQ(*data, c.content);
        } else {
            EXPECT_FALSE(fd) << c.path;
        }
    }
    // A scope folder that does not exist yet serves nothing.
    EXPECT_FALSE(open_in_scope((root / "pic.jpg").string(), dir.path() / "missing"));
}

// Links above the scope folder are allowed, but a scope folder that is itself a link is refused,
// whether it points at the data folder or at a real picture folder.
TEST(AssetPath, AScopeFolderThatIsALinkAdmitsNothing)
{
    test::TempDir dir;
    const fs::path real_data = dir.path() / "data";
    const fs::path app = real_data / "app";
    fs::create_directories(app / "real_cache");
    std::ofstream(app / "config.toml") << "secret";
    std::ofstream(app / "real_cache" / "pic.jpg") << "picture";
    fs::create_symlink("data", dir.path() / "linked-data");

    // A link above the scope folder is resolved as the data folder's own.
    fs::create_symlink(app, app / "linked_to_data");
    EXPECT_TRUE(open_in_scope((dir.path() / "linked-data" / "app" / "real_cache" / "pic.jpg").string(),
                              ScopeFolder(dir.path() / "linked-data" / "app", "real_cache")));
    // The scope folder itself a link: to the data folder, or to a real
    // folder with pictures; neither serves.
    fs::create_symlink("real_cache", app / "linked_cache");
    // Each path's parent is the linked folder itself, so that link becomes the scope root.
    for (const fs::path& path : {app / "linked_to_data" / "config.toml", app / "linked_cache" / "pic.jpg"})
        EXPECT_FALSE(open_in_scope(path.string(), path.parent_path())) << path;
}

// The swapper keeps replacing race.jpg by atomic rename, alternating between a link to a file
// outside and a regular file inside. A reader may be refused or may read "INSIDE", but it must
// never read "OUTSIDE" through the link.
TEST(AssetPath, AFileSwappedForALinkOutsideIsNeverServed)
{
    test::TempDir dir;
    const fs::path root = dir.path() / "image_cache";
    fs::create_directories(root);
    fs::create_directories(dir.path() / "outside");
    std::ofstream(dir.path() / "outside" / "secret.jpg") << "OUTSIDE";
    const fs::path race = root / "race.jpg";
    std::ofstream(race) << "INSIDE";

    std::atomic<bool> done{false};
    std::thread swapper([&] {
        const fs::path file = root / "race.tmp", link = root / "race.lnk";
        for (int i = 0; i < 10000; ++i) {
            fs::create_symlink(dir.path() / "outside" / "secret.jpg", link);
            fs::rename(link, race);
            std::ofstream(file) << "INSIDE";
            fs::rename(file, race);
        }
        done = true;
    });
    int served = 0, refused = 0;
    std::set<std::string> seen;
    while (!done) {
        auto fd = open_in_scope(race.string(), root);
        // Refusals are expected while the link is in place and are only counted.
        if (!fd) {
            ++refused;
            continue;
        }
        auto data = read_all(fd->get());
        ASSERT_TRUE(data);
        seen.insert(*data);
        ++served;
    }
    swapper.join();
    EXPECT_EQ(seen.count("OUTSIDE"), 0u) << served << " served, " << refused << " refused";
}

// A shell command name has the form "plugin:<service>|<command>", and both parts must be
// non-empty.
TEST(Permissions, ParsesShellCommandNames)
{
    auto name = parse_shell_command("plugin:window|close");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->service, "window");
    EXPECT_EQ(name->command, "close");
    for (const char* bad : {"window|close", "plugin:window", "plugin:|close", "plugin:window|", "get_settings"})
        EXPECT_FALSE(parse_shell_command(bad)) << bad;
}

TEST(Permissions, GrantsNamedCommandsToMatchingWindowsOnly)
{
    PermissionSet set({"plugin:window|close", "plugin:window|is_maximized"}, "main",
                      {"mailto:*", "tel:*", "http://*", "https://*"});
    EXPECT_TRUE(set.allows("plugin:window|close", "main"));
    EXPECT_FALSE(set.allows("plugin:window|set_title", "main"));
    EXPECT_FALSE(set.allows("plugin:window|close", "other"));
    EXPECT_FALSE(set.allows("plugin:window|CLOSE", "main"));

    struct Case {
        const char* url;
        bool allowed;
    };
    const Case urls[] = {
        {"https://example.org/a?b", true}, {"http://x", true},         {"mailto:someone@example.org", true},
        {"tel:+123", true},                {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"HTTPS://example.org", false},    {"https:/x", false},        {"ftp://x", false},
    };
    for (const auto& c : urls)
        EXPECT_EQ(set.opener_allows(c.url), c.allowed) << c.url;
}

// A '*' may match nothing, and a pattern must match the whole text: "main" does not match "main2".
TEST(Permissions, GlobMatching)
{
    EXPECT_TRUE(glob_match("*", ""));
    EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
    EXPECT_FALSE(glob_match("a*b*c", "aXXbYY"));
    EXPECT_TRUE(glob_match("main", "main"));
    EXPECT_FALSE(glob_match("main", "main2"));
    EXPECT_TRUE(glob_match("ma*", "main"));
}

// Extensions match without regard to case (".CSS"). For images, a recognised signature overrides
// the extension. With an unrecognised signature and the path "/a.jpg", the answer is image/jpeg.
TEST(MimeTypes, ByExtensionAndImageSignature)
{
    EXPECT_EQ(mime_type_for_path("/index.html"), "text/html");
    EXPECT_EQ(mime_type_for_path("/assets/index-aZ3W8Ks2.js"), "text/javascript");
    EXPECT_EQ(mime_type_for_path("/assets/index-x.CSS"), "text/css");
    EXPECT_EQ(mime_type_for_path("/page-icon.svg"), "image/svg+xml");
    EXPECT_EQ(mime_type_for_path("/noext"), "application/octet-stream");
    EXPECT_EQ(mime_type_for_image(std::string_view("\x89PNG\r\n\x1a\n....", 12), "/a.jpg"), "image/png");
    EXPECT_EQ(mime_type_for_image("\xff\xd8\xff\xe0", "/a.png"), "image/jpeg");
    EXPECT_EQ(mime_type_for_image("RIFF....WEBPVP8 ", "/a.jpg"), "image/webp");
    EXPECT_EQ(mime_type_for_image("GIF89a", "/a.jpg"), "image/gif");
    EXPECT_EQ(mime_type_for_image("unknown", "/a.jpg"), "image/jpeg");
}

} // namespace vesper::shell
