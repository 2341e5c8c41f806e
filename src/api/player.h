#pragma once
// The player lookup: the player-search service by nickname or number id,
// then the fashion-plan service for the player's fashion shot, both over one
// client with MessagePack bodies.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/app_error.h"
#include "core/service_settings.h"
#include "platform/http.h"

namespace vesper::api {

// The JSON text of the player's profile with "school_name" and "shot_img"
// set, or General "Player not found".
asio::awaitable<Result<std::string>> search_player(const ServiceSettings& services, std::string query);

// The fashion shot's URL; every failure is a warning and gives none.
asio::awaitable<std::optional<std::string>> fetch_fashion_shot(http::Client& client, const ServiceSettings& services,
                                                               std::string pid, std::uint32_t hostnum);

// True when every character is numeric (Unicode Nd, Nl or No); true for "".
bool is_number_id_query(std::string_view query);

// "Silver Needle" for 4, ..., "Unknown" for ids not in the table.
const char* school_name(std::int64_t school);

// How the reply's fields are read.
std::uint32_t read_server_hostnum(const nlohmann::json& base);
std::int64_t read_school(const nlohmann::json& base);

} // namespace vesper::api
