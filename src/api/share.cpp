/*
 * Downloads a share card's picture and returns its bytes, using a fresh HTTP client on the
 * awaiting coroutine's executor. Each stage can fail: building the client, sending, a status
 * outside 2xx, reading the body, or an empty body. Each failure is logged under kTarget and
 * returned as an AppError, network for transport failures and general for a bad status or an empty
 * body.
 */
#include "api/share.h"

#include <asio/this_coro.hpp>

#include "api/image_cache.h"
#include "platform/http.h"
#include "platform/log.h"

namespace vesper {

namespace {

constexpr const char* kTarget = "vesper_lib::api::share";
// Passed in ClientOptions, so a redirect chain longer than this fails at the send step.
constexpr long kMaxRedirects = 10;

} // namespace

asio::awaitable<Result<std::string>> download_share_picture(const std::string& url)
{
    // The client runs on the executor of whoever awaits this call, so the download shares that
    // event loop.
    auto executor = co_await asio::this_coro::executor;
    auto client = http::Client::create(
        executor, http::ClientOptions{.max_redirects = kMaxRedirects, .body_limit = api::kPictureBodyLimit});
    if (!client) {
        LOG_ERROR(kTarget, "Failed to build HTTP client for image download: {}", client.error());
        co_return unexpected(AppError::network(client.error()));
    }

    http::Request request;
    request.method = http::Method::Get;
    request.url = url;
    request.headers = {{"Referer", ""}, {"User-Agent", kImageUserAgent}};
    auto response = co_await (*client)->send(std::move(request));
    if (!response) {
        LOG_ERROR(kTarget, "Failed to download image from {}: {}", url, response.error());
        co_return unexpected(AppError::network(response.error()));
    }

    // The check is inclusive at both ends: 200 and 299 pass, while 199 or 304 fail with the status
    // text in the message.
    const long status = (*response)->status();
    if (status < 200 || status > 299) {
        const std::string status_text = http::status_text(status);
        LOG_ERROR(kTarget, "Image download failed with HTTP {} for {}", status_text, url);
        co_return unexpected(AppError::general(fmt::format("Image download failed with HTTP {}", status_text)));
    }

    auto body = co_await (*response)->body();
    if (!body) {
        LOG_ERROR(kTarget, "Failed to read image bytes from {}: {}", url, body.error());
        co_return unexpected(AppError::network(body.error()));
    }
    // A 2xx reply with zero bytes is still a failure, so callers never get an empty picture.
    if (body->empty()) {
        LOG_ERROR(kTarget, "Downloaded image is empty from {}", url);
        co_return unexpected(AppError::general("Downloaded image is empty"));
    }
    co_return std::move(*body);
}

} // namespace vesper
