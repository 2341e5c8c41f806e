/*
 * Runs fake remote services for tests over two local servers: a TLS one for every route and a
 * plain one that serves only pictures. Each request goes handle → serve → standard: a
 * path-scripted handler wins over the built-in routes, and a hold gate registered for the path is
 * attached afterwards. The built-in routes answer from sample_data() with JSON, msgpack or HTML
 * pages, and reject requests lacking the expected uid header or body shape. Generated picture
 * bytes are cached on first use. Scripts, holds, the picture cache and the base URL are shared
 * across server threads under m_mutex.
 */
#include "fake_services/fake_services.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fake_services/sample_data.h"

namespace vesper::fake {

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Encodes the value as msgpack bytes, status 200 unless given, as the player routes expect binary
// bodies.
ScriptedReply msgpack_reply(const json& value, int status = 200)
{
    auto bytes = json::to_msgpack(value);
    return ScriptedReply::bytes(std::string(bytes.begin(), bytes.end()), "application/octet-stream", status);
}

// An HTML page with the title in both the title and h1; used for every unknown path so clients
// meet a non-JSON error body.
ScriptedReply html_page(int status, const std::string& title)
{
    return ScriptedReply::bytes(
        fmt::format("<!DOCTYPE html><html><head><title>{0}</title></head><body><h1>{0}</h1></body></html>", title),
        "text/html; charset=utf-8", status);
}

// Linear search of the sample plans by id; null when none matches.
const SamplePlan* find_plan(const std::string& id)
{
    for (const auto& plan : sample_data().plans)
        if (plan.plan_id == id)
            return &plan;
    return nullptr;
}

} // namespace

// The main server uses the configured port and thread count; the plain one is given port 0 and one
// thread and forwards only /pictures/ paths.
FakeServices::FakeServices(FakeServicesOptions options) : m_options(std::move(options))
{
    auto server = std::make_unique<HttpsServer>([this](const RecordedRequest& r) { return handle(r); }, m_options.port,
                                                m_options.threads);
    auto plain = std::make_unique<HttpsServer>(
        [this](const RecordedRequest& r) {
            return r.path.starts_with("/pictures/") ? handle(r) : html_page(404, "404 Not Found");
        },
        0, 1, Transport::Plain);
    // The servers already run handlers that may read m_base_url, so the members are published
    // under the lock.
    std::lock_guard lock(m_mutex);
    m_base_url = server->base_url();
    m_server = std::move(server);
    m_plain_pictures = std::move(plain);
}

FakeServices::~FakeServices()
{
    // The plain server is stopped first, then the TLS one, both before the members their handlers
    // use are destroyed.
    m_plain_pictures->stop();
    m_server->stop();
}

std::map<std::string, std::string> FakeServices::environment(const std::filesystem::path& ca_file) const
{
    // Writes the TLS server's CA so clients given SSL_CERT_FILE trust it; a failed write throws
    // before any variables are returned.
    std::ofstream out(ca_file, std::ios::binary | std::ios::trunc);
    out << m_server->ca_pem();
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + ca_file.string());
    auto base = base_url();
    // All four service variables point at the same TLS base URL, since routing is by path alone.
    return {
        {"VESPER_FACE_SERVICE", base},
        {"VESPER_FILE_SERVER", base},
        {"VESPER_PLAYER_SERVICE", base},
        {"VESPER_COMMUNITY_SERVICE", base},
        {"VESPER_FACE_UID", kFaceUid},
        {"VESPER_PLAYER_UID", kPlayerUid},
        {"VESPER_COMMUNITY_ID", kCommunityId},
        {"SSL_CERT_FILE", ca_file.string()},
    };
}

void FakeServices::script(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    // A later script for the same path replaces the earlier one.
    m_scripts[path] = std::move(handler);
}

void FakeServices::script(const std::string& path, ScriptedReply reply)
{
    // The reply is copied into the handler, so each request gets the same reply.
    script(path, [reply](const RecordedRequest&) { return reply; });
}

void FakeServices::clear_scripts()
{
    std::lock_guard lock(m_mutex);
    m_scripts.clear();
}

std::vector<RecordedRequest> FakeServices::requests_to(const std::string& path) const
{
    std::vector<RecordedRequest> out;
    // Only the TLS server's record is searched; requests to the plain picture server are not
    // listed.
    for (auto& r : m_server->requests())
        if (r.path == path)
            out.push_back(std::move(r));
    return out;
}

