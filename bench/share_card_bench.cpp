// Share card rendering of a 1200 x 900 JPEG: end to end, against the floor
// (decoding that JPEG and encoding a PNG of the card's size with the same
// libraries) and against Pillow composing the same card, all in this run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

#include "build_config.h"
#include "modules/share/share_card.h"
#include "platform/app_context.h"
#include "platform/image/image.h"
#include "platform/unavailable_services.h"

using namespace vesper;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A photo-like picture: smooth gradients with fine noise, as JPEG.
std::string make_jpeg(std::uint32_t w, std::uint32_t h)
{
    // A fixed seed makes every run compress the same picture.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto* p = &rgb[(std::size_t(y) * w + x) * 3];
            // Red rises with x, green with y and blue follows x XOR y mod 64, each plus noise in
            // [-12, 12] and clamped to 0..255: at x = 600 of 1200, red is 127 plus noise.
            p[0] = static_cast<std::uint8_t>(std::clamp(int(x * 255 / w) + noise(rng), 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(int(y * 255 / h) + noise(rng), 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(128 + int((x ^ y) % 64) + noise(rng), 0, 255));
        }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // The library allocates the output buffer and grows it as it writes; buf and size are valid
    // only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &buf, &size);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Writes one row at a time; next_scanline advances with each call, and the loop ends once all
    // h rows are in.
    while (cinfo.next_scanline < h) {
        JSAMPROW row = &rgb[std::size_t(cinfo.next_scanline) * w * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buf), size);
    // The bytes are copied into the string before the library's buffer is freed.
    std::free(buf);
    return out;
}

// Medians of the functions' times, run in turn in every round so that a busy
// machine slows them alike.
std::vector<double> median_ms(int iterations, const std::vector<std::function<void()>>& fns)
{
    // One untimed call of each first, so the first timed round carries no one-off start-up cost.
    for (const auto& fn : fns)
        fn(); // warm up
    std::vector<std::vector<double>> times(fns.size());
    for (int i = 0; i < iterations; ++i)
        for (std::size_t f = 0; f < fns.size(); ++f) {
            auto t = Clock::now();
            fns[f]();
            times[f].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        }
    std::vector<double> medians;
    for (auto& t : times) {
        std::sort(t.begin(), t.end());
        // Upper middle of each sorted list; iterations must be at least 1, which main ensures.
        medians.push_back(t[t.size() / 2]);
    }
    return medians;
}

// Exits with status 1, so a failed render or decode never yields a timing.
[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "share card bench: %s\n", what.c_str());
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    // At least one iteration, 30 by default.
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const std::string jpeg = make_jpeg(1200, 900);
    AppContext app(Paths::make(fs::temp_directory_path(), VESPER_BUILD_OUTPUT_DIR), ServiceSettings{},
                   std::make_unique<UnavailableClipboard>("none"), std::make_unique<NoNotifications>());

    std::size_t card_bytes = 0;
    auto render = [&] {
        // Renders with the same card code text every time.
        auto png = render_share_image(app, "ART1234567", jpeg);
        if (!png)
            fail(app_error_text(png.error()));
        // Keeps the PNG size of the most recent render for the summary line.
        card_bytes = png->size();
    };

    // The floor: the same decoder and encoder on a card-sized buffer holding
    // the picture and a plain footer band.
    auto decode_and_encode = [&] {
        auto picture = image::decode(jpeg);
        if (!picture)
            fail(picture.error());
        const std::uint8_t footer[4] = {17, 17, 17, 255};
        // 1200 × 1060 is the picture's 900 rows plus a 160-row band, filled with opaque dark grey.
        image::RgbaImage buffer(1200, 1060, footer);
        // The widths match, so the picture's rows copy straight into the top 900 rows, leaving the
        // band below.
        std::memcpy(buffer.pixels.data(), picture->pixels.data(), picture->pixels.size());
        auto png = image::encode_png(buffer);
        if (!png)
            fail(png.error());
    };
    // Both are timed in alternation within every round.
    const auto medians = median_ms(iterations, {render, decode_and_encode});
    const double card = medians[0];
    const double floor = medians[1];

    // Pillow, timed inside Python so that interpreter start-up is left out.
    const fs::path dir = fs::temp_directory_path() / ("vesper-share-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path picture_path = dir / "picture.jpg";
    std::ofstream(picture_path, std::ios::binary) << jpeg;
    const fs::path font = fs::path(VESPER_BUILD_OUTPUT_DIR) / "resources" / "fonts" / "NotoSansSC-Regular.ttf";
    // The script gets the picture, the font and the iteration count; the first line it prints is
    // read as milliseconds.
    const std::string command = "/usr/bin/python3 '" VESPER_PILLOW_SCRIPT "' '" + picture_path.string() + "' '" +
                                font.string() + "' " + std::to_string(iterations);
    double pillow = -1;
    // If popen fails or nothing is printed, pillow stays at -1 and the summary says Pillow is
    // unavailable.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, pipe))
            pillow = std::atof(line);
        ::pclose(pipe);
    }
    // The overload without error_code throws if the directory cannot be removed.
    fs::remove_all(dir);

    std::printf("share card of a 1200x900 JPEG (1200x1060 card, %zu PNG bytes), median of %d\n", card_bytes,
                iterations);
    std::printf("  end to end        %8.2f ms\n", card);
    std::printf("  floor             %8.2f ms  (JPEG decode + PNG encode)\n", floor);
    // Above 1 means rendering costs more than the decode and encode alone.
    std::printf("  end to end / floor  %6.2f  (goal <= 1.30)\n", card / floor);
    if (pillow > 0) {
        std::printf("  Pillow            %8.2f ms\n", pillow);
        // Pillow's time over the end-to-end time; 2 means this renderer takes half as long.
        std::printf("  Pillow / end to end %6.2f  (goal >= 2.00)\n", pillow / card);
    } else {
        std::printf("  Pillow            unavailable (python3-pil and python3-qrcode are needed)\n");
    }
    return 0;
}
