#pragma once
// Requests of the face-community service (plan data of an ART code) and of
// the file server (face files by id). Each call builds its own client.
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/app_error.h"
#include "core/service_settings.h"

namespace vesper::api {

// POST of the plan id; the reply's JSON whatever its status.
asio::awaitable<Result<std::string>> fetch_art_plan(const ServiceSettings& services, std::string plan_id);

// GET of "/file/" and the id as it stands; the reply's JSON whatever its status.
asio::awaitable<Result<std::string>> fetch_face_file(const ServiceSettings& services, std::string id);

} // namespace vesper::api
