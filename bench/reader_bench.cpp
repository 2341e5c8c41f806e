// Every reader of outside bytes fed hostile shapes of 1 MB and 8 MB: the
// peak memory it adds over the input's size, and how its time grows from
// 1 MB to 8 MB. Each case runs in a child process of its own: the input is
// made first (after a small read of the same shape that faults in the
// reader's code), then the peak resident size is reset to the current one
// (/proc/self/clear_refs) and the reader runs; its figure is the peak less
// that baseline, so nothing of the input or of earlier cases counts.
//   ninja -C build vesper_reader_bench && build/bench/vesper_reader_bench
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "commands/timer.h"
#include "core/fileio.h"
#include "core/json_doc.h"
#include "core/json_text.h"
#include "core/msgpack.h"
#include "modules/cache/face_metadata.h"
#include "modules/settings/settings.h"
#include "modules/settings/toml_bounds.h"
#include "platform/image/image.h"

using namespace vesper;

namespace {

using Clock = std::chrono::steady_clock;
using Reader = std::function<bool(const std::string&)>; // true: the input was read

// A named generator of one hostile input family; each ReaderCase feeds its reader every shape it
// lists, at both sizes.
struct Shape {
    const char* name;
    std::function<std::string(std::size_t)> make; // an input of about that many bytes
};

// One reader and the shapes it is fed; small and large are the two sizes measured, 1 MiB and 8 MiB
// unless a case sets its own, as the TOML case does with 8 KiB and kMaxTomlBytes.
struct ReaderCase {
    const char* name;
    Reader read;
    std::vector<Shape> shapes;
    std::size_t small = 1 << 20;
    std::size_t large = 8 << 20;
};

// --- JSON shapes -----------------------------------------------------------

std::string json_deep(std::size_t n) { return std::string(n / 2, '[') + std::string(n / 2, ']'); }

// 127 objects inside each other, each under one long key.
std::string json_deep_long_keys(std::size_t n)
{
    std::string out;
    // Each level's key takes a 127th of the size, so 1 MiB gives keys of 8256 characters, and the
    // letters cycle so that neighbouring levels differ.
    const std::size_t key = n / 127;
    for (int i = 0; i < 127; ++i)
        out += "{\"" + std::string(key, char('a' + i % 26)) + "\":";
    // The innermost value is an empty object, and 127 braces close the levels opened above it.
    out += "{}" + std::string(127, '}');
    return out;
}

// The same with every key given twice.
std::string json_deep_repeated_keys(std::size_t n)
{
    std::string out;
    // The key is written twice per level, so it gets n/254: 4128 characters at 1 MiB.
    const std::size_t key = n / 254;
    for (int i = 0; i < 127; ++i) {
        std::string k(key, char('a' + i % 26));
        // The first copy holds 0 and the second holds the next level, so the nesting hangs off the
        // duplicate.
        out += "{\"" + k + "\":0,\"" + k + "\":";
    }
    out += "{}" + std::string(127, '}');
    return out;
}

std::string json_long_keys(std::size_t n)
{
    std::string out = "{";
    // Each member's key is an 8-digit index followed by 64 KiB of 'k', so 1 MiB holds about 16
    // members; the loop stops only once n is reached, so the text can run one member past it.
    for (std::size_t i = 0; out.size() < n; ++i)
        out += fmt::format("{}\"{:08}{}\":0", i ? "," : "", i, std::string(65536, 'k'));
    return out + "}";
}

std::string json_duplicates(std::size_t n)
{
    // Every member is the same 6-byte "a":0, so 1 MiB repeats one key about 174762 times.
    std::string out = "{\"a\":0";
    while (out.size() < n)
        out += ",\"a\":0";
    return out + "}";
}

// An array of objects that each hold a key twice.
std::string json_duplicates_wide(std::size_t n)
{
    std::string out = "[";
    while (out.size() < n)
        out += "{\"a\":0,\"a\":1},";
    // Overwrites the last trailing comma with ']' to close the array.
    out.back() = ']';
    return out;
}

std::string json_small_containers(std::size_t n)
{
    std::string out = "[";
    // Each step appends one empty array and one empty object.
    while (out.size() < n)
        out += "[],{},";
    out.back() = ']';
    return out;
}

// An array of n bytes of one element repeated.
std::string json_repeated(std::size_t n, const std::string& element)
{
    std::string out = "[";
    // The same comma-then-bracket closing as above, with any element text.
    while (out.size() < n)
        out += element + ",";
    out.back() = ']';
    return out;
}

// The plain case: nearly the whole input is one string value.
std::string json_flat(std::size_t n) { return "{\"k\":\"" + std::string(n, 'v') + "\"}"; }

std::vector<Shape> json_shapes()
{
    return {{"deep nesting (refused)", json_deep},
            {"127 levels of long keys", json_deep_long_keys},
            {"127 levels of repeated keys", json_deep_repeated_keys},
            {"64 KB keys", json_long_keys},
            {"one key repeated", json_duplicates},
            {"objects with a repeated key", json_duplicates_wide},
            {"empty containers", json_small_containers},
            {"empty objects", [](std::size_t n) { return json_repeated(n, "{}"); }},
            {"empty arrays", [](std::size_t n) { return json_repeated(n, "[]"); }},
            {"nulls", [](std::size_t n) { return json_repeated(n, "null"); }},
            {"flat (one string)", json_flat}};
}

// --- MessagePack shapes ----------------------------------------------------

void put_be(std::string& out, std::uint64_t v, int bytes)
{
    // Appends the low `bytes` bytes of v, most significant first: v = 0x010203 with 4 bytes
    // appends 00 01 02 03.
    for (int i = bytes - 1; i >= 0; --i)
        out += char((v >> (8 * i)) & 0xff);
}

std::string mp_str(std::size_t len)
{
    // Only the string header with its 4-byte big-endian length; callers append the bytes it
    // announces.
    std::string out = "\xdb";
    put_be(out, len, 4);
    return out;
}

// n nested one-element array headers closed by a nil, so the nesting depth equals the byte count.
std::string mp_deep(std::size_t n) { return std::string(n, '\x91') + "\xc0"; }

// 1000 maps inside each other, each under one long key.
std::string mp_deep_long_keys(std::size_t n)
{
    std::string out;
    // 1000 one-entry maps, each keyed by a string of n/1000 bytes (1048 at 1 MiB).
    const std::size_t key = n / 1000;
    for (int i = 0; i < 1000; ++i)
        out += "\x81" + mp_str(key) + std::string(key, char('a' + i % 26));
    return out + "\xc0";
}

std::string mp_duplicates(std::size_t n)
{
    // Each pair is 3 bytes, so pairs = n/3, and the 4-byte count in the header matches the pairs
    // actually written.
    const std::size_t pairs = n / 3;
    std::string out = "\xdf";
    put_be(out, pairs, 4);
    for (std::size_t i = 0; i < pairs; ++i)
        out += std::string("\xa1" "a\x00", 3);
    return out;
}

std::string mp_small_containers(std::size_t n)
{
    std::string out = "\xdd";
    // The count in the header is truthful: n elements follow, alternating empty arrays and empty
    // maps.
    put_be(out, n, 4);
    for (std::size_t i = 0; i < n; ++i)
        out += (i % 2) ? '\x80' : '\x90';
    return out;
}

// One array of n one-byte values.
std::string mp_repeated(std::size_t n, char element)
{
    std::string out = "\xdd";
    // The count matches the n element bytes that follow.
    put_be(out, n, 4);
    return out + std::string(n, element);
}

// Headers that claim as many elements as there are bytes, nested 1000
// deep, then filler: the counts are lies.
std::string mp_claimed_counts(std::size_t n)
{
    std::string out;
    for (int i = 0; i < 1000; ++i) {
        // Every level claims n elements while only the next header follows it, so at 1 MiB each of
        // the 1000 levels claims 1048576.
        out += "\xdd";
        put_be(out, n, 4);
    }
    // Pads with nils to n bytes after the 5000 bytes of headers.
    out.resize(n, '\xc0');
    return out;
}

std::string mp_flat(std::size_t n)
{
    // A one-entry map whose value is an n-byte string.
    std::string out = "\x81\xa1k" + mp_str(n);
    return out + std::string(n, 'v');
}

std::vector<Shape> msgpack_shapes()
{
    return {{"deep nesting (refused)", mp_deep},
            {"1000 levels of long keys", mp_deep_long_keys},
            {"one key repeated", mp_duplicates},
            {"empty containers", mp_small_containers},
            {"empty maps", [](std::size_t n) { return mp_repeated(n, '\x80'); }},
            {"empty arrays", [](std::size_t n) { return mp_repeated(n, '\x90'); }},
            {"nils", [](std::size_t n) { return mp_repeated(n, '\xc0'); }},
            {"claimed counts (refused)", mp_claimed_counts},
            {"flat (one string)", mp_flat}};
}

// --- TOML, records, pictures ----------------------------------------------

std::string toml_valid_tail()
{
    // A complete set of settings appended after the hostile part, so an input is rejected only for
    // its hostile part.
    return "[cache]\nclear_cache = false\ncache_size_limit_mb = 500\noffline_save_face_codes = false\n\n"
           "[general]\ndense_mode = false\n";
}

// Texts a little under the size asked for, so that one at the reader's
// size limit is still read.
constexpr std::size_t kTomlSlack = 256;

std::string toml_deep_header(std::size_t n)
{
    std::string out = "[a";
    // Each ".a" adds one level to a single table header, stopping kTomlSlack short of n; no valid
    // settings follow.
    while (out.size() + kTomlSlack < n)
        out += ".a";
    return out + "]\n";
}

std::string toml_long_key(std::size_t n)
{
    // Subtracting kTomlSlack needs n above 256, which every size used here is (4096 and upward).
    return "\"" + std::string(n - kTomlSlack, 'k') + "\" = 1\n" + toml_valid_tail();
}

std::string toml_small_arrays(std::size_t n)
{
    std::string out = "x = [";
    while (out.size() + kTomlSlack < n)
        out += "[],";
    return out + "]\n" + toml_valid_tail();
}

std::string toml_many_keys(std::size_t n)
{
    std::string out;
    // Every key is distinct (k0, k1, ...) and holds an empty inline table.
    for (std::size_t i = 0; out.size() + kTomlSlack < n; ++i)
        out += fmt::format("k{} = {{}}\n", i);
    return out + toml_valid_tail();
}

std::vector<Shape> toml_shapes()
{
    return {{"deep dotted header (refused)", toml_deep_header},
            {"long key", toml_long_key},
            {"empty arrays", toml_small_arrays},
            {"many empty tables", toml_many_keys}};
}

// A face record whose ignored member holds the hostile part.
std::vector<Shape> record_shapes()
{
    // The hostile JSON sits under "x", after the four record fields.
    auto wrap = [](std::string inner) {
        return R"({"plan_id":"p","author_name":"a","face_code":"c","image_url":"u","x":)" + inner + "}";
    };
    return {{"empty containers", [=](std::size_t n) { return wrap(json_small_containers(n)); }},
            {"empty objects", [=](std::size_t n) { return wrap(json_repeated(n, "{}")); }},
            {"objects with a repeated key", [=](std::size_t n) { return wrap(json_duplicates_wide(n)); }},
            {"126 levels of long keys", [=](std::size_t n) {
                 std::string out;
                 for (int i = 0; i < 126; ++i)
                     out += "{\"" + std::string(n / 126, char('a' + i % 26)) + "\":";
                 return wrap(out + "0" + std::string(126, '}'));
             }}};
}

std::vector<Shape> timer_shapes()
{
    // Repeats one timer object inside "timers" until n is reached, then closes the array over its
    // last comma and closes the outer object.
    auto payload = [](std::size_t n, const std::string& timer) {
        std::string out = R"({"global_enabled":true,"enabled_ids":[],"timers":[)";
        while (out.size() < n)
            out += timer + ",";
        out.back() = ']';
        return out + "}";
    };
    const std::string timer =
        R"({"id":"t","label":"l","shortLabel":"s","icon":"i","schedule":{"type":"daily","hour":1,"minute":2}})";
    // Identical to the plain timer except that it carries "x" twice.
    const std::string repeated =
        R"({"id":"t","label":"l","shortLabel":"s","icon":"i","x":0,"x":0,"schedule":{"type":"daily","hour":1,"minute":2}})";
    return {{"many timers", [=](std::size_t n) { return payload(n, timer); }},
            {"timers with a repeated key", [=](std::size_t n) { return payload(n, repeated); }}};
}

std::string noise_png(std::size_t n)
{
    // The side is chosen so the raw RGBA pixels fill about n bytes: 1 MiB gives a side of 512, and
    // 512 × 512 × 4 = 1048576.
    const auto side = static_cast<std::uint32_t>(std::sqrt(double(n) / 4));
    image::RgbaImage img(side, side, {0, 0, 0, 255});
    // A fixed seed makes every run encode the same noise, which barely compresses.
    std::mt19937 random(7);
    for (auto& byte : img.pixels)
        byte = static_cast<std::uint8_t>(random());
    auto png = image::encode_png(img);
    // An encoding failure yields an empty input.
    return png ? *png : std::string();
}

std::vector<ReaderCase> readers()
{
    // Each reader is reduced to whether it produced a result; what it produced is discarded.
    return {
        {"JSON to sorted text (replies, checklist file)", [](const std::string& t) { return bool(sorted_json_text(t)); },
         json_shapes()},
        {"JSON member (view_data, its face_data)",
         [](const std::string& t) { return bool(json_member_text(t, {"face_data"})); }, json_shapes()},
        {"JSON document (command arguments)", [](const std::string& t) { return bool(parse_json_doc(t)); },
         json_shapes()},
        {"argument kept whole (checklist): document and its pretty text",
         [](const std::string& t) {
             auto doc = parse_json_doc(t);
             // Both steps must succeed, and the pretty text is bounded by kStoreFileLimit.
             return doc && bool(pretty_json_text(JsonView::root(*doc), kStoreFileLimit));
         },
         json_shapes()},
        {"MessagePack to JSON text (player search)", [](const std::string& t) { return bool(mpack::decode_json_text(t)); },
         msgpack_shapes()},
        {"MessagePack entry (fashion reply)",
         [](const std::string& t) { return bool(mpack::find_entry(t, {"result", "shot_img"})); }, msgpack_shapes()},
        {"settings TOML", [](const std::string& t) { return bool(settings_from_toml(t)); }, toml_shapes()},
        {"settings TOML at 8 KB and its 1 MiB limit", [](const std::string& t) { return bool(settings_from_toml(t)); },
         toml_shapes(), 8 << 10, kMaxTomlBytes},
        {"face record file", [](const std::string& t) { return bool(face_metadata_from_file_text(t)); },
         record_shapes()},
        {"timer payload", [](const std::string& t) {
             auto doc = parse_json_doc(t);
             // The payload must parse as a document and then pass the notification reader.
             return doc && bool(read_notification_update(JsonView::root(*doc)));
         },
         timer_shapes()},
        {"PNG picture", [](const std::string& t) { return bool(image::decode(t)); },
         {{"noise", noise_png}}},
    };
}

// Returns the kB figure after "Field:" in /proc/self/status, or -1 if the field is absent: "VmRSS:
// 1234 kB" yields 1234, since stol skips the spaces and stops at " kB".
long status_kb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t len = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, len, field) == 0)
            return std::stol(line.substr(len + 1));
    return -1;
}

