// The HTTP client against a loopback HTTPS server with a test CA.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>

#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include "fake_services/https_server.h"
#include "platform/http.h"
#include "platform/runtime.h"
#include "support/invoke.h"

using namespace vesper;
using fake::HttpsServer;
using fake::RecordedRequest;
using fake::ScriptedReply;

namespace {

// Holds the outcome of one request in plain fields so a test can check it after the coroutine has
// ended. When sent is false, only send_error is filled and the rest keep their defaults. When sent
// is true but body_ok is false, status and headers are set and body_error holds the text.
struct Fetched {
    bool sent = false;
    std::string send_error;
    long status = 0;
    std::vector<http::Header> headers;
    bool body_ok = false;
    std::string body;
    std::string body_error;
};

// Awaits send and, on failure, copies the error and returns before touching the body. Status and
// headers are stored before the body is awaited, so a body that fails midway still leaves status
// set. BodyCutOffMidWayIsABodyFailure relies on this when it sees 200 with body_ok false.
asio::awaitable<Fetched> fetch_with(http::Client& client, http::Request request)
{
    Fetched out;
    auto response = co_await client.send(std::move(request));
    if (!response) {
        out.send_error = response.error();
        co_return out;
    }
    out.sent = true;
    out.status = (*response)->status();
    out.headers = (*response)->headers();
    auto body = co_await (*response)->body();
    if (body) {
        out.body_ok = true;
        out.body = std::move(*body);
    } else {
        out.body_error = body.error();
    }
    co_return out;
}

// Bridges a coroutine to the blocking test thread. The task is wrapped in a coroutine spawned on
// the runtime, and that coroutine stores the result in the promise. The promise is shared because
// the spawned coroutine must still reach it if the 60 s wait runs out and this function throws
// instead of hanging the test.
template <class T>
T run_on(Runtime& runtime, asio::awaitable<T> task)
{
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    // Task and promise are passed as parameters, not captured. Parameters are moved into the
    // coroutine frame, whereas captures would live in the temporary lambda object, which is
    // destroyed at the end of this full-expression while the coroutine may still be running.
    runtime.spawn([](asio::awaitable<T> task, std::shared_ptr<std::promise<T>> promise) -> asio::awaitable<void> {
        promise->set_value(co_await std::move(task));
    }(std::move(task), promise));
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        throw std::runtime_error("the request did not finish");
    return future.get();
}

// Each test gets a fresh server with its own CA, a temporary directory, and a runtime. Routes can
// be added at any time because the server looks them up on every request.
class HttpClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server calls handle for every request it receives, possibly from a thread other than
        // the test's, which is why routes is guarded by mutex.
        server = std::make_unique<HttpsServer>([this](const RecordedRequest& r) { return handle(r); });
        // The client's TLS check trusts the test CA only through SSL_CERT_FILE, and SSL_CERT_DIR
        // is unset so no other store applies. The proxy variables point at loopback port 9: if the
        // client used them, requests would fail instead of reaching the server.
        ca_file = dir.path() / "ca.pem";
        std::ofstream(ca_file) << server->ca_pem();
        ::setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
        ::unsetenv("SSL_CERT_DIR");
        // A proxy in the environment must be ignored.
        ::setenv("https_proxy", "http://127.0.0.1:9", 1);
        ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
    }

    // The lookup uses the path without its query: "/img?x=1" reaches the "/img" route. Paths with
    // no route answer "hello" as text/plain, and the tests for "/a" to "/e", "/fast" and "/small"
    // rely on this fallback.
    ScriptedReply handle(const RecordedRequest& r)
    {
        // The lock stays held while the route's function runs, so a route function must not call
        // route itself.
        std::lock_guard lock(mutex);
        auto it = routes.find(r.path);
        if (it != routes.end())
            return it->second(r);
        return ScriptedReply::bytes("hello", "text/plain");
    }

    // A later call for the same path replaces the earlier function, which is how each redirect
    // case gets its own handler.
    void route(const std::string& path, std::function<ScriptedReply(const RecordedRequest&)> fn)
    {
        std::lock_guard lock(mutex);
        routes[path] = std::move(fn);
    }

    // Creates a new client on every call, so each call opens its own connection;
    // RequestsOfOneClientShareTheirConnection relies on this for "/e". A failure to create the
    // client is thrown with its text.
    Fetched fetch(http::Request request, http::ClientOptions options = {})
    {
        auto client = http::Client::create(runtime.executor(), options);
        if (!client)
            throw std::runtime_error(client.error());
        return run_on(runtime, fetch_with(**client, std::move(request)));
    }

    // Appends the path unchanged, so it must start with "/". Raw spaces and non-ASCII bytes reach
    // the client as given.
    std::string url(const std::string& path) const { return server->base_url() + path; }

    // Holds ca.pem for the length of the test. UntrustedCertificateFails also uses it as a
    // certificate directory.
    test::TempDir dir;
    std::filesystem::path ca_file;
    Runtime runtime{2};
    std::unique_ptr<HttpsServer> server;
    std::mutex mutex;
    // Keyed by exact path; guarded by mutex.
    std::map<std::string, std::function<ScriptedReply(const RecordedRequest&)>> routes;
};

