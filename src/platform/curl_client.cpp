// The Client on libcurl: one multi handle per client (so its requests share
// connections), one easy handle per request.
#include "platform/curl_client.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <openssl/ssl.h>

#include "platform/ca_store.h"
#include "platform/curl_multi.h"
#include "platform/redirect.h"

namespace vesper::http::detail {

namespace {

// Looks a header up by name, ASCII case aside: lengths are compared first so std::equal never
// reads past the end of name, and the first match in vector order wins, so with two "Location"
// headers the earlier one is taken.
std::optional<std::string> find_header(const std::vector<Header>& headers, std::string_view name)
{
    for (const auto& h : headers)
        if (h.name.size() == name.size() &&
            std::equal(h.name.begin(), h.name.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return h.value;
    return std::nullopt;
}

// True when any header carries the name, case aside; prepare uses it to learn whether the caller
// already set Accept, Content-Type or Expect.
bool has_header(const std::vector<Header>& headers, std::string_view name)
{
    return find_header(headers, name).has_value();
}

// Token bytes of an HTTP field name: digits, ASCII letters and the listed punctuation. Or-ing 0x20
// folds upper case onto lower, so 'A' (0x41) tests as 'a' (0x61), while '@' (0x40) becomes '`'
// (0x60), which is outside 'a'..'z' and is not a letter.
bool is_token_char(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Rejects an empty name, any non-token byte in the name, and a CR, LF or NUL in the value, since
// curl takes each header as one C string line and such a byte would cut it short or start another
// line.
Expected<void, std::string> check_header(const Header& header)
{
    if (header.name.empty())
        return unexpected(std::string("invalid header name: empty"));
    for (unsigned char c : header.name)
        if (!is_token_char(c))
            return unexpected(fmt::format("invalid header name: {}", header.name));
    for (unsigned char c : header.value)
        if (c == '\r' || c == '\n' || c == '\0')
            return unexpected(fmt::format("invalid value for header {}", header.name));
    return {};
}

// Reads an environment variable as a path; unset and empty both give nullptr, so SSL_CERT_FILE=""
// counts as not set.
const char* env_path(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Curl's SSL context callback, run for each new TLS connection. SSL_CTX_set_cert_store takes over
// one reference and frees it with the context, so a reference is added first and the one the
// Exchange holds stays valid until ~Exchange frees it.
CURLcode use_shared_store(CURL*, void* ssl_ctx, void* store)
{
    auto* x509_store = static_cast<X509_STORE*>(store);
    X509_STORE_up_ref(x509_store);
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), x509_store);
    return CURLE_OK;
}

// A response whose head has arrived while its transfer may still be running; the body comes from
// the same Exchange, at most once, through body or body_into.
class CurlResponse final : public Response {
public:
    CurlResponse(std::shared_ptr<CurlMulti> multi, std::shared_ptr<Exchange> exchange)
        : m_multi(std::move(multi)), m_exchange(std::move(exchange))
    {
    }
    // Hands the exchange back so a transfer still in curl is taken out and its slot freed; the
    // lambda in abandon keeps the Exchange alive until that has run on the strand.
    ~CurlResponse() override { m_multi->abandon(std::move(m_exchange)); }

    long status() const override { return m_exchange->status; }
    const std::vector<Header>& headers() const override { return m_exchange->headers; }

    asio::awaitable<Expected<std::string, std::string>> body() override
    {
        if (m_body_taken)
            co_return unexpected(std::string("error reading response body: the body was already read"));
        // Waits until the whole transfer is over, since body() returns the body only in one piece.
        // m_body_taken is set only after success, so a failed read returns the same error again
        // rather than "already read".
        co_await m_multi->async_wait(m_exchange, Stage::Done, asio::use_awaitable);
        if (m_exchange->result != CURLE_OK)
            co_return unexpected(fmt::format("error reading response body: {}", m_exchange->error_text()));
        m_body_taken = true;
        co_return std::move(m_exchange->body);
    }

    asio::awaitable<Expected<std::size_t, std::string>> body_into(BodySink sink) override
    {
        if (m_body_taken)
            co_return unexpected(std::string("error reading response body: the body was already read"));
        // Marked as taken before draining: the sink gets each chunk as it arrives, so even a
        // failed drain has used up the body.
        m_body_taken = true;
        co_await m_multi->async_drain(m_exchange, std::move(sink), asio::use_awaitable);
        // Checked before result because a refusing sink makes on_body return 0, which curl then
        // reports as a failed write.
        if (m_exchange->sink_refused)
            co_return unexpected(fmt::format("error writing response body: {}", m_exchange->error_text()));
        if (m_exchange->result != CURLE_OK)
            co_return unexpected(fmt::format("error reading response body: {}", m_exchange->error_text()));
        // The count of body bytes passed to the sink.
        co_return m_exchange->received;
    }

private:
    std::shared_ptr<CurlMulti> m_multi;
    std::shared_ptr<Exchange> m_exchange;
    bool m_body_taken = false;
};

class CurlClient final : public Client {
public:
    CurlClient(std::shared_ptr<CurlMulti> multi, ClientOptions options, Timeouts timeouts)
        : m_multi(std::move(multi)), m_options(options), m_timeouts(timeouts)
    {
    }

    // The first easy handle is set up at once; only the transfers are awaited.
    asio::awaitable<Expected<std::unique_ptr<Response>, std::string>> send(Request request) override
    {
        // send is not itself a coroutine: everything that can fail before any network traffic
        // (URL, header text, easy handle) fails here, and fail_at_once wraps that error in an
        // awaitable. follow takes its arguments by value because its frame outlives this call.
        auto prepared = prepare(*m_multi, m_options, m_timeouts, request);
        if (!prepared)
            return fail_at_once(std::move(prepared).error());
        return follow(m_multi, m_options, m_timeouts, std::move(request), std::move(prepared).value());
    }

private:
    static asio::awaitable<Expected<std::unique_ptr<Response>, std::string>> fail_at_once(std::string error)
    {
        co_return unexpected(std::move(error));
    }

    // Sends the request and each redirected one until a final answer.
    static asio::awaitable<Expected<std::unique_ptr<Response>, std::string>> follow(
        std::shared_ptr<CurlMulti> multi, ClientOptions options, Timeouts timeouts, Request request,
        std::shared_ptr<Exchange> exchange)
    {
        // A negative max_redirects counts as 0. With a limit of 2: hops 0 and 1 follow a redirect
        // each, and a third redirect at hops 2 fails with "Maximum (2) redirects followed".
        const long limit = std::max(options.max_redirects, 0L);
        for (long hops = 0;; ++hops) {
            multi->start(exchange);
            co_await multi->async_wait(exchange, Stage::Head, asio::use_awaitable);
            // No final head means the transfer ended first; a declared Content-Length over the
            // body limit fails as CURLE_FILESIZE_EXCEEDED and is reported as a body error,
            // anything else as a sending error.
            if (!exchange->head_received) {
                const char* what = exchange->result == CURLE_FILESIZE_EXCEEDED ? "reading response body" : "sending request";
                co_return unexpected(fmt::format("error {}: {}", what, exchange->error_text()));
            }
            const long status = exchange->status;
            const auto location = find_header(exchange->headers, "Location");
            // Built before the decision, so when this is the final answer its transfer keeps
            // running for the body.
            auto response = std::unique_ptr<Response>(new CurlResponse(multi, exchange));
            // A Location on a status that is_followed_redirect rejects, such as 201, comes back as
            // an ordinary response.
            if (!location || !is_followed_redirect(status))
                co_return response;
            if (hops == limit)
                co_return unexpected(fmt::format("error sending request: Maximum ({}) redirects followed", limit));
            auto next = redirected_request(request, status, *location);
            // Dropping the redirect response abandons its exchange, freeing its slot before the
            // next hop is prepared.
            response.reset();
            if (!next)
                co_return unexpected(fmt::format("error following redirect: {}", next.error()));
            request = std::move(next).value();
            // Each hop gets a new Exchange and easy handle, and its URL passes checked_url again,
            // so a Location to another scheme fails as "URL scheme is not allowed".
            auto prepared = prepare(*multi, options, timeouts, request);
            if (!prepared)
                co_return unexpected(std::move(prepared).error());
            exchange = std::move(prepared).value();
        }
    }

    // Builds an Exchange whose easy handle is fully set up but not started. The Exchange owns the
    // handle, the header list and the CA store reference, all freed in its destructor.
    static Expected<std::shared_ptr<Exchange>, std::string> prepare(CurlMulti& multi, const ClientOptions& options,
                                                                    const Timeouts& timeouts,
                                                                    const Request& request)
    {
        auto url = checked_url(request.url);
        if (!url)
            return unexpected(fmt::format("error sending request: {}", url.error()));

        auto exchange = std::make_shared<Exchange>();
        exchange->url = request.url;
        // Copied into the Exchange because CURLOPT_POSTFIELDS keeps only the pointer; the bytes
        // must live as long as the transfer, which can outlast the Request.
        exchange->request_body = request.body;
        exchange->body_limit = options.body_limit;
        exchange->timeouts = timeouts;
        exchange->easy = curl_easy_init();
        if (!exchange->easy)
            return unexpected(std::string("error building request: cannot create a libcurl handle"));
        CURL* easy = exchange->easy;
        multi.attach_callbacks(*exchange);

        // The checked text: fragment removed and bytes after the host percent-encoded.
        curl_easy_setopt(easy, CURLOPT_URL, url->c_str());
        // Only http and https are allowed, so curl cannot be steered to another protocol.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        // The path goes out as written: "/file/../x" stays below "/file/".
        curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
        // No proxy, whatever the environment says; no cookie engine.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        // A stall is a transfer under the rate for the whole stall time; no
        // total time-out, which would cut a large body that keeps moving.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
        // With 1000 bytes a second and a stall of 30, a transfer moving under 1000 bytes a second
        // for 30 seconds ends with CURLE_OPERATION_TIMEDOUT, which error_text explains.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, timeouts.stall_bytes_per_second);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.stall.count()));
        // Large reads: a big body then costs few callbacks and writes.
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(CURL_MAX_READ_SIZE));
        // Redirects are followed by the client itself, hop by hop.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);

        const char* ca_file = env_path("SSL_CERT_FILE");
        const char* ca_dir = env_path("SSL_CERT_DIR");
        // acquire_ca_store gives a store with one reference for the exchange, or null; that
        // reference is freed in ~Exchange.
        exchange->ca_store = acquire_ca_store(ca_file, ca_dir);
        if (exchange->ca_store) {
            // The shared store replaces the one curl would read for this connection.
            curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
            curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
            curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &use_shared_store);
            // The raw store pointer; use_shared_store takes a reference of its own for each SSL
            // context.
            curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, exchange->ca_store);
        } else if (ca_file || ca_dir) {
            // Without a shared store the paths go to curl directly, and only when one of them is
            // set; otherwise curl's defaults stand.
            curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file);
            curl_easy_setopt(easy, CURLOPT_CAPATH, ca_dir);
        }

