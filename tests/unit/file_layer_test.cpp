// The stores' files as users' machines meet them: odd files in their place,
// links, kept modes, long names, missing hard links and a full disk.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string_view>
#include <thread>

#include "build_config.h"
#include "core/fileio.h"
#include "core/stale_temps.h"
#include "lib/setup.h"
#include "platform/app_context.h"
#include "platform/paths.h"
#include "platform/unavailable_services.h"
#include "services_fixture.h"

using namespace vesper::test;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The exact default settings file. Several tests compare files against it byte for byte.
const char* kDefaultToml =
    "[cache]\nclear_cache = false\ncache_size_limit_mb = 500\noffline_save_face_codes = false\n\n"
    "[general]\ndense_mode = false\n";
// The default with offline_save_face_codes on, so that saves to the face cache are written; with
// it off the save answers "Offline cache is disabled in settings".
const char* kOfflineOn =
    "[cache]\nclear_cache = false\ncache_size_limit_mb = 500\noffline_save_face_codes = true\n\n"
    "[general]\ndense_mode = false\n";
// The default settings as get_settings answers them.
const char* kDefaultJson =
    R"({"cache":{"clear_cache":false,"cache_size_limit_mb":500,"offline_save_face_codes":false},"general":{"dense_mode":false}})";
// update_settings arguments that change all four values.
const char* kUpdate =
    R"({"settings":{"cache":{"clear_cache":true,"cache_size_limit_mb":7,"offline_save_face_codes":true},"general":{"dense_mode":true}}})";
// The settings file after kUpdate has been saved.
const char* kUpdatedToml =
    "[cache]\nclear_cache = true\ncache_size_limit_mb = 7\noffline_save_face_codes = true\n\n"
    "[general]\ndense_mode = true\n";

// Creates missing parent folders and writes in binary mode. The stream is a temporary, so the file
// is closed and complete when the statement ends.
void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Writes "{" and then extends the file to the given size. The tail reads as zero bytes and takes
// no disk blocks on file systems that support sparse files, so a 100 GB file is cheap to place.
void sparse(const fs::path& path, std::uintmax_t size)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "{";
    fs::resize_file(path, size);
}

// A whole FaceMetadata record as compact JSON, with the given plan_id and fixed other fields.
std::string record(const std::string& plan_id)
{
    return json{{"plan_id", plan_id}, {"author_name", "A"}, {"face_code", "F"}, {"image_url", "u"}, {"timestamp", 1}}.dump();
}

// Permission bits, setuid, setgid and sticky included. stat follows links, so a link reports its
// target's mode.
mode_t mode_of(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Error answers are JSON strings; they are decoded to their text. Any other answer is returned
// raw.
std::string text_of(const InvokeResult& r)
{
    auto value = json::parse(r.answer, nullptr, false);
    return value.is_string() ? value.get<std::string>() : r.answer;
}

} // namespace