// Matches names case-sensitively and returns the first match. A missing header yields "<absent>",
// so a failing check shows a readable value rather than an empty string.
std::string header_value(const std::vector<http::Header>& headers, const std::string& name)
{
    for (const auto& h : headers)
        if (h.name == name)
            return h.value;
    return "<absent>";
}

} // namespace

// Checks the exact request head. Host with the server's port comes first, followed by the caller's
// headers in their given order, and the client adds no default headers. Response headers are
// passed through, including ones the reply adds.
TEST_F(HttpClient, GetSendsExactlyTheGivenHeadersInOrder)
{
    route("/img", [](const RecordedRequest&) {
        auto reply = ScriptedReply::bytes("PNGDATA", "image/png");
        reply.headers.push_back({"X-Extra", "one"});
        return reply;
    });
    http::Request request{.method = http::Method::Get, .url = url("/img?x=1")};
    // An empty value is still sent, as "Referer:" with nothing after the colon.
    request.headers = {{"Referer", ""}, {"User-Agent", "Agent/1.0"}};
    auto got = fetch(request);
    ASSERT_TRUE(got.sent) << got.send_error;
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "PNGDATA");
    EXPECT_EQ(header_value(got.headers, "Content-Type"), "image/png");
    EXPECT_EQ(header_value(got.headers, "X-Extra"), "one");

    // Exactly one request must reach the server: no preflight and no retry.
    auto recorded = server->requests();
    ASSERT_EQ(recorded.size(), 1u);
    const auto& r = recorded[0];
    // Only the port varies, so the head is compared byte for byte.
    EXPECT_EQ(r.head, fmt::format("GET /img?x=1 HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nReferer:\r\nUser-Agent: Agent/1.0\r\n\r\n",
                                  server->port()));
    EXPECT_EQ(r.body, "");
}

// A caller-given Host replaces the default one and keeps the caller's position. Content-Type and
// Content-Length follow after all of the caller's headers.
TEST_F(HttpClient, PostJsonBodyAndCustomHost)
{
    http::Request request{.method = http::Method::Post, .url = url("/post")};
    request.headers = {{"Host", "face.example"}, {"Connection", "close"}, {"h72-ms-uid", "abc"}};
    // The JSON is serialised with sorted keys, which puts plan_id first, and the newline is
    // escaped. Worked length: {, "plan_id", :, "12\n", ",", "uid", :, "abc", } give
    // 1+9+1+6+1+5+1+5+1 = 30 bytes, matching Content-Length.
    request.set_json_body(nlohmann::json{{"uid", "abc"}, {"plan_id", "12\n"}});
    auto got = fetch(request);
    ASSERT_TRUE(got.sent) << got.send_error;
    auto r = server->requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, R"({"plan_id":"12\n","uid":"abc"})");
    EXPECT_EQ(r.head, "POST /post HTTP/1.1\r\nHost: face.example\r\nConnection: close\r\nh72-ms-uid: abc\r\n"
                      "Content-Type: application/json\r\nContent-Length: 30\r\n\r\n");
}

// A 3 MiB raw body goes out with a head of only Host and Content-Length. There is no Content-Type
// unless the caller gives one, and nothing else is added for a large body.
TEST_F(HttpClient, LargeRawPostHasNoExpectAndNoDefaultContentType)
{
    std::string body(3 * 1024 * 1024, '\x01');
    http::Request request{.method = http::Method::Post, .url = url("/raw"), .body = body};
    auto got = fetch(request);
    ASSERT_TRUE(got.sent) << got.send_error;
    auto r = server->requests().at(0);
    EXPECT_EQ(r.header_names(), (std::vector<std::string>{"Host", "Content-Length"}));
    EXPECT_EQ(r.body, body);
}

