#pragma once
// Anti-aliased text lines with a TrueType or OpenType font (FreeType).
#include <memory>
#include <string>
#include <string_view>

#include "core/fileio.h"
#include "core/result.h"
#include "modules/share/card_drawing.h"
#include "platform/image/image.h"

namespace vesper::share {

// An open font file. FreeType reads from it only the tables and glyphs it
// needs, so a large collection costs little.
class FontFile {
public:
    // Fails with the file system's error; a folder fails as it would on read.
    static Expected<FontFile, IoFailure> open(const std::filesystem::path& path);

    FontFile(FontFile&& other) noexcept;
    FontFile& operator=(FontFile&&) = delete;
    ~FontFile();

    int fd() const { return m_fd; }
    std::uint64_t size() const { return m_size; }

private:
    FontFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    int m_fd;
    std::uint64_t m_size;
};

class Font {
public:
    // Parses the font; of a collection the first face is used. Fails with
    // "InvalidFont".
    static Expected<Font, std::string> parse(FontFile file);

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