// A file of the wrong kind or size at a store's path fails or is skipped right away, instead of
// being read.
TEST(FileLayer, OddFilesGetTheirFailurePathAtOnce)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& app)> place;
        const char* command;
        std::string args;
        bool ok;
        std::string answer;
        // Text that must appear in stderr, where the log records go.
        std::string record; // "" for none
    };
    // Opening a FIFO for reading waits for a writer; the 15-second timeout fails any case whose
    // command waits.
    const auto fifo = [](const char* name) {
        return [name](const fs::path& app) {
            fs::create_directories(app);
            ASSERT_EQ(::mkfifo((app / name).c_str(), 0600), 0);
        };
    };
    const Case cases[] = {
        // get_settings runs on the main thread: waiting here would freeze the window.
        {"FIFO at config.toml", fifo("config.toml"), "get_settings", "{}", false, "IO error: not a regular file",
         "[vesper_lib::modules::settings][ERROR] Failed to read settings from \""},
        {"FIFO at checklist_prefs.json, read", fifo("checklist_prefs.json"), "get_checklist_prefs", "{}", false,
         "IO error: not a regular file", "[vesper_lib::modules::checklist][ERROR] Failed to read checklist prefs from \""},
        {"FIFO at checklist_prefs.json, save", fifo("checklist_prefs.json"), "save_checklist_prefs", R"({"prefs":[1]})",
         false, "IO error: not a regular file",
         "[vesper_lib::modules::checklist][ERROR] Failed to write checklist prefs to \""},
        {"checklist over the size limit",
         [](const fs::path& app) { sparse(app / "checklist_prefs.json", (9u << 20)); }, "get_checklist_prefs", "{}",
         false, "IO error: File too large (os error 27)", "[ERROR] Failed to read checklist prefs from \""},
        {"100 GB record among favourites",
         [](const fs::path& app) {
             // An oversized favourite is skipped; the listing still succeeds with the other
             // record.
             sparse(app / "saved_faces" / "huge_1.json", 100ull << 30);
             write(app / "saved_faces" / "ok_1.json", record("ok"));
         },
         "get_all_favorites", "{}", true, R"([{"plan_id":"ok","author_name":"A","face_code":"F","image_url":"u","timestamp":1}])", ""},
        {"100 GB record in the face cache",
         [](const fs::path& app) { sparse(app / "face_cache" / "ART1.json", 100ull << 30); }, "get_face_from_cache",
         R"({"planId":"ART1"})", true, "null", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        c.place(home.app_dir());
        auto r = invoke(home.path(), c.command, c.args, {.timeout = std::chrono::seconds(15)});
        // The program's exit status follows the answer: 0 on success, 1 on failure.
        EXPECT_EQ(r.exit_code, c.ok ? 0 : 1) << r.out << r.err;
        EXPECT_EQ(r.ok, c.ok);
        // Successes compare the raw JSON answer; failures compare the decoded error text.
        EXPECT_EQ(c.ok ? r.answer : text_of(r), c.answer);
        if (!c.record.empty())
            EXPECT_NE(r.err.find(c.record), std::string::npos) << r.err;
    }
    // The save left the FIFO where it was.
    TempDir home;
    fifo("checklist_prefs.json")(home.app_dir());
    EXPECT_FALSE(invoke(home.path(), "save_checklist_prefs", R"({"prefs":[1]})", {.timeout = std::chrono::seconds(15)}).ok);
    // symlink_status does not follow links, so this checks the FIFO itself is still in place.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(home.app_dir() / "checklist_prefs.json")));
}

// Saving rewrites a file but keeps its mode, and writes through symlinks to their targets instead
// of replacing the links.
TEST(FileLayer, RewritesKeepTheModeAndWriteThroughLinks)
{
    // A private config.toml stays private; so does a checklist of mode 640.
    TempDir home;
    write(home.app_dir() / "config.toml", kDefaultToml);
    fs::permissions(home.app_dir() / "config.toml", fs::perms(0600));
    write(home.app_dir() / "checklist_prefs.json", "{}");
    fs::permissions(home.app_dir() / "checklist_prefs.json", fs::perms(0640));
    ASSERT_TRUE(invoke(home.path(), "update_settings", kUpdate).ok);
    ASSERT_TRUE(invoke(home.path(), "save_checklist_prefs", R"({"prefs":2})").ok);
    EXPECT_EQ(mode_of(home.app_dir() / "config.toml"), 0600u);
    EXPECT_EQ(mode_of(home.app_dir() / "checklist_prefs.json"), 0640u);
    EXPECT_EQ(read_text(home.app_dir() / "config.toml"), kUpdatedToml);

    // Links (relative, and a chain of two) are written through to their target.
    TempDir linked;
    auto app = linked.app_dir();
    write(linked.path() / "dotfiles" / "vesper.toml", kDefaultToml);
    write(linked.path() / "dotfiles" / "prefs.json", "{}");
    fs::create_directories(app);
    // A relative link is resolved from the folder that holds it.
    fs::create_symlink("../dotfiles/vesper.toml", app / "config.toml");
    // hop.json is an absolute link, so checklist_prefs.json → hop.json → prefs.json is a chain of
    // two links.
    fs::create_symlink(linked.path() / "dotfiles" / "prefs.json", linked.path() / "dotfiles" / "hop.json");
    fs::create_symlink("../dotfiles/hop.json", app / "checklist_prefs.json");
    ASSERT_TRUE(invoke(linked.path(), "update_settings", kUpdate).ok);
    ASSERT_TRUE(invoke(linked.path(), "save_checklist_prefs", R"({"prefs":3})").ok);
    EXPECT_TRUE(fs::is_symlink(app / "config.toml"));
    EXPECT_TRUE(fs::is_symlink(app / "checklist_prefs.json"));
    EXPECT_TRUE(fs::is_symlink(linked.path() / "dotfiles" / "hop.json"));
    EXPECT_EQ(read_text(linked.path() / "dotfiles" / "vesper.toml"), kUpdatedToml);
    EXPECT_EQ(read_text(linked.path() / "dotfiles" / "prefs.json"), "3");
    auto r = invoke(linked.path(), "get_settings", "{}");
    EXPECT_EQ(r.answer, R"({"cache":{"clear_cache":true,"cache_size_limit_mb":7,"offline_save_face_codes":true},"general":{"dense_mode":true}})");
    // Nothing but the files and the links in either folder.
    std::size_t entries = 0;
    for (const auto& dir : {app, linked.path() / "dotfiles"})
        for (const auto& e : fs::directory_iterator(dir))
            entries += e.path().filename() != "logs";
    EXPECT_EQ(entries, 5u);
}