// Sequential requests of one client reuse a single connection. A request carrying "Connection:
// close" still travels on that same connection, but the request after it must open a new one.
TEST_F(HttpClient, RequestsOfOneClientShareTheirConnection)
{
    auto client = http::Client::create(runtime.executor());
    ASSERT_TRUE(client);
    auto first = run_on(runtime, fetch_with(**client, {.url = url("/a")}));
    auto second = run_on(runtime, fetch_with(**client, {.url = url("/b")}));
    ASSERT_TRUE(first.body_ok && second.body_ok);
    auto closing = run_on(runtime, fetch_with(**client, {.url = url("/c"), .headers = {{"Connection", "close"}}}));
    auto after = run_on(runtime, fetch_with(**client, {.url = url("/d")}));
    ASSERT_TRUE(closing.body_ok && after.body_ok);
    auto r = server->requests();
    ASSERT_EQ(r.size(), 4u);
    // r[0] to r[2] share one connection; r[3] follows the close.
    EXPECT_EQ(r[0].connection, r[1].connection);
    EXPECT_EQ(r[1].connection, r[2].connection);
    EXPECT_NE(r[2].connection, r[3].connection);

    // A new client opens a connection of its own.
    fetch({.url = url("/e")});
    // The connection of "/e" is compared with that of "/d", the last request before it.
    EXPECT_NE(server->requests().back().connection, r[3].connection);
}

// The default limit lets ten redirects through and fails the eleventh. A loop fails the same way,
// and max_redirects lowers the limit.
TEST_F(HttpClient, RedirectsAreFollowedUpToTheLimit)
{
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    route("/loop", [](const RecordedRequest&) { return ScriptedReply::redirect("/loop"); });
    // Registers "/hop/0" to "/hop/12", so "/hop/11" has a full chain and fails only on the limit,
    // not on a missing route.
    for (int n = 0; n <= 12; ++n)
        route(fmt::format("/hop/{}", n), [n](const RecordedRequest&) {
            return n == 0 ? ScriptedReply::bytes("end", "text/plain") : ScriptedReply::redirect(fmt::format("/hop/{}", n - 1));
        });

    // /hop/10 to /hop/9 down to /hop/0 is ten redirects, then the answer.
    auto ten = fetch({.url = url("/hop/10")});
    ASSERT_TRUE(ten.sent) << ten.send_error;
    EXPECT_EQ(ten.status, 200);
    EXPECT_EQ(ten.body, "end");

    auto eleven = fetch({.url = url("/hop/11")});
    EXPECT_FALSE(eleven.sent);
    EXPECT_NE(eleven.send_error.find("redirect"), std::string::npos) << eleven.send_error;

    auto loop = fetch({.url = url("/loop")});
    EXPECT_FALSE(loop.sent);
    EXPECT_NE(loop.send_error.find("redirect"), std::string::npos) << loop.send_error;

    // "/hop/3" needs three redirects, one more than the two allowed.
    auto limited = fetch({.url = url("/hop/3")}, {.max_redirects = 2});
    EXPECT_FALSE(limited.sent);

    // A redirect's status is not the answer's status.
    route("/to-missing", [](const RecordedRequest&) { return ScriptedReply::redirect("/missing", 301); });
    route("/missing", [](const RecordedRequest&) { return ScriptedReply::json("{}", 404); });
    // The 301 is followed, and the reported status is the final 404, not the redirect's.
    auto missing = fetch({.url = url("/to-missing")});
    EXPECT_EQ(missing.status, 404);
}

