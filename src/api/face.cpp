/*
 * Two coroutine requests, each with its own default client: a JSON POST of a plan id and uid to
 * the face service, and a GET of a file by id from the file server. Both log a send failure or a
 * body that json_text cannot read, turn it into a network error, and otherwise return the reply's
 * JSON text without looking at the status. id_in_path escapes only the two characters that would
 * otherwise end the path.
 */
#include "api/face.h"

#include <asio/this_coro.hpp>

#include "api/default_client.h"
#include "platform/log.h"

namespace vesper::api {

namespace {

constexpr const char* kTarget = "vesper_lib::api::face";

// The id as it stands, but for the two characters that would end the path.
std::string id_in_path(std::string_view id)
{
    std::string out;
    // Only a lower bound: each escaped character adds two bytes, so "a?b#" becomes the 8-byte
    // "a%3Fb%23".
    out.reserve(id.size());
    for (char c : id) {
        if (c == '?')
            out += "%3F";
        else if (c == '#')
            out += "%23";
        else
            out += c;
    }
    return out;
}

} // namespace

asio::awaitable<Result<std::string>> fetch_art_plan(const ServiceSettings& services, std::string plan_id)
{
    auto executor = co_await asio::this_coro::executor;
    auto client = default_client(executor);
    http::Request request;
    request.method = http::Method::Post;
    request.url = service_url(services.face_service, "/flk/face_community/get_face_plan_data");
    // Host is the authority of face_service, the same base the URL is built from.
    request.headers = {
        {"Host", http::url_authority(services.face_service)},
        {"Connection", "close"},
        {.name = "h72-ms-uid", .value = services.face_uid, .origin_only = true},
    };
    // The uid goes in the body as well as in the h72-ms-uid header.
    request.set_json_body({{"plan_id", plan_id}, {"uid", services.face_uid}});

    auto response = co_await client->send(std::move(request));
    if (!response) {
        LOG_ERROR(kTarget, "Failed to fetch ART plan {}: {}", plan_id, response.error());
        co_return unexpected(AppError::network(response.error()));
    }
    auto value = co_await (*response)->json_text();
    if (!value) {
        LOG_ERROR(kTarget, "Failed to parse ART plan response for {}: {}", plan_id, value.error());
        co_return unexpected(AppError::network(value.error()));
    }
    co_return std::move(*value);
}

asio::awaitable<Result<std::string>> fetch_face_file(const ServiceSettings& services, std::string id)
{
    auto executor = co_await asio::this_coro::executor;
    auto client = default_client(executor);
    http::Request request;
    request.method = http::Method::Get;
    // An id "a?b" becomes the path "/file/a%3Fb", so the whole id reaches the server as part of
    // the path instead of its tail becoming a query string.
    request.url = service_url(services.file_server, "/file/" + id_in_path(id));

    auto response = co_await client->send(std::move(request));
    if (!response) {
        LOG_ERROR(kTarget, "Failed to fetch face file {}: {}", id, response.error());
        co_return unexpected(AppError::network(response.error()));
    }
    // The file server's reply is read as JSON, so a body that is not JSON fails here as a network
    // error.
    auto value = co_await (*response)->json_text();
    if (!value) {
        LOG_ERROR(kTarget, "Failed to parse face file response for {}: {}", id, value.error());
        co_return unexpected(AppError::network(value.error()));
    }
    co_return std::move(*value);
}

} // namespace vesper::api
