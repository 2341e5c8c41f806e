/*
 * Builds the request that follows a 3xx answer. redirected_request checks the previous URL and the
 * location with checked_url, and resolves a relative location against the previous URL through
 * curl's URL parser. It refuses a move from https to http, then chooses the method, body and
 * headers from the status and from whether scheme, host and port stay the same. Each helper parses
 * into a fresh CURLU handle, so the helpers share no state and may be called in any order.
 */
#include "platform/redirect.h"

#include <algorithm>
#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

#include "platform/curl_client.h"

namespace vesper::http::detail {

namespace {

// Lets a CURLU handle be owned by unique_ptr, so every early return frees it.
struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// Case-insensitive comparison for header names; std::equal is given both ends, so strings of
// different length are unequal.
bool iequals(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Returns the part as a string, or empty when curl cannot give it; text stays null on failure, and
// curl_free runs on every path.
std::string part(CURLU* url, CURLUPart which, unsigned flags = 0)
{
    char* text = nullptr;
    std::string out;
    if (curl_url_get(url, which, &text, flags) == CURLUE_OK && text)
        out = text;
    curl_free(text);
    return out;
}

// Empty when the URL does not parse, so a failed parse never compares equal to "https" or "http".
std::string scheme_of(const std::string& checked)
{
    Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, checked.c_str(), 0) != CURLUE_OK)
        return {};
    return part(url.get(), CURLUPART_SCHEME);
}

// "scheme://host:port", the port written even when it is the default.
std::string origin_of(const std::string& checked)
{
    Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, checked.c_str(), 0) != CURLUE_OK)
        return {};
    std::string host = part(url.get(), CURLUPART_HOST);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return fmt::format("{}://{}:{}", part(url.get(), CURLUPART_SCHEME), host,
                       part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT));
}

// A relative location against the base; bytes a URL may not hold are
// percent-encoded as in an address.
Expected<std::string, std::string> resolve(const std::string& base, std::string_view location)
{
    // Escapes control bytes, space, bytes from 0x7f up and a few characters a URL may not hold
    // literally: a space becomes %20 and byte 0xE9 becomes %E9. '%' is kept, so escapes already
    // present pass through unchanged.
    std::string encoded;
    for (unsigned char c : location) {
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}')
            encoded += fmt::format("%{:02X}", c);
        else
            encoded += static_cast<char>(c);
    }
    Url url(curl_url());
    if (!url)
        return unexpected(std::string("out of memory"));
    // Setting the base first and the encoded location second makes curl resolve the location as a
    // reference relative to the base.
    if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
        return unexpected(std::string("invalid URL"));
    if (auto rc = curl_url_set(url.get(), CURLUPART_URL, encoded.c_str(), 0); rc != CURLUE_OK)
        return unexpected(fmt::format("invalid URL: {}", curl_url_strerror(rc)));
    return part(url.get(), CURLUPART_URL);
}

} // namespace

bool is_followed_redirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Expected<Request, std::string> redirected_request(const Request& previous, long status, std::string_view location)
{
    auto base = checked_url(previous.url);
    if (!base)
        return unexpected(std::move(base).error());
    // An absolute location is taken as written; a relative one is resolved.
    auto target = checked_url(std::string(location));
    // Only a location that fails the check as written is resolved, and the resolved URL must then
    // pass the same check.
    if (!target) {
        auto resolved = resolve(*base, location);
        if (!resolved)
            return unexpected(std::move(resolved).error());
        target = checked_url(*resolved);
        if (!target)
            return unexpected(std::move(target).error());
    }

    // A failed scheme lookup gives an empty string, which matches neither side, so this refusal
    // applies only when both schemes are known.
    if (scheme_of(*base) == "https" && scheme_of(*target) == "http")
        return unexpected(std::string("a redirect from https to http is not followed"));

    Request next;
    next.url = *target;
    // A POST answered with 302 becomes a GET. A PUT answered with 302 keeps PUT and its body, as
    // does any method answered with 307 or 308.
    const bool to_get = status == 303 || ((status == 301 || status == 302) && previous.method == Method::Post);
    next.method = to_get ? Method::Get : previous.method;
    const bool same_origin = origin_of(*base) == origin_of(*target);
    // A body is refused only when it would be resent, so a 303 to another origin still succeeds
    // and simply drops the body.
    if (!to_get && !previous.body.empty() && !same_origin)
        return unexpected(std::string("the request body is not sent on to another origin"));
    if (!to_get)
        next.body = previous.body;
    // Content-Type goes with the dropped body; on a move to another origin, Host and origin_only
    // headers are left out. Every other header is copied in its order.
    for (const auto& header : previous.headers) {
        if (to_get && iequals(header.name, "Content-Type"))
            continue;
        if (!same_origin && (header.origin_only || iequals(header.name, "Host")))
            continue;
        next.headers.push_back(header);
    }
    return next;
}

} // namespace vesper::http::detail