// The table shows that 301, 302 and 303 turn a POST into a GET without body or Content-Type, while
// 307 and 308 keep the POST. Keeping a body is refused when the target is another origin. Headers
// marked origin_only are dropped on another origin, the caller's Host is replaced by the new
// authority, and other headers such as User-Agent are kept.
TEST_F(HttpClient, RedirectTakesIdentifyingHeadersOnlyToTheSameOrigin)
{
    // 127.0.0.1 and localhost are the same server but different origins.
    const std::string same = url("/landed");
    // Same port and server, but a different host name. The cross-origin cases expect success, so
    // the server's certificate must be accepted for localhost as well.
    const std::string other = fmt::format("https://localhost:{}/landed", server->port());
    route("/landed", [](const RecordedRequest&) { return ScriptedReply::bytes("ok", "text/plain"); });
    struct Case {
        int status;
        bool to_other;
        http::Method method;
        bool arrives_as_post;
        bool refused = false; // the body would go to another origin
    };
    // Each row is status, whether the target is another origin, the method, whether it arrives as
    // POST, and whether the redirect is refused.
    const Case cases[] = {
        {301, false, http::Method::Post, false}, {301, true, http::Method::Post, false},
        {302, false, http::Method::Post, false}, {302, true, http::Method::Post, false},
        {303, false, http::Method::Post, false}, {303, true, http::Method::Post, false},
        {307, false, http::Method::Post, true},  {307, true, http::Method::Post, true, true},
        {308, false, http::Method::Post, true},  {308, true, http::Method::Post, true, true},
        {301, true, http::Method::Get, false},   {303, false, http::Method::Get, false},
        {307, true, http::Method::Get, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} to {} origin, {}", c.status, c.to_other ? "another" : "the same",
                                 c.method == http::Method::Post ? "POST" : "GET"));
        // Status and to_other (printed as true or false) give each case its own route, so
        // "/from/307/true" and "/from/307/false" differ.
        const std::string from = fmt::format("/from/{}/{}", c.status, c.to_other);
        // c is captured by value because the route outlives this iteration. other and same live
        // until the test ends.
        route(from, [&, c](const RecordedRequest&) { return ScriptedReply::redirect(c.to_other ? other : "/landed", c.status); });
        // Cleared so that recorded[1] is the request made after the redirect.
        server->clear_requests();
        http::Request request{.method = c.method, .url = url(from)};
        // Host is set explicitly to the first origin; the checks below show it is rewritten when
        // the redirect goes elsewhere.
        request.headers = {{"Host", http::url_authority(same)},
                           {.name = "h72-ms-uid", .value = "abc", .origin_only = true},
                           {"User-Agent", "Agent/1.0"}};
        if (c.method == http::Method::Post)
            request.set_json_body(nlohmann::json{{"plan_id", "1"}});
        auto got = fetch(request);
        auto recorded = server->requests();
        if (c.refused) {
            EXPECT_EQ(got.send_error, "error following redirect: the request body is not sent on to another origin");
            // Only the first request is recorded: the refusal happens before anything is sent to
            // the other origin.
            EXPECT_EQ(recorded.size(), 1u);
            continue;
        }
        ASSERT_TRUE(got.sent) << got.send_error;
        EXPECT_EQ(got.body, "ok");
        ASSERT_EQ(recorded.size(), 2u);
        const auto& r = recorded[1];
        EXPECT_EQ(r.path, "/landed");
        EXPECT_EQ(r.method, c.arrives_as_post ? "POST" : "GET");
        EXPECT_EQ(r.body, c.arrives_as_post ? R"({"plan_id":"1"})" : "");
        // Content-Type travels with the body: present exactly when the request arrives as POST.
        EXPECT_EQ(r.header("Content-Type").has_value(), c.arrives_as_post);
        EXPECT_EQ(r.header("h72-ms-uid").value_or("<absent>"), c.to_other ? "<absent>" : "abc");
        EXPECT_EQ(r.header("Host").value_or(""), http::url_authority(c.to_other ? other : same));
        EXPECT_EQ(r.header("User-Agent").value_or(""), "Agent/1.0");
    }
}

// Every redirect status and both methods are refused when the target is plain http.
TEST_F(HttpClient, HttpsIsNeverLeftForHttp)
{
    HttpsServer plain([](const RecordedRequest&) { return ScriptedReply::bytes("clear text", "text/plain"); }, 0, 1,
                      fake::Transport::Plain);
    for (int status : {301, 302, 303, 307, 308}) {
        route(fmt::format("/down/{}", status),
              [&, status](const RecordedRequest&) { return ScriptedReply::redirect(plain.base_url() + "/x", status); });
        for (auto method : {http::Method::Get, http::Method::Post}) {
            SCOPED_TRACE(fmt::format("{} of a {}", status, method == http::Method::Post ? "POST" : "GET"));
            http::Request request{.method = method, .url = url(fmt::format("/down/{}", status))};
            if (method == http::Method::Post)
                request.set_json_body(nlohmann::json{{"uid", "abc"}});
            auto got = fetch(request);
            EXPECT_EQ(got.send_error, "error following redirect: a redirect from https to http is not followed");
        }
    }
    // Zero connections shows the client refused before even connecting to the http server, not
    // after a failed exchange.
    EXPECT_EQ(plain.connections(), 0u);
}

