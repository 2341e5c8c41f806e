#pragma once
// The stand-in services' sample set: face presets, face files, players and
// their pictures. All made up; ids are stable so that tests and trials can
// name them.
#include <cstdint>
#include <string>
#include <vector>

#include "fake_services/pictures.h"

namespace vesper::fake {

struct SamplePicture {
    std::string name; // the last path segment under /pictures/
    PictureFormat format;
    int width;
    int height;
    std::uint32_t seed;
};

struct SamplePlan {
    std::string plan_id; // without "ART"
    std::string listed_id; // as the community list shows it (with or without "ART")
    std::string author;
    std::string message;
    int like_num;
    int heat_val;
    int hostnum;
    int body_type; // 1 male, 0 female
    int tag;       // 1001 face, 1002 makeup
    std::string face_data;
    std::string picture; // a SamplePicture name
};

struct SampleFaceFile {
    std::string id;
    std::string face_data;
    std::string name;
};

struct SamplePlayer {
    std::string pid;
    std::string nickname;
    std::string number_id;
    std::int64_t school;
    std::uint32_t server_hostnum;
    bool hostnum_as_text;
    int level;
    int body_type;
    std::string sign;
    std::string shot; // a SamplePicture name, or empty: no fashion shot
};

struct SampleData {
    std::vector<SamplePicture> pictures;
    std::vector<SamplePlan> plans;
    std::vector<SampleFaceFile> face_files;
    std::vector<SamplePlayer> players;
};

const SampleData& sample_data();

} // namespace vesper::fake