// Sent raw through the pipe, so it has to stay trivially copyable; extra_bytes is peak growth per
// input byte, and -1 marks a child that reported nothing.
struct Figure {
    bool read = false;
    double extra_bytes = 0;
    double seconds = 0;
};

// One case in a child: made, measured, reported through a pipe.
Figure measure(const Reader& read, const Shape& shape, std::size_t size)
{
    int fds[2];
    // If no pipe can be made, no child runs and an all-zero figure comes back.
    if (::pipe(fds) != 0)
        return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // A first small read of the same shape faults in the reader's code
        // and static data, which would otherwise count as its memory.
        (void)read(shape.make(std::min<std::size_t>(size, 4096)));
        std::string input = shape.make(size);
        ::malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        // The baseline already includes the input, so only what the reader itself adds is
        // measured.
        const long base_kb = status_kb("VmRSS:");
        auto start = Clock::now();
        bool ok = read(input);
        Figure f{ok, 0, std::chrono::duration<double>(Clock::now() - start).count()};
        // Peak less baseline, in bytes, per input byte: a peak 30 MiB over the baseline on a 1 MiB
        // input gives 30, over the goal of 20.
        f.extra_bytes = double(std::max(0L, status_kb("VmHWM:") - base_kb)) * 1024.0 / double(input.size());
        (void)!::write(fds[1], &f, sizeof f);
        ::_exit(0);
    }
    ::close(fds[1]);
    Figure f{};
    // A short or failed read, such as a child that died before writing, leaves got false, and the
    // figure is marked -1.
    bool got = ::read(fds[0], &f, sizeof f) == sizeof f;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!got)
        f.extra_bytes = -1;
    return f;
}

