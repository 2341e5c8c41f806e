/*
 * Decodes the first image of a GIF held in memory into an RGBA canvas the size of the logical
 * screen, using giflib with `read_bytes` feeding it from a `Source` cursor. `decode_gif` walks the
 * records in order. Extension records pass through `read_extension`, which updates the transparent
 * index, and the first image descriptor is decoded and returned at once. Its indices are read in
 * arrival order, mapped to frame rows (de-interlacing if needed), offset by the frame's position
 * and clipped to the canvas. Pixels that are not drawn stay zero, that is transparent black. A
 * `Close` guard frees the giflib handle on every return after a successful open.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include <gif_lib.h>

#include "platform/image/codecs.h"

namespace vesper::image::detail {

namespace {

// Read cursor over the caller's bytes; `read_bytes` clamps every read, so `offset` never passes
// `bytes.size()`.
struct Source {
    std::string_view bytes;
    std::size_t offset = 0;
};

// giflib's input callback. It copies as much of the request as remains and returns the count, so a
// request past the end yields a short read rather than a failure.
int read_bytes(GifFileType* gif, GifByteType* out, int length)
{
    auto* src = static_cast<Source*>(gif->UserData);
    // A negative length is taken as 0. Example: 100 bytes, offset 98, length 4 gives n = 2.
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), src->bytes.size() - src->offset);
    std::memcpy(out, src->bytes.data() + src->offset, n);
    src->offset += n;
    return static_cast<int>(n);
}

// Falls back to a fixed text when giflib has no string for the code.
std::string gif_error(int code)
{
    const char* text = GifErrorString(code);
    return format_error("GIF", text ? text : "unknown error");
}

// Closes the handle when it leaves scope; the close's own error code is ignored.
struct Close {
    GifFileType* gif;
    ~Close()
    {
        int err = 0;
        DGifCloseFile(gif, &err);
    }
};

// Reads extension blocks, keeping the transparent colour of a graphics control block.
bool read_extension(GifFileType* gif, int* transparent)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return false;
    // DGifGetExtensionNext sets `block` to null after the last sub-block, which ends the loop.
    while (block) {
        // `block[0]` is the sub-block's length, and a graphics control block needs at least 4
        // bytes. When several come before the image, the last valid one sets the index.
        if (code == GRAPHICS_EXT_FUNC_CODE && block[0] >= 4) {
            GraphicsControlBlock gcb;
            if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                *transparent = gcb.TransparentColor;
        }
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    }
    return true;
}

} // namespace

// The first frame on a transparent canvas of the logical screen's size.
Expected<RgbaImage, std::string> decode_gif(std::string_view bytes)
{
    // `source` is declared before `guard`, so it is destroyed after DGifCloseFile runs and
    // outlives every callback.
    Source source{bytes};
    int err = 0;
    GifFileType* gif = DGifOpen(&source, read_bytes, &err);
    if (!gif)
        return unexpected(gif_error(err));
    Close guard{gif};

    // The canvas is checked against the size limits before any frame data is read.
    if (gif->SWidth <= 0 || gif->SHeight <= 0)
        return unexpected(format_error("GIF", "the image has no width or height"));
    if (auto ok = check_limits(gif->SWidth, gif->SHeight); !ok)
        return unexpected(std::move(ok).error());

    int transparent = NO_TRANSPARENT_COLOR;
    // Returns on the first image record. Record types other than extension, image and terminate
    // are skipped.
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return unexpected(gif_error(gif->Error));
        if (type == TERMINATE_RECORD_TYPE)
            return unexpected(format_error("GIF", "the file holds no image"));
        if (type == EXTENSION_RECORD_TYPE) {
            if (!read_extension(gif, &transparent))
                return unexpected(gif_error(gif->Error));
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;

        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return unexpected(gif_error(gif->Error));
        const GifImageDesc& desc = gif->Image;
        if (desc.Width <= 0 || desc.Height <= 0)
            return unexpected(format_error("GIF", "the frame has no width or height"));
        if (auto ok = check_limits(desc.Width, desc.Height); !ok)
            return unexpected(std::move(ok).error());
        // A frame's local colour table takes precedence over the global one.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map)
            return unexpected(format_error("GIF", "the frame has no colour table"));

        // The frame's indices, row by row in the order they arrive; the canvas
        // is only made once the whole frame has been read.
        const std::size_t frame_w = static_cast<std::size_t>(desc.Width);
        std::vector<GifPixelType> indices;
        indices.reserve(frame_w * static_cast<std::size_t>(desc.Height));
        for (int row = 0; row < desc.Height; ++row) {
            indices.resize(frame_w * static_cast<std::size_t>(row + 1));
            if (DGifGetLine(gif, indices.data() + frame_w * static_cast<std::size_t>(row), desc.Width) == GIF_ERROR)
                return unexpected(gif_error(gif->Error));
        }

        // Arrival order to frame rows: interlaced frames come in four passes.
        std::vector<int> frame_row(static_cast<std::size_t>(desc.Height));
        // GIF interlacing sends rows in four passes. For a height of 10, frame_row becomes
        // [0,8,4,2,6,1,3,5,7,9], so the second line to arrive is row 8.
        if (desc.Interlace) {
            static constexpr int kStart[] = {0, 4, 2, 1};
            static constexpr int kStep[] = {8, 8, 4, 2};
            std::size_t n = 0;
            for (int pass = 0; pass < 4; ++pass)
                for (int row = kStart[pass]; row < desc.Height; row += kStep[pass])
                    frame_row[n++] = row;
        } else {
            for (int row = 0; row < desc.Height; ++row)
                frame_row[static_cast<std::size_t>(row)] = row;
        }

        RgbaImage image;
        image.width = static_cast<std::uint32_t>(gif->SWidth);
        image.height = static_cast<std::uint32_t>(gif->SHeight);
        // Zero fill makes every pixel the frame leaves untouched fully transparent.
        image.pixels.assign(std::size_t(image.width) * image.height * 4, 0);
        for (std::size_t n = 0; n < frame_row.size(); ++n) {
            // The frame may sit partly outside the screen; rows above or below the canvas are
            // dropped.
            const long y = long(desc.Top) + frame_row[n];
            if (y < 0 || y >= long(image.height))
                continue;
            const GifPixelType* line = indices.data() + frame_w * n;
            for (int i = 0; i < desc.Width; ++i) {
                const long x = long(desc.Left) + i;
                const int index = line[i];
                // Off-canvas columns, the transparent index, and indices beyond the colour table
                // are all left transparent.
                if (x < 0 || x >= long(image.width) || index == transparent || index >= map->ColorCount)
                    continue;
                const GifColorType& c = map->Colors[index];
                std::uint8_t* p = image.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
                p[3] = 255;
            }
        }
        // Later frames are never read.
        return image;
    }
}

} // namespace vesper::image::detail
