// The face pages in the real window, driven as a user would.
#include <gtest/gtest.h>

#include <fstream>

#include "modules/share/qr_code.h"
#include "platform/image/image.h"
#include "window/page.h"

namespace vesper::test {

namespace {

using nlohmann::json;

void write_bytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A screenshot-like PNG: grey surroundings with the code in a white (or, inverted, black) box.
std::string qr_screenshot(const std::string& text, bool inverted)
{
    const std::uint8_t grey[4] = {60, 60, 70, 255};
    image::RgbaImage shot(480, 360, grey);
    auto qr = share::encode_qr(text);
    EXPECT_TRUE(qr.has_value());
    const std::uint8_t white[4] = {255, 255, 255, 255};
    image::RgbaImage box(240, 240, white);
    share::draw_qr(box, *qr, 20, 20, 200);
    if (inverted)
        for (std::size_t i = 0; i < box.pixels.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                box.pixels[i + c] = static_cast<std::uint8_t>(255 - box.pixels[i + c]);
    for (std::uint32_t y = 0; y < box.height; ++y)
        std::copy_n(box.pixel(0, y), box.width * 4, shot.pixel(120, 60 + y));
    auto png = image::encode_png(shot);
    EXPECT_TRUE(png.has_value());
    return *png;
}

} // namespace

TEST(FaceFetcherPage, BlankCodeIsRefusedAndQrScreenshotsFillTheInputWithoutFetching)
{
    TempDir data;
    const auto dir = data.app_dir() / "image_cache";
    write_bytes(dir / "qr.png", qr_screenshot("ARTaMlpK9coPkbgDkez", false));
    write_bytes(dir / "inverted.png", qr_screenshot("yysls_facedata_0_f00d1e", true));
    const std::uint8_t sky[4] = {120, 170, 230, 255};
    write_bytes(dir / "plain.png", *image::encode_png(image::RgbaImage(200, 120, sky)));
    write_bytes(dir / "notes.txt", "not a picture");

    auto run = run_page(data.path(), "face_fetcher_qr.js",
                        {.args = {{"qr", (dir / "qr.png").string()},
                                  {"inverted", (dir / "inverted.png").string()},
                                  {"plain", (dir / "plain.png").string()},
                                  {"text", (dir / "notes.txt").string()}}});
    ASSERT_TRUE(run.result) << run.describe();
    const auto& r = *run.result;
    EXPECT_EQ(r["blank"], json::parse(R"({"code":"   ","qrMessage":"","fetchError":"Please enter a face plan code.","result":false})"));
    // A found code replaces the input and clears the fetch error; nothing is fetched.
    EXPECT_EQ(r["picked"], json::parse(R"({"code":"ARTaMlpK9coPkbgDkez","qrMessage":"","fetchError":"","result":false})"));
    EXPECT_EQ(r["highlighted"], true);
    EXPECT_EQ(r["droppedInverted"]["code"], "yysls_facedata_0_f00d1e");
    EXPECT_EQ(r["droppedInverted"]["result"], false);
    EXPECT_EQ(r["noCode"], json::parse(R"({"code":"yysls_facedata_0_f00d1e","qrMessage":"No QR code found in image","fetchError":"","result":false})"));
    EXPECT_EQ(r["notImage"]["qrMessage"], "Please upload an image file");
    EXPECT_EQ(r["notImage"]["code"], "yysls_facedata_0_f00d1e");
}

} // namespace vesper::test
