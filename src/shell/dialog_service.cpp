// Dialogs: the file-save dialog of "plugin:dialog|save", and the alert,
// confirm and prompt boxes of the application's own document shown as
// desktop message dialogs.
#include <filesystem>
#include <unordered_set>
#include <vector>

#include "core/text.h"
#include "shell/invoke_key.h"
#include "shell/page_scripts.h"
#include "shell/service.h"
#include "shell/window.h"

namespace vesper::shell {

namespace {

// Kept alive by the response handler's closure and deleted when that handler is released, so the
// reply can be sent whenever the user answers.
struct SaveRequest {
    std::shared_ptr<Responder> responder;
};

// Reads an option from the "options" object when args has one, else from args itself; with
// {"options":{}} a top-level "title" is not seen.
std::optional<JsonView> option(const JsonView& args, const char* key)
{
    // The options may come as they are or inside "options".
    auto options = args.find("options");
    return (options && options->is_object() ? *options : args).find(key);
}

void add_filters(GtkFileChooser* chooser, const std::optional<JsonView>& filters)
{
    if (!filters)
        return;
    // Each object entry becomes one named filter with a "*.ext" pattern per string extension:
    // {"name":"Images","extensions":["png","jpg"]} matches *.png and *.jpg; other entries are
    // skipped.
    for (const JsonView filter : filters->elements()) {
        if (!filter.is_object())
            continue;
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        if (auto name = filter.find("name"); name && name->is_string())
            gtk_file_filter_set_name(gtk_filter, std::string(name->string()).c_str());
        if (auto extensions = filter.find("extensions"))
            for (const JsonView extension : extensions->elements())
                if (extension.is_string())
                    gtk_file_filter_add_pattern(gtk_filter, ("*." + std::string(extension.string())).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter); // takes the floating reference
    }
}

void on_save_response(GtkDialog* dialog, gint response, gpointer data)
{
    auto* request = static_cast<SaveRequest*>(data);
    // A cancel, a closed window or an accept with no file name all answer null.
    if (response == GTK_RESPONSE_ACCEPT) {
        g_autofree char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        request->responder->respond(file ? Reply::text(display_path(file)) : Reply::null());
    } else {
        request->responder->respond(Reply::null());
    }
    // Destroying the dialog drops its handlers, whose destroy notify frees the SaveRequest, and
    // its destroy signal removes it from the open set.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The dialogs open for the page, closed as cancelled when it is replaced.
using OpenDialogs = std::unordered_set<GtkWidget*>;

// The set is reached by address from the destroy handler, so it must stay at one place while the
// dialog exists.
void track(OpenDialogs& open, GtkWidget* dialog)
{
    open.insert(dialog);
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* dialog, gpointer open) {
                         static_cast<OpenDialogs*>(open)->erase(dialog);
                     }),
                     &open);
}

void show_save_dialog(ShellCall& call, OpenDialogs& open)
{
    const auto args = JsonView::root(call.args);
    const auto title = option(args, "title");
    const std::string title_text = title && title->is_string() ? std::string(title->string()) : "Save File";
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title_text.c_str(), call.window.gtk_window(),
        GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    // GTK asks before overwriting an existing file.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const auto can_create = option(args, "canCreateDirectories");
    // Folder creation stays on unless canCreateDirectories is the boolean false.
    gtk_file_chooser_set_create_folders(chooser, !can_create || !can_create->is_boolean() || can_create->boolean());
    // A directory becomes the starting folder; otherwise an existing parent becomes the folder and
    // the last component the suggested name, so "/home/u/report.txt" opens /home/u with report.txt
    // filled in.
    if (const auto path = option(args, "defaultPath"); path && path->is_string()) {
        std::filesystem::path default_path(std::string(path->string()));
        std::error_code ec;
        if (std::filesystem::is_directory(default_path, ec)) {
            gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
        } else {
            if (default_path.has_parent_path() && std::filesystem::is_directory(default_path.parent_path(), ec))
                gtk_file_chooser_set_current_folder(chooser, default_path.parent_path().c_str());
            if (default_path.has_filename())
                gtk_file_chooser_set_current_name(chooser, default_path.filename().c_str());
        }
    }
    add_filters(chooser, option(args, "filters"));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // Holds a share of the responder so it outlives this call.
    auto* request = new SaveRequest{call.responder};
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_save_response), request,
                          [](gpointer p, GClosure*) { delete static_cast<SaveRequest*>(p); }, G_CONNECT_DEFAULT);
    track(open, dialog);
    gtk_widget_show(dialog);
}

// The dialogs of the application's own document, marked by its page
// script; a frame's dialogs (and any before-unload question, which carries
// no text of the page) are answered as dismissed without showing anything.
struct ScriptDialogs {
    // A new random mark per service, built into the marking script by attach.
    InvokeKey mark = InvokeKey::draw();
    OpenDialogs open;
};

