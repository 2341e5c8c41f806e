#pragma once
// File names of the face cache and the favourites.
#include <cstdint>
#include <string>
#include <string_view>

namespace vesper {

// Every character that is not alphanumeric (ASCII digits and letters, Unicode
// Alphabetic, or general category Nd, Nl, No) becomes one underscore.
std::string sanitize_plan_id(std::string_view plan_id);

// "{stem}.json"
std::string face_cache_file_name(std::string_view plan_id);
// "{stem}_{timestamp}.json"
std::string favorite_file_name(std::string_view plan_id, std::uint64_t timestamp);

} // namespace vesper