// Upper middle of the sorted copy; with kRuns of 3, the middle value.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    constexpr int kRuns = 3;
    constexpr double kGoal = 20;
    std::printf("peak memory the reader adds / input size, at 1 MB and 8 MB, and the larger of\n"
                "the two against the goal of %.0f (\"over\" when it is missed); time at 8 MB / time at\n"
                "1 MB (goal <= ~8); median of %d runs; read: whether the reader accepted the input\n"
                "at each size\n\n", kGoal, kRuns);
    std::printf("%-46s %-30s %8s %8s %9s %8s  %s\n", "reader", "shape", "mem 1MB", "mem 8MB", "max / 20", "time x",
                "read");
    int over = 0;
    for (const auto& reader : readers()) {
        for (const auto& shape : reader.shapes) {
            std::vector<double> mem_small, mem_large, t_small, t_large;
            bool read_small = false, read_large = false;
            // Each run measures the small size, then the large, each in a fresh child.
            for (int i = 0; i < kRuns; ++i) {
                auto a = measure(reader.read, shape, reader.small);
                auto b = measure(reader.read, shape, reader.large);
                mem_small.push_back(a.extra_bytes);
                mem_large.push_back(b.extra_bytes);
                t_small.push_back(a.seconds);
                t_large.push_back(b.seconds);
                // These keep only the last run's answer.
                read_small = a.read;
                read_large = b.read;
            }
            const double ts = median(t_small), tl = median(t_large);
            // The row's memory figure is the worse of the two sizes' medians.
            const double worst = std::max(median(mem_small), median(mem_large));
            over += worst > kGoal;
            // The time ratio is large over small, printed as 0 when the small time is 0; with the
            // default sizes, linear growth gives about 8.
            std::printf("%-46s %-30s %8.2f %8.2f %9.2f %8.2f  %s/%s%s\n", reader.name, shape.name, median(mem_small),
                        median(mem_large), worst / kGoal, ts > 0 ? tl / ts : 0.0, read_small ? "yes" : "no",
                        read_large ? "yes" : "no", worst > kGoal ? "  over" : "");
            std::fflush(stdout);
        }
    }
    std::printf("\n%d shapes over the goal of %.0f\n", over, kGoal);
    return 0;
}
