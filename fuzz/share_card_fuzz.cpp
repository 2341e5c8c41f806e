// The share card renderer on any picture bytes and plan code, with the card
// font of the build's resource folder. A card that renders is a PNG at least
// 800 pixels wide with the footer band below the picture.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "build_config.h"
#include "fuzz_support.h"
#include "core/service_settings.h"
#include "modules/share/share_card.h"
#include "platform/app_context.h"
#include "platform/image/image.h"
#include "platform/unavailable_services.h"

using namespace vesper;

namespace {

AppContext& app()
{
    static fuzz::ScratchDir data_home;
    static AppContext context(Paths::make(data_home.path(), VESPER_BUILD_OUTPUT_DIR), ServiceSettings::from_environment(),
                              std::make_unique<UnavailableClipboard>("no clipboard while fuzzing"),
                              std::make_unique<NoNotifications>());
    return context;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quiet_logging();
    // The font must be there, or every input would only test its absence.
    const std::uint8_t grey[4] = {128, 128, 128, 255};
    auto sample = image::encode_png(image::RgbaImage(4, 4, grey));
    FUZZ_CHECK(sample);
    FUZZ_CHECK(render_share_image(app(), "ART1", *sample));
    return 0;
}

// The first byte gives the length of the plan code that follows it; the
// rest is the picture.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t code_length = std::min<std::size_t>(data[0], size - 1);
    const auto content = fuzz::as_text(data + 1, code_length);
    const auto picture_bytes = fuzz::as_text(data + 1 + code_length, size - 1 - code_length);

    // Keep the fuzzer quick: large pictures are the decoder target's work.
    auto picture = image::decode(picture_bytes);
    if (picture && picture->pixels.size() > 4u << 20)
        return 0;

    auto png = render_share_image(app(), content, picture_bytes);
    if (!picture) {
        FUZZ_CHECK(!png);
        return 0;
    }
    if (!png)
        return 0; // e.g. a plan code too long for a QR code
    auto card = image::decode(*png);
    FUZZ_CHECK(card);
    FUZZ_CHECK(card->width == std::max<std::uint32_t>(picture->width, 800));
    FUZZ_CHECK(card->height == picture->height + 160);
    return 0;
}
