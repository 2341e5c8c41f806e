// Reply bodies over the limit of their kind, through the real commands: the
// transfer ends as soon as the limit is passed (or before the body, for a
// declared length), the call names the limit and nothing is stored. Each
// call runs in a vesper-invoke child held to a 2 GiB address space, which a
// download that holds a 2 GiB body runs out of.
#include <atomic>
#include <filesystem>
#include <memory>

#include "bounded_call.h"
#include "core/fileio.h"
#include "services_fixture.h"

using namespace vesper::test;
using vesper::fake::ScriptedReply;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kAddressSpace = std::uint64_t(2) << 30;
constexpr std::uint64_t kHuge = std::uint64_t(2) << 30;
constexpr std::uint64_t kPictureLimit = vesper::kPictureFileLimit;
constexpr std::uint64_t kReplyLimit = std::uint64_t(16) << 20;
// What may still be on its way when the client stops reading: socket and
// TLS buffers on both sides.
constexpr std::uint64_t kInFlight = std::uint64_t(64) << 20;

const std::string kPictureRefusal = "the body is larger than the 32 MiB limit for a picture";
const std::string kReplyRefusal = "the body is larger than the 16 MiB limit for a service reply";

struct Body {
    const char* name;
    std::uint64_t bytes;
    bool declared; // with a Content-Length, else until the connection closes
};

class BodyLimits : public ServicesTest {
protected:
    void SetUp() override
    {
#ifdef VESPER_SANITIZED
        GTEST_SKIP() << "sanitizer builds reserve more address space than the limit";
#endif
    }

    // The path answers a generated body; gives the counter of bytes sent.
    std::shared_ptr<std::atomic<std::uint64_t>> serve(const std::string& path, const Body& body,
                                                      const std::string& type = "image/jpeg")
    {
        auto reply = ScriptedReply::bytes("", type);
        reply.generated_bytes = body.bytes;
        reply.until_close = !body.declared;
        reply.sent = std::make_shared<std::atomic<std::uint64_t>>(0);
        services.script(path, reply);
        return reply.sent;
    }

    InvokeResult bounded_call(const std::string& name, const nlohmann::json& args)
    {
        InvokeOptions options{.unset = {"DISPLAY", "WAYLAND_DISPLAY"}};
        options.timeout = std::chrono::seconds(120);
        options.address_space_limit = kAddressSpace;
        return call(name, args, options);
    }
};

} // namespace

TEST_F(BodyLimits, PicturesOverTheLimitEndTheTransferAndStoreNothing)
{
    const Body bodies[] = {
        {"2 GiB declared", kHuge, true},
        {"2 GiB without a length", kHuge, false},
        {"one byte over, declared", kPictureLimit + 1, true},
        {"one byte over, without a length", kPictureLimit + 1, false},
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body.name);
        auto sent = serve("/big.jpg", body);
        const auto url = services.base_url() + "/big.jpg?" + body.name;
        auto r = bounded_call("download_and_cache_image", {{"url", url}});
        ASSERT_TRUE(answered(r));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(text_of(r), "Network error: error reading response body: " + kPictureRefusal);
        // A declared length fails before the body, else the body's reading does.
        const std::string record = body.declared ? "Image cache download failed for " + url + ": "
                                                 : std::string("Failed to read image cache response bytes: ");
        EXPECT_TRUE(has_record("ERROR", "vesper_lib::api::image_cache", record + "error reading response body: " +
                                                                            kPictureRefusal))
            << log();
        EXPECT_FALSE(fs::exists(home.app_dir() / "image_cache"));
        EXPECT_LT(sent->load(), kPictureLimit + kInFlight);
    }
}

TEST_F(BodyLimits, ShareCardPictureOverTheLimitIsRefused)
{
    auto sent = serve("/big.jpg", {"2 GiB without a length", kHuge, false});
    const auto url = services.base_url() + "/big.jpg";
    auto r = bounded_call("generate_share_image", {{"planId", "ART1"}, {"name", "n"}, {"pictureUrl", url}});
    ASSERT_TRUE(answered(r));
    EXPECT_EQ(text_of(r), "Network error: error reading response body: " + kPictureRefusal);
    EXPECT_TRUE(has_record("ERROR", "vesper_lib::api::share",
                           "Failed to read image bytes from " + url + ": error reading response body: " + kPictureRefusal))
        << log();
    EXPECT_LT(sent->load(), kPictureLimit + kInFlight);
}

// Every service client has the reply limit, JSON and MessagePack alike.
TEST_F(BodyLimits, ServiceRepliesOverTheLimitAreRefused)
{
    struct Case {
        const char* command;
        nlohmann::json args;
        std::string path;
        Body body;
    };
    const Case cases[] = {
        {"fetch_plan", {{"planId", "ART1"}}, "/flk/face_community/get_face_plan_data", {"declared", kHuge, true}},
        {"fetch_plan", {{"planId", "ART1"}}, "/flk/face_community/get_face_plan_data", {"no length", kHuge, false}},
        {"player_lookup", {{"query", "Reed"}}, "/flk/find_people/by_nickname", {"one byte over", kReplyLimit + 1, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + ", " + c.body.name);
        auto sent = serve(c.path, c.body, "application/json");
        auto r = bounded_call(c.command, c.args);
        ASSERT_TRUE(answered(r));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(text_of(r), "Network error: error reading response body: " + kReplyRefusal);
        EXPECT_LT(sent->load(), kReplyLimit + kInFlight);
        services.clear_scripts();
    }
}
