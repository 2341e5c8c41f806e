/*
 * Draws UTF-8 text lines into an RGBA image with FreeType, which reads the font file through its
 * descriptor instead of from a loaded copy. FontFile owns the descriptor and its size. Font::parse
 * moves it into a State holding a pread-based FreeType stream, the library, the face, and ascent
 * and descent chosen once from the font's tables. draw_line scales each unhinted outline from font
 * units to pixels itself and moves it into a y-up frame tied to the image's bottom edge.
 * FreeType's rasteriser then hands coverage spans to blend_spans, which mixes them into the
 * pixels.
 */
#include "modules/share/text_drawing.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

namespace vesper::share {

// Kept behind a unique_ptr so the stream's address, handed to FT_Open_Face, stays fixed when a
// Font is moved.
struct Font::State {
    explicit State(FontFile f) : file(std::move(f)) {}

    FontFile file;
    FT_StreamRec stream{};
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Font units.
    int ascent = 0;
    int descent = 0;

    // The face is released before its library; the members, file last of all, are destroyed only
    // after this body, so the descriptor is still open while FreeType closes the face.
    ~State()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

namespace {

constexpr const char* kInvalidFont = "InvalidFont";
// Bit 7 of the OS/2 fsSelection field, USE_TYPO_METRICS in the OpenType specification.
constexpr FT_UShort kUseTypoMetrics = 1u << 7;

// The vertical metrics: OS/2 typographic ones when the font asks for them,
// else the horizontal header's, falling back to OS/2 where those are zero.
void read_vertical_metrics(FT_Face face, int* ascent, int* descent)
{
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    // A version of 0xFFFF is treated here as no OS/2 table at all, in this test and the fallback
    // below.
    if (os2 && os2->version != 0xFFFF && (os2->fsSelection & kUseTypoMetrics)) {
        *ascent = os2->sTypoAscender;
        *descent = os2->sTypoDescender;
        return;
    }
    *ascent = hhea ? hhea->Ascender : face->ascender;
    *descent = hhea ? hhea->Descender : face->descender;
    if (os2 && os2->version != 0xFFFF) {
        if (*ascent == 0)
            *ascent = os2->sTypoAscender != 0 ? os2->sTypoAscender : static_cast<int>(os2->usWinAscent);
        if (*descent == 0)
            *descent = os2->sTypoDescender != 0 ? os2->sTypoDescender : -static_cast<int>(os2->usWinDescent);
    }
}

// Next code point of UTF-8 text; malformed bytes give U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // The lead byte fixes the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four; a continuation byte or 0xF8 and above gives 0.
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
        // A bad lead or a sequence cut off by the end of the text consumes only that byte, so the
        // next byte is tried as a lead.
        ++i;
        return U'\uFFFD';
    }
    // Keeps the payload bits of the lead: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For C3 A9, (0x03 << 6) | 0x29 gives U+00E9.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80) {
            // A missing continuation byte likewise consumes just the lead.
            ++i;
            return U'\uFFFD';
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // From here the whole sequence is consumed even when rejected: an overlong C0 80 (0 is below
    // the two-byte minimum 0x80), a value above U+10FFFF or an encoded surrogate such as ED A0 80
    // gives one U+FFFD for all its bytes.
    i += length;
    if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return U'\uFFFD';
    return cp;
}

struct SpanTarget {
    image::RgbaImage* image;
    const Colour* colour;
};

void blend_spans(int y, int count, const FT_Span* spans, void* user)
{
    auto* target = static_cast<SpanTarget*>(user);
    image::RgbaImage& img = *target->image;
    // The outline is placed in a y-up frame whose row 0 is the image's bottom row.
    const long row = long(img.height) - 1 - y;
    if (row < 0 || row >= long(img.height))
        return;
    const Colour& colour = *target->colour;
    for (int s = 0; s < count; ++s) {
        // Coverage g = c / 255; (1 - g) * old + g * colour, cut toward zero,
        // computed exactly so that a colour equal to the old value keeps it.
        const unsigned c = spans[s].coverage;
        const long x0 = std::max<long>(spans[s].x, 0);
        // Spans are clipped to [0, width) in x; a span wholly outside leaves x0 >= x1 and draws
        // nothing.
        const long x1 = std::min<long>(long(spans[s].x) + spans[s].len, long(img.width));
        for (long x = x0; x < x1; ++x) {
            std::uint8_t* p = img.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(row));
            for (int ch = 0; ch < 4; ++ch)
                p[ch] = static_cast<std::uint8_t>(((255 - c) * p[ch] + c * colour[ch]) / 255);
        }
    }
}

} // namespace

Expected<FontFile, IoFailure> FontFile::open(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return unexpected(IoFailure{errno, {}});
    // Wrapped before fstat so that every later failure closes the descriptor through the
    // destructor.
    FontFile file(fd, 0);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return unexpected(IoFailure{errno, {}});
    // An O_RDONLY open succeeds on a directory, so it is refused here with EISDIR.
    if (S_ISDIR(st.st_mode))
        return unexpected(IoFailure{EISDIR, {}});
    file.m_size = static_cast<std::uint64_t>(st.st_size);
    return file;
}