std::string FakeServices::base_url() const
{
    std::lock_guard lock(m_mutex);
    return m_base_url;
}

std::string FakeServices::picture_url(const std::string& name) const { return base_url() + "/pictures/" + name; }

std::string FakeServices::plain_picture_url(const std::string& name) const
{
    return m_plain_pictures->base_url() + "/pictures/" + name;
}

const std::string* FakeServices::find_picture(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    // Each picture is generated once from its sample's format, size and seed, then served from the
    // cache; unknown names give null.
    if (auto it = m_pictures.find(name); it != m_pictures.end())
        return &it->second;
    for (const auto& p : sample_data().pictures)
        if (p.name == name)
            return &m_pictures.emplace(name, make_picture(p.format, p.width, p.height, p.seed)).first->second;
    return nullptr;
}

const std::string& FakeServices::picture_bytes(const std::string& name) const
{
    const std::string* bytes = find_picture(name);
    if (!bytes)
        throw std::out_of_range("no sample picture " + name);
    return *bytes;
}

std::shared_ptr<ReplyGate> FakeServices::hold(const std::string& path)
{
    // The gate is registered for the path and returned to the test, which decides when held
    // replies may go.
    auto gate = std::make_shared<ReplyGate>();
    std::lock_guard lock(m_mutex);
    m_holds[path] = gate;
    return gate;
}

ScriptedReply FakeServices::handle(const RecordedRequest& request)
{
    auto reply = serve(request);
    {
        std::lock_guard lock(m_mutex);
        // A gate already set by a scripted reply is kept; the registered hold only fills an empty
        // one.
        if (auto it = m_holds.find(request.path); it != m_holds.end() && !reply.gate)
            reply.gate = it->second;
    }
    // Reports every request with the status actually replied, after scripting and holds are
    // settled.
    if (m_options.on_request)
        m_options.on_request(request, reply.status);
    return reply;
}

ScriptedReply FakeServices::serve(const RecordedRequest& request)
{
    Handler scripted;
    {
        std::lock_guard lock(m_mutex);
        // The handler is copied under the lock and run after it is released, so a scripted handler
        // may itself call members that take the lock.
        if (auto it = m_scripts.find(request.path); it != m_scripts.end())
            scripted = it->second;
    }
    if (scripted)
        return scripted(request);
    return standard(request);
}

ScriptedReply FakeServices::standard(const RecordedRequest& request)
{
    const auto& path = request.path;
    if (path.starts_with("/pictures/")) {
        auto reply = picture(request);
        // Picture delays add to any delay the picture reply already has; other routes get the
        // service delay instead.
        reply.delay += m_options.picture_delay;
        return reply;
    }
    ScriptedReply reply;
    bool post = request.method == "POST";
    // Routes match on exact method and path; anything else, including a GET to a POST route, gets
    // the 404 page.
    if (post && path == "/flk/face_community/get_face_plan_data")
        reply = plan_data(request);
    else if (request.method == "GET" && path.starts_with("/file/"))
        reply = face_file(request);
    else if (post && path == "/flk/find_people/by_nickname")
        reply = find_player(request, false);
    else if (post && path == "/flk/find_people/by_number_id")
        reply = find_player(request, true);
    else if (post && path == "/flk/fashion_service/get_fashion_plan")
        reply = fashion_plan(request);
    else if (post && path == fmt::format("/{}/dress/face/plan", kCommunityId))
        reply = community_page(request);
    else
        reply = html_page(404, "404 Not Found");
    reply.delay += m_options.service_delay;
    return reply;
}

ScriptedReply FakeServices::plan_data(const RecordedRequest& request)
{
    // Parsed without exceptions: a malformed body becomes a discarded value, which is not an
    // object, and gets the 400 reply.
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("plan_id") || !body["plan_id"].is_string())
        return ScriptedReply::json(R"({"code":400,"msg":"bad request"})", 400);
    // Both the header and the body uid must equal the face uid; a mismatch gets code 403 in the
    // body, without a status argument.
    if (request.header("h72-ms-uid").value_or("") != kFaceUid || body.value("uid", "") != kFaceUid)
        return ScriptedReply::json(R"({"code":403,"msg":"unknown uid"})");
    const SamplePlan* plan = find_plan(body["plan_id"].get<std::string>());
    if (!plan)
        return ScriptedReply::json(R"({"code":404,"msg":"plan not found"})");
    // view_data is sent as a JSON text inside the JSON reply, not as a nested object.
    json view = {{"face_data", plan->face_data}, {"version", 3}, {"body_type", plan->body_type}};
    // The picture URL points at the plain server, unlike the community list and fashion shots.
    json reply = {
        {"code", 0},
        {"plan_id", plan->plan_id},
        {"name", plan->author},
        {"msg", plan->message},
        {"like_num", plan->like_num},
        {"heat_val", plan->heat_val},
        {"hostnum", plan->hostnum},
        {"picture_url", plain_picture_url(plan->picture)},
        {"view_data", view.dump()},
    };
    return ScriptedReply::json(reply.dump());
}

