/*
 * Assembles and runs the GTK/WebKit window that hosts the app page, and routes the page's command
 * calls. AppBuilder collects services, a setup hook, a command handler and an optional test
 * harness. build initialises GTK, runs each service's initialize over one shared ServiceSetup,
 * supplies a refusing clipboard and a dropping notifier when no service set them, and packs
 * everything into an Application. run builds the web context, schemes, user scripts and window,
 * calls the setup hook, then enters gtk_main. route sends plugin: commands through permission
 * checks to the named service, and all other commands to the harness and then the handler.
 */
#include "shell/application.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <gtk/gtk.h>

#include "platform/log.h"
#include "platform/unavailable_services.h"
#include "shell/bridge.h"
#include "shell/page_scripts.h"
#include "shell/schemes.h"
#include "shell/test_harness.h"

namespace vesper::shell {

namespace {

// In the page's own script world unless a world is named.
void add_page_script(WebKitUserContentManager* content, const std::string& source, const char* world = nullptr)
{
    // Top frame only, before the page's own scripts, and only on the app scheme.
    static const char* const allow_list[] = {"app://localhost/*", nullptr};
    // The world-specific constructor is used only when a world name is given; both forms inject at
    // document start, into the top frame only, on pages matching allow_list.
    g_autoptr(WebKitUserScript) script =
        world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow_list,
                                                 nullptr)
              : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
}

} // namespace

// Everything the builder collects, kept behind a unique_ptr so that moving the builder moves a
// single pointer.
struct AppBuilder::State {
    // Each builder draws its key once, at construction; build moves it into the application.
    InvokeKey key = InvokeKey::draw();
    std::vector<std::unique_ptr<Service>> services;
    SetupHook setup;
    CommandHandler handler;
    std::shared_ptr<TestHarness> harness;
};