// 255 bytes is the usual limit for one name component. 250 + ".json" = 255, and 239 + "_" + 10
// digits + ".json" = 255.
TEST(FileLayer, FileNamesUpTo255BytesAreWritten)
{
    TempDir home;
    write(home.app_dir() / "config.toml", kOfflineOn);
    // "{stem}.json" and "{stem}_{10-digit time}.json": 255 bytes each.
    const std::string cache_stem(250, 'c');
    const std::string favourite_stem(239, 'f');
    auto r = invoke(home.path(), "save_face_to_cache", R"({"metadata":)" + record(cache_stem) + "}");
    ASSERT_TRUE(r.ok) << r.answer;
    EXPECT_TRUE(fs::is_regular_file(home.app_dir() / "face_cache" / (cache_stem + ".json")));
    r = invoke(home.path(), "save_favorite", R"({"metadata":)" + record(favourite_stem) + "}");
    ASSERT_TRUE(r.ok) << r.answer;
    // The answer gives the written path after the fixed prefix.
    auto path = text_of(r).substr(std::string("Saved favorite to ").size());
    EXPECT_EQ(fs::path(path).filename().string().size(), 255u);
    EXPECT_TRUE(fs::is_regular_file(path));
    // The entry saved under the long name is found again by its plan id.
    r = invoke(home.path(), "get_face_from_cache", json{{"planId", cache_stem}}.dump());
    EXPECT_NE(r.answer, "null");
}

