// vesper-render-card PICTURE OUT.png [CODE]: renders the share card of a
// picture file with the font of the resource folder that the program's own
// location and the environment select, as an installed Vesper would. Prints
// "resources <folder>" and "card <width>x<height>"; on failure the error's
// text goes to standard error and the status is 1.
#include <cstdio>
#include <memory>
#include <string>

#include "core/app_error.h"
#include "core/fileio.h"
#include "core/service_settings.h"
#include "modules/share/share_card.h"
#include "platform/app_context.h"
#include "platform/image/image.h"
#include "platform/log.h"
#include "platform/unavailable_services.h"

using namespace vesper;

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: vesper-render-card PICTURE OUT.png [CODE]\n");
        return 2;
    }
    log::init({.console = log::Console::Stderr});
    AppContext app(Paths::from_environment(), ServiceSettings::from_environment(),
                   std::make_unique<UnavailableClipboard>("no clipboard"), std::make_unique<NoNotifications>());
    auto resources = app.paths().resource_dir();
    std::printf("resources %s\n", resources ? resources->c_str() : "(unknown)");

    auto picture = read_file(argv[1], kPictureFileLimit);
    if (!picture) {
        std::fprintf(stderr, "cannot read %s: %s\n", argv[1], picture.error().text().c_str());
        return 1;
    }
    auto png = render_share_image(app, argc == 4 ? argv[3] : "ART1234567", *picture);
    if (!png) {
        std::fprintf(stderr, "%s\n", app_error_text(png.error()).c_str());
        return 1;
    }
    auto card = image::decode(*png);
    if (!card) {
        std::fprintf(stderr, "the card does not decode: %s\n", card.error().c_str());
        return 1;
    }
    if (auto written = write_file_atomic(argv[2], *png); !written) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[2], written.error().text().c_str());
        return 1;
    }
    std::printf("card %ux%u\n", card->width, card->height);
    return 0;
}
