/*
 * Downloads a picture with its own client, set up with the image redirect limit and the picture
 * body limit. It checks for a 2xx status, then streams the body into the caller's sink piece by
 * piece. Failures to build the client, send or read become network errors. A non-2xx status, a
 * piece the sink refuses, or an empty body become general errors.
 */
#include "api/image_cache.h"

#include <asio/this_coro.hpp>

#include "platform/http.h"
#include "platform/log.h"

namespace vesper::api {

namespace {

constexpr const char* kTarget = "vesper_lib::api::image_cache";

} // namespace

asio::awaitable<Result<std::size_t>> download_image(std::string url, http::Response::BodySink sink)
{
    auto executor = co_await asio::this_coro::executor;
    http::ClientOptions options;
    options.max_redirects = kImageRedirectLimit;
    options.body_limit = kPictureBodyLimit;
    // Unlike default_client, a failure to build this client is returned as an error, not an abort.
    auto client = http::Client::create(executor, options);
    if (!client) {
        LOG_ERROR(kTarget, "Failed to build HTTP client for image cache: {}", client.error());
        co_return unexpected(AppError::network(client.error()));
    }
    http::Request request;
    request.method = http::Method::Get;
    request.url = url;
    request.headers = {{"Referer", ""}, {"User-Agent", kBrowserUserAgent}};

    auto response = co_await (*client)->send(std::move(request));
    if (!response) {
        LOG_ERROR(kTarget, "Image cache download failed for {}: {}", url, response.error());
        co_return unexpected(AppError::network(response.error()));
    }
    long status = (*response)->status();
    // The status is checked before any byte reaches the sink, so the body of an error reply is
    // never handed to it.
    if (status < 200 || status > 299) {
        auto text = http::status_text(status);
        LOG_ERROR(kTarget, "Image cache download returned HTTP {} for {}", text, url);
        co_return unexpected(AppError::general("Image download failed with status: " + text));
    }
    // refused records that the sink, not the transport, stopped the read, which body_into's own
    // result cannot tell apart.
    bool refused = false;
    auto size = co_await (*response)->body_into([&sink, &refused](std::string_view piece) {
        refused = !sink(piece);
        return !refused;
    });
    // Checked before the size, so a refusal wins over whatever error body_into gives for the
    // stopped read.
    if (refused)
        co_return unexpected(AppError::general("the picture could not be stored"));
    if (!size) {
        LOG_ERROR(kTarget, "Failed to read image cache response bytes: {}", size.error());
        co_return unexpected(AppError::network(size.error()));
    }
    // A 2xx reply with no body means the sink was never called, so nothing has been stored.
    if (*size == 0) {
        LOG_ERROR(kTarget, "Downloaded image is empty from {}", url);
        co_return unexpected(AppError::general("Downloaded image is empty"));
    }
    co_return *size;
}

} // namespace vesper::api
