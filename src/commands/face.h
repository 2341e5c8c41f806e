#pragma once
// Face codes and the community list: fetch_plan, fetch_plan_and_copy,
// community_faces.
#include <span>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/app_error.h"
#include "core/command.h"
#include "core/service_settings.h"

namespace vesper {

std::span<const CommandEntry> face_commands();

// Which request a face code leads to, and the id it sends.
struct FaceCodeTarget {
    bool art_plan = false; // plan data of an ART code, else a face file
    std::string id;
};
FaceCodeTarget classify_face_code(const std::string& text);

// Recognises the form of the text and answers the plan data or face file.
asio::awaitable<Result<std::string>> fetch_face_plan(const ServiceSettings& services, std::string text);

} // namespace vesper
