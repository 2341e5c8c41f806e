#pragma once
// The community face-plan list: one page of published presets.
#include <cstdint>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/app_error.h"
#include "core/service_settings.h"

namespace vesper::api {

struct CommunityQuery {
    std::int32_t tag = 0;
    std::int32_t body_type = 0;
    std::int32_t rec_type = 0;
    std::int32_t page_num = 0;
    std::int32_t page_size = 0;
};

// The reply's JSON whatever its status.
asio::awaitable<Result<std::string>> fetch_community_faces(const ServiceSettings& services, CommunityQuery query);

} // namespace vesper::api
