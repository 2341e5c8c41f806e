// The asset scheme's path resolution: the part of an asset address after
// "asset://localhost/", percent-decoded and opened within image_cache. No
// address may ever open a file outside that folder, whatever links, dot
// segments or escapes it holds.
//
// Inputs may name the scratch tree as "@ROOT@" (plain) or "@EROOT@"
// (percent-encoded), since its place differs from run to run.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "fuzz_support.h"
#include "shell/asset_path.h"

using namespace vesper;
namespace fs = std::filesystem;

namespace {

struct Tree {
    fuzz::ScratchDir dir;
    fs::path cache;                                       // the scope: <data>/image_cache
    std::set<std::pair<dev_t, ino_t>> inside;             // the regular files below it
    std::string root_plain;
    std::string root_encoded;

    Tree()
    {
        const fs::path data = dir.path() / "data";
        cache = data / "image_cache";
        fs::create_directories(cache / "sub");
        fs::create_directories(data / "image_cache_other");
        fs::create_directories(cache / ".hidden_dir");
        auto write = [](const fs::path& p, const char* text) { std::ofstream(p) << text; };
        write(cache / "a.jpg", "inside a");
        write(cache / "sub" / "b.jpg", "inside b");
        write(cache / "name with %20 and spaces.jpg", "inside c");
        write(cache / ".hidden.jpg", "hidden");
        write(cache / ".hidden_dir" / "d.jpg", "hidden d");
        write(data / "config.toml", "outside");
        write(data / "image_cache_other" / "x.jpg", "outside x");
        write(dir.path() / "secret.txt", "outside secret");
        fs::create_symlink(data / "config.toml", cache / "link_out.jpg");
        fs::create_symlink("../config.toml", cache / "rel_link_out.jpg");
        fs::create_symlink(data, cache / "dir_link_out");
        fs::create_symlink(cache / "a.jpg", cache / "link_in.jpg");
        fs::create_symlink(cache / "sub", cache / "dir_link_in");
        fs::create_symlink(cache / "loop", cache / "loop");
        ::mkfifo((cache / "fifo.jpg").c_str(), 0600);

        for (const fs::path& p : {cache / "a.jpg", cache / "sub" / "b.jpg", cache / "name with %20 and spaces.jpg"}) {
            struct stat st {};
            if (::stat(p.c_str(), &st) != 0)
                fuzz::fail("stat of a scratch file failed");
            inside.insert({st.st_dev, st.st_ino});
        }
        root_plain = dir.path().string();
        for (unsigned char c : root_plain) {
            static const char* hex = "0123456789ABCDEF";
            root_encoded += '%';
            root_encoded += hex[c >> 4];
            root_encoded += hex[c & 15];
        }
    }
};

Tree& tree()
{
    static Tree t;
    return t;
}

void replace_all(std::string& text, std::string_view token, const std::string& with)
{
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + with.size()))
        text.replace(at, token.size(), with);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quiet_logging();
    (void)tree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& t = tree();
    std::string encoded(fuzz::as_text(data, size));
    replace_all(encoded, "@ROOT@", t.root_plain);
    replace_all(encoded, "@EROOT@", t.root_encoded);
    // As the scheme handler does: the query and the fragment are not part of the path.
    encoded = encoded.substr(0, encoded.find_first_of("?#"));

    auto path = shell::decode_asset_path(encoded);
    if (!path)
        return 0;
    FUZZ_CHECK(!path->empty() && path->front() == '/');
    FUZZ_CHECK(path->find('\0') == std::string::npos);

    auto fd = shell::open_in_scope(*path, t.cache);
    if (!fd)
        return 0;
    struct stat st {};
    FUZZ_CHECK(::fstat(fd->get(), &st) == 0);
    FUZZ_CHECK(S_ISREG(st.st_mode));
    // The invariant: whatever was opened is one of the files below image_cache.
    FUZZ_CHECK(t.inside.count({st.st_dev, st.st_ino}) == 1);
    auto content = shell::read_all(fd->get());
    FUZZ_CHECK(content && content->starts_with("inside"));
    return 0;
}
