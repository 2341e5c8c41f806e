// generate_share_image, save_share_image and copy_share_image through the real
// dispatcher, downloading from the stand-in services over HTTPS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "fake_services/fake_services.h"
#include "modules/share/base64.h"
#include "platform/image/image.h"
#include "support/invoke.h"
#include "support/pictures.h"

using namespace vesper;
using namespace vesper::test;
using fake::FakeServices;
using fake::ScriptedReply;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "data:image/png;base64,";

// EVP_DecodeBlock decodes whole four-character groups and counts '=' padding as zero bytes, so the
// returned length includes them. The trailing '=' are counted and trimmed. For example, "Zg=="
// gives a 3-byte buffer and n = 3; the two '=' remove 2 bytes, leaving the single byte "f". Empty
// text gives n = 0 and an empty result.
std::string base64_decode(const std::string& text)
{
    // Three bytes come from every four characters, and that is the most EVP_DecodeBlock can write
    // here.
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        throw std::runtime_error("not base64");
    std::size_t padding = 0;
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        ++padding;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

// Each test gets a fresh home folder and a fresh set of scripted services, so logs and request
// records never carry over between tests.
class ShareCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One picture is large (600 x 400) and one is a single pixel. Both are a single colour, so
        // the rendered cards depend only on their size and colour.
        m_services.script("/face.png", ScriptedReply::bytes(png_bytes(solid_picture(600, 400, 40, 80, 120)), "image/png"));
        m_services.script("/one.png", ScriptedReply::bytes(png_bytes(solid_picture(1, 1, 9, 9, 9)), "image/png"));
        // The returned variables are merged into every child process started by call().
        m_env = m_services.environment(m_home.path() / "ca.pem");
    }

    // std::map::insert keeps keys that are already present, so any env a test passes in options
    // wins over the fixture's.
    InvokeResult call(const std::string& name, const nlohmann::json& args, InvokeOptions options = {})
    {
        options.env.insert(m_env.begin(), m_env.end());
        // SSL_CERT_DIR is dropped from the child's environment, so an inherited value has no say
        // in which certificates the download trusts.
        options.unset.push_back("SSL_CERT_DIR");
        return invoke(m_home.path(), name, args.dump(), options);
    }

    // These are the three keys every share command reads. save_share_image callers add "savePath"
    // themselves.
    nlohmann::json args(const std::string& path, const std::string& plan_id = "ART123") const
    {
        return {{"planId", plan_id}, {"name", "Preset"}, {"pictureUrl", url(path)}};
    }

    std::string url(const std::string& path) const { return m_services.base_url() + path; }
    std::string log() const { return read_log(m_home.path()); }

    TempDir m_home;
    FakeServices m_services;
    std::map<std::string, std::string> m_env;
};

// The answer is JSON text. get<std::string> throws when it is not a string, for example the "null"
// that a successful save answers.
std::string answer_text(const InvokeResult& r) { return nlohmann::json::parse(r.answer).get<std::string>(); }

} // namespace

TEST(ShareBase64, StandardAlphabetPadded)
{
    // The inputs cover every tail: no padding, one '=' and two '='. "+/+/" shows the standard
    // alphabet rather than the URL-safe one.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(base64_encode(bytes), text) << bytes;
    std::string big(100000, '\0');
    // i * 7 plus a slow i / 251 term spreads the bytes over all 256 values. The char conversion
    // wraps them.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 251);
    auto encoded = base64_encode(big);
    // The encoding is exactly padded length with no line breaks: (100000 + 2) / 3 * 4 = 133336
    // characters.
    EXPECT_EQ(encoded.size(), (big.size() + 2) / 3 * 4);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(base64_decode(encoded), big);
}

