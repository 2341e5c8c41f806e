/*
 * Builds the per-call HTTP client, aborting the process when it cannot be built, and joins a base
 * URL with a path.
 */
#include "api/default_client.h"

#include <cstdio>
#include <cstdlib>

namespace vesper::api {

std::unique_ptr<http::Client> default_client(asio::any_io_executor executor)
{
    auto client = http::Client::create(std::move(executor));
    if (!client) {
        std::fprintf(stderr, "Fatal: cannot build the HTTP client: %s\n", client.error().c_str());
        std::fflush(stderr);
        std::abort();
    }
    return std::move(client).value();
}

std::string service_url(const std::string& base, std::string_view path)
{
    std::string url = base;
    url.append(path);
    return url;
}

} // namespace vesper::api