gboolean on_script_dialog(WebKitWebView* web_view, WebKitScriptDialog* script_dialog, gpointer data)
{
    auto& dialogs = *static_cast<ScriptDialogs*>(data);
    const auto& mark = dialogs.mark;
    const auto type = webkit_script_dialog_get_dialog_type(script_dialog);
    // A null message is read as empty, which then fails the mark check below.
    const std::string_view message = webkit_script_dialog_get_message(script_dialog) ?: "";
    const std::size_t mark_size = mark.text().size();
    // A before-unload question is confirmed without showing anything, so the page is always let
    // go.
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(script_dialog, TRUE); // leave
        return TRUE;
    }
    // Only a message beginning with the exact mark is shown; any other alert or prompt is handled
    // silently, and a confirm answers false.
    if (message.size() < mark_size || !mark.matches(message.substr(0, mark_size))) {
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(script_dialog, FALSE);
        return TRUE; // a prompt left unanswered gives null
    }
    // The mark is stripped, so the user sees only the page's text.
    const std::string text(message.substr(mark_size));
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(web_view));
    // The text goes through "%s" so percent signs in it are shown literally; alerts get one OK
    // button, confirms and prompts get OK and Cancel.
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s", text.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        GtkWidget* entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(script_dialog) ?: "");
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), entry);
        gtk_widget_show(entry);
        // The response handler finds the entry again through this key.
        g_object_set_data(G_OBJECT(dialog), "vesper-entry", entry);
    }
    // The reference keeps the WebKit dialog alive after this handler returns TRUE; the closure's
    // destroy notify drops it when the GTK dialog goes away.
    webkit_script_dialog_ref(script_dialog);
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
            auto* script_dialog = static_cast<WebKitScriptDialog*>(data);
            switch (webkit_script_dialog_get_dialog_type(script_dialog)) {
            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
                webkit_script_dialog_confirm_set_confirmed(script_dialog, response == GTK_RESPONSE_OK);
                break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT:
                // A prompt answered with Cancel gets no text set, which the page sees as null.
                if (response == GTK_RESPONSE_OK)
                    webkit_script_dialog_prompt_set_text(
                        script_dialog, gtk_entry_get_text(GTK_ENTRY(g_object_get_data(G_OBJECT(dialog), "vesper-entry"))));
                break;
            default:
                break;
            }
            // Closing completes the asynchronously handled dialog, so WebKit returns the answer to
            // the page's script before the GTK dialog is destroyed.
            webkit_script_dialog_close(script_dialog);
            gtk_widget_destroy(GTK_WIDGET(dialog));
        }),
        script_dialog, [](gpointer p, GClosure*) { webkit_script_dialog_unref(static_cast<WebKitScriptDialog*>(p)); },
        G_CONNECT_DEFAULT);
    track(dialogs.open, dialog);
    gtk_widget_show(dialog);
    return TRUE;
}

// The page script that marks the application document's own dialogs.
std::string marking_script(const InvokeKey& mark)
{
    // The placeholder in the page script is swapped for the mark as a JSON string literal, quoted
    // and escaped.
    constexpr std::string_view placeholder = "__VESPER_DIALOG_MARK__";
    std::string script(scripts::dialogs_script());
    script.replace(script.find(placeholder), placeholder.size(), nlohmann::json(mark.text()).dump());
    return script;
}

class DialogService final : public Service {
public:
    std::string_view name() const override { return "dialog"; }

    void attach(MainWindow& window) override
    {
        // Top frame of the app page only, in the page's own world, before
        // the page's scripts.
        static const char* const allow_list[] = {"app://localhost/*", nullptr};
        g_autoptr(WebKitUserScript) script = webkit_user_script_new(
            marking_script(m_dialogs.mark).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(window.web_view()), script);
        // The handler receives m_dialogs by address, so the service must stay in place while the
        // web view can raise dialogs.
        g_signal_connect(window.web_view(), "script-dialog", G_CALLBACK(on_script_dialog), &m_dialogs);
    }

    bool handle(ShellCall& call) override
    {
        // Only "save" is claimed; any other command returns false.
        if (call.command.command != "save")
            return false;
        show_save_dialog(call, m_dialogs.open);
        return true;
    }

    void page_replaced() override
    {
        // Each answers as cancelled and is destroyed, leaving the set.
        const std::vector<GtkWidget*> open(m_dialogs.open.begin(), m_dialogs.open.end());
        // Cancel answers null for the save dialog; for script dialogs a confirm answers false and
        // a prompt is left without text.
        for (GtkWidget* dialog : open)
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    }

private:
    // Holds the mark and the open set, which attach and the dialog handlers point into.
    ScriptDialogs m_dialogs;
};

} // namespace

std::unique_ptr<Service> make_dialog_service() { return std::make_unique<DialogService>(); }

} // namespace vesper::shell
