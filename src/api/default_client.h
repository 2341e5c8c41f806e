#pragma once
// The HTTP client of the face, player and community requests: built with the
// defaults for each call. Failing to build it is a broken expectation of the
// program, not a condition of the network, so the process ends.
#include <memory>

#include <asio/any_io_executor.hpp>

#include "platform/http.h"

namespace vesper::api {

std::unique_ptr<http::Client> default_client(asio::any_io_executor executor);

// Base URL joined with a path that begins with "/".
std::string service_url(const std::string& base, std::string_view path);

} // namespace vesper::api
