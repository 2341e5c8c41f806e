#pragma once
// The application's icon, drawn in code: a dark rounded tile with a cyan "Z"
// and a violet evening star, the same drawing as ui/public/page-icon.svg and
// the files of icons/ (scripts/make_icons.py).
#include <cstdint>
#include <vector>

namespace vesper {

// size x size RGBA pixels (straight alpha, 8 bits a channel), rows top to bottom.
std::vector<std::uint8_t> draw_app_icon(int size);

} // namespace vesper
