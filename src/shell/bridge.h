#pragma once
// The command bridge: the page's calls arrive as script messages and are
// answered through the message's reply, as data.
#include <memory>
#include <string>
#include <thread>

#include <webkit2/webkit2.h>

#include "shell/invoke_key.h"

namespace vesper::shell {

class Application;

inline constexpr const char* kBridgeHandler = "vesper";
// The script world of the bridge's key-holding half: the handler exists only
// there, and only the application page's top frame is given that world.
inline constexpr const char* kBridgeWorld = "vesper-bridge";

class Bridge {
public:
    Bridge(WebKitUserContentManager* content, Application& app);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The page is gone (reloaded, or its web process ended): what was kept
    // for its calls goes with it.
    void forget_page();

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    void receive(JSCValue* message, WebKitScriptMessageReply* reply);

    // Accepted calls whose turn has not come: each waits for the arguments of
    // every earlier call to be read, so calls reach the dispatcher in order.
    struct Queue;
    void refuse_call(WebKitScriptMessageReply* reply, const char* record, const char* answer);

    WebKitUserContentManager* m_content;
    Application& m_app;
    gulong m_signal = 0;
    std::thread::id m_main_thread;
    std::shared_ptr<Queue> m_queue;
    // The main frame's address when it was last found to be the app's page.
    std::string m_app_page_uri;
};

// The bridge world's script with the key built in.
std::string bridge_world_script(const InvokeKey& key);

} // namespace vesper::shell