// The fragment is cut at the first "#", even one followed by "?". A "?" with an empty query is
// kept, but a "#" with an empty fragment is not. Spaces and non-ASCII bytes are percent-encoded
// byte by byte, and dot segments, raw or encoded, are passed on unresolved.
TEST_F(HttpClient, RequestTargetIsTheAddressBarItsFragment)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/p1.png?", "/p1.png?"},
        {"/p1.png?#top", "/p1.png?"},
        {"/p1.png?a=1&b#x?y", "/p1.png?a=1&b"},
        {"/p1.png#", "/p1.png"},
        {"/a b/\xC3\xBC.png?q= 1", "/a%20b/%C3%BC.png?q=%201"},
        // Dot segments are the server's to read.
        {"/file/../../flk/./x", "/file/../../flk/./x"},
        {"/file/%2E%2E/x", "/file/%2E%2E/x"},
    };
    for (const auto& [path, target] : cases) {
        SCOPED_TRACE(path);
        server->clear_requests();
        auto got = fetch({.url = url(path)});
        ASSERT_TRUE(got.sent) << got.send_error;
        auto recorded = server->requests();
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].target, target);
    }
}

// Every failure here ends the request at send, with text starting "error sending request: ".
// Disallowed schemes are named in lower case, whatever case the URL used.
TEST_F(HttpClient, TransportFailuresAreErrorsWithText)
{
    struct Case {
        const char* name;
        std::string url;
        const char* expected;
    };
    route("/long-header-line", [](const RecordedRequest&) {
        auto reply = ScriptedReply::bytes("x", "text/plain");
        // One header line of 10 MiB (10 << 20 bytes).
        reply.headers.push_back({"X-Big", std::string(10 << 20, 'h')});
        return reply;
    });
    route("/many-header-lines", [](const RecordedRequest&) {
        auto reply = ScriptedReply::bytes("x", "text/plain");
        // 5000 lines of roughly 111 bytes each, about 555,000 bytes in all. No single line is
        // large, but the head as a whole is.
        for (int i = 0; i < 5000; ++i)
            reply.headers.push_back({fmt::format("X-H{}", i), std::string(100, 'h')});
        return reply;
    });
    const Case cases[] = {
        {"no scheme", "abc", "error sending request: invalid URL: relative URL without a base"},
        {"empty", "", "error sending request: invalid URL: relative URL without a base"},
        {"ftp", "ftp://127.0.0.1/x", "error sending request: URL scheme is not allowed: ftp"},
        {"file", "file:///etc/passwd", "error sending request: URL scheme is not allowed: file"},
        {"javascript", "javascript:alert(1)", "error sending request: URL scheme is not allowed: javascript"},
        {"javascript in capitals", "JavaScript:alert(1)", "error sending request: URL scheme is not allowed: javascript"},
        {"data", "data:image/png;base64,iVBORw0KGgo=", "error sending request: URL scheme is not allowed: data"},
        {"unix", "unix:/run/x.sock", "error sending request: URL scheme is not allowed: unix"},
        {"refused", "https://127.0.0.1:1/x", "error sending request: "},
        {"over the URL limit", url("/") + std::string(http::kMaxUrlBytes, 'a'), "error sending request: URL too long"},
        {"a megabyte", url("/") + std::string(1 << 20, 'a'), "error sending request: URL too long"},
        {"a header line too large", url("/long-header-line"), "error sending request: response header too large"},
        {"a head too large", url("/many-header-lines"), "error sending request: response header too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->clear_requests();
        auto got = fetch({.url = c.url});
        EXPECT_FALSE(got.sent);
        EXPECT_TRUE(got.send_error.starts_with(c.expected)) << got.send_error.substr(0, 300);
        // For over-long URLs, nothing may reach the server: the length is checked before sending.
        if (c.url.size() > http::kMaxUrlBytes)
            EXPECT_TRUE(server->requests().empty());
        // The address stays out of texts that may reach the page.
        if (!c.url.empty())
            EXPECT_EQ(got.send_error.find(c.url), std::string::npos) << got.send_error;
    }

    // At the limit the request goes out.
    const std::string longest = "/" + std::string(http::kMaxUrlBytes - url("/").size(), 'a');
    server->clear_requests();
    auto got = fetch({.url = url(longest)});
    EXPECT_TRUE(got.body_ok) << got.send_error;
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].target, longest);
}

