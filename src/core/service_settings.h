#pragma once
// Where the game's services are and how the program identifies itself to
// them: build defaults, each overridable by the environment variable of the
// same name.
#include <string>

namespace vesper {

struct ServiceSettings {
    std::string face_service;      // VESPER_FACE_SERVICE, base URL
    std::string file_server;       // VESPER_FILE_SERVER, base URL
    std::string player_service;    // VESPER_PLAYER_SERVICE, base URL
    std::string community_service; // VESPER_COMMUNITY_SERVICE, base URL
    std::string face_uid;          // VESPER_FACE_UID
    std::string player_uid;        // VESPER_PLAYER_UID
    std::string community_id;      // VESPER_COMMUNITY_ID

    static ServiceSettings from_environment();
};

} // namespace vesper
