// Many favourite saves, listings and removals at once, in one process with
// the real dispatcher and runtime: no answer holds a torn record, and every
// file left behind is whole.
#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <list>
#include <mutex>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/dispatch.h"
#include "core/fileio.h"
#include "modules/cache/face_metadata.h"
#include "platform/app_context.h"
#include "platform/unavailable_services.h"
#include "support/invoke.h"

using namespace vesper;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Answer {
    std::string command;
    Reply reply;
};

class Collector {
public:
    class Slot final : public Responder {
    public:
        Slot(Collector& owner, std::string command) : m_owner(owner), m_command(std::move(command)) {}
        void respond(Reply reply) override { m_owner.add({m_command, std::move(reply)}); }

    private:
        Collector& m_owner;
        std::string m_command;
    };

    void add(Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(std::move(answer));
        m_changed.notify_all();
    }

    bool wait_for(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        // Only a guard against a call that never answers.
        return m_changed.wait_for(lock, std::chrono::minutes(5), [&] { return m_answers.size() >= count; });
    }

    std::vector<Answer> answers()
    {
        std::lock_guard lock(m_mutex);
        return m_answers;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Answer> m_answers;
};

// A listing meets a torn record when a save rewrites the file between two
// of its reads (64 KiB each). The sanitizers make every step many times
// slower. Under ThreadSanitizer every save goes to one plan, so that each
// listing reads the file being rewritten, in records just over one read
// long: with writes that are not atomic a torn record shows within a few
// rounds. AddressSanitizer runs the same calls at once, in small records.
#if defined(__SANITIZE_THREAD__)
constexpr int kPlans = 1;
constexpr int kSaves = 24;
constexpr std::size_t kBase = 66 * 1024;
constexpr std::size_t kBulk = 1024;
constexpr int kRounds = 20;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kPlans = 2;
constexpr int kSaves = 12;
constexpr std::size_t kBase = 0;
constexpr std::size_t kBulk = 4 * 1024;
constexpr int kRounds = 20;
#else
constexpr int kPlans = 2;
constexpr int kSaves = 32;
constexpr std::size_t kBase = 0;
constexpr std::size_t kBulk = 32 * 1024;
constexpr int kRounds = 5;
#endif

// Saves of one plan share a file name within a second; their records differ
// in length (the bulk is in the picture URL, so the log stays short), so
// overlapping writes of one file would leave a mix.
std::string face_code(int save) { return "F" + std::to_string(save); }

std::string image_url(int save)
{
    int plan = save % kPlans;
    return "https://img/" + std::to_string(plan) + "/" + std::string(kBase + kBulk * (1 + save / kPlans), static_cast<char>('a' + plan));
}

// A record is whole when it is exactly one that was saved.
bool is_whole(const FaceMetadata& record, std::uint64_t from, std::uint64_t to)
{
    static const std::vector<std::string> urls = [] {
        std::vector<std::string> all;
        for (int save = 0; save < kSaves; ++save)
            all.push_back(image_url(save));
        return all;
    }();
    for (int save = 0; save < kSaves; ++save) {
        int plan = save % kPlans;
        if (record.plan_id == "ART " + std::to_string(plan) && record.author_name == "Author " + std::to_string(plan) &&
            record.face_code == face_code(save) && record.image_url == urls[save])
            return record.timestamp >= from && record.timestamp <= to;
    }
    return false;
}

} // namespace

TEST(FavoritesConcurrency, SavesListingsAndRemovalsNeverMeetATornRecord)
{
    test::TempDir home;
    // The collectors outlive the context: a call that is still running when a
    // check fails answers into its collector while the runtime stops.
    std::list<Collector> collectors;
    AppContext app(Paths::make(home.path(), {}), ServiceSettings::from_environment(),
                   std::make_unique<UnavailableClipboard>("none"), std::make_unique<NoNotifications>());
    app.set_runtime(std::make_unique<Runtime>(8));

    const auto started = static_cast<std::uint64_t>(std::time(nullptr));
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // Arguments are prepared first so that the calls start together.
        std::vector<std::pair<std::string, JsonDoc>> prepared;
        auto add = [&](const std::string& name, const json& args) {
            auto doc = parse_json_doc(args.dump());
            ASSERT_TRUE(doc);
            prepared.emplace_back(name, std::move(*doc));
        };
        for (int i = 0; i < kSaves; ++i) {
            int plan = i % kPlans;
            add("save_favorite", {{"metadata",
                                   {{"plan_id", "ART " + std::to_string(plan)},
                                    {"author_name", "Author " + std::to_string(plan)},
                                    {"face_code", face_code(i)},
                                    {"image_url", image_url(i)}}}});
            add("get_all_favorites", json::object());
            if (i % 2 == 1)
                add("remove_favorite", {{"faceCode", face_code(i - 1)}});
        }

        Collector& collector = collectors.emplace_back();
        const std::size_t calls = prepared.size();
        for (auto& [name, doc] : prepared)
            ASSERT_TRUE(dispatch_command(app, {name, std::move(doc), std::make_shared<Collector::Slot>(collector, name)}));
        ASSERT_TRUE(collector.wait_for(calls));
        auto to = static_cast<std::uint64_t>(std::time(nullptr));

        std::size_t listed = 0;
        for (const auto& [command, reply] : collector.answers()) {
            SCOPED_TRACE(command + " " + reply.json.substr(0, 200));
            if (command == "save_favorite") {
                EXPECT_TRUE(reply.ok);
                EXPECT_EQ(reply.json.rfind("\"Saved favorite to ", 0), 0u);
            } else if (command == "remove_favorite") {
                // Two removals can pick the same file; the later one then finds it
                // gone. In the first round a removal can run before any save.
                const std::set<std::string> allowed = {
                    "\"Removed successfully\"",
                    "\"General application error: No saved faces exist\"",
                    "\"General application error: Face code not found in offline storage\"",
                    "\"IO error: No such file or directory (os error 2)\""};
                EXPECT_TRUE(allowed.count(reply.json));
            } else {
                ASSERT_TRUE(reply.ok);
                auto doc = parse_json_doc(reply.json);
                ASSERT_TRUE(doc);
                ASSERT_TRUE(JsonView::root(*doc).is_array());
                for (const JsonView element : JsonView::root(*doc).elements()) {
                    auto record = face_metadata_from_json(element);
                    ASSERT_TRUE(record) << record.error();
                    EXPECT_TRUE(is_whole(*record, started, to)) << record->plan_id << " " << record->face_code;
                    ++listed;
                }
            }
        }
        EXPECT_GT(listed, 0u);

        auto dir = home.app_dir() / "saved_faces";
        for (const auto& entry : fs::directory_iterator(dir)) {
            SCOPED_TRACE(entry.path().filename().string());
            EXPECT_FALSE(is_atomic_write_temp_name(entry.path().filename().string()));
            auto text = read_text_file(entry.path(), kStoreFileLimit);
            ASSERT_TRUE(text);
            auto record = face_metadata_from_file_text(*text);
            ASSERT_TRUE(record) << record.error();
            EXPECT_TRUE(is_whole(*record, started, to));
        }
        // The next round starts empty: the files of earlier rounds would only
        // lengthen every listing, the more so the slower the machine.
        fs::remove_all(dir);
    }
}