ScriptedReply FakeServices::face_file(const RecordedRequest& request)
{
    // Everything after /file/ is the id, compared with each sample face file.
    auto id = request.path.substr(std::string_view("/file/").size());
    for (const auto& file : sample_data().face_files)
        if (file.id == id)
            return ScriptedReply::json(json{{"id", file.id}, {"name", file.name}, {"face_data", file.face_data}}.dump());
    return ScriptedReply::json(R"({"code":404,"msg":"file not found"})", 404);
}

ScriptedReply FakeServices::find_player(const RecordedRequest& request, bool by_number)
{
    // Strict msgpack decoding without exceptions, so trailing or malformed bytes fail the object
    // check.
    json body = json::from_msgpack(request.body, true, false);
    if (!body.is_object() || request.header("h72-ms-uid").value_or("") != kPlayerUid)
        return msgpack_reply({{"code", 400}, {"msg", "bad request"}}, 400);
    const char* key = by_number ? "number_id" : "nickname";
    auto wanted = body.value(key, std::string());
    for (const auto& p : sample_data().players) {
        if ((by_number ? p.number_id : p.nickname) != wanted)
            continue;
        // A number lookup on any host other than 10401 stops the search and falls through to the
        // not-found reply.
        if (by_number && body.value("hostnum", 0) != 10401)
            break;
        // Derived from the level: for level 10, is_online is true, online_time is 3600 × 170 =
        // 612000, and the steam id is 7656119 followed by 12345670 padded to ten digits.
        json base = {
            {"nickname", p.nickname},
            {"number_id", p.number_id},
            {"school", p.school},
            {"level", p.level},
            {"body_type", p.body_type},
            {"sign", p.sign},
            {"is_online", p.level % 2 == 0},
            {"online_time", 3600 * (100 + p.level * 7)},
            {"create_time", 1700000000 + p.level * 86400},
            {"oversea_tag", p.level > 50 ? "Asia" : "Europe"},
            {"device_name", "PC"},
            {"has_disease", false},
            {"max_xiuwei_kungfu", 12000 + p.level * 311},
            {"steam_account_id", fmt::format("7656119{:010}", p.level * 1234567)},
        };
        // Some samples send the host number as text, so clients see both forms.
        if (p.hostnum_as_text)
            base["server_hostnum"] = std::to_string(p.server_hostnum);
        else
            base["server_hostnum"] = p.server_hostnum;
        return msgpack_reply({{"code", 0}, {"result", {{"id", p.pid}, {"base", base}}}});
    }
    return msgpack_reply({{"code", 1001}, {"msg", "player not found"}, {"result", nullptr}});
}

ScriptedReply FakeServices::fashion_plan(const RecordedRequest& request)
{
    json body = json::from_msgpack(request.body, true, false);
    if (!body.is_object() || request.header("h72-ms-uid").value_or("") != kPlayerUid)
        return msgpack_reply({{"code", 400}, {"msg", "bad request"}}, 400);
    auto pid = body.value("pid", std::string());
    // Read as unsigned, with 0 when missing, and compared with the player's host number.
    auto hostnum = body.value("hostnum", 0u);
    for (const auto& p : sample_data().players) {
        if (p.pid != pid)
            continue;
        // The first player with the pid decides the answer: wrong host gives code 2, no shot gives
        // code 1.
        if (p.server_hostnum != hostnum)
            return msgpack_reply({{"code", 2}, {"msg", "wrong host"}});
        if (p.shot.empty())
            return msgpack_reply({{"code", 1}, {"msg", "no fashion plan"}});
        // The shot URL uses the TLS server.
        return msgpack_reply({{"code", 0}, {"result", {{"plan_id", "fp-" + p.pid}, {"shot_img", picture_url(p.shot)}}}});
    }
    return msgpack_reply({{"code", 1}, {"msg", "no fashion plan"}});
}