TEST_F(ShareCommands, DataUrlAndSavedFileHoldTheSameCard)
{
    auto generated = call("generate_share_image", args("/one.png"));
    ASSERT_TRUE(generated.ok) << generated.answer << generated.err;
    const std::string text = answer_text(generated);
    // rfind with position 0 only looks at the start, so this is a starts-with check.
    ASSERT_EQ(text.rfind(kPrefix, 0), 0u);
    const std::string encoded = text.substr(std::string(kPrefix).size());
    const std::string png = base64_decode(encoded);
    // The text is exactly the padded encoding of the decoded bytes, with no extra characters.
    EXPECT_EQ(encoded.size(), (png.size() + 2) / 3 * 4);
    auto card = image::decode_png(png);
    ASSERT_TRUE(card) << card.error();
    // A one-pixel picture gives an 800 x 161 card, while the 600 x 400 picture gives 800 x 560
    // (see CopiedCardIsReadBackByAnotherProcess).
    EXPECT_EQ(card->width, 800u);
    EXPECT_EQ(card->height, 161u);

    // An existing, longer file is replaced by exactly the same bytes.
    const fs::path target = m_home.path() / "card.png";
    // The old file is 5000 bytes longer than the card. A save that did not truncate would leave
    // trailing 'x' bytes, and the comparison below would fail.
    std::ofstream(target, std::ios::binary) << std::string(png.size() + 5000, 'x');
    auto saved = call("save_share_image", [&] {
        auto a = args("/one.png");
        a["savePath"] = target.string();
        return a;
    }());
    ASSERT_TRUE(saved.ok) << saved.answer << saved.err;
    // A successful save answers JSON null, not a string.
    EXPECT_EQ(saved.answer, "null");
    EXPECT_EQ(read_text(target), png);

    // The picture request: a GET with an empty Referer and the browser identity.
    auto requests = m_services.requests_to("/one.png");
    // There are two requests because each command call downloads the picture again; generate and
    // save share nothing.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("Referer"), std::optional<std::string>(""));
        EXPECT_EQ(r.header("User-Agent"),
                  std::optional<std::string>("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36"));
        EXPECT_EQ(r.body, "");
    }
    // A successful call writes nothing to the log.
    EXPECT_EQ(log(), "");
}

TEST_F(ShareCommands, DownloadFailuresAnswerWithoutTheAddress)
{
    // 304 and 204 are scripted alongside 404 to show that only a reply with image bytes counts as
    // success. Both 204 and an empty 200 count as an empty download.
    m_services.script("/missing", ScriptedReply::bytes("not here", "text/plain", 404));
    m_services.script("/empty", ScriptedReply::bytes("", "image/png"));
    m_services.script("/nocontent", ScriptedReply::bytes("", "image/png", 204));
    m_services.script("/stale", ScriptedReply::bytes("", "image/png", 304));
    m_services.script("/page", ScriptedReply::bytes("<!DOCTYPE html><html><body>hi</body></html>", "text/html"));
    // /hopN redirects to /hop(N-1). Reaching /hop0 from /hop11 takes eleven redirects, one more
    // than the ten followed, while /hop10 needs exactly ten.
    for (int i = 1; i <= 11; ++i)
        m_services.script("/hop" + std::to_string(i), ScriptedReply::redirect("/hop" + std::to_string(i - 1)));
    m_services.script("/hop0", ScriptedReply::bytes(png_bytes(solid_picture(2, 2, 1, 1, 1)), "image/png"));

    struct Case {
        std::string path;
        std::string answer;     // exact, or a prefix when it ends in ": "
        std::string log_record; // "{url}" stands for the picture's address
    };
    const Case cases[] = {
        {"/missing", "General application error: Image download failed with HTTP 404 Not Found",
         "[vesper_lib::api::share][ERROR] Image download failed with HTTP 404 Not Found for {url}"},
        {"/stale", "General application error: Image download failed with HTTP 304 Not Modified",
         "[vesper_lib::api::share][ERROR] Image download failed with HTTP 304 Not Modified for {url}"},
        {"/empty", "General application error: Downloaded image is empty",
         "[vesper_lib::api::share][ERROR] Downloaded image is empty from {url}"},
        {"/nocontent", "General application error: Downloaded image is empty",
         "[vesper_lib::api::share][ERROR] Downloaded image is empty from {url}"},
        {"/hop11", "Network error: ", "[vesper_lib::api::share][ERROR] Failed to download image from {url}: "},
        {"/page", "Image error: The image format could not be determined",
         "[vesper_lib::modules::share][ERROR] Failed to decode face image: The image format could not be determined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The app folder is cleared on each pass, so the log holds only this case's record. The
        // single-line check below depends on that.
        fs::remove_all(m_home.app_dir());
        auto r = call("generate_share_image", args(c.path));
        ASSERT_FALSE(r.ok) << r.answer;
        const auto text = answer_text(r);
        // The network case ends with the HTTP client's own text, so only its fixed start is
        // compared, and the text must carry something after it.
        if (c.answer.ends_with(": ")) {
            EXPECT_EQ(text.rfind(c.answer, 0), 0u) << text;
            EXPECT_GT(text.size(), c.answer.size());
        } else {
            EXPECT_EQ(text, c.answer);
        }
        // The fixed texts leave the address to the log (the client's own
        // error text may name it).
        if (text.rfind("General application error: ", 0) == 0)
            EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
        std::string record = c.log_record;
        if (auto at = record.find("{url}"); at != std::string::npos)
            record.replace(at, 5, url(c.path));
        auto file = log();
        EXPECT_NE(file.find(record), std::string::npos) << file;
        // Each failure writes exactly one log record.
        EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1) << file;
    }

    // Ten redirects are followed.
    auto followed = call("generate_share_image", args("/hop10"));
    EXPECT_TRUE(followed.ok) << followed.answer;
}