// The moved-from object keeps -1 and so closes nothing.
FontFile::FontFile(FontFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size) {}

FontFile::~FontFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

// FreeType's stream over the file: a read of count 0 is a seek, answered 0
// when it lies inside the file.
unsigned long read_stream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    const int fd = static_cast<int>(stream->descriptor.value);
    // FreeType asks for a seek with count 0; 0 answers success and any other value failure. An
    // offset equal to the size is accepted.
    if (count == 0)
        return offset <= stream->size ? 0 : 1;
    unsigned long done = 0;
    while (done < count) {
        // pread takes the offset itself, so no file position is shared or moved. Interrupted reads
        // retry, while end of file or an error ends the loop and the short count goes back to
        // FreeType.
        ssize_t n = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<unsigned long>(n);
    }
    return done;
}

// Nothing to close: the descriptor belongs to the FontFile in State and is closed with it.
void close_stream(FT_Stream) {}

} // namespace

Font::Font(std::unique_ptr<State> state) : m_state(std::move(state)) {}
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

Expected<Font, std::string> Font::parse(FontFile file)
{
    auto state = std::make_unique<State>(std::move(file));
    // stream.size is an unsigned long, so a larger file is refused rather than truncated. The
    // pointer is cleared on failure so ~State releases nothing that was not set up.
    if (state->file.size() > std::numeric_limits<unsigned long>::max() || FT_Init_FreeType(&state->library) != 0) {
        state->library = nullptr;
        return unexpected(std::string(kInvalidFont));
    }
    // The stream must be complete before FT_Open_Face, which reads the font's tables through
    // read_stream.
    state->stream.descriptor.value = state->file.fd();
    state->stream.size = static_cast<unsigned long>(state->file.size());
    state->stream.read = read_stream;
    state->stream.close = close_stream;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &state->stream;
    if (FT_Open_Face(state->library, &args, 0, &state->face) != 0) {
        state->face = nullptr;
        return unexpected(std::string(kInvalidFont));
    }
    // Only outline fonts pass, since draw_line loads without bitmaps and scales outlines itself.
    if (!FT_IS_SCALABLE(state->face))
        return unexpected(std::string(kInvalidFont));
    read_vertical_metrics(state->face, &state->ascent, &state->descent);
    // draw_line divides by this span, so zero or a negative span is refused.
    if (state->ascent - state->descent <= 0)
        return unexpected(std::string(kInvalidFont));
    return Font(std::move(state));
}

void Font::draw_line(image::RgbaImage& target, float x, float y, float px, const Colour& colour,
                     std::string_view utf8) const
{
    FT_Face face = m_state->face;
    // Example: ascent 1160 and descent -288 span 1448 units; px 20 gives a scale of about 0.0138
    // and puts the baseline about 16.02 px below y.
    const float scale = px / static_cast<float>(m_state->ascent - m_state->descent);
    const float baseline = y + static_cast<float>(m_state->ascent) * scale;
    const auto height = double(target.height);

    SpanTarget span_target{&target, &colour};
    FT_Raster_Params params{};
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = blend_spans;
    params.user = &span_target;
    params.clip_box = {0, 0, static_cast<FT_Pos>(target.width), static_cast<FT_Pos>(target.height)};

    float pen = x;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = next_code_point(utf8, i);
        // A code point the font lacks gets glyph index 0, and that glyph is loaded and drawn in
        // its place.
        const FT_UInt glyph = FT_Get_Char_Index(face, cp);
        // Loaded unscaled and unhinted, so points and advance are in font units; a glyph that
        // fails to load is skipped without moving the pen.
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            continue;
        FT_GlyphSlot slot = face->glyph;
        const float advance = static_cast<float>(slot->metrics.horiAdvance) * scale;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
            FT_Outline& outline = slot->outline;
            // The glyph's pixel bounds at the pen position; its coverage mask
            // goes to their top left corner rounded to whole pixels (halves
            // away from zero), whatever the pen's fraction.
            FT_BBox box;
            FT_Outline_Get_CBox(&outline, &box);
            const long left = std::lround(pen + static_cast<float>(box.xMin) * scale);
            const long top = std::lround(baseline - static_cast<float>(box.yMax) * scale);
            // Outlines go into a y-up frame with the image's bottom edge at 0.
            const double frame_top = height - double(top);
            for (short p = 0; p < outline.n_points; ++p) {
                // Font units to 26.6 pixels.
                const double dx = double(outline.points[p].x - box.xMin) * scale;
                const double dy = double(outline.points[p].y - box.yMax) * scale;
                // Points are rewritten in place in the glyph slot, measured from the box's top
                // left corner; the next FT_Load_Glyph refills the slot.
                outline.points[p].x = std::lround((double(left) + dx) * 64.0);
                outline.points[p].y = std::lround((frame_top + dy) * 64.0);
            }
            params.source = &outline;
            // Direct mode with anti-aliasing hands coverage spans to blend_spans instead of
            // filling a bitmap; the clip box keeps them within the image.
            FT_Outline_Render(m_state->library, &outline, &params);
        }
        // A glyph without outline points, such as a space, only advances the pen.
        pen += advance;
    }
}

} // namespace vesper::share