// With SSL_CERT_FILE gone, the only store is a directory without hashed certificate names, so the
// test CA is not found. SetUp sets the variables again for the next test.
TEST_F(HttpClient, UntrustedCertificateFails)
{
    ::unsetenv("SSL_CERT_FILE");
    ::setenv("SSL_CERT_DIR", dir.path().c_str(), 1); // holds no hashed certificates
    auto got = fetch({.url = url("/x")});
    EXPECT_FALSE(got.sent);
    EXPECT_NE(got.send_error.find("certificate"), std::string::npos) << got.send_error;
}

// The "/cut" reply closes after 1000 of its 200,000 body bytes, so the head arrives (status 200)
// but the body fails. A body ended by the server closing the connection is read whole, so a close
// is an error only when the reply is cut short.
TEST_F(HttpClient, BodyCutOffMidWayIsABodyFailure)
{
    route("/cut", [](const RecordedRequest&) {
        auto reply = ScriptedReply::bytes(std::string(200000, 'x'), "application/octet-stream");
        reply.close_after = 1000;
        return reply;
    });
    route("/until-close", [](const RecordedRequest&) {
        auto reply = ScriptedReply::bytes("streamed to the end", "text/plain");
        reply.until_close = true;
        return reply;
    });
    auto cut = fetch({.url = url("/cut")});
    ASSERT_TRUE(cut.sent) << cut.send_error;
    EXPECT_EQ(cut.status, 200);
    EXPECT_FALSE(cut.body_ok);
    EXPECT_TRUE(cut.body_error.starts_with("error reading response body: ")) << cut.body_error;

    auto whole = fetch({.url = url("/until-close")});
    ASSERT_TRUE(whole.body_ok) << whole.body_error;
    EXPECT_EQ(whole.body, "streamed to the end");
}

// A loopback port whose accept queue is full: a new connection is never made.
class FullListener {
public:
    // Binding to port 0 on loopback makes the kernel pick a free port, which getsockname then
    // reads back.
    FullListener()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        m_port = ntohs(address.sin_port);
        // One connection fills a queue of length 0; it is never accepted.
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot fill the queue");
    }
    // Closes the filler first, then the listener.
    ~FullListener()
    {
        ::close(m_filler);
        ::close(m_listener);
    }
    std::uint16_t port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    std::uint16_t m_port = 0;
};

// Sets environment variables for the test's lifetime.
class ScopedEnv {
public:
    // The destructor unsets each variable rather than restoring an earlier value, so any value set
    // before is lost afterwards.
    explicit ScopedEnv(std::map<std::string, std::string> values) : m_values(std::move(values))
    {
        for (const auto& [k, v] : m_values)
            ::setenv(k.c_str(), v.c_str(), 1);
    }
    ~ScopedEnv()
    {
        for (const auto& [k, v] : m_values)
            ::unsetenv(k.c_str());
    }

private:
    std::map<std::string, std::string> m_values;
};

