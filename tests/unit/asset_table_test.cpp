// The embedded web files and their generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include <brotli/decode.h>
#include <openssl/evp.h>

#include "core/manifest.h"
#include "support/invoke.h"

namespace fs = std::filesystem;
using vesper::test::TempDir;

namespace {

// Feeds the whole input to one decoder and collects 64 KiB of output per round while the decoder
// asks for more output space. It gives nullopt unless decoding ended in success with no input left
// over, so both a cut-off stream and bytes trailing a complete stream fail.
std::optional<std::string> brotli_decompress(std::string_view in)
{
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    std::string out;
    const uint8_t* next_in = reinterpret_cast<const uint8_t*>(in.data());
    size_t avail_in = in.size();
    BrotliDecoderResult result;
    do {
        uint8_t buf[65536];
        uint8_t* next_out = buf;
        size_t avail_out = sizeof buf;
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0)
        return std::nullopt;
    return out;
}

// Gives a CSP hash source: the SHA-256 digest in base64, wrapped as 'sha256-…'. The 32 digest
// bytes encode to 44 characters, so the text is 8 + 44 + 1 = 53 characters long, which is the
// length checked further down.
std::string sha256_source(std::string_view data)
{
    unsigned char digest[32];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), digest, &n, EVP_sha256(), nullptr);
    unsigned char b64[64] = {};
    EVP_EncodeBlock(b64, digest, static_cast<int>(n));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Only keys ending in ".js" count as scripts; CSS and HTML get no entry in script_hashes.
bool is_script(const std::string& key) { return key.ends_with(".js"); }

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

// Checks in both directions. Every table entry must decompress to the same bytes as its file under
// ui/dist, and the set of keys must equal the set of regular files there. Each key is "/" plus the
// file's relative path with forward slashes.
TEST(AssetTable, EveryFileDecompressesToTheBuiltFile)
{
    const auto table = vesper::asset_table();
    const fs::path dist = fs::path(VESPER_SOURCE_DIR) / "ui" / "dist";
    std::set<std::string> on_disk;
    for (const auto& entry : fs::recursive_directory_iterator(dist))
        if (entry.is_regular_file())
            on_disk.insert("/" + fs::relative(entry.path(), dist).generic_string());

    std::set<std::string> keys;
    for (const auto& [key, compressed] : table.files) {
        SCOPED_TRACE(key);
        keys.insert(key);
        ASSERT_TRUE(key.starts_with("/"));
        auto bytes = brotli_decompress(compressed);
        ASSERT_TRUE(bytes.has_value()) << "not a complete Brotli stream";
        // substr(1) drops the leading slash; joining an absolute path with operator/ would replace
        // dist instead of extending it.
        EXPECT_EQ(*bytes, read_all(dist / key.substr(1)));
    }
    EXPECT_EQ(keys, on_disk);
    EXPECT_TRUE(keys.contains("/page-icon.svg"));
    EXPECT_TRUE(keys.contains("/logo.svg"));
}

TEST(AssetTable, WholeInterfaceFitsItsSizeBudget)
{
    // The embedded files, compressed, stay within 150,000 bytes.
    const auto table = vesper::asset_table();
    std::size_t compressed = 0, plain = 0;
    for (const auto& [key, bytes] : table.files) {
        compressed += bytes.size();
        // An entry that does not decode adds 0 to the plain total instead of failing this test.
        plain += brotli_decompress(bytes).value_or("").size();
    }
    std::printf("embedded web files: %zu files, %zu bytes compressed, %zu bytes plain\n", table.files.size(),
                compressed, plain);
    EXPECT_LE(compressed, 150'000u);
}

// script_hashes is ordered by lowercased key, so "/assets/B.js" comes after "/assets/a.js".
TEST(AssetTable, ScriptHashesMatchTheScriptsInCaseInsensitiveOrder)
{
    const auto table = vesper::asset_table();
    std::vector<std::pair<std::string, std::string>> expected; // key, hash
    for (const auto& [key, compressed] : table.files)
        if (is_script(key))
            expected.emplace_back(key, sha256_source(brotli_decompress(compressed).value()));
    ASSERT_FALSE(expected.empty());
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return lower(a.first) < lower(b.first); });

    ASSERT_EQ(table.script_hashes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(table.script_hashes[i], expected[i].second);
        EXPECT_EQ(table.script_hashes[i].size(), 53u);
    }
    // The built entry file loads its scripts only through src, so its list of inline hashes is
    // present but empty.
    ASSERT_EQ(table.inline_script_hashes.size(), 1u);
    ASSERT_TRUE(table.inline_script_hashes.contains("/index.html"));
    EXPECT_TRUE(table.inline_script_hashes.at("/index.html").empty());
}

