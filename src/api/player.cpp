/*
 * Looks up a player on the player service by nickname or number id, sending MessagePack and
 * reading the MessagePack reply through event readers instead of building it as one value.
 * search_player reads code and result.base shallowly with value_of, copies school and
 * server_hostnum, and passes the result id and hostnum to fetch_fashion_shot on the same client.
 * It then writes the profile text straight from the reply with ProfileWriter, which inserts
 * school_name and shot_img. Each read walks the whole reply again. fetch_fashion_shot turns every
 * failure into no shot, so the search never fails because of it.
 */
#include "api/player.h"

#include <limits>
#include <utility>

#include <asio/this_coro.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "api/default_client.h"
#include "core/json_text.h"
#include "core/msgpack.h"
#include "core/msgpack_events.h"
#include "core/text.h"
#include "platform/log.h"

namespace vesper::api {

namespace {

using json = nlohmann::json;

constexpr const char* kTarget = "vesper_lib::api::player";
// Sent as hostnum with every number-id search.
constexpr std::uint64_t kNumberIdHostnum = 10401;

// Only JSON integers count, so a code of 0.0, false or "0" is not zero and the search reports not
// found.
bool is_integer_zero(const json& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() == 0;
    if (value.is_number_integer())
        return value.get<std::int64_t>() == 0;
    return false;
}

// Null for a non-object as well as for a missing key, so callers may pass any value.
const json* member(const json& value, const char* key)
{
    if (!value.is_object())
        return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// An optional "+", then ASCII digits, below 2^64: the low 32 bits of it.
std::uint32_t parse_hostnum_text(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // An empty text or a lone "+" gives 0, like any malformed text.
    if (text.empty())
        return 0;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Rejects before overflowing: value*10+digit must stay at most 2^64−1, so
        // "18446744073709551616" (2^64) gives 0.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    // Truncated, not clamped: "4294967297" (2^32+1) gives 1.
    return static_cast<std::uint32_t>(value);
}

Expected<std::string, std::string> encode_search(const std::string& query, bool by_number, const std::string& uid)
{
    // The number id is sent as the query's text, not as a number.
    if (by_number)
        return mpack::encode_map({{"number_id", query}, {"uid", uid}, {"hostnum", kNumberIdHostnum}});
    return mpack::encode_map({{"nickname", query}, {"uid", uid}});
}

std::vector<http::Header> service_headers(const ServiceSettings& services)
{
    // The same headers serve the search and the fashion request.
    return {{"Content-Type", "application/octet-stream"}, {.name = "h72-ms-uid", .value = services.player_uid, .origin_only = true}};
}

// A value as value_of reads it: scalars written, containers as empty ones of
// their kind, so nothing of what they hold is kept.
class ShallowWriter {
public:
    void null() { scalar([](JsonTextWriter& w) { w.null(); }); }
    void boolean(bool v) { scalar([v](JsonTextWriter& w) { w.boolean(v); }); }
    void integer(std::int64_t v) { scalar([v](JsonTextWriter& w) { w.integer(v); }); }
    void unsigned_integer(std::uint64_t v) { scalar([v](JsonTextWriter& w) { w.unsigned_integer(v); }); }
    void floating(double v, const std::string& = {}) { scalar([v](JsonTextWriter& w) { w.floating(v); }); }
    void string(std::string_view v) { scalar([v](JsonTextWriter& w) { w.string(v); }); }
    // Keys are dropped: only depth 0 is ever written, and no key belongs to depth 0.
    void key(std::string_view) {}
    void start_object() { open([](JsonTextWriter& w) { w.start_object(); }); }
    void end_object() { close([](JsonTextWriter& w) { w.end_object(); }); }
    void start_array() { open([](JsonTextWriter& w) { w.start_array(); }); }
    void end_array() { close([](JsonTextWriter& w) { w.end_array(); }); }
    std::string take() { return m_writer.take(); }

private:
    template <class Write>
    void scalar(Write&& write)
    {
        // Scalars inside any container are skipped, so only a top-level scalar is written.
        if (m_depth == 0)
            write(m_writer);
    }
    template <class Write>
    void open(Write&& write)
    {
        // Post-increment: only the outermost open writes its bracket, so [1,[2]] is written as [].
        if (m_depth++ == 0)
            write(m_writer);
    }
    template <class Write>
    void close(Write&& write)
    {
        // Pre-decrement: the bracket is closed only when the outermost container ends, which keeps
        // the text balanced.
        if (--m_depth == 0)
            write(m_writer);
    }

    JsonTextWriter m_writer;
    // Count of containers currently open in the value being read.
    std::size_t m_depth = 0;
};

// The text the writer makes of the value that decode_json_member_text finds.
template <class Writer>
Expected<std::optional<std::string>, std::string> member_text(std::string_view reply,
                                                              const std::vector<std::string_view>& path,
                                                              Writer blank = {})
{
    BasicJsonMemberText<Writer> picker(path, std::move(blank));
    // read_json_events feeds every event of the reply to the picker, so a decode fault anywhere
    // fails this call even when the path was already found.
    if (auto read = mpack::read_json_events(reply, picker); !read)
        return unexpected(std::move(read).error());
    return std::move(picker.found());
}

// A member's value as found: scalars as they are, arrays and objects as
// empty ones of their kind (only their kind is looked at).
Expected<std::optional<json>, std::string> value_of(std::string_view reply, const std::vector<std::string_view>& path)
{
    auto found = member_text<ShallowWriter>(reply, path);
    if (!found)
        return unexpected(std::move(found).error());
    if (!*found)
        return std::optional<json>();
    // Parsed back so callers can test the kind and scalar value; a container comes back as {} or
    // [].
    return std::optional<json>(json::parse(**found));
}

// The profile's text (as JsonTextWriter writes it) with school_name and
// shot_img put in their places, replacing any the reply had. They go before
// the first key after them, so a profile whose keys come in order is written
// in order, without sorting a copy of it.
class ProfileWriter {
public:
    // Keeps a pointer to `shot`, so that optional must outlive the writer; in search_player it is
    // a local that does.
    ProfileWriter(const char* school, const std::optional<std::string>& shot) : m_school(school), m_shot(&shot) {}

    void null() { value([](JsonTextWriter& w) { w.null(); }); }
    void boolean(bool v) { value([v](JsonTextWriter& w) { w.boolean(v); }); }
    void integer(std::int64_t v) { value([v](JsonTextWriter& w) { w.integer(v); }); }
    void unsigned_integer(std::uint64_t v) { value([v](JsonTextWriter& w) { w.unsigned_integer(v); }); }
    void floating(double v, const std::string& = {}) { value([v](JsonTextWriter& w) { w.floating(v); }); }
    void string(std::string_view v) { value([v](JsonTextWriter& w) { w.string(v); }); }
    void key(std::string_view k)
    {
        // Keys inside a skipped value are dropped along with it.
        if (m_skip > 0)
            return;
        // Only keys of the profile object itself get the added members placed before them.
        if (m_depth == 1) {
            put_added(k);
            // A reply's own school_name or shot_img is dropped with its value, so each appears
            // once, from the added ones.
            if (k == "school_name" || k == "shot_img") {
                m_skip_next = true;
                return;
            }
        }
        m_writer.key(k);
    }
    void start_object() { open([](JsonTextWriter& w) { w.start_object(); }); }
    void start_array() { open([](JsonTextWriter& w) { w.start_array(); }); }
    void end_array() { close([](JsonTextWriter& w) { w.end_array(); }); }
    void end_object()
    {
        // Added members that no later key came after go at the end; an empty profile gets both
        // there, in order.
        if (m_skip == 0 && m_depth == 1)
            put_added({});
        close([](JsonTextWriter& w) { w.end_object(); });
    }

    std::string take() { return m_writer.take(); }

private:
    // The added members whose keys come before `next` ("": all the rest).
    void put_added(std::string_view next)
    {
        // Byte-order comparison. With keys "id", "level", "uid", both added members go before
        // "uid", giving id, level, school_name, shot_img, uid. A key equal to "school_name" is not
        // greater, so the added one waits for the next key.
        if (m_added == 0 && (next.empty() || next > "school_name")) {
            m_writer.key("school_name");
            m_writer.string(m_school);
            m_added = 1;
        }
        if (m_added == 1 && (next.empty() || next > "shot_img")) {
            m_writer.key("shot_img");
            *m_shot ? m_writer.string(**m_shot) : m_writer.null();
            m_added = 2;
        }
    }

    template <class Write>
    void value(Write&& write)
    {
        // std::exchange clears the flag as it reads it, so only the one value after a dropped key
        // is skipped.
        if (m_skip == 0 && !std::exchange(m_skip_next, false))
            write(m_writer);
    }
    template <class Write>
    void open(Write&& write)
    {
        // A container value of a dropped key starts the skip; nested opens raise the count, so the
        // matching close ends it.
        if (m_skip > 0 || std::exchange(m_skip_next, false))
            ++m_skip;
        else
            write(m_writer);
        // Counted for skipped containers too, so depth 1 stays the outermost value.
        ++m_depth;
    }
    template <class Write>
    void close(Write&& write)
    {
        --m_depth;
        if (m_skip > 0)
            --m_skip;
        else
            write(m_writer);
    }

    const char* m_school;
    const std::optional<std::string>* m_shot;
    JsonTextWriter m_writer;
    std::size_t m_depth = 0;
    std::size_t m_skip = 0; // open containers of a skipped value
    bool m_skip_next = false;
    // 0 when nothing has been added yet, 1 after school_name, 2 after both.
    int m_added = 0;
};

// The shot of a fashion reply: result.shot_img when code is 0.
Expected<std::optional<std::string>, std::string> shot_of(std::string_view reply)
{
    auto code = mpack::find_entry(reply, {"code"});
    if (!code)
        return unexpected(std::move(code).error());
    // A reply without a code gives no shot rather than an error; only decode faults are errors.
    if (!*code)
        return std::optional<std::string>();
    // Both integer kinds are tested for 0; a code of any other type gives no shot.
    bool zero = ((*code)->type == msgpack::type::POSITIVE_INTEGER && (*code)->u64 == 0) ||
                ((*code)->type == msgpack::type::NEGATIVE_INTEGER && (*code)->i64 == 0);
    if (!zero)
        return std::optional<std::string>();
    auto shot = mpack::find_entry(reply, {"result", "shot_img"});
    if (!shot)
        return unexpected(std::move(shot).error());
    // A shot that is not a valid UTF-8 string is dropped, never written into the JSON text.
    if (!*shot || (*shot)->type != msgpack::type::STR || !is_valid_utf8((*shot)->str))
        return std::optional<std::string>();
    return std::optional<std::string>(std::move((*shot)->str));
}

} // namespace

bool is_number_id_query(std::string_view query)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(query.data());
    // U8_NEXT works on int32 offsets and advances i by one code point each step.
    auto length = static_cast<std::int32_t>(query.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Malformed UTF-8 gives a negative c, which makes the query a nickname.
        if (c < 0)
            return false;
        auto type = u_charType(c);
        // Any Unicode number category passes, not only 0–9: Roman numeral letters (Nl) and
        // superscript digits (No) count too.
        if (type != U_DECIMAL_DIGIT_NUMBER && type != U_LETTER_NUMBER && type != U_OTHER_NUMBER)
            return false;
    }
    // An empty query passes the loop and counts as a number id.
    return true;
}

const char* school_name(std::int64_t school)
{
    // Codes not listed, including the 0 that read_school falls back to, give "Unknown".
    switch (school) {
    case 1: return "Well of Heaven";
    case 2: return "Masked Troupe";
    case 4: return "Silver Needle";
    case 6: return "Midnight Blades";
    case 11: return "Nine Mortal Ways";
    case 12: return "Velvet Shade";
    case 100: return "Sectless";
    default: return "Unknown";
    }
}

std::uint32_t read_server_hostnum(const json& base)
{
    const json* value = member(base, "server_hostnum");
    if (!value)
        return 0;
    if (value->is_number_unsigned())
        return static_cast<std::uint32_t>(value->get<std::uint64_t>());
    if (value->is_number_integer()) {
        auto v = value->get<std::int64_t>();
        // Negative values give 0.
        return v >= 0 ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)) : 0;
    }
    if (value->is_string())
        return parse_hostnum_text(value->get_ref<const std::string&>());
    return 0;
}