// Where hard links cannot be made, the default settings file is still written, and it never
// replaces a file that is already there.
TEST(FileLayer, DefaultSettingsAreWrittenWhereHardLinksAreNot)
{
    // The shim really takes links away: ln fails under it.
    TempDir scratch;
    write(scratch.path() / "a", "a");
    // The existing ASan options are kept. verify_asan_link_order=0 lets an ASan build run with
    // another library preloaded ahead of it.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    InvokeOptions shim;
    shim.env = {{"LD_PRELOAD", VESPER_NO_HARD_LINKS_PATH}, {"ASAN_OPTIONS", asan + ":verify_asan_link_order=0"}};
    // Proves the preloaded library makes link creation fail, so the cases below really run without
    // hard links.
    auto ln = run_program({"ln", (scratch.path() / "a").string(), (scratch.path() / "b").string()}, shim);
    ASSERT_NE(ln.exit_code, 0);
    ASSERT_FALSE(fs::exists(scratch.path() / "b"));

    // The library fails links with the errno taken from VESPER_LINK_ERRNO; both values must lead
    // to the same outcome.
    for (int err : {EPERM, EOPNOTSUPP}) {
        SCOPED_TRACE(std::strerror(err));
        TempDir home;
        shim.env["VESPER_LINK_ERRNO"] = std::to_string(err);
        auto r = invoke(home.path(), "get_settings", "{}", shim);
        ASSERT_TRUE(r.ok) << r.answer << r.err;
        EXPECT_EQ(r.answer, kDefaultJson);
        EXPECT_EQ(read_text(home.app_dir() / "config.toml"), kDefaultToml);
        // The default never replaces a file that is there.
        ASSERT_TRUE(invoke(home.path(), "update_settings", kUpdate, shim).ok);
        EXPECT_EQ(invoke(home.path(), "get_settings", "{}", shim).answer,
                  R"({"cache":{"clear_cache":true,"cache_size_limit_mb":7,"offline_save_face_codes":true},"general":{"dense_mode":true}})");
        EXPECT_EQ(read_text(home.app_dir() / "config.toml"), kUpdatedToml);
    }

    // A dangling link at config.toml: the default file is made at its target,
    // and the link stays; save_face_to_cache reads the same file.
    TempDir dangling;
    fs::create_directories(dangling.app_dir());
    fs::create_symlink("settings/vesper.toml", dangling.app_dir() / "config.toml");
    fs::create_directories(dangling.app_dir() / "settings");
    auto r = invoke(dangling.path(), "save_face_to_cache", R"({"metadata":)" + record("ART1") + "}");
    ASSERT_TRUE(r.ok) << r.answer;
    // The default written through the link has offline saving off, so the cache save answers with
    // the disabled message.
    EXPECT_EQ(r.answer, "\"Offline cache is disabled in settings\"");
    EXPECT_TRUE(fs::is_symlink(dangling.app_dir() / "config.toml"));
    EXPECT_EQ(read_text(dangling.app_dir() / "settings" / "vesper.toml"), kDefaultToml);
    EXPECT_EQ(invoke(dangling.path(), "get_settings", "{}").answer, kDefaultJson);
}

namespace {

// Root may write any file, which hides what an ordinary user meets: as root
// the saves run as this user, in a data folder given to it.
constexpr uid_t kOrdinaryUser = 65534;

// Only as root: hands the whole tree to kOrdinaryUser. lchown changes links themselves, not their
// targets.
void give_to_ordinary_user(const fs::path& root)
{
    if (::geteuid() != 0)
        return;
    ASSERT_EQ(::lchown(root.c_str(), kOrdinaryUser, kOrdinaryUser), 0) << root;
    for (const auto& e : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(e.path().c_str(), kOrdinaryUser, kOrdinaryUser), 0) << e.path();
}

// The build tree may lie in a folder only its owner can enter (a clone in
// a mktemp -d folder, or in root's home). The ordinary user gets a copy of
// the program in the installed layout, bin/ beside lib/Vesper/resources/,
// where the program finds its resources by itself.
class OrdinaryUserProgram {
public:
    // As a non-root user nothing is copied: m_path stays the build's program and m_env stays
    // empty.
    OrdinaryUserProgram()
    {
        if (::geteuid() != 0)
            return;
        const fs::path bin = m_tree.path() / "bin";
        const fs::path resources = m_tree.path() / "lib" / vesper::kProductName / "resources";
        fs::create_directories(bin);
        fs::create_directories(resources);
        fs::copy_file(VESPER_INVOKE_PATH, bin / "vesper-invoke");
        fs::copy(fs::path(VESPER_BUILD_OUTPUT_DIR) / "resources", resources, fs::copy_options::recursive);
        // Folders get 0755 and files 0644 so that the ordinary user can read everything; the
        // program is then made executable again.
        fs::permissions(m_tree.path(), fs::perms(0755));
        for (const auto& e : fs::recursive_directory_iterator(m_tree.path()))
            fs::permissions(e.path(), fs::perms(e.is_directory() ? 0755 : 0644));
        fs::permissions(bin / "vesper-invoke", fs::perms(0755));
        m_path = bin / "vesper-invoke";
        // A sanitizer build reads its suppression files from the source tree:
        // the user gets copies too.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
            const char* value = std::getenv(name);
            if (!value)
                continue;
            std::string rewritten;
            std::stringstream entries(value);
            for (std::string entry; std::getline(entries, entry, ':');) {
                if (entry.starts_with("suppressions=")) {
                    const fs::path from = entry.substr(std::string_view("suppressions=").size());
                    const fs::path to = m_tree.path() / (std::string(name) + "-" + from.filename().string());
                    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
                    fs::permissions(to, fs::perms(0644));
                    entry = "suppressions=" + to.string();
                }
                rewritten += (rewritten.empty() ? "" : ":") + entry;
            }
            m_env[name] = rewritten;
        }
    }

