#pragma once
// Pictures of our own for the stand-in services, drawn and encoded on the spot.
#include <cstdint>
#include <string>

namespace vesper::fake {

enum class PictureFormat { Png, Jpeg, Webp };

// A portrait-like test picture (a tinted gradient with a face-shaped oval),
// seeded so that every seed gives different bytes.
std::string make_picture(PictureFormat format, int width, int height, std::uint32_t seed);

const char* content_type(PictureFormat format);

} // namespace vesper::fake
