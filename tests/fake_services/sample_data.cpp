/*
 * Builds the fixed sample set on the first call to sample_data and keeps it for the rest of the
 * process. build makes 30 face presets, each with its own picture, then four face files and five
 * players, three of them with a picture of their own. face_data_for derives each face code from a
 * number, so a given id always maps to the same code.
 */
#include "fake_services/sample_data.h"

#include <fmt/format.h>

namespace vesper::fake {

namespace {

// Opaque text in the shape of a face code: stable for a seed.
std::string face_data_for(std::uint32_t seed)
{
    // The result is "VFD1:" followed by 96 characters. Each step scrambles x with three
    // shift-and-xor operations, then picks one of the 64 alphabet characters by x % 64.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "VFD1:";
    std::uint32_t x = seed * 2654435761u + 12345;
    for (int i = 0; i < 96; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out += alphabet[x % 64];
    }
    return out;
}

SampleData build()
{
    SampleData data;
    const char* authors[] = {"Lanternfall", "Mossrun",   "Quill of Dusk", "Harbor Wren", "Ashen Lotus",
                             "Tidecaller",  "Vermilion", "Juniper Sage",  "Stillwater",  "Cinder Moth"};
    const char* messages[] = {"Soft jaw, sharp eyes", "Made for moonlit duels", "Freckles by the river",
                              "Scholar's calm",        "Storm-touched brows",   "A quiet smile"};
    const PictureFormat formats[] = {PictureFormat::Jpeg, PictureFormat::Png, PictureFormat::Webp};
    const char* extensions[] = {"jpg", "png", "webp"};

    // Ids run from 10001 to 10030. i % 3 cycles the format through JPEG, PNG and WebP, so plan
    // 10001 gets plan-10001.jpg and plan 10002 gets plan-10002.png.
    for (int i = 0; i < 30; ++i) {
        int id = 10001 + i;
        auto format_index = i % 3;
        SamplePicture picture{fmt::format("plan-{}.{}", id, extensions[format_index]), formats[format_index], 240, 300,
                              static_cast<std::uint32_t>(id)};
        SamplePlan plan;
        plan.plan_id = std::to_string(id);
        // Plans with an even i are listed with the ART prefix: i = 0 lists ART10001, while i = 1
        // lists 10002.
        plan.listed_id = i % 2 == 0 ? "ART" + plan.plan_id : plan.plan_id;
        plan.author = authors[i % 10];
        plan.message = messages[i % 6];
        // These formulas spread the counts out. For example, i = 1 gives like_num 40 + 1919 = 1959
        // and heat_val 1000 + 14729 = 15729.
        plan.like_num = 40 + (i * 7919) % 2000;
        plan.heat_val = 1000 + (i * 104729) % 90000;
        plan.hostnum = 10401 + i % 3;
        // body_type 1 falls on i = 0, 3, 6 and so on, which are the same plans that get a JPEG
        // picture. tag 1002 falls on i = 3, 7, 11 and so on.
        plan.body_type = i % 3 == 0 ? 1 : 0;
        plan.tag = i % 4 == 3 ? 1002 : 1001;
        plan.face_data = face_data_for(static_cast<std::uint32_t>(id));
        plan.picture = picture.name;
        data.pictures.push_back(picture);
        data.plans.push_back(plan);
    }

    data.face_files = {
        {"4a7b", face_data_for(0x4a7b), "Riverside file"},
        {"9f2c", face_data_for(0x9f2c), "Crane's feather"},
        {"f00d1e", face_data_for(0xf00d1e), "Lantern festival"},
        {"end", face_data_for(0xe0d), "The last page"},
    };

    // The player shots are appended after the 30 plan pictures, at indexes 30 to 32.
    data.pictures.push_back({"shot-mist.jpg", PictureFormat::Jpeg, 600, 200, 501});
    data.pictures.push_back({"shot-ember.png", PictureFormat::Png, 600, 200, 502});
    data.pictures.push_back({"shot-nightjar.webp", PictureFormat::Webp, 600, 200, 503});
    data.players = {
        {"p-7f3a01", "Mist", "12345", 4, 10401, false, 62, 0, "Through rain and ash.", "shot-mist.jpg"},
        {"p-7f3a02", "Ember", "67890", 1, 10402, true, 48, 1, "", "shot-ember.png"},
        {"p-7f3a03", "Quietwillow", "24680", 12, 10401, false, 71, 0, "Patience is a blade.", ""},
        {"p-7f3a04", "Nightjar", "13579", 100, 10403, false, 33, 1, "", "shot-nightjar.webp"},
        // A name too long for the banner, with no space to break at.
        {"p-7f3a05", "Wanderer_of_the_Nine_Mortal_Ways_under_a_Moonlit_Sky", "97531", 7, 10401, false, 55, 0, "", ""},
    };
    return data;
}

} // namespace

const SampleData& sample_data()
{
    // A function-local static is built once, on first use, and its initialization is thread-safe.
    static const SampleData data = build();
    return data;
}

} // namespace vesper::fake
