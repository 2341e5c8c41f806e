#pragma once
// The share card of a face preset: its picture, a fade into the footer band,
// a QR code of its ART code on a white square and two text lines, as PNG.
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace vesper {

class AppContext;

// "ART123" stays, "123" becomes "ART123" (the test is case-sensitive).
std::string share_payload(std::string_view content);

// Renders the card of the picture (encoded bytes of any known format) and the
// plan code; gives the PNG bytes. Reads the font from the resource directory
// on every call and keeps nothing.
Result<std::string> render_share_image(AppContext& app, std::string_view content, std::string_view picture);

} // namespace vesper
