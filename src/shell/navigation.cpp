// Where the web view may go: the main frame stays on the app scheme; frames
// may show outside https/http pages; no new window ever opens, and links
// for the desktop (http, https, mailto, tel) go to the default handler, at
// most one for each press of a mouse button or key in the web view.
#include <cstdint>
#include <string_view>

#include "shell/application.h"
#include "shell/opener.h"
#include "shell/outside_records.h"
#include "shell/schemes.h"

namespace vesper::shell {

namespace {

struct Policy {
    Application* app;
    // Presses of a mouse button or key in the web view, and the press whose
    // link last went to the opener: a script can click any number of links
    // in the handler of one press, which is one gesture of the user.
    std::uint64_t presses = 0;
    std::uint64_t opened_at = 0;
};

bool is_app_uri(const char* uri)
{
    if (!uri)
        return false;
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    return parsed && g_strcmp0(g_uri_get_scheme(parsed), kAppScheme) == 0
           && g_strcmp0(g_uri_get_host(parsed), "localhost") == 0 && g_uri_get_port(parsed) == -1
           && !g_uri_get_userinfo(parsed);
}

// What a frame may load; a main frame is held to the app scheme when the
// response arrives, since a navigation does not tell which frame it is for.
// about:blank has no response to check, so it is refused (a new frame's
// first empty document needs no navigation).
bool frame_may_load(std::string_view uri)
{
    return uri.starts_with("https://") || uri.starts_with("http://") || uri == "about:srcdoc"
           || uri.starts_with("data:") || uri.starts_with("blob:");
}

bool is_desktop_link(std::string_view uri)
{
    return uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:")
           || uri.starts_with("tel:");
}

// A link the user clicked that the page cannot show goes to the desktop.
void open_clicked_link(WebKitNavigationAction* action, Policy& policy, const char* uri)
{
    if (!webkit_navigation_action_is_user_gesture(action)
        || webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
        || !is_desktop_link(uri))
        return;
    const Manifest& manifest = policy.app->manifest();
    PermissionSet permissions(manifest.allowed_commands, manifest.permission_window_pattern, manifest.opener_url_scope);
    if (!permissions.opener_allows(uri))
        return;
    if (policy.presses == 0 || policy.opened_at == policy.presses) {
        record_outside(OutsideRecord::Link, "Did not open a link of the web page: one link is opened per click");
        return;
    }
    policy.opened_at = policy.presses;
    open_with_default_handler(uri, [](Expected<void, std::string> opened) {
        if (!opened)
            record_outside(OutsideRecord::LinkFailed, "Failed to open a link: " + opened.error());
    });
}

gboolean on_press(GtkWidget*, GdkEvent*, gpointer data)
{
    ++static_cast<Policy*>(data)->presses;
    return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto& policy = *static_cast<Policy*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (is_app_uri(uri) || frame_may_load(uri ? uri : "")) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
            open_clicked_link(action, policy, uri);
        }
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        webkit_policy_decision_ignore(decision);
        open_clicked_link(action, policy, webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response);
        if ((main_frame && !is_app_uri(uri)) || !webkit_response_policy_decision_is_mime_type_supported(response))
            webkit_policy_decision_ignore(decision);
        else
            webkit_policy_decision_use(decision);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// A main frame that commits anything but the app scheme is sent back home;
// every commit replaces the page.
void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data)
{
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    static_cast<Policy*>(data)->app->page_replaced();
    if (!is_app_uri(webkit_web_view_get_uri(web_view))) {
        record_outside(OutsideRecord::Navigation, "The page left the application; loading it again");
        webkit_web_view_load_uri(web_view, kAppPage);
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr; // never a second window
}

} // namespace

void install_navigation_policy(WebKitWebView* web_view, Application& app)
{
    auto* policy = new Policy{&app};
    g_object_set_data_full(G_OBJECT(web_view), "vesper-navigation", policy,
                           [](gpointer p) { delete static_cast<Policy*>(p); });
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), policy);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), policy);
    g_signal_connect(web_view, "button-press-event", G_CALLBACK(on_press), policy);
    g_signal_connect(web_view, "key-press-event", G_CALLBACK(on_press), policy);
    g_signal_connect(web_view, "create", G_CALLBACK(on_create), nullptr);
}

void suspend_navigation_policy(WebKitWebView* web_view)
{
    for (auto* handler : {reinterpret_cast<gpointer>(on_decide_policy), reinterpret_cast<gpointer>(on_load_changed)})
        g_signal_handlers_block_matched(web_view, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, handler, nullptr);
}

} // namespace vesper::shell