    // Runs the program with XDG_DATA_HOME set to home; the rewritten sanitizer options override
    // the caller's.
    InvokeResult invoke(const fs::path& home, const std::string& name, const std::string& args,
                        InvokeOptions options) const
    {
        options.env["XDG_DATA_HOME"] = home.string();
        for (const auto& [name, value] : m_env)
            options.env[name] = value;
        std::vector<std::string> argv;
        // As root the program runs under setpriv as kOrdinaryUser, with no supplementary groups,
        // so root's rights do not hide permission errors.
        if (::geteuid() == 0)
            argv = {"setpriv", "--reuid=" + std::to_string(kOrdinaryUser),
                    "--regid=" + std::to_string(kOrdinaryUser), "--clear-groups"};
        argv.insert(argv.end(), {m_path.string(), name, args});
        return run_program(argv, options);
    }

private:
    TempDir m_tree;
    fs::path m_path = VESPER_INVOKE_PATH;
    std::map<std::string, std::string> m_env;
};

// What the test compares before and after a refused save: the entry's own type, its mode and, for
// regular files, its content.
struct Snapshot {
    fs::file_type type;
    mode_t mode;
    std::string content; // regular files only
    bool operator==(const Snapshot&) const = default;
};

// lstat and symlink_status describe the entry itself, so a link is not followed.
Snapshot snapshot(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    auto type = fs::symlink_status(path).type();
    return {type, st.st_mode & 07777, type == fs::file_type::regular ? read_text(path) : ""};
}

} // namespace

class FileKinds : public ServicesTest {};

