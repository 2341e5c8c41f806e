/*
 * Turns a pasted face code into a plan request and serves three face commands. classify_face_code
 * sorts the text by form: a leading "ART", a face_url: marker, a yysls_facedata_ name, or a bare
 * id. fetch_face_plan then sends the extracted id to the art-plan or the face-file service.
 * fetch_plan returns that reply as raw JSON. fetch_plan_and_copy pulls face_data out of the
 * reply's nested view_data text and puts it on the clipboard through a blocking task.
 * community_faces forwards five integer filter and paging arguments to the community list service.
 */
#include "commands/face.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "api/community.h"
#include "api/face.h"
#include "core/args.h"
#include "core/json_text.h"
#include "platform/app_context.h"
#include "platform/log.h"

namespace vesper {

namespace {

constexpr const char* kTarget = "vesper_lib::commands::face";
constexpr std::string_view kFaceUrl = "face_url:";
constexpr std::string_view kFaceData = "yysls_facedata_";

// Without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text)
{
    // The ICU UTF-8 macros take unsigned bytes and int32 offsets, hence the cast and the narrowing
    // of the length.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c;
        // Decodes one code point and advances next. A malformed sequence gives a negative c, which
        // stops trimming at that spot.
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t prev = end;
        UChar32 c;
        // Steps back one code point from prev, never below start, so the two scans cannot cross.
        U8_PREV(bytes, start, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = prev;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// A string member of the JSON text's root object, read without building the
// rest; nullopt when there is none.
Expected<std::optional<std::string>, std::string> string_member(std::string_view text, std::string_view key)
{
    auto found = json_member_text(text, {key});
    if (!found)
        return unexpected(std::move(found).error());
    // A member that is present but not a string, such as a number or an object, counts as absent.
    if (!*found || (*found)->front() != '"')
        return std::optional<std::string>();
    // The raw member text still has its quotes and escapes. Parsing it as JSON unescapes it, so
    // "a\nb" becomes a real newline.
    return std::optional<std::string>(nlohmann::json::parse(**found).get<std::string>());
}

asio::awaitable<Reply> fetch_plan(AppContext& app, JsonDoc args)
{
    ArgReader reader("fetch_plan", args);
    auto plan_id = reader.text("planId");
    if (!plan_id)
        co_return reader.rejection();
    auto value = co_await fetch_face_plan(app.services(), std::move(*plan_id));
    if (!value)
        co_return Reply::error(value.error());
    co_return Reply::raw(std::move(*value));
}

asio::awaitable<Reply> fetch_plan_and_copy(AppContext& app, JsonDoc args)
{
    ArgReader reader("fetch_plan_and_copy", args);
    auto plan_id = reader.text("planId");
    if (!plan_id)
        co_return reader.rejection();
    auto value = co_await fetch_face_plan(app.services(), std::move(*plan_id));
    if (!value)
        co_return Reply::error(value.error());

    auto view_data = string_member(*value, "view_data");
    // A parse failure of the outer reply and a missing view_data give the same "view_data missing"
    // error. The parse message is not passed on.
    if (!view_data || !*view_data) {
        LOG_ERROR(kTarget, "view_data missing from fetch_plan response");
        co_return Reply::error(AppError::general("view_data missing"));
    }
    // view_data is itself JSON carried as a string, so it is scanned a second time for face_data.
    auto inner = string_member(**view_data, "face_data");
    if (!inner) {
        LOG_ERROR(kTarget, "Failed to parse view_data: {}", inner.error());
        co_return Reply::error(AppError::json(inner.error()));
    }
    if (!*inner) {
        LOG_ERROR(kTarget, "face_data missing from view_data");
        co_return Reply::error(AppError::general("face_data missing"));
    }
    std::string face_data = std::move(**inner);
    // The clipboard service blocks until the text is taken over.
    auto put_text = [&app, text = std::move(face_data)] { return app.clipboard().put_text(text); };
    // The lambda owns the moved face_data, so the text stays with the blocking task while this
    // coroutine waits.
    auto copied = co_await app.runtime().run_blocking(std::move(put_text));
    if (!copied) {
        LOG_ERROR(kTarget, "Failed to copy face data to clipboard: {}", copied.error());
        co_return Reply::error(AppError::general("Clipboard write failed: " + copied.error()));
    }
    co_return Reply::null();
}

asio::awaitable<Reply> community_faces(AppContext& app, JsonDoc args)
{
    ArgReader reader("community_faces", args);
    auto tag = reader.i32("tag");
    auto body_type = reader.i32("bodyType");
    auto rec_type = reader.i32("recType");
    auto page_num = reader.i32("pageNum");
    auto page_size = reader.i32("pageSize");
    // All five arguments are read before any is checked, and a missing one rejects the whole
    // command.
    if (!tag || !body_type || !rec_type || !page_num || !page_size)
        co_return reader.rejection();
    api::CommunityQuery query;
    query.tag = *tag;
    query.body_type = *body_type;
    query.rec_type = *rec_type;
    query.page_num = *page_num;
    query.page_size = *page_size;
    auto value = co_await api::fetch_community_faces(app.services(), query);
    if (!value)
        co_return Reply::error(value.error());
    co_return Reply::raw(std::move(*value));
}

const CommandEntry kCommands[] = {
    {"fetch_plan", nullptr, fetch_plan},
    {"fetch_plan_and_copy", nullptr, fetch_plan_and_copy},
    {"community_faces", nullptr, community_faces},
};

} // namespace

std::span<const CommandEntry> face_commands() { return kCommands; }

FaceCodeTarget classify_face_code(const std::string& text)
{
    // The test runs on the untrimmed text, so leading spaces stop an ART code being recognised.
    // For example, "ART123" gives {true, "123"}, with the rest left untrimmed.
    if (text.starts_with("ART"))
        return {true, text.substr(3)};
    std::string_view trimmed = trim_white_space(text);
    if (auto start = trimmed.find(kFaceUrl); start != std::string_view::npos) {
        auto rest = trimmed.substr(start + kFaceUrl.size());
        // Only the text between the first marker and the next one is kept. For example, "face_url:
        // abc face_url:def" gives "abc".
        rest = rest.substr(0, rest.find(kFaceUrl));
        return {false, std::string(trim_white_space(rest))};
    }
    if (trimmed.find(kFaceData) != std::string_view::npos) {
        // The id is everything after the last underscore of the whole text. For example,
        // "yysls_facedata_12_34" gives "34". The marker itself holds an underscore, so rfind
        // cannot return npos here.
        auto rest = trimmed.substr(trimmed.rfind('_') + 1);
        return {false, std::string(trim_white_space(rest))};
    }
    // Any other text is sent, trimmed, as a face-file id.
    return {false, std::string(trimmed)};
}

asio::awaitable<Result<std::string>> fetch_face_plan(const ServiceSettings& services, std::string text)
{
    auto target = classify_face_code(text);
    if (target.art_plan)
        co_return co_await api::fetch_art_plan(services, std::move(target.id));
    co_return co_await api::fetch_face_file(services, std::move(target.id));
}

} // namespace vesper
