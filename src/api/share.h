#pragma once
// Download of a face preset's picture for its share card.
#include <string>

#include <asio/awaitable.hpp>

#include "core/app_error.h"

namespace vesper {

// The image downloads' browser identity (60 characters).
inline constexpr const char* kImageUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";

// GET of the URL with an empty Referer, at most 10 redirects followed, on a
// client of its own; gives the whole body, which is never empty nor over the
// picture limit. Statuses outside 200-299 fail.
asio::awaitable<Result<std::string>> download_share_picture(const std::string& url);

} // namespace vesper
