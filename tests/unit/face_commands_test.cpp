// fetch_plan and fetch_plan_and_copy through the dispatcher, against the
// stand-in face-community service and file server.
#include <cstdlib>

#include <fmt/format.h>

#include "fake_services/sample_data.h"
#include "services_fixture.h"

using namespace vesper::test;
using vesper::fake::RecordedRequest;
using vesper::fake::ScriptedReply;
using json = nlohmann::json;

namespace {

constexpr const char* kApiTarget = "vesper_lib::api::face";
// Log target of the command layer, whose records cover failures after the reply arrived, such as a
// missing view_data or a clipboard that cannot be written.
constexpr const char* kCommandTarget = "vesper_lib::commands::face";

// An empty subclass, so these tests run under their own suite name with ServicesTest's setup of
// the fake services.
class FaceCommands : public ServicesTest {};

} // namespace

// Checks that each shape of planId input leads to exactly one request, and which request that is.
TEST_F(FaceCommands, EachFormReachesItsRequest)
{
    struct Case {
        const char* name;
        std::string input;
        bool plan;          // plan-data request, else a face-file GET
        std::string sent;   // plan id in the body, or the request target
    };
    // An input is a plan code only when its first three characters are exactly "ART", with no
    // trimming and no case folding; the rest goes out as plan_id, even if empty. Any other input
    // becomes a GET of /file/<id>. A face_url: marker wins: the id is taken after the first such
    // marker, without the blanks around it. Failing that, a yysls_facedata marker gives the text
    // after the input's last underscore. Failing both, the whole input is trimmed, Unicode blanks
    // included. For example, "yysls_facedata_77 tail_end" sends "/file/end".
    const Case cases[] = {
        {"plan code", "ART12345", true, "12345"},
        {"plan code alone", "ART", true, ""},
        {"plan code is not trimmed", "ART12345\n", true, "12345\n"},
        {"blank before ART", " ART12345", false, "/file/ART12345"},
        {"lower-case art", "art12345", false, "/file/art12345"},
        {"two face_url markers", "face_url:4a7b face_url:other", false, "/file/4a7b"},
        {"face_url alone", "face_url:", false, "/file/"},
        {"face_url with blanks", "  share face_url: 9f2c \t", false, "/file/9f2c"},
        {"face data", "yysls_facedata_0_9f2c", false, "/file/9f2c"},
        {"last underscore counts", "yysls_facedata_77 tail_end", false, "/file/end"},
        {"face_url before face data", "face_url:abc_yysls_facedata_1_2", false, "/file/abc_yysls_facedata_1_2"},
        {"bare id trimmed", "\u3000 4a7b\n", false, "/file/4a7b"},
        {"empty", "", false, "/file/"},
        {"all blank", " \t\n\u00a0", false, "/file/"},
        // The id stays below /file/, whole.
        {"dot segments", "face_url:../../flk/face_community/get_face_plan_data", false,
         "/file/../../flk/face_community/get_face_plan_data"},
        {"query and fragment marks", "a?b#c", false, "/file/a%3Fb%23c"},
        {"percent and dot", "face_url:%2e%2E/x", false, "/file/%2e%2E/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests from earlier cases are dropped, so the check of the count sees only this case's
        // request.
        services.clear_requests();
        auto r = call("fetch_plan", {{"planId", c.input}});
        ASSERT_TRUE(r.ok) << r.answer << r.err;
        auto requests = services.requests();
        // Exactly one request is made: there is no retry, and no second request to the other
        // service.
        ASSERT_EQ(requests.size(), 1u);
        const auto& req = requests[0];
        if (c.plan) {
            EXPECT_EQ(req.method, "POST");
            EXPECT_EQ(req.target, "/flk/face_community/get_face_plan_data");
            // The body has plan_id and the fixed kFaceUid, and only those two keys.
            EXPECT_EQ(req.body, json({{"plan_id", c.sent}, {"uid", vesper::fake::kFaceUid}}).dump());
        } else {
            EXPECT_EQ(req.method, "GET");
            EXPECT_EQ(req.target, c.sent);
            // A face-file GET carries only the Host header: no uid header and no content type.
            EXPECT_EQ(req.header_names(), std::vector<std::string>{"Host"});
            EXPECT_EQ(req.body, "");
        }
    }
}

// Compares the plan request byte for byte, header order included.
TEST_F(FaceCommands, PlanRequestBytes)
{
    const auto& plan = vesper::fake::sample_data().plans[0];
    auto r = call("fetch_plan", {{"planId", "ART" + plan.plan_id}});
    ASSERT_TRUE(r.ok) << r.answer;
    auto req = services.requests().at(0);
    // The body is built by hand so that key order and the absence of spaces are fixed; its length
    // feeds Content-Length below.
    std::string body = fmt::format(R"({{"plan_id":"{}","uid":"{}"}})", plan.plan_id, vesper::fake::kFaceUid);
    // Host names the fake server's port; h72-ms-uid repeats the uid from the body; Connection:
    // close comes before it.
    EXPECT_EQ(req.head, fmt::format("POST /flk/face_community/get_face_plan_data HTTP/1.1\r\n"
                                    "Host: 127.0.0.1:{}\r\nConnection: close\r\nh72-ms-uid: {}\r\n"
                                    "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n",
                                    services.server().port(), vesper::fake::kFaceUid, body.size()));
    EXPECT_EQ(req.body, body);

    // The reply comes back whole, its keys sorted.
    auto answer = json::parse(r.answer);
    EXPECT_EQ(answer["code"], 0);
    EXPECT_EQ(answer["name"], plan.author);
    // view_data arrives as a string that holds JSON of its own; the face data sits one parse
    // deeper.
    EXPECT_EQ(json::parse(answer["view_data"].get<std::string>())["face_data"], plan.face_data);
    // A successful fetch writes no log record.
    EXPECT_EQ(log(), "");
}

// The HTTP status is not checked: the body of a 404 or a 500 reply comes back with ok set.
TEST_F(FaceCommands, RepliesAreAnsweredWhateverTheirStatus)
{
    services.script("/file/sorted", ScriptedReply::json(R"({"b":1,"a":{"d":[3,{"z":0,"y":1}],"c":2}})", 404));
    services.script("/file/server-error", ScriptedReply::json(R"({"code":500})", 500));
    auto sorted = call("fetch_plan", {{"planId", "sorted"}});
    ASSERT_TRUE(sorted.ok) << sorted.answer;
    // Keys are sorted at every depth and arrays keep their order: {"z":0,"y":1} inside the array
    // becomes {"y":1,"z":0}.
    EXPECT_EQ(sorted.answer, R"({"a":{"c":2,"d":[3,{"y":1,"z":0}]},"b":1})");
    auto failed = call("fetch_plan", {{"planId", "server-error"}});
    ASSERT_TRUE(failed.ok) << failed.answer;
    EXPECT_EQ(failed.answer, R"({"code":500})");
    EXPECT_EQ(log(), "");
}

// Each body that does not parse as JSON fails the call, and its record names the file id.
TEST_F(FaceCommands, BodiesThatAreNotJsonFailWithTheParseRecord)
{
    auto html = ScriptedReply::bytes("<!DOCTYPE html><html><body>Bad gateway</body></html>", "text/html", 502);
    // 2000 nested arrays; this case expects that to fail like the other broken bodies.
    std::string deep = std::string(2000, '[') + std::string(2000, ']');
    auto cut = ScriptedReply::json(R"({"face_data":")" + std::string(100000, 'x') + R"("})");
    // The reply is cut after 2000 bytes, so the 100000-character string never closes.
    cut.close_after = 2000;
    // As large as a service reply may be.
    ScriptedReply huge = ScriptedReply::bytes(std::string(16 * 1024 * 1024, '{'), "application/json");
    struct Case {
        const char* name;
        std::string id;
        ScriptedReply reply;
    };
    const Case cases[] = {
        {"html", "html", html},
        {"empty", "empty", ScriptedReply::json("")},
        {"truncated", "truncated", ScriptedReply::json(R"({"a":)")},
        {"2000 levels", "deep", ScriptedReply::json(deep)},
        {"cut mid-body", "cut", cut},
        {"16 MiB", "huge", huge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.script("/file/" + c.id, c.reply);
        // A fresh home for each case, so read_log sees only the records of this case.
        TempDir fresh;
        auto r = invoke(fresh.path(), "fetch_plan", json({{"planId", c.id}}).dump(),
                        {.env = env, .timeout = std::chrono::seconds(180)});
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(text_of(r).starts_with("Network error: error ")) << r.answer;
        auto record = fmt::format("[{}][ERROR] Failed to parse face file response for {}: error ", kApiTarget, c.id);
        EXPECT_NE(read_log(fresh.path()).find(record), std::string::npos) << read_log(fresh.path());
    }

    // The ART path words its failure differently: a decoding error, and a record that names the
    // plan id with "ART" taken off (77).
    services.script("/flk/face_community/get_face_plan_data", html);
    auto r = call("fetch_plan", {{"planId", "ART77"}});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(text_of(r).starts_with("Network error: error decoding response body: ")) << r.answer;
    // The record is its text and the cause the answer carries, nothing after.
    EXPECT_TRUE(has_record("ERROR", kApiTarget, "Failed to parse ART plan response for 77: " + cause_of(r) + "\n"))
        << log();
}

// Port 1 on the loopback address refuses the connection. Both paths then fail to send, and each
// writes its own record wording.
TEST_F(FaceCommands, UnreachableServiceFailsWithTheFetchRecord)
{
    InvokeOptions options;
    options.env["VESPER_FACE_SERVICE"] = "https://127.0.0.1:1";
    options.env["VESPER_FILE_SERVER"] = "https://127.0.0.1:1";
    auto plan = call("fetch_plan", {{"planId", "ART5"}}, options);
    // rfind(prefix, 0) == 0 is a check that the text starts with the prefix.
    EXPECT_EQ(text_of(plan).rfind("Network error: error sending request: ", 0), 0u)
        << plan.answer;
    EXPECT_TRUE(has_record("ERROR", kApiTarget, "Failed to fetch ART plan 5: " + cause_of(plan) + "\n")) << log();
    auto file = call("fetch_plan", {{"planId", "4a7b"}}, options);
    EXPECT_EQ(text_of(file).rfind("Network error: error sending request: ", 0), 0u)
        << file.answer;
    EXPECT_TRUE(has_record("ERROR", kApiTarget, "Failed to fetch face file 4a7b: " + cause_of(file) + "\n")) << log();
}

// fetch_plan_and_copy needs view_data to be a string that parses as JSON with a string face_data;
// each way of missing that has its own answer and record.
TEST_F(FaceCommands, CopyNeedsFaceDataInsideViewData)
{
    // Held for the whole test, so it does not overlap with other tests that use the clipboard.
    ClipboardLock clipboard;
    struct Case {
        const char* name;
        json reply;
        std::string answer;
        std::string record;
    };
    // An object view_data counts as missing, just like an absent one, or a reply that is not an
    // object. A view_data text that does not parse gives a JSON serialization error instead.
    const Case cases[] = {
        {"view_data is an object", {{"view_data", {{"face_data", "x"}}}}, "General application error: view_data missing",
         "view_data missing from fetch_plan response"},
        {"no view_data", {{"code", 0}}, "General application error: view_data missing",
         "view_data missing from fetch_plan response"},
        {"reply is an array", json::array({1}), "General application error: view_data missing",
         "view_data missing from fetch_plan response"},
        {"empty inner object", {{"view_data", "{}"}}, "General application error: face_data missing",
         "face_data missing from view_data"},
        {"face_data is a number", {{"view_data", R"({"face_data":5})"}}, "General application error: face_data missing",
         "face_data missing from view_data"},
        {"inner text is an array", {{"view_data", R"(["face_data"])"}}, "General application error: face_data missing",
         "face_data missing from view_data"},
        {"view_data is not JSON", {{"view_data", "face_data=1"}}, "JSON serialization error: ",
         "Failed to parse view_data: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is scripted at the plan-data path because "ART1" takes the plan route.
        services.script("/flk/face_community/get_face_plan_data", ScriptedReply::json(c.reply.dump()));
        TempDir fresh;
        auto r = invoke(fresh.path(), "fetch_plan_and_copy", R"({"planId":"ART1"})", {.env = env});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(text_of(r).rfind(c.answer, 0), 0u) << r.answer;
        EXPECT_NE(read_log(fresh.path()).find(fmt::format("[{}][ERROR] {}", kCommandTarget, c.record)), std::string::npos)
            << read_log(fresh.path());
    }
}

// With neither display variable set, no clipboard can be opened. The record holds the same cause
// as the answer.
TEST_F(FaceCommands, CopyWithoutADisplayFailsAfterItsRecord)
{
    auto r = call("fetch_plan_and_copy", {{"planId", "ART10001"}}, {.unset = {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_FALSE(r.ok);
    auto text = text_of(r);
    const std::string prefix = "General application error: Clipboard write failed: ";
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    // The cause is what follows the fixed prefix of the answer, and the record must carry that
    // text.
    EXPECT_TRUE(has_record("ERROR", kCommandTarget, "Failed to copy face data to clipboard: " + text.substr(prefix.size())))
        << log();
}

// End to end: the face data of a sample plan is put on the X clipboard and read back with xclip.
TEST_F(FaceCommands, CopyPutsTheFaceDataOnTheClipboard)
{
    ClipboardLock clipboard;
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    const auto& plan = vesper::fake::sample_data().plans[2];
    // WAYLAND_DISPLAY is unset so that the X clipboard is used.
    InvokeOptions options{.unset = {"WAYLAND_DISPLAY"}};
    // emplace keeps any key that is already in options.env, so the fixture's env only adds what is
    // missing.
    for (const auto& [k, v] : env)
        options.env.emplace(k, v);
    // On X the clipboard content is served by its owning process, so the call runs in a holder
    // that stays alive while xclip reads.
    auto holder = invoke_holding_clipboard(home.path(), "fetch_plan_and_copy",
                                           json({{"planId", "ART" + plan.plan_id}}).dump(), options);
    // The holder reports the call's result, which is ok with a null value.
    EXPECT_EQ(holder->read_line(), "ok null");
    auto read = run_program({"xclip", "-o", "-selection", "clipboard"}, {.timeout = std::chrono::seconds(10)});
    EXPECT_EQ(read.exit_code, 0) << read.err;
    EXPECT_EQ(read.out, plan.face_data);
}

// Arguments are checked before any network call: a missing or non-string planId is rejected, and
// no request is recorded.
TEST_F(FaceCommands, MissingPlanIdIsRejected)
{
    auto r = call("fetch_plan", json::object());
    EXPECT_EQ(text_of(r), "invalid args `planId` for command `fetch_plan`: command fetch_plan missing required key planId");
    auto n = call("fetch_plan_and_copy", {{"planId", 5}});
    EXPECT_EQ(text_of(n), "invalid args `planId` for command `fetch_plan_and_copy`: invalid type: integer `5`, expected a string");
    EXPECT_TRUE(services.requests().empty());
}