// A save replaces only what writing it in place would have met: a regular
// file this user may write. Everything else answers an error and stays.
TEST_F(FileKinds, SavesReplaceOnlyRegularFilesTheUserMayWrite)
{
    // share builds save_share_image arguments that fetch a picture from the fake file server.
    const std::string picture = services.picture_url("plan-10001.jpg");
    const auto share = [&](const char* file) {
        return json{{"planId", "ART1"}, {"name", "Preset"}, {"pictureUrl", picture}, {"savePath", file}};
    };
    // Places a regular file with the text "owner's" and the given mode; the text lets a success
    // check that the content changed.
    const auto regular = [](mode_t mode) {
        return [mode](const fs::path& path) {
            write(path, "owner's");
            fs::permissions(path, fs::perms(mode));
            return true;
        };
    };
    const auto fifo = [](const fs::path& path) { return ::mkfifo(path.c_str(), 0644) == 0; };
    // A character device node, which needs root to create.
    const auto device = [](const fs::path& path) { return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; };
    const auto folder = [](const fs::path& path) { return fs::create_directory(path); };
    constexpr const char* kDenied = "IO error: Permission denied (os error 13)";
    constexpr const char* kNotAFile = "IO error: not a regular file";
    struct Case {
        const char* file; // below the application folder
        std::function<bool(const fs::path&)> place;
        const char* command;
        json args;
        const char* answer; // "" when the save succeeds
    };
    const Case cases[] = {
        {"config.toml", regular(0444), "update_settings", json::parse(kUpdate), kDenied},
        {"checklist_prefs.json", regular(0444), "save_checklist_prefs", {{"prefs", 1}}, kDenied},
        {"checklist_prefs.json", regular(0400), "save_checklist_prefs", {{"prefs", 1}}, kDenied},
        {"checklist_prefs.json", folder, "save_checklist_prefs", {{"prefs", 1}}, "IO error: Is a directory (os error 21)"},
        {"face_cache/ART1.json", regular(0444), "save_face_to_cache", json::parse(R"({"metadata":)" + record("ART1") + "}"),
         kDenied},
        {"ro.png", regular(0444), "save_share_image", share("ro.png"), kDenied},
        {"pipe.png", fifo, "save_share_image", share("pipe.png"), kNotAFile},
        {"null", device, "save_share_image", share("null"), kNotAFile},
        {"dir.png", folder, "save_share_image", share("dir.png"), "IO error: Is a directory (os error 21)"},
        {"checklist_prefs.json", regular(0600), "save_checklist_prefs", {{"prefs", 1}}, ""},
        {"rw.png", regular(0640), "save_share_image", share("rw.png"), ""},
    };
    // The ordinary user must be able to read the fixture's CA file to reach the fake server.
    fs::permissions(certs.path(), fs::perms(0755));
    fs::permissions(certs.path() / "ca.pem", fs::perms(0644));
    const OrdinaryUserProgram program;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " over " + c.file);
        TempDir case_home;
        const auto app = case_home.app_dir();
        write(app / "config.toml", kOfflineOn);
        const auto target = app / c.file;
        fs::create_directories(target.parent_path());
        // write() above already created config.toml, so whatever is at the target is removed
        // before the case's own file is placed.
        if (fs::exists(fs::symlink_status(target)))
            fs::remove(target);
        if (!c.place(target)) {
            // Without root, mknod fails with EPERM and the device case is skipped.
            if (::geteuid() != 0 && errno == EPERM)
                continue; // a device node needs root
            ADD_FAILURE() << "cannot place " << target << ": " << std::strerror(errno);
            continue;
        }
        // Runs after placing, so the ordinary user owns the read-only files too; ownership alone
        // must not let a save replace them.
        give_to_ordinary_user(case_home.path());
        const auto before = snapshot(target);
        auto args = c.args;
        // savePath must point at the placed target, so the placeholder name is swapped for its
        // absolute path.
        if (args.contains("savePath"))
            args["savePath"] = target.string();
        InvokeOptions options{.env = env, .timeout = std::chrono::seconds(30)};
        auto r = program.invoke(case_home.path(), c.command, args.dump(), options);
        // An empty answer marks a case where the save succeeds: the mode stays and the content
        // changes.
        if (!*c.answer) {
            EXPECT_TRUE(r.ok) << r.answer << r.err;
            EXPECT_EQ(snapshot(target).mode, before.mode);
            EXPECT_NE(read_text(target), "owner's");
            continue;
        }
        EXPECT_FALSE(r.ok) << r.out << r.err;
        EXPECT_EQ(text_of(r), c.answer) << r.err;
        // A refused save leaves the type, mode and content exactly as they were.
        EXPECT_EQ(snapshot(target), before);
        // Nothing was left beside it.
        for (const auto& e : fs::directory_iterator(target.parent_path()))
            EXPECT_FALSE(vesper::is_atomic_write_temp_name(e.path().filename().string())) << e.path();
    }
}