        // Only two cases: POST, and GET for every other Method value.
        bool post = request.method == Method::Post;
        if (post) {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            // The size is given explicitly so a body holding NUL bytes goes out whole rather than
            // cut at strlen.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange->request_body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, exchange->request_body.data());
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }

        // The request's headers in their order; an empty value needs curl's "Name;" form.
        auto append = [&](const std::string& line) {
            // On failure curl_slist_append returns null and leaves the list as it was, so
            // header_list is replaced only on success and the Exchange frees whatever was built.
            curl_slist* next = curl_slist_append(exchange->header_list, line.c_str());
            if (next)
                exchange->header_list = next;
            return next != nullptr;
        };
        for (const auto& header : request.headers) {
            if (auto ok = check_header(header); !ok)
                return unexpected(fmt::format("error sending request: {}", ok.error()));
            // {"X-Empty", ""} becomes "X-Empty;", which curl sends as "X-Empty:" with no value;
            // "X-Empty:" would instead tell curl to drop the header.
            std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
            if (!append(line))
                return unexpected(std::string("error building request: out of memory"));
        }
        // Headers curl would add on its own are left out.
        bool ok = true;
        // "Name:" with nothing after the colon removes that header from what curl sends. ok = ok
        // && append stops appending after the first failure.
        if (!has_header(request.headers, "Accept"))
            ok = ok && append("Accept:");
        if (post && !has_header(request.headers, "Content-Type"))
            ok = ok && append("Content-Type:");
        if (post && !has_header(request.headers, "Expect"))
            ok = ok && append("Expect:");
        if (!ok)
            return unexpected(std::string("error building request: out of memory"));
        // Set once the list is complete, since curl keeps this pointer rather than a copy.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, exchange->header_list);
        return exchange;
    }

