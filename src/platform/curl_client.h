#pragma once
// The libcurl side of the HTTP client.
#include <memory>
#include <string>

#include "platform/http.h"

namespace vesper::http::detail {

Expected<std::unique_ptr<Client>, std::string> make_curl_client(asio::any_io_executor executor, ClientOptions options);

// The URL to hand to curl: as given, bar its fragment, with bytes a URL may
// not hold percent-encoded; fails unless it is an absolute http or https URL
// of at most kMaxUrlBytes.
Expected<std::string, std::string> checked_url(const std::string& url);

// "host" or "host:port" as the URL writes it; empty when it is no http(s) URL.
std::string url_authority(const std::string& url);
// The host alone, for texts; empty when it is no http(s) URL.
std::string url_host(const std::string& url);

} // namespace vesper::http::detail
