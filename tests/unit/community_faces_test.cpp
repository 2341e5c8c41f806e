// community_faces through the dispatcher, against the stand-in community
// face-plan service.
#include <fmt/format.h>

#include "services_fixture.h"

using namespace vesper::test;
using vesper::fake::kCommunityId;
using vesper::fake::ScriptedReply;
using json = nlohmann::json;

namespace {

constexpr const char* kTarget = "vesper_lib::api::community";

// Fixture for the community_faces command; path() is the face-plan route under kCommunityId that
// the command posts to, used to script replies for that route.
class CommunityFaces : public ServicesTest {
protected:
    std::string path() const { return fmt::format("/{}/dress/face/plan", kCommunityId); }
};

// Builds the five arguments the command reads, under the camel-case keys it expects; the tests
// change one key at a time from this base.
json args(int tag, int body_type, int rec_type, int page_num, int page_size)
{
    return {{"tag", tag}, {"bodyType", body_type}, {"recType", rec_type}, {"pageNum", page_num}, {"pageSize", page_size}};
}

} // namespace

TEST_F(CommunityFaces, BodyMembersInOrder)
{
    // The request is checked in full: a POST whose query and body both carry an empty
    // access_token, the five numbers in argument order with the token after them, and a
    // Content-Length equal to the body's byte count.
    auto r = call("community_faces", args(0, -1, 3, 1, 12));
    ASSERT_TRUE(r.ok) << r.answer;
    auto req = services.requests().at(0);
    std::string body = R"({"tag":0,"bodyType":-1,"recType":3,"pageNum":1,"pageSize":12,"access_token":""})";
    // The Host line carries the local server's port, so the expected head is built from
    // services.server().port() rather than written out.
    EXPECT_EQ(req.head, fmt::format("POST /{}/dress/face/plan?access_token= HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                                    "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n",
                                    kCommunityId, services.server().port(), body.size()));
    EXPECT_EQ(req.body, body);

    // Clearing the recorded requests makes at(0) below refer to the second call's request.
    services.clear_requests();
    // The int extremes pass through unchanged, and a negative pageNum and a zero pageSize are sent
    // as given; the minimum is written as -2147483647 - 1 so the expression stays an int, since
    // the literal 2147483648 does not fit one.
    call("community_faces", args(-2147483647 - 1, 2147483647, 0, -3, 0));
    EXPECT_EQ(services.requests().at(0).body,
              R"({"tag":-2147483648,"bodyType":2147483647,"recType":0,"pageNum":-3,"pageSize":0,"access_token":""})");
}

TEST_F(CommunityFaces, SamplePageIsAnsweredWithSortedKeys)
{
    auto r = call("community_faces", args(1, -1, 3, 1, 12));
    ASSERT_TRUE(r.ok) << r.answer;
    auto answer = json::parse(r.answer);
    // The sample page holds 12 entries.
    ASSERT_EQ(answer["data"].size(), 12u);
    // Each entry's keys come back sorted, so an entry's first key is "bodyType".
    EXPECT_EQ(answer["data"][0].begin().key(), "bodyType");
    // The service writes data before code; the answer has code first.
    EXPECT_TRUE(r.answer.starts_with(R"({"code":0,"data":[)")) << r.answer;
}

TEST_F(CommunityFaces, StatusIsNotJudgedButTheBodyMustBeJson)
{
    // A 500 status with a JSON body still counts as success: the answer is that body with its keys
    // reordered, and nothing is logged.
    services.script(path(), ScriptedReply::json(R"({"data":[],"code":500})", 500));
    auto error_status = call("community_faces", args(1, -1, 3, 1, 12));
    ASSERT_TRUE(error_status.ok) << error_status.answer;
    EXPECT_EQ(error_status.answer, R"({"code":500,"data":[]})");
    EXPECT_EQ(log(), "");

    // An HTML body cannot be decoded, so the answer is a network error and one ERROR record under
    // kTarget carries the same cause.
    services.script(path(), ScriptedReply::bytes("<html><h1>502 Bad Gateway</h1></html>", "text/html", 502));
    auto html = call("community_faces", args(1, -1, 3, 1, 12));
    EXPECT_TRUE(text_of(html).starts_with("Network error: error decoding response body: ")) << html.answer;
    // Each record is its text and the cause the answer carries, nothing after.
    EXPECT_TRUE(has_record("ERROR", kTarget,
                           "Failed to parse community faces response: " + cause_of(html) + "\n"))
        << log();

    InvokeOptions unreachable;
    // Pointing the service base at an address where the request cannot be sent turns the failure
    // into an "error sending request" answer and its own record.
    unreachable.env["VESPER_COMMUNITY_SERVICE"] = "https://127.0.0.1:1";
    auto down = call("community_faces", args(1, -1, 3, 1, 12), unreachable);
    EXPECT_TRUE(text_of(down).starts_with("Network error: error sending request: ")) << down.answer;
    EXPECT_TRUE(has_record("ERROR", kTarget, "Community faces request failed: " + cause_of(down) + "\n")) << log();
}

// Bad arguments are answered before any request is made. both_wrong has two bad keys, and the
// report names tag, the one read first, even though pageSize was the first key changed.
TEST_F(CommunityFaces, ArgumentsAreCheckedInOrder)
{
    struct Case {
        json args;
        std::string answer;
    };
    // Copies the valid arguments and replaces one key, so each case differs from a good call in
    // one place only.
    auto with = [](const char* key, json value) {
        auto a = args(1, -1, 3, 1, 12);
        a[key] = std::move(value);
        return a;
    };
    auto both_wrong = with("pageSize", 12.5);
    both_wrong["tag"] = "1";
    const Case cases[] = {
        {with("pageSize", 2147483648LL),
         "invalid args `pageSize` for command `community_faces`: invalid value: integer `2147483648`, expected i32"},
        {with("pageSize", 12.5), "invalid args `pageSize` for command `community_faces`: invalid type: floating point `12.5`, expected i32"},
        {both_wrong, "invalid args `tag` for command `community_faces`: invalid type: string \"1\", expected i32"},
        {json({{"tag", 1}}), "invalid args `bodyType` for command `community_faces`: command community_faces missing required key bodyType"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto r = call("community_faces", c.args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(text_of(r), c.answer);
    }
    // No request reached the service and nothing was logged, so the checking happens before any
    // network work.
    EXPECT_TRUE(services.requests().empty());
    EXPECT_EQ(log(), "");
}