ScriptedReply FakeServices::community_page(const RecordedRequest& request)
{
    json body = json::parse(request.body, nullptr, false);
    // The query must be exactly an empty access_token.
    if (!body.is_object() || request.query != "access_token=")
        return ScriptedReply::json(R"({"code":400,"msg":"bad request"})", 400);
    // Defaults: tag 1 and bodyType -1 each match every plan, recType 3 sorts by heat, and pages
    // are 12 long starting at 1.
    int tag = body.value("tag", 1);
    int body_type = body.value("bodyType", -1);
    int rec_type = body.value("recType", 3);
    int page_num = body.value("pageNum", 1);
    int page_size = body.value("pageSize", 12);

    std::vector<const SamplePlan*> items;
    for (const auto& plan : sample_data().plans)
        if ((tag == 1 || plan.tag == tag) && (body_type == -1 || plan.body_type == body_type))
            items.push_back(&plan);
    // Builds a descending comparator from a key; stable_sort keeps sample order among equal keys.
    auto by = [](auto key) { return [key](const SamplePlan* a, const SamplePlan* b) { return key(a) > key(b); }; };
    switch (rec_type) {
    // recType 1 orders by the plan id read as a number, 2 by likes, 4 by likes plus heat, any
    // other value by heat.
    case 1: std::stable_sort(items.begin(), items.end(), by([](const SamplePlan* p) { return std::stoi(p->plan_id); })); break;
    case 2: std::stable_sort(items.begin(), items.end(), by([](const SamplePlan* p) { return p->like_num; })); break;
    case 4: std::stable_sort(items.begin(), items.end(), by([](const SamplePlan* p) { return p->like_num + p->heat_val; })); break;
    default: std::stable_sort(items.begin(), items.end(), by([](const SamplePlan* p) { return p->heat_val; })); break;
    }

    ordered_json data = ordered_json::array();
    // Page 2 of size 12 covers items 12 to 23; a page past the end, or a page number or size below
    // 1, gives an empty list.
    if (page_num >= 1 && page_size > 0) {
        std::size_t first = static_cast<std::size_t>(page_num - 1) * static_cast<std::size_t>(page_size);
        for (std::size_t i = first; i < items.size() && i < first + static_cast<std::size_t>(page_size); ++i) {
            const auto* p = items[i];
            data.push_back({{"planId", p->listed_id},
                            {"name", p->author},
                            {"pictureUrl", picture_url(p->picture)},
                            {"bodyType", p->body_type},
                            {"heatVal", p->heat_val},
                            {"likeNum", p->like_num}});
        }
    }
    // Members deliberately out of key order.
    ordered_json reply = {{"data", data}, {"total", items.size()}, {"code", 0}, {"msg", "ok"}};
    // total counts every matching plan, not just the page.
    return ScriptedReply::json(reply.dump());
}

ScriptedReply FakeServices::picture(const RecordedRequest& request)
{
    // The name is the path after /pictures/.
    std::string rest = request.path.substr(std::string_view("/pictures/").size());
    // hop/N/NAME: N redirects before NAME.
    if (rest.starts_with("hop/")) {
        // hop/2/a.jpg redirects to hop/1/a.jpg, then hop/0/a.jpg, which serves a.jpg; a count that
        // reads as zero or below serves the name at once.
        auto slash = rest.find('/', 4);
        if (slash != std::string::npos) {
            int n = std::atoi(rest.substr(4, slash - 4).c_str());
            auto name = rest.substr(slash + 1);
            if (n > 0)
                return ScriptedReply::redirect(fmt::format("/pictures/hop/{}/{}", n - 1, name));
            rest = name;
        }
    }
    // Redirects to itself without end.
    if (rest == "loop")
        return ScriptedReply::redirect("/pictures/loop");
    if (rest == "empty")
        return ScriptedReply::bytes("", "image/jpeg");
    if (rest == "broken") {
        // 100000 filler bytes, with close_after set to 4096.
        auto reply = ScriptedReply::bytes(std::string(100000, '\xff'), "image/jpeg");
        reply.close_after = 4096;
        return reply;
    }
    // Missing pictures get the HTML 404 page.
    const std::string* bytes = find_picture(rest);
    if (!bytes)
        return html_page(404, "404 Not Found");
    // The sample is looked up again only for its format, which sets the content type.
    for (const auto& p : sample_data().pictures)
        if (p.name == rest)
            return ScriptedReply::bytes(*bytes, content_type(p.format));
    return html_page(404, "404 Not Found");
}

} // namespace vesper::fake
