#pragma once
// The game's five services and its picture server, stood in for on one
// loopback HTTPS server: plan data, face files, player search, fashion plans,
// the community list and pictures, all from the sample set. Tests can replace
// what any path answers and read back every request. The pictures are also
// served over plain HTTP on loopback, and plan answers name those addresses:
// the page shows a plan's picture itself, and the web view does not trust the
// stand-in's CA.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "fake_services/https_server.h"

namespace vesper::fake {

inline constexpr const char* kFaceUid = "Tq7mWc3RzHp9LbNs";
inline constexpr const char* kPlayerUid = "Rt5wLm8+Zh3NdYe";
inline constexpr const char* kCommunityId = "7c0e93b5a1f84d62";

struct FakeServicesOptions {
    std::uint16_t port = 0;
    std::size_t threads = 2;
    // Added before every picture reply.
    std::chrono::milliseconds picture_delay{0};
    // Added before every service reply.
    std::chrono::milliseconds service_delay{0};
    // Called with each request and the status answered (for the program's log).
    std::function<void(const RecordedRequest&, int status)> on_request;
};

class FakeServices {
public:
    explicit FakeServices(FakeServicesOptions options = {});
    ~FakeServices();

    std::string base_url() const;
    HttpsServer& server() { return *m_server; }

    // Writes the CA certificate to ca_file and gives the variables that point
    // the program at these services (VESPER_* and SSL_CERT_FILE).
    std::map<std::string, std::string> environment(const std::filesystem::path& ca_file) const;

    // Until cleared, the path (without the query) answers from the handler.
    void script(const std::string& path, Handler handler);
    void script(const std::string& path, ScriptedReply reply);
    void clear_scripts();
    // What the request is answered when nothing is scripted (for a script
    // that fails some requests and lets the others through).
    ScriptedReply standard(const RecordedRequest& request);

    // Until the gate is opened, replies to the path (without the query) are
    // held, whoever answers them; later holds of the path replace it.
    std::shared_ptr<ReplyGate> hold(const std::string& path);

    std::vector<RecordedRequest> requests() const { return m_server->requests(); }
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    void clear_requests() { m_server->clear_requests(); }

    // The URL of a sample picture, and its bytes.
    std::string picture_url(const std::string& name) const;
    // The same picture over plain HTTP.
    std::string plain_picture_url(const std::string& name) const;
    const std::string& picture_bytes(const std::string& name) const;

private:
    ScriptedReply handle(const RecordedRequest& request);
    ScriptedReply serve(const RecordedRequest& request);
    ScriptedReply plan_data(const RecordedRequest& request);
    ScriptedReply face_file(const RecordedRequest& request);
    ScriptedReply find_player(const RecordedRequest& request, bool by_number);
    ScriptedReply fashion_plan(const RecordedRequest& request);
    ScriptedReply community_page(const RecordedRequest& request);
    ScriptedReply picture(const RecordedRequest& request);

    // Drawn on first use.
    const std::string* find_picture(const std::string& name) const;

    FakeServicesOptions m_options;
    mutable std::unordered_map<std::string, std::string> m_pictures;
    mutable std::mutex m_mutex;
    std::map<std::string, Handler> m_scripts;
    std::map<std::string, std::shared_ptr<ReplyGate>> m_holds;
    std::string m_base_url;
    std::unique_ptr<HttpsServer> m_server;
    std::unique_ptr<HttpsServer> m_plain_pictures;
};

} // namespace vesper::fake