namespace {

// Sets both access and modification times to `by` earlier, to the nanosecond. AT_SYMLINK_NOFOLLOW
// sets a link's own times.
void age(const fs::path& path, std::chrono::seconds by)
{
    const auto when = std::chrono::system_clock::now() - by;
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    const timespec times[2] = {{since_epoch / 1000000000, since_epoch % 1000000000},
                               {since_epoch / 1000000000, since_epoch % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

} // namespace

// Killed saves leave temporary files behind; only old ones of the writes'
// own names go, never what merely looks like them.
TEST(FileLayer, StaleTemporaryFilesOfSavesAreRemoved)
{
    using namespace std::chrono_literals;
    TempDir home;
    const auto dir = home.path();
    struct Case {
        const char* name;
        std::chrono::seconds age;
        bool removed;
    };
    // Only regular files named "." + 12 lowercase hex digits + ".tmp", or the older "." + name +
    // "." + 12 hex + ".tmp", go, and only when older than the limit. Upper case, 11 digits, no
    // leading dot and an extra suffix are all kept.
    const Case cases[] = {
        {".0123456789ab.tmp", 1h, true},
        {".checklist_prefs.json.00ff00ff00ff.tmp", 301s, true}, // the name of older versions
        {".a1b2c3d4e5f6.tmp", 0s, false},                        // a save of another instance, going on
        {".a1b2c3d4e5f7.tmp", 60s, false},
        {".0123456789AB.tmp", 1h, false},
        {".0123456789a.tmp", 1h, false},
        {"0123456789ab.tmp", 1h, false},
        {".0123456789ab.tmp.json", 1h, false},
        {"ART1.json", 1h, false},
    };
    for (const auto& c : cases) {
        write(dir / c.name, "x");
        age(dir / c.name, c.age);
    }
    // Not regular files: a folder, and a link whose target is old.
    fs::create_directory(dir / ".bbbbbbbbbbbb.tmp");
    write(home.path() / "outside" / "kept", "k");
    fs::create_symlink("outside/kept", dir / ".cccccccccccc.tmp");
    for (const char* name : {".bbbbbbbbbbbb.tmp", ".cccccccccccc.tmp", "outside/kept"})
        age(dir / name, 1h);

    // Exactly the two stale cases are removed. The folder and the link stay even though they are
    // old, and the link's target stays too.
    EXPECT_EQ(vesper::remove_stale_write_temps(dir, 5min), 2u);
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.name)), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir / ".bbbbbbbbbbbb.tmp"));
    EXPECT_TRUE(fs::is_symlink(dir / ".cccccccccccc.tmp"));
    EXPECT_EQ(read_text(dir / "outside" / "kept"), "k");
    // A missing folder is not an error: nothing is removed and 0 is returned.
    EXPECT_EQ(vesper::remove_stale_write_temps(dir / "missing", 5min), 0u);
}

// At start-up the data folder and the stores' folders are swept, off the
// main thread.
TEST(FileLayer, SetupRemovesStaleTemporaryFilesInTheStoresFolders)
{
    using namespace std::chrono_literals;
    TempDir home;
    const auto app_dir = home.app_dir();
    std::vector<fs::path> stale;
    // "" stands for the data folder itself.
    for (const char* folder : {"", "saved_faces", "face_cache", "image_cache"}) {
        stale.push_back(app_dir / folder / ".00112233aabb.tmp");
        write(stale.back(), "half a save");
        age(stale.back(), 1h);
    }
    const auto fresh = app_dir / "face_cache" / ".44556677ccdd.tmp";
    // Not aged, so it stays younger than the five-minute limit and must survive.
    write(fresh, "a save going on");

    vesper::AppContext app(vesper::Paths::make(home.path(), {}), vesper::ServiceSettings::from_environment(),
                           std::make_unique<vesper::UnavailableClipboard>("none"),
                           std::make_unique<vesper::NoNotifications>());
    app.set_runtime(std::make_unique<vesper::Runtime>(1));
    vesper::setup_app(app);
    const auto gone = [&] {
        return std::none_of(stale.begin(), stale.end(), [](const fs::path& p) { return fs::exists(p); });
    };
    // The sweep runs on the runtime, so the test polls for up to a minute instead of checking
    // right after setup_app returns.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!gone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // The runtime is stopped before the checks and before the context goes away.
    app.runtime().shutdown();
    EXPECT_TRUE(gone());
    EXPECT_TRUE(fs::exists(fresh));
}

class FolderCreation : public ServicesTest {};

