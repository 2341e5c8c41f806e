#pragma once
// Anti-aliased text lines with a TrueType or OpenType font (FreeType).
#include <memory>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "modules/share/card_drawing.h"
#include "platform/image/image.h"

namespace vesper::share {

class Font {
public:
    // Parses the font file's bytes; of a collection the first face is used.
    // Fails with "InvalidFont".
    static Expected<Font, std::string> parse(std::string bytes);

    Font(Font&&) noexcept;
    Font& operator=(Font&&) noexcept;
    ~Font();

    // Draws one line whose ascent line lies at y; px is the height in pixels
    // of the font's ascent-to-descent span. Each covered pixel becomes
    // (1 - g) * old + g * colour in all four channels.
    void draw_line(image::RgbaImage& target, float x, float y, float px, const Colour& colour,
                   std::string_view utf8) const;

private:
    struct State;
    explicit Font(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace vesper::share