std::int64_t read_school(const json& base)
{
    const json* value = member(base, "school");
    if (!value)
        return 0;
    if (value->is_number_unsigned()) {
        auto v = value->get<std::uint64_t>();
        // Values above INT64_MAX give 0 rather than wrapping to a negative number.
        return v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(v) : 0;
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    // Floats, strings and everything else give 0.
    return 0;
}

asio::awaitable<Result<std::string>> search_player(const ServiceSettings& services, std::string query)
{
    // The choice also picks the request path and the payload keys below.
    bool by_number = is_number_id_query(query);
    auto payload = encode_search(query, by_number, services.player_uid);
    if (!payload) {
        LOG_ERROR(kTarget, "Failed to encode player lookup payload: {}", payload.error());
        co_return unexpected(AppError::general(payload.error()));
    }

    auto executor = co_await asio::this_coro::executor;
    auto client = default_client(executor);
    http::Request request;
    request.method = http::Method::Post;
    const char* path = by_number ? "/flk/find_people/by_number_id" : "/flk/find_people/by_nickname";
    request.url = service_url(services.player_service, path);
    request.headers = service_headers(services);
    request.body = std::move(*payload);

    auto response = co_await client->send(std::move(request));
    if (!response) {
        LOG_ERROR(kTarget, "Player lookup request failed for query '{}': {}", query, response.error());
        co_return unexpected(AppError::network(response.error()));
    }
    // The whole body is kept, because each value_of and member_text call reads it from the start.
    auto body = co_await (*response)->body();
    if (!body) {
        LOG_ERROR(kTarget, "Failed to read player lookup response bytes: {}", body.error());
        co_return unexpected(AppError::network(body.error()));
    }
    // Each look reads the whole reply (so a fault anywhere in it fails the
    // first) and keeps only what it looks for.
    auto code = value_of(*body, {"code"});
    if (!code) {
        LOG_ERROR(kTarget, "Failed to decode player msgpack response: {}", code.error());
        co_return unexpected(AppError::general(code.error()));
    }
    // A failed base read counts as not found, since the code read has already walked the whole
    // reply without a fault.
    auto base = value_of(*body, {"result", "base"});
    // The code must be integer 0 and base present and non-null; anything else, a non-zero code
    // included, is not found.
    if (!base || !*code || !is_integer_zero(**code) || !*base || (*base)->is_null()) {
        LOG_WARN(kTarget, "Player not found for query '{}'", query);
        co_return unexpected(AppError::general("Player not found"));
    }
    auto id = value_of(*body, {"result", "id"});
    // A missing or non-string id gives an empty pid, and the fashion request is still made with
    // it.
    std::string pid = id && *id && (*id)->is_string() ? (*id)->get<std::string>() : std::string();

    // The two fields of the profile that are read, without the rest of it.
    json fields = json::object();
    // Shallow reads make a container field {} or [], which read_school and read_server_hostnum
    // then take as 0.
    for (const char* name : {"school", "server_hostnum"})
        if (auto value = value_of(*body, {"result", "base", name}); value && *value)
            fields[name] = std::move(**value);
    std::uint32_t hostnum = read_server_hostnum(fields);
    // Uses the search's client; without a shot the profile is still written, with shot_img null.
    auto shot = co_await fetch_fashion_shot(*client, services, std::move(pid), hostnum);

    // Written straight from the reply.
    auto profile = member_text(*body, {"result", "base"}, ProfileWriter(school_name(read_school(fields)), shot));
    // Base was already found non-null, so an empty result here is still reported as not found.
    if (!profile || !*profile)
        co_return unexpected(AppError::general(profile ? std::string("Player not found") : profile.error()));
    co_return std::move(**profile);
}

asio::awaitable<std::optional<std::string>> fetch_fashion_shot(http::Client& client, const ServiceSettings& services,
                                                               std::string pid, std::uint32_t hostnum)
{
    // hostnum is widened to 64 bits for the map encoder.
    auto payload = mpack::encode_map({{"uid", services.player_uid}, {"pid", pid}, {"hostnum", std::uint64_t{hostnum}}});
    if (!payload) {
        LOG_WARN(kTarget, "Failed to encode fashion payload: {}", payload.error());
        co_return std::nullopt;
    }
    http::Request request;
    request.method = http::Method::Post;
    request.url = service_url(services.player_service, "/flk/fashion_service/get_fashion_plan");
    request.headers = service_headers(services);
    request.body = std::move(*payload);

    auto response = co_await client.send(std::move(request));
    // Each failure from here on is only a warning and gives no shot.
    if (!response) {
        LOG_WARN(kTarget, "Fashion plan request failed: {}", response.error());
        co_return std::nullopt;
    }
    long status = (*response)->status();
    if (status < 200 || status > 299) {
        LOG_WARN(kTarget, "Fashion plan returned status {}", http::status_text(status));
        co_return std::nullopt;
    }
    auto body = co_await (*response)->body();
    if (!body) {
        LOG_WARN(kTarget, "Failed to read fashion response body: {}", body.error());
        co_return std::nullopt;
    }
    // A non-zero code or a missing shot_img gives no shot, not an error.
    auto shot = shot_of(*body);
    if (!shot) {
        LOG_WARN(kTarget, "Failed to decode fashion msgpack: {}", shot.error());
        co_return std::nullopt;
    }
    co_return std::move(*shot);
}

} // namespace vesper::api