TEST(AssetTable, EntryFileHoldsItsElementsAndItsAssetsExist)
{
    const auto table = vesper::asset_table();
    ASSERT_TRUE(table.files.contains("/index.html"));
    const std::string html = brotli_decompress(table.files.find("/index.html")->second).value();

    for (const char* part : {
             "<html lang=\"en\">",
             "<meta charset=\"UTF-8\" />",
             "<meta name=\"referrer\" content=\"no-referrer\" />",
             "<link rel=\"icon\" type=\"image/svg+xml\" href=\"/page-icon.svg\" />",
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />",
             "<title>Zephra Toolkit</title>",
         })
        EXPECT_NE(html.find(part), std::string::npos) << part;

    std::smatch m;
    // The patterns require this exact attribute order. The captured path must also exist as a
    // table key, so the entry file never points at a file that was not embedded.
    ASSERT_TRUE(std::regex_search(html, m, std::regex(R"re(<script type="module" crossorigin src="(/assets/index-[^"]+\.js)">)re")));
    EXPECT_TRUE(table.files.contains(m[1].str())) << m[1];
    ASSERT_TRUE(std::regex_search(html, m, std::regex(R"re(<link rel="stylesheet" crossorigin href="(/assets/index-[^"]+\.css)">)re")));
    EXPECT_TRUE(table.files.contains(m[1].str())) << m[1];

    // The body holds only the empty mount element.
    ASSERT_TRUE(std::regex_search(html, m, std::regex(R"(<body>([\s\S]*)</body>)")));
    // Removing all whitespace makes the comparison ignore formatting; it also removes the space
    // inside the tag, hence "<divid=".
    EXPECT_EQ(std::regex_replace(m[1].str(), std::regex(R"(\s+)"), ""), "<divid=\"app\"></div>");
}

TEST(AssetEmbedder, SortsScriptHashesIgnoringCaseAndHashesInlineScripts)
{
    TempDir dir;
    const fs::path dist = dir.path() / "dist";
    // The second inline script uses an upper-case tag with an attribute, so the embedder has to
    // match script tags regardless of case and attributes.
    write(dist / "index.html",
          "<html><head><script type=\"module\" src=\"/assets/b.js\"></script></head>"
          "<body><script>boot()</script><SCRIPT data-x=1>more()</SCRIPT></body></html>");
    write(dist / "assets" / "b.js", "b");
    write(dist / "assets" / "C.js", "C");
    write(dist / "assets" / "a.js", "a");
    write(dist / "assets" / "Z.css", "z{}");
    write(dist / "sub" / "page.html", "<p>no scripts</p>");
    const fs::path out = dir.path() / "table.cpp";

    auto r = vesper::test::run_program({VESPER_EMBED_PATH, dist.string(), out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string text = read_all(out);

    // Order of the script hashes: a, b, C (a byte-wise order would put C first).
    auto a = text.find(sha256_source("a")), b = text.find(sha256_source("b")), c = text.find(sha256_source("C"));
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    // The stylesheet's bytes must not be hashed, because only .js files are scripts.
    EXPECT_EQ(text.find(sha256_source("z{}")), std::string::npos);

    EXPECT_NE(text.find("table.inline_script_hashes.emplace(\"/index.html\", std::vector<std::string>{\"" +
                        sha256_source("boot()") + "\", \"" + sha256_source("more()") + "\"});"),
              std::string::npos)
        << text;
    // An HTML file without scripts still gets an entry, with an empty list.
    EXPECT_NE(text.find("table.inline_script_hashes.emplace(\"/sub/page.html\", std::vector<std::string>{});"),
              std::string::npos);
    for (const char* key : {"\"/assets/a.js\"", "\"/assets/Z.css\"", "\"/sub/page.html\"", "\"/index.html\""})
        EXPECT_NE(text.find(std::string("table.files.emplace(") + key), std::string::npos) << key;

    // An unchanged interface leaves the output untouched.
    auto before = fs::last_write_time(out);
    // The output's time is pushed back an hour first, so any rewrite by the second run would
    // visibly move it. An unchanged time therefore shows the file was left alone.
    fs::last_write_time(out, before - std::chrono::hours(1));
    before = fs::last_write_time(out);
    r = vesper::test::run_program({VESPER_EMBED_PATH, dist.string(), out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(fs::last_write_time(out), before);
}

TEST(AssetEmbedder, RefusesAFolderWithoutEntryFile)
{
    TempDir dir;
    write(dir.path() / "dist" / "app.js", "x");
    const fs::path out = dir.path() / "table.cpp";
    // A folder without index.html and a folder that does not exist must both end with status 1, an
    // error prefixed "vesper_embed: ", and no output file.
    for (const fs::path& input : {dir.path() / "dist", dir.path() / "missing"}) {
        SCOPED_TRACE(input.string());
        auto r = vesper::test::run_program({VESPER_EMBED_PATH, input.string(), out.string()});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("vesper_embed: "), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
}