AppBuilder::AppBuilder() : m_state(std::make_unique<State>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::service(std::unique_ptr<Service> service)
{
    m_state->services.push_back(std::move(service));
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook)
{
    m_state->setup = std::move(hook);
    return *this;
}

AppBuilder& AppBuilder::command_handler(CommandHandler handler)
{
    m_state->handler = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::test_harness(std::shared_ptr<TestHarness> harness)
{
    m_state->harness = std::move(harness);
    return *this;
}

// Rvalue-qualified: build moves the collected state out, so the builder is spent afterwards.
Expected<ApplicationPtr, std::string> AppBuilder::build(Manifest manifest) &&
{
    // A missing display ends the process with exit code 1 instead of returning an error.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "Failed to initialize GTK: cannot open display %s\n", display ? display : "(unset)");
        std::exit(1);
    }
    auto paths = Paths::from_environment();
    if (m_state->harness)
        m_state->harness->extend_assets(manifest.assets);

    // The shell's own window service answers before the registered ones.
    std::vector<std::unique_ptr<Service>> services;
    // Initialised first and searched first, so the window service wins over a registered service
    // of the same name.
    services.push_back(make_window_service());
    for (auto& service : m_state->services)
        services.push_back(std::move(service));

    ServiceSetup setup{manifest, paths, nullptr, nullptr, {}};
    // Services initialise in order; the first failure aborts the build, and its message is
    // prefixed with the service name.
    for (auto& service : services) {
        auto initialised = service->initialize(setup);
        if (!initialised)
            return unexpected(std::string(service->name()) + ": " + initialised.error());
    }
    // With no clipboard service, put_text and put_image fail with this reason; without a
    // notification service, notifications are silently dropped.
    if (!setup.clipboard)
        setup.clipboard = std::make_unique<UnavailableClipboard>("no clipboard service is registered");
    if (!setup.notifications)
        setup.notifications = std::make_unique<NoNotifications>();
    auto context = std::make_unique<AppContext>(paths, ServiceSettings::from_environment(), std::move(setup.clipboard),
                                                std::move(setup.notifications));

    Application::Parts parts{std::move(manifest),     std::move(m_state->key),
                             paths,                   std::move(services),
                             std::move(setup.page_scripts), std::move(m_state->setup),
                             std::move(m_state->handler),   std::move(m_state->harness),
                             std::move(context)};
    return ApplicationPtr(new Application(std::move(parts)));
}

void ApplicationDeleter::operator()(Application* app) const { delete app; }

int run_application(Application& app) { return app.run(); }

AppContext& application_context(Application& app) { return app.context(); }

bool open_display() { return gtk_init_check(nullptr, nullptr); }

Application::Application(Parts parts)
    : m_parts(std::move(parts))
    , m_permissions(m_parts.manifest.allowed_commands, m_parts.manifest.permission_window_pattern,
                    m_parts.manifest.opener_url_scope)
{
}

Application::~Application()
{
    // The window is destroyed before the bridge; the remaining members follow in reverse
    // declaration order.
    m_window.reset();
    m_bridge.reset();
}

void Application::create_window()
{
    // The sandbox, download refusal and schemes are all set on the context before any web view
    // uses it; the asset scheme is added only when the manifest enables it.
    auto website_data = new_website_data_manager(m_parts.paths);
    m_web_context = new_web_context(website_data.get(),
                                    m_parts.harness ? m_parts.harness->options().web_process_memory_mb : std::nullopt);
    if (m_parts.harness)
        m_parts.harness->prepare_web_context(m_web_context.get());
    enable_sandbox_where_possible(m_web_context.get());
    refuse_downloads(m_web_context.get());
    register_scheme_security(m_web_context.get());
    register_app_scheme(m_web_context.get(), m_parts.manifest.assets, content_security_policy(m_parts.manifest));
    if (m_parts.manifest.asset_protocol) {
        auto data_dir = m_parts.paths.app_local_data_dir();
        // Without a data directory, the asset scope is resolved against an empty path.
        register_asset_scheme(m_web_context.get(),
                              resolve_asset_scope(m_parts.manifest, data_dir ? *data_dir : std::filesystem::path()));
    }

    m_content = adopt(webkit_user_content_manager_new());
    // The bridge is made after the content manager it uses and before the web view that takes that
    // manager.
    m_bridge = std::make_unique<Bridge>(m_content.get(), *this);
    // The key and the message handler live in the bridge's own world; the
    // page's world gets the half without them.
    add_page_script(m_content.get(), bridge_world_script(m_parts.key), kBridgeWorld);
    // Page-world scripts are added in this order: the bridge, the drag region, then the scripts
    // the services supplied.
    add_page_script(m_content.get(), std::string(scripts::bridge_script()));
    add_page_script(m_content.get(), std::string(scripts::drag_region_script()));
    for (const auto& script : m_parts.page_scripts)
        add_page_script(m_content.get(), script);

    auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context.get(),
                                                  "user-content-manager", m_content.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(web_view);
    // Developer tools and windows opened by scripts are turned off for the app page.
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The app scheme is a local scheme (so that it alone may show asset
    // files); without this its page would be an origin of one document and
    // could not load its own modules. No file: document ever commits.
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

    // The window takes the view; services and the harness attach only once it exists, and the page
    // load starts last so every hook is in place first.
    m_window = std::make_unique<MainWindow>(m_parts.manifest, web_view);
    install_navigation_policy(web_view, *this);
    refuse_printing(web_view);
    end_unresponsive_web_processes(web_view);
    install_web_process_recovery(*m_window, *this);
    for (auto& service : m_parts.services)
        service->attach(*m_window);
    if (m_parts.harness)
        m_parts.harness->attach(*this, *m_window);

    webkit_web_view_load_uri(web_view, kAppPage);
    // A window that stays hidden still loads its page.
    if (m_parts.manifest.window.visible)
        m_window->show();
}

int Application::run()
{
    // The setup hook runs after the window is built and its page load has started, but before
    // gtk_main handles any event.
    create_window();
    if (m_parts.setup)
        m_parts.setup(*m_parts.context);
    gtk_main();
    // With a harness, its exit status becomes the result; otherwise 0 once gtk_main returns.
    return m_parts.harness ? m_parts.harness->exit_status() : 0;
}

void Application::page_replaced()
{
    // The bridge forgets the old page first, then each service hears of the change, then the
    // context.
    if (m_bridge)
        m_bridge->forget_page();
    for (auto& service : m_parts.services)
        service->page_replaced();
    m_parts.context->page_replaced();
}

Service* Application::find_service(std::string_view name)
{
    for (auto& service : m_parts.services)
        if (service->name() == name)
            return service.get();
    return nullptr;
}

void Application::route(CommandCall call)
{
    // Kept apart: the call itself moves on to the handler.
    const std::string name = call.name;
    const std::shared_ptr<Responder> responder = call.responder;
    try {
        // plugin: names go only to services, and only after four checks in this order: the name
        // parses, no refusal came with the call, the window is open, and the window's label grants
        // the command.
        if (name.starts_with("plugin:")) {
            auto command = parse_shell_command(name);
            if (!command) {
                responder->respond(Reply::rejection("Command " + name + " not found"));
                return;
            }
            if (call.refusal) {
                responder->respond(Reply::rejection(*call.refusal));
                return;
            }
            if (!m_window || !m_window->is_open()) {
                responder->respond(Reply::rejection(name + " failed: the window is closed"));
                return;
            }
            if (!m_permissions.allows(name, m_window->label())) {
                responder->respond(Reply::rejection(name + " not allowed: the application grants the window `"
                                                    + m_window->label() + "` no permission for this command"));
                return;
            }
            Service* service = find_service(command->service);
            ShellCall shell_call{*command, std::move(call.args), responder, *m_parts.context, *m_window, m_permissions};
            // An unknown service and a service that declines the call get the same rejection.
            if (!service || !service->handle(shell_call))
                responder->respond(Reply::rejection(name + " is not available: this program does not provide it"));
            return;
        }
        // A call carrying a refusal skips the harness but still reaches the handler, which
        // receives the whole call, refusal included.
        if (!call.refusal && m_parts.harness
            && m_parts.harness->handle_command(*m_parts.context, name, call.args, responder))
            return;
        if (!m_parts.handler || !m_parts.handler(*m_parts.context, std::move(call)))
            responder->respond(Reply::rejection("Command " + name + " not found"));
    } catch (const std::exception& e) {
        // A standard exception thrown while routing is logged and turned into a generic rejection,
        // so the page still gets an answer.
        LOG_ERROR("vesper_lib::shell", "Command {} failed in the shell: {}", quote_text(name), e.what());
        responder->respond(Reply::rejection("Command " + name + " failed in the shell"));
    }
}

// True only for kAppScheme with host localhost, path /index.html, and no port, user info or query;
// a fragment is not checked.
bool is_app_page(const char* uri)
{
    if (!uri)
        return false;
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    return parsed && g_strcmp0(g_uri_get_scheme(parsed), kAppScheme) == 0
           && g_strcmp0(g_uri_get_host(parsed), "localhost") == 0 && g_uri_get_port(parsed) == -1
           && !g_uri_get_userinfo(parsed) && g_strcmp0(g_uri_get_path(parsed), "/index.html") == 0
           && !g_uri_get_query(parsed);
}

} // namespace vesper::shell
