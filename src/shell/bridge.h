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

class Bridge {
public:
    Bridge(WebKitUserContentManager* content, Application& app);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    void receive(JSCValue* message, WebKitScriptMessageReply* reply);

    // Accepted calls whose turn has not come: each waits for the arguments of
    // every earlier call to be read, so calls reach the dispatcher in order.
    struct Queue;

    WebKitUserContentManager* m_content;
    Application& m_app;
    gulong m_signal = 0;
    std::thread::id m_main_thread;
    std::shared_ptr<Queue> m_queue;
};

// The page-side bridge script with the key built in.
std::string bridge_script(const InvokeKey& key);

} // namespace vesper::shell
