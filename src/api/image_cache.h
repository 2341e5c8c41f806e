#pragma once
// The picture download of the image cache.
#include <string>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/fileio.h"
#include "platform/http.h"

namespace vesper::api {

inline constexpr const char* kBrowserUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
inline constexpr long kImageRedirectLimit = 10;
// The body of a picture download, the same limit as for a cached picture.
inline constexpr http::BodyLimit kPictureBodyLimit{kPictureFileLimit, "picture"};

// GET of the URL with an empty Referer and the browser User-Agent, following
// at most 10 redirects; the body goes to `sink` as it arrives, never empty
// nor over the picture limit. Gives its size. When the sink refuses a piece
// the download ends with an error of no meaning (the sink has its own).
asio::awaitable<Result<std::size_t>> download_image(std::string url, http::Response::BodySink sink);

} // namespace vesper::api