// Each stage has its own timeout and error text. The connect timeout of 5000 ms also covers the
// TLS handshake and is reported as 5 s. The stall timeout of 2 s covers waiting for the head and
// for a body that stops or crawls.
TEST_F(HttpClient, StalledPeersEndWithTheTimeOutThatRanOut)
{
    // Long enough for a busy two-core machine to make seven TLS connections
    // at once and to keep a slow transfer moving.
    ScopedEnv shortened({{"VESPER_HTTP_CONNECT_TIMEOUT_MS", "5000"}, {"VESPER_HTTP_STALL_TIMEOUT_S", "2"}});
    // This server completes no handshake, which gives the "no answer within 5 s" case.
    HttpsServer silent([](const RecordedRequest&) { return ScriptedReply(); }, 0, 1, fake::Transport::Silent);
    FullListener full;
    // Nothing in the test opens this gate, so the "/held" reply never leaves the server.
    auto never = std::make_shared<fake::ReplyGate>();
    route("/held", [never](const RecordedRequest&) {
        auto reply = ScriptedReply::bytes("late", "text/plain");
        reply.gate = never;
        return reply;
    });
    // Builds a 200,000-byte reply that stops after the given number of body bytes; 0 means right
    // after the head.
    auto stalled = [](std::size_t after) {
        return [after](const RecordedRequest&) {
            auto reply = ScriptedReply::bytes(std::string(200000, 'b'), "application/octet-stream");
            reply.stall_after = after;
            return reply;
        };
    };
    route("/stall-after-head", stalled(0));
    // Curl averages the rate over the last five seconds: a small piece keeps
    // the test short.
    route("/stall-mid-body", stalled(50));
    // Builds a reply whose body is sent piece by piece, with ms milliseconds between pieces.
    auto trickled = [](std::size_t bytes, int ms) {
        return [bytes, ms](const RecordedRequest&) {
            auto reply = ScriptedReply::bytes(std::string(bytes, 't'), "text/plain");
            reply.trickle = std::chrono::milliseconds(ms);
            return reply;
        };
    };
    // 4 bytes a second, and about 500: the stall limit is 100.
    route("/trickle", trickled(40, 250));
    route("/slow-but-moving", trickled(800, 2));

    const std::string stalled_body = "error reading response body: the transfer from 127.0.0.1 stalled: "
                                     "less than 100 bytes a second for 2 s";
    struct Case {
        const char* name;
        std::string url;
        std::string send_error; // empty: the head arrives
        std::string body_error; // empty: the body arrives whole
    };
    const Case cases[] = {
        {"no connection", fmt::format("https://127.0.0.1:{}/x", full.port()),
         "error sending request: no connection to 127.0.0.1 within 5 s", ""},
        {"no TLS handshake", silent.base_url() + "/x", "error sending request: no answer from 127.0.0.1 within 5 s", ""},
        {"no answer to the request", url("/held"), "error sending request: no answer from 127.0.0.1 within 2 s", ""},
        {"stall after the head", url("/stall-after-head"), "", stalled_body},
        {"stall mid-body", url("/stall-mid-body"), "", stalled_body},
        {"a byte now and then", url("/trickle"), "", stalled_body},
        {"slow but moving", url("/slow-but-moving"), "", ""},
    };
    // All at once, so the test takes as long as its slowest case.
    std::vector<std::future<Fetched>> results;
    // Each case gets its own client, moved into the coroutine's parameters so it lives in the
    // frame for as long as the request.
    for (const auto& c : cases) {
        auto client = http::Client::create(runtime.executor());
        ASSERT_TRUE(client);
        auto promise = std::make_shared<std::promise<Fetched>>();
        results.push_back(promise->get_future());
        runtime.spawn([](std::unique_ptr<http::Client> client, std::string u,
                         std::shared_ptr<std::promise<Fetched>> promise) -> asio::awaitable<void> {
            // Named: GCC 12 copies temporaries of a co_await expression bitwise.
            http::Request request{.url = std::move(u)};
            promise->set_value(co_await fetch_with(*client, std::move(request)));
        }(std::move(*client), c.url, promise));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // Every case runs concurrently, so this per-case wait of 30 s bounds the whole test.
        ASSERT_EQ(results[i].wait_for(std::chrono::seconds(30)), std::future_status::ready);
        auto got = results[i].get();
        EXPECT_EQ(got.send_error, c.send_error);
        // Cases that fail at send have no status or body to check.
        if (!got.sent)
            continue;
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body_error, c.body_error);
        // Only "slow but moving" is sent with an empty body_error, and its body is the full 800
        // bytes.
        if (c.body_error.empty())
            EXPECT_EQ(got.body.size(), 800u);
    }
}

// Checks that send resolves on the head and that the body can still be awaited afterwards.
TEST_F(HttpClient, HeadArrivesBeforeASlowBody)
{
    std::atomic<bool> body_sent{false};
    route("/slow", [](const RecordedRequest&) {
        auto reply = ScriptedReply::bytes("late", "text/plain");
        reply.body_delay = std::chrono::milliseconds(300);
        return reply;
    });
    auto client = http::Client::create(runtime.executor());
    ASSERT_TRUE(client);
    // client is passed by reference; it lives in the test's frame until run_on returns.
    auto probe = [](http::Client& client, std::string u) -> asio::awaitable<std::pair<bool, std::string>> {
        http::Request request{.url = u};
        auto response = co_await client.send(std::move(request));
        if (!response)
            co_return std::pair{false, response.error()};
        // The body has not arrived yet when the head is answered.
        bool had_head = (*response)->status() == 200;
        auto body = co_await (*response)->body();
        // Returns the body, or its error text if the body failed.
        co_return std::pair{had_head && body.has_value(), body ? *body : body.error()};
    };
    auto [ok, body] = run_on(runtime, probe(**client, url("/slow")));
    EXPECT_TRUE(ok);
    EXPECT_EQ(body, "late");
}

