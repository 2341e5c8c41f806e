#pragma once
// The six cache commands: the face cache and favourites, and the image download cache.
#include <span>

#include "core/command.h"

namespace vesper {

// save_face_to_cache, get_face_from_cache, save_favorite, get_all_favorites, remove_favorite
std::span<const CommandEntry> face_cache_commands();
// download_and_cache_image
std::span<const CommandEntry> image_cache_commands();

} // namespace vesper