    std::shared_ptr<CurlMulti> m_multi;
    ClientOptions m_options;
    Timeouts m_timeouts;
};

} // namespace

namespace {

// The scheme before the first ':', lower-cased (RFC 3986: a letter, then
// letters, digits, '+', '-' and '.'); empty when the text has none.
std::string scheme_of(std::string_view url)
{
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return {};
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

// A part of a checked URL as curl reads it, or empty.
std::string url_part(const std::string& url, CURLUPart which)
{
    // Only URLs that pass checked_url yield a part, and curl parses the checked text.
    auto checked = checked_url(url);
    if (!checked)
        return {};
    CURLU* handle = curl_url();
    if (!handle)
        return {};
    std::string result;
    char* text = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, checked->c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, which, &text, 0) == CURLUE_OK && text)
        result = text;
    // curl_free(nullptr) does nothing, so freeing here covers every path.
    curl_free(text);
    curl_url_cleanup(handle);
    return result;
}

} // namespace

Expected<std::string, std::string> checked_url(const std::string& url)
{
    // Checked on the raw text and again after encoding, since each escaped byte grows from one to
    // three: 100 spaces in the path add 200 bytes.
    if (url.size() > kMaxUrlBytes)
        return unexpected(std::string("URL too long"));
    const std::string scheme = scheme_of(url);
    if (scheme.empty())
        return unexpected(std::string("invalid URL: relative URL without a base"));
    if (scheme != "http" && scheme != "https")
        return unexpected(fmt::format("URL scheme is not allowed: {}", scheme));

    // Bytes that may not stand in a URL are percent-encoded after the host, as
    // a browser would; the host itself is left to curl.
    std::string encoded;
    auto scheme_end = url.find("://");
    std::size_t path_start = url.size();
    if (scheme_end != std::string::npos) {
        path_start = url.find_first_of("/?#", scheme_end + 3);
        if (path_start == std::string::npos)
            path_start = url.size();
    }
    encoded.reserve(url.size());
    for (std::size_t i = 0; i < url.size(); ++i) {
        auto c = static_cast<unsigned char>(url[i]);
        // Escaped: space and controls (<= 0x20), DEL and every non-ASCII byte, so UTF-8 goes byte
        // by byte ("é" becomes "%C3%A9"), plus " < > ` { }. '%' is kept, so existing escapes are
        // not doubled.
        bool escape = i >= path_start &&
                      (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}');
        if (escape)
            encoded += fmt::format("%{:02X}", c);
        else
            encoded += static_cast<char>(c);
    }
    if (encoded.size() > kMaxUrlBytes)
        return unexpected(std::string("URL too long"));

    CURLU* handle = curl_url();
    if (!handle)
        return unexpected(std::string("out of memory"));
    // The handle only validates: the text is parsed with flags 0 and the handle freed at once.
    CURLUcode rc = curl_url_set(handle, CURLUPART_URL, encoded.c_str(), 0);
    curl_url_cleanup(handle);
    if (rc != CURLUE_OK)
        return unexpected(fmt::format("invalid URL: {}", curl_url_strerror(rc)));
    // Curl gets the text itself, never a normalised copy, which would drop an
    // empty query; the fragment is never sent.
    const auto fragment = scheme_end == std::string::npos ? encoded.find('#') : encoded.find('#', scheme_end + 3);
    if (fragment != std::string::npos)
        encoded.resize(fragment);
    return encoded;
}

std::string url_authority(const std::string& url)
{
    std::string host = url_part(url, CURLUPART_HOST);
    if (host.empty())
        return host;
    if (std::string port = url_part(url, CURLUPART_PORT); !port.empty())
        host += ":" + port;
    return host;
}

std::string url_host(const std::string& url) { return url_part(url, CURLUPART_HOST); }

// A separate multi for each client, so clients share no connections; the Timeouts are read from
// the environment once, here, and copied into each exchange.
Expected<std::unique_ptr<Client>, std::string> make_curl_client(asio::any_io_executor executor, ClientOptions options)
{
    auto multi = CurlMulti::create(std::move(executor));
    if (!multi)
        return unexpected(std::move(multi).error());
    return std::unique_ptr<Client>(new CurlClient(std::move(multi).value(), options, Timeouts::from_environment()));
}

} // namespace vesper::http::detail