// When a plain file sits where a folder must be made, the answer is the system's EEXIST error, the
// record names it, and the file is left as it was.
TEST_F(FolderCreation, AFileInAFoldersPlaceIsTheSystemsOwnError)
{
    const std::string picture = services.picture_url("plan-10001.jpg");
    struct Case {
        const char* file;  // below the application folder ("" for the folder itself)
        const char* command;
        std::string args;
        std::string record;
    };
    const Case cases[] = {
        {"", "get_settings", "{}", "[vesper_lib::modules::settings][ERROR] Failed to create settings directory \""},
        {"", "get_checklist_prefs", "{}", "[vesper_lib::modules::checklist][ERROR] Failed to create checklist directory \""},
        {"face_cache", "save_face_to_cache", R"({"metadata":)" + record("A") + "}",
         "[vesper_lib::modules::cache][ERROR] Failed to create face_cache directory: File exists (os error 17)"},
        {"saved_faces", "save_favorite", R"({"metadata":)" + record("A") + "}",
         "[vesper_lib::modules::cache][ERROR] Failed to create saved_faces directory \""},
        {"image_cache", "download_and_cache_image", json{{"url", picture}}.dump(),
         "[vesper_lib::modules::cache][ERROR] Failed to create image_cache directory: File exists (os error 17)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.file);
        TempDir case_home;
        const auto app = case_home.app_dir();
        // With "" the data folder itself is a file, so no config.toml can be written below it.
        if (*c.file) {
            write(app / "config.toml", kOfflineOn);
            write(app / c.file, "a file");
        } else {
            write(app, "a file");
        }
        InvokeOptions options;
        // insert keeps any key already present; options starts empty here.
        options.env.insert(env.begin(), env.end());
        auto r = invoke(case_home.path(), c.command, c.args, options);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.answer, "\"IO error: File exists (os error 17)\"") << r.err;
        EXPECT_NE(r.err.find(c.record), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("File exists (os error 17)"), std::string::npos) << r.err;
        EXPECT_EQ(read_text(*c.file ? app / c.file : app), "a file");
    }
}

namespace {

// A small tmpfs of its own, unmounted at the end.
class SmallDisk {
public:
    // Mounting needs root; on failure errno is kept so the skip message can give the reason.
    explicit SmallDisk(const fs::path& at) : m_at(at)
    {
        m_mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256k") == 0;
        m_error = m_mounted ? 0 : errno;
    }
    ~SmallDisk()
    {
        // A lazy unmount detaches the file system even while something still uses it.
        if (m_mounted)
            ::umount2(m_at.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    int error() const { return m_error; }

private:
    fs::path m_at;
    bool m_mounted = false;
    int m_error = 0;
};

// Writes to a filler file until the file system is full.
void fill(const fs::path& path)
{
    // A second open() on an existing filler truncates it first.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    // 4 KiB blocks fill most of the space; single bytes then take whatever is left, so no write
    // can find room.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    for (char byte = 'x'; ::write(fd, &byte, 1) == 1;) {
    }
    ::close(fd);
}

} // namespace

// When the disk is full, a save fails with ENOSPC and the previous checklist stays readable and
// unchanged.
TEST(FileLayer, FullDiskLeavesTheOldChecklistWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir home;
    SmallDisk disk(home.path());
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(disk.error());
    const auto app = home.app_dir();
    // The log folder is made before the disk fills.
    fs::create_directories(app / "logs");
    const std::string old_prefs = R"({"pinned":{"daily-chess":true}})";
    write(app / "checklist_prefs.json", old_prefs);
    fill(home.path() / "filler");

    json big = {{"pinned", json::object()}};
    // 4000 entries make the new prefs far larger than the old ones.
    for (int i = 0; i < 4000; ++i)
        big["pinned"]["task-" + std::to_string(i)] = true;
    auto r = invoke(home.path(), "save_checklist_prefs", json{{"prefs", big}}.dump());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(text_of(r), "IO error: No space left on device (os error 28)");
    EXPECT_NE(r.err.find("[vesper_lib::modules::checklist][ERROR] Failed to write checklist prefs to \""), std::string::npos)
        << r.err;
    EXPECT_EQ(read_text(app / "checklist_prefs.json"), old_prefs);
    r = invoke(home.path(), "get_checklist_prefs", "{}");
    EXPECT_EQ(r.answer, R"({"pinned":{"daily-chess":true}})");
    // No temporary file is left taking the space.
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(app))
        entries += e.path().filename() != "logs";
    // Only checklist_prefs.json sits beside logs: the failed save left no temporary file. The
    // filler lies outside the app folder.
    EXPECT_EQ(entries, 1u);
}
