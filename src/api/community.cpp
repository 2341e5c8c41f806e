/*
 * Sends one page query for community face plans to the community service as a JSON POST and
 * returns the reply's JSON text. Each call builds its own client through default_client. A send
 * failure and a body that json_text cannot read are both logged and become network errors. The
 * HTTP status is never checked.
 */
#include "api/community.h"

#include <asio/this_coro.hpp>

#include "api/default_client.h"
#include "platform/log.h"

namespace vesper::api {

namespace {

constexpr const char* kTarget = "vesper_lib::api::community";

} // namespace

asio::awaitable<Result<std::string>> fetch_community_faces(const ServiceSettings& services, CommunityQuery query)
{
    // The coroutine's own executor, so the client runs on whatever context awaits this call.
    auto executor = co_await asio::this_coro::executor;
    auto client = default_client(executor);
    http::Request request;
    request.method = http::Method::Post;
    // service_url only appends, so the path carries its own leading slash: with community_id "abc"
    // the path is "/abc/dress/face/plan?access_token=".
    request.url = service_url(services.community_service, "/" + services.community_id + "/dress/face/plan?access_token=");
    // Members in this order, as the service documents them.
    nlohmann::ordered_json body = {
        {"tag", query.tag},
        {"bodyType", query.body_type},
        {"recType", query.rec_type},
        {"pageNum", query.page_num},
        {"pageSize", query.page_size},
        {"access_token", ""},
    };
    // Dumping an ordered_json keeps the insertion order written above; a plain nlohmann::json
    // would sort the keys alphabetically.
    request.body = body.dump();
    request.headers = {{"Content-Type", "application/json"}};

    auto response = co_await client->send(std::move(request));
    if (!response) {
        LOG_ERROR(kTarget, "Community faces request failed: {}", response.error());
        co_return unexpected(AppError::network(response.error()));
    }
    // No status check comes first: any reply whose body json_text accepts is returned, error
    // statuses included.
    auto value = co_await (*response)->json_text();
    if (!value) {
        LOG_ERROR(kTarget, "Failed to parse community faces response: {}", value.error());
        co_return unexpected(AppError::network(value.error()));
    }
    co_return std::move(*value);
}

} // namespace vesper::api
