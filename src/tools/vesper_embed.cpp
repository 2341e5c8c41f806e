// vesper_embed DIST OUTPUT
//
// Turns the built web interface into a C++ source defining
// vesper::asset_table(): every file of DIST Brotli-compressed and keyed by its
// "/"-prefixed path, the CSP hashes of every script, and the hashes of the
// inline scripts of every HTML file. OUTPUT is only rewritten when its text
// changes, so an unchanged interface does not rebuild the library.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

namespace fs = std::filesystem;

namespace {

struct Asset {
    std::string key; // "/assets/index-aZ3W8Ks2.js"
    std::string compressed;
    std::size_t size = 0;
};

std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool ends_with_ci(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    auto tail = text.substr(text.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

bool is_text(std::string_view key)
{
    for (auto ext : {".html", ".js", ".mjs", ".css", ".svg", ".json", ".txt", ".map"})
        if (ends_with_ci(key, ext))
            return true;
    return false;
}

std::string brotli_compress(std::string_view data, bool text)
{
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                               data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("Brotli compression failed");
    out.resize(size);
    return out;
}

// "'sha256-<base64>'" of the bytes, as a content security policy source.
std::string csp_hash(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &digest_size, EVP_sha256(), nullptr))
        throw std::runtime_error("SHA-256 failed");
    std::string base64(4 * ((digest_size + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(digest_size));
    base64.resize(static_cast<std::size_t>(n));
    return "'sha256-" + base64 + "'";
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Contents of the <script> elements without a src attribute.
std::vector<std::string_view> inline_scripts(std::string_view html)
{
    std::vector<std::string_view> scripts;
    const std::string folded = lower(html);
    std::size_t pos = 0;
    while ((pos = folded.find("<script", pos)) != std::string::npos) {
        std::size_t tag_end = folded.find('>', pos);
        if (tag_end == std::string::npos)
            break;
        std::string_view tag = std::string_view(folded).substr(pos, tag_end - pos);
        std::size_t close = folded.find("</script", tag_end);
        if (close == std::string::npos)
            break;
        bool has_src = false;
        for (std::size_t at = tag.find("src"); at != std::string_view::npos; at = tag.find("src", at + 3)) {
            char before = tag[at - 1];
            std::size_t after = at + 3;
            while (after < tag.size() && std::isspace(static_cast<unsigned char>(tag[after])))
                ++after;
            if (std::isspace(static_cast<unsigned char>(before)) && after < tag.size() && tag[after] == '=')
                has_src = true;
        }
        if (!has_src)
            scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        pos = close;
    }
    return scripts;
}

// A C++ string literal, split over lines; octal escapes are always three
// digits, so no escape can run into the character after it.
void write_literal(std::ostream& out, std::string_view bytes)
{
    constexpr std::size_t line_width = 120;
    std::string line;
    out << '"';
    std::size_t column = 0;
    for (unsigned char c : bytes) {
        char buf[5];
        if (c == '"' || c == '\\' || c == '?') {
            buf[0] = '\\';
            buf[1] = static_cast<char>(c);
            buf[2] = '\0';
        } else if (c >= 0x20 && c < 0x7f) {
            buf[0] = static_cast<char>(c);
            buf[1] = '\0';
        } else {
            std::snprintf(buf, sizeof buf, "\\%03o", c);
        }
        out << buf;
        column += std::char_traits<char>::length(buf);
        if (column >= line_width) {
            out << "\"\n    \"";
            column = 0;
        }
    }
    out << '"';
}

std::string generate(const fs::path& dist)
{
    if (!fs::is_directory(dist))
        throw std::runtime_error(dist.string() + " is not a directory (build the web interface first)");

    std::vector<Asset> assets;
    std::vector<std::pair<std::string, std::string>> scripts; // key, hash
    std::map<std::string, std::vector<std::string>> inline_hashes;
    std::size_t total_in = 0, total_out = 0;

    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file())
            continue;
        std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
        std::string bytes = read_bytes(entry.path());
        if (ends_with_ci(key, ".js") || ends_with_ci(key, ".mjs"))
            scripts.emplace_back(key, csp_hash(bytes));
        if (ends_with_ci(key, ".html")) {
            auto& hashes = inline_hashes[key];
            for (auto script : inline_scripts(bytes))
                hashes.push_back(csp_hash(script));
        }
        Asset asset{key, brotli_compress(bytes, is_text(key)), bytes.size()};
        total_in += asset.size;
        total_out += asset.compressed.size();
        assets.push_back(std::move(asset));
    }
    if (!inline_hashes.contains("/index.html"))
        throw std::runtime_error(dist.string() + " holds no index.html");

    std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });
    std::sort(scripts.begin(), scripts.end(), [](const auto& a, const auto& b) {
        auto la = lower(a.first), lb = lower(b.first);
        return la != lb ? la < lb : a.first < b.first;
    });

    std::ostringstream out;
    out << "// Generated by vesper_embed from the built web interface; do not edit.\n"
        << "// " << assets.size() << " files, " << total_out << " bytes compressed, " << total_in
        << " bytes decompressed.\n"
        << "#include \"core/manifest.h\"\n\nnamespace vesper {\nnamespace {\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out << "// " << assets[i].key << " (" << assets[i].size << " bytes)\n";
        out << "constexpr char k_asset_" << i << "[] =\n    ";
        write_literal(out, assets[i].compressed);
        out << ";\n\n";
    }
    out << "} // namespace\n\nAssetTable asset_table()\n{\n    AssetTable table;\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out << "    table.files.emplace(";
        write_literal(out, assets[i].key);
        out << ", std::string_view(k_asset_" << i << ", sizeof k_asset_" << i << " - 1));\n";
    }
    out << "    table.script_hashes = {\n";
    for (const auto& [key, hash] : scripts)
        out << "        \"" << hash << "\", // " << key << "\n";
    out << "    };\n";
    for (const auto& [key, hashes] : inline_hashes) {
        out << "    table.inline_script_hashes.emplace(";
        write_literal(out, key);
        out << ", std::vector<std::string>{";
        for (std::size_t i = 0; i < hashes.size(); ++i)
            out << (i ? ", " : "") << '"' << hashes[i] << '"';
        out << "});\n";
    }
    out << "    return table;\n}\n\n} // namespace vesper\n";
    return out.str();
}

void write_if_changed(const fs::path& output, const std::string& text)
{
    std::error_code ec;
    if (fs::exists(output, ec) && read_bytes(output) == text)
        return;
    fs::path temp = output;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + temp.string());
    }
    fs::rename(temp, output);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIST_DIR OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    try {
        write_if_changed(argv[2], generate(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vesper_embed: %s\n", e.what());
        return 1;
    }
    return 0;
}