// Every share command, save and copy included, must fetch the picture before anything else. When
// the fetch fails, all three give the same answer.
TEST_F(ShareCommands, EveryCommandDownloadsFirst)
{
    ClipboardLock clipboard;
    m_services.script("/missing", ScriptedReply::bytes("", "text/plain", 404));
    const fs::path target = m_home.path() / "never.png";
    for (const std::string name : {"generate_share_image", "save_share_image", "copy_share_image"}) {
        SCOPED_TRACE(name);
        auto a = args("/missing");
        a["savePath"] = target.string();
        auto r = call(name, a);
        EXPECT_EQ(answer_text(r), "General application error: Image download failed with HTTP 404 Not Found");
    }
    // A failed download never creates the save target.
    EXPECT_FALSE(fs::exists(target));
    // There is one request for each of the three commands.
    EXPECT_EQ(m_services.requests_to("/missing").size(), 3u);
}

// Arguments are checked before any network use, and the first missing or mistyped key is the one
// reported. In the last case, savePath is an integer, yet the null pictureUrl is reported, so
// pictureUrl is read before savePath.
TEST_F(ShareCommands, ArgumentsAreReadInOrderBeforeAnyDownload)
{
    struct Case {
        std::string command;
        nlohmann::json args;
        std::string answer;
    };
    const Case cases[] = {
        {"generate_share_image", {{"planId", "ART1"}, {"pictureUrl", url("/one.png")}},
         "invalid args `name` for command `generate_share_image`: command generate_share_image missing required key name"},
        {"copy_share_image", {{"planId", 5}, {"pictureUrl", url("/one.png")}},
         "invalid args `planId` for command `copy_share_image`: invalid type: integer `5`, expected a string"},
        {"save_share_image", {{"planId", "ART1"}, {"name", "x"}, {"pictureUrl", url("/one.png")}},
         "invalid args `savePath` for command `save_share_image`: command save_share_image missing required key savePath"},
        {"save_share_image", {{"planId", "ART1"}, {"name", "x"}, {"pictureUrl", nullptr}, {"savePath", 1}},
         "invalid args `pictureUrl` for command `save_share_image`: invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        auto r = call(c.command, c.args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(answer_text(r), c.answer);
    }
    // A rejected argument causes neither a request nor a log record.
    EXPECT_TRUE(m_services.requests_to("/one.png").empty());
    EXPECT_EQ(log(), "");

    // Any string is a name, the empty one too.
    auto a = args("/one.png");
    a["name"] = "";
    EXPECT_TRUE(call("generate_share_image", a).ok);
}

// Saving does not create missing parent folders. The answer carries the operating system's errno
// text, here ENOENT (2).
TEST_F(ShareCommands, SaveIntoAMissingFolderFailsAndCreatesNothing)
{
    const fs::path target = m_home.path() / "no" / "such" / "card.png";
    auto a = args("/face.png");
    a["savePath"] = target.string();
    auto r = call("save_share_image", a);
    EXPECT_EQ(answer_text(r), "IO error: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(m_home.path() / "no"));
    // The record names the target path in double quotes.
    EXPECT_NE(log().find("[vesper_lib::commands::share][ERROR] Failed to save share image to \"" + target.string() +
                         "\": No such file or directory (os error 2)"),
              std::string::npos)
        << log();
}

TEST_F(ShareCommands, RendererFailuresReachThePage)
{
    // A decompression bomb: a 60000 x 60000 PNG header.
    std::string bomb = png_bytes(solid_picture(1, 1, 0, 0, 0));
    // In a PNG, byte 16 is where the IHDR width and height begin: after the 8-byte signature, the
    // 4-byte chunk length and the 4-byte chunk type. Each field is four big-endian bytes.
    const char size[8] = {0, 0, char(0xea), 0x60, 0, 0, char(0xea), 0x60};
    std::copy(size, size + 8, bomb.begin() + 16);
    m_services.script("/bomb.png", ScriptedReply::bytes(bomb, "image/png"));

    auto r = call("generate_share_image", args("/bomb.png"));
    // Only the category is fixed here; the decoder's own wording follows it.
    EXPECT_EQ(answer_text(r).rfind("Image error: ", 0), 0u) << r.answer;

    // A 2400-character plan id is more than the QR code can hold. The log record shows the id
    // after "ART", although the argument itself has no such prefix.
    auto too_long = call("generate_share_image", args("/one.png", std::string(2400, 'x')));
    EXPECT_EQ(answer_text(too_long), "General application error: QR generation failed: data too long");
    EXPECT_NE(log().find("[vesper_lib::modules::share][ERROR] QR code generation failed for ART" + std::string(2400, 'x') +
                         ": data too long"),
              std::string::npos);
}

TEST_F(ShareCommands, CopyWithoutADisplayFailsAfterItsRecord)
{
    // Without DISPLAY and WAYLAND_DISPLAY the copy cannot reach a clipboard, while the download
    // and rendering still run.
    auto r = call("copy_share_image", args("/face.png"), {.unset = {"DISPLAY", "WAYLAND_DISPLAY"}});
    ASSERT_FALSE(r.ok);
    const std::string prefix = "General application error: Failed to copy image to clipboard: ";
    const auto text = answer_text(r);
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    // substr(27) drops "General application error: " (27 characters), so the record carries the
    // same message without that category.
    EXPECT_NE(log().find("[vesper_lib::commands::share][ERROR] " + text.substr(27)), std::string::npos) << log();
}

TEST_F(ShareCommands, CopiedCardIsReadBackByAnotherProcess)
{
    ClipboardLock clipboard;
    // The test skips rather than fails when no X server is available.
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    InvokeOptions options{.env = m_env, .unset = {"WAYLAND_DISPLAY", "SSL_CERT_DIR"}};
    // Left running: X11 clipboard content lives as long as its owner serves it.
    auto holder = invoke_holding_clipboard(m_home.path(), "copy_share_image", args("/face.png").dump(), options);
    // The holder prints "ok null" once its copy command has answered successfully.
    ASSERT_EQ(holder->read_line(), "ok null");

    // A separate process asks for the clipboard's image/png target, so the card must really be
    // served to other programs.
    auto read = run_program({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"},
                            {.timeout = std::chrono::seconds(10)});
    ASSERT_EQ(read.exit_code, 0) << read.err;
    auto pasted = image::decode_png(read.out);
    ASSERT_TRUE(pasted) << pasted.error();
    EXPECT_EQ(pasted->width, 800u);
    EXPECT_EQ(pasted->height, 560u);

    // The same card, rendered for the data URL, pixel for pixel, alpha included.
    auto generated = call("generate_share_image", args("/face.png"));
    ASSERT_TRUE(generated.ok);
    auto card = image::decode_png(base64_decode(answer_text(generated).substr(std::string(kPrefix).size())));
    ASSERT_TRUE(card);
    // The pixel buffers are compared whole, so the clipboard copy and the data URL must come from
    // the same rendering.
    EXPECT_EQ(pasted->pixels, card->pixels);
}
