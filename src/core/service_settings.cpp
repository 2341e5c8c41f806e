/*
 * Reads each service address and identity from its environment variable, falling back to the build
 * default, so a deployment can point the program elsewhere without a rebuild.
 */
#include "core/service_settings.h"

#include <cstdlib>

#include "build_config.h"

namespace vesper {

namespace {

std::string setting(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    std::string text = value && *value ? value : fallback;
    // Base URLs are joined with paths that begin with "/".
    while (text.size() > 1 && text.back() == '/' && text.find("://") != std::string::npos)
        text.pop_back();
    return text;
}

} // namespace

ServiceSettings ServiceSettings::from_environment()
{
    return {
        .face_service = setting("VESPER_FACE_SERVICE", VESPER_DEFAULT_FACE_SERVICE),
        .file_server = setting("VESPER_FILE_SERVER", VESPER_DEFAULT_FILE_SERVER),
        .player_service = setting("VESPER_PLAYER_SERVICE", VESPER_DEFAULT_PLAYER_SERVICE),
        .community_service = setting("VESPER_COMMUNITY_SERVICE", VESPER_DEFAULT_COMMUNITY_SERVICE),
        .face_uid = setting("VESPER_FACE_UID", VESPER_DEFAULT_FACE_UID),
        .player_uid = setting("VESPER_PLAYER_UID", VESPER_DEFAULT_PLAYER_UID),
        .community_id = setting("VESPER_COMMUNITY_ID", VESPER_DEFAULT_COMMUNITY_ID),
    };
}

} // namespace vesper
