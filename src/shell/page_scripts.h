#pragma once
// The page-side scripts of the shell, built into the program from scripts/*.js.
#include <string_view>

namespace vesper::shell::scripts {

std::string_view bridge_script();
std::string_view dialogs_script();
std::string_view bridge_world_script();
std::string_view drag_region_script();
std::string_view opener_links_script();

} // namespace vesper::shell::scripts