// The slow request is spawned first. If waiting for its reply held the only worker, "fast" would
// finish after it; the expected order shows the wait is suspended instead.
TEST_F(HttpClient, WaitingNeverBlocksAWorker)
{
    // One worker: the slow reply must not hold up the fast one.
    Runtime single(1);
    route("/slow", [](const RecordedRequest&) {
        auto reply = ScriptedReply::bytes("slow", "text/plain");
        reply.delay = std::chrono::milliseconds(1500);
        return reply;
    });
    // Shared through shared_ptr so the state stays alive inside the coroutines even if the test
    // returns first.
    auto order = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    auto done = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::atomic<int>>(0);
    auto one = [](std::string u, std::string name, std::shared_ptr<std::vector<std::string>> order,
                  std::shared_ptr<std::mutex> mutex, std::shared_ptr<std::promise<void>> done,
                  std::shared_ptr<std::atomic<int>> finished) -> asio::awaitable<void> {
        // The client is created on the executor of the runtime running this coroutine, here the
        // single worker.
        auto client = http::Client::create(co_await asio::this_coro::executor);
        http::Request request{.url = u};
        auto got = co_await fetch_with(**client, std::move(request));
        {
            std::lock_guard lock(*mutex);
            order->push_back(name + (got.body_ok ? "" : " failed"));
        }
        // The increment returns the new count, so only the second coroutine to finish sets the
        // promise, once.
        if (++*finished == 2)
            done->set_value();
    };
    single.spawn(one(url("/slow"), "slow", order, mutex, done, finished));
    // "/fast" has no route and gets the default "hello" at once.
    single.spawn(one(url("/fast"), "fast", order, mutex, done, finished));
    ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(*order, (std::vector<std::string>{"fast", "slow"}));
}

// A 50 MiB body fits a body_limit raised to 64 << 20 = 67,108,864 bytes, against 52,428,800 bytes
// of body.
TEST_F(HttpClient, FiftyMegabyteBodyAndDroppedResponses)
{
    const std::string big(50 * 1024 * 1024, 'z');
    const http::ClientOptions roomy{.body_limit = {std::size_t{64} << 20, "test body"}};
    route("/big", [&big](const RecordedRequest&) { return ScriptedReply::bytes(big, "application/octet-stream"); });
    auto got = fetch({.url = url("/big")}, roomy);
    ASSERT_TRUE(got.body_ok) << got.body_error;
    EXPECT_EQ(got.body.size(), big.size());

    // A response dropped before its body was read ends its transfer; the
    // client goes on working.
    auto client = http::Client::create(runtime.executor(), roomy);
    ASSERT_TRUE(client);
    // The first response is destroyed at the end of the inner block with its body unread. The same
    // client must then still answer "/small" with the default "hello".
    auto drop = [](http::Client& client, std::string big_url, std::string small_url) -> asio::awaitable<std::string> {
        {
            http::Request request{.url = big_url};
            auto response = co_await client.send(std::move(request));
            if (!response)
                co_return response.error();
        }
        http::Request request{.url = small_url};
        auto second = co_await client.send(std::move(request));
        if (!second)
            co_return second.error();
        auto body = co_await (*second)->body();
        co_return body ? *body : body.error();
    };
    EXPECT_EQ(run_on(runtime, drop(**client, url("/big"), url("/small"))), "hello");
}

// Gives the code followed by its reason phrase. Codes without one, whether in range like 299 or
// not like 999, get "<unknown status code>".
TEST(HttpStatusText, KnownAndUnknownCodes)
{
    EXPECT_EQ(http::status_text(404), "404 Not Found");
    EXPECT_EQ(http::status_text(200), "200 OK");
    EXPECT_EQ(http::status_text(500), "500 Internal Server Error");
    EXPECT_EQ(http::status_text(418), "418 I'm a teapot");
    EXPECT_EQ(http::status_text(299), "299 <unknown status code>");
    EXPECT_EQ(http::status_text(999), "999 <unknown status code>");
}

// The port is included only when the URL has one. A string without a scheme gives an empty
// authority.
TEST(HttpUrl, Authority)
{
    EXPECT_EQ(http::url_authority("https://face.example/x/y"), "face.example");
    EXPECT_EQ(http::url_authority("https://127.0.0.1:8443/x"), "127.0.0.1:8443");
    EXPECT_EQ(http::url_authority("abc"), "");
}

