/*
 * Builds the top-level GTK window from the manifest's window settings, puts the web view in an
 * overlay with a bottom notice label, and tracks primary-button presses on the web view so a drag
 * can become a window move. The press, release and motion handlers keep m_last_press current.
 * move_on_drag then either starts the window manager's move at once or leaves it to the next
 * motion that passes the drag threshold. on_destroy clears both widget pointers and quits the main
 * loop, which is why most methods check m_window first.
 */
#include "shell/window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace vesper::shell {

namespace {

// Returns a new pixbuf the caller must unref, or null when the size is not positive or the buffer
// is not size*size*4 bytes long (a 32-pixel icon needs 4096 bytes).
GdkPixbuf* icon_from_rgba(const Manifest& manifest)
{
    const int size = manifest.window_icon_size;
    const auto& rgba = manifest.window_icon_rgba;
    if (size <= 0 || rgba.size() != static_cast<std::size_t>(size) * size * 4)
        return nullptr;
    GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4);
    // The pixbuf holds its own reference to the bytes, so dropping this one leaves the pixels
    // alive.
    g_bytes_unref(bytes);
    return pixbuf;
}

// The web view lays the page out in pixels of the desktop's text scale (the
// screen's font resolution over 96 dpi), so under large text a window of
// the configured size shows a page narrower than it is made for. The window
// opens that much larger, within the monitor's work area, never smaller
// than configured.
void set_default_size_for_text_scale(GtkWindow* window, const WindowConfig& config)
{
    GdkScreen* screen = gtk_window_get_screen(window);
    const double resolution = screen ? gdk_screen_get_resolution(screen) : -1;
    // For example, a resolution of 144 gives a scale of 1.5, so an 800x600 configuration asks for
    // 1200x900. An unset resolution (-1) or one of 96 or less keeps the scale at 1.
    const double scale = resolution > 96 ? resolution / 96 : 1;
    int width = static_cast<int>(std::ceil(config.width * scale));
    int height = static_cast<int>(std::ceil(config.height * scale));
    GdkDisplay* display = screen ? gdk_screen_get_display(screen) : nullptr;
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // When no monitor is marked primary, the first one is used.
    if (!monitor && display)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        width = std::min(width, area.width);
        height = std::min(height, area.height);
    }
    // With a 500-pixel-high work area and a configured height of 600, the height is clamped to 500
    // and then raised back to 600.
    gtk_window_set_default_size(window, std::max(width, config.width), std::max(height, config.height));
}

} // namespace

MainWindow::MainWindow(const Manifest& manifest, WebKitWebView* web_view)
    : m_label(manifest.window.label)
    , m_web_view(web_view)
{
    const auto& config = manifest.window;
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, config.title.c_str());
    set_default_size_for_text_scale(m_window, config);
    gtk_window_set_decorated(m_window, config.decorations);
    gtk_window_set_resizable(m_window, config.resizable);
    gtk_window_set_deletable(m_window, config.closable);
    gtk_window_set_keep_above(m_window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(m_window, config.skip_taskbar);
    gtk_window_set_accept_focus(m_window, config.focus);
    if (GdkPixbuf* icon = icon_from_rgba(manifest)) {
        gtk_window_set_icon(m_window, icon);
        g_object_unref(icon);
    }

    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(web_view));
    // Only an undecorated window lacks a frame to resize by, so only then are edges added.
    if (config.resizable && !config.decorations)
        add_resize_edges(m_window, GTK_OVERLAY(overlay));
    gtk_container_add(GTK_CONTAINER(m_window), overlay);

    m_notice = gtk_label_new(nullptr);
    gtk_widget_set_halign(m_notice, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(m_notice, GTK_ALIGN_END);
    gtk_widget_set_margin_bottom(m_notice, 48);
    // Keeps show_all in show() from revealing the empty label; only show_notice makes it visible.
    gtk_widget_set_no_show_all(m_notice, TRUE);
    g_autoptr(GtkCssProvider) style = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        style, "label { background: rgba(20, 16, 36, 0.92); color: #f5f3ff; padding: 10px 18px; border-radius: 8px; }",
        -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(m_notice), GTK_STYLE_PROVIDER(style),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), m_notice);
    // Clicks on the notice reach the web view beneath it.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), m_notice, TRUE);

    // These handlers return FALSE, so the page still receives every press, release and motion.
    g_signal_connect(web_view, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(web_view, "button-release-event", G_CALLBACK(on_button_release), this);
    g_signal_connect(web_view, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    if (config.maximized)
        gtk_window_maximize(m_window);
    if (config.fullscreen)
        gtk_window_fullscreen(m_window);
}

MainWindow::~MainWindow()
{
    // A pending timeout would later call on_notice_timeout with this freed object.
    if (m_notice_timeout)
        g_source_remove(m_notice_timeout);
    if (m_window) {
        // Disconnecting first means the destroy below neither reaches on_destroy nor quits the
        // main loop.
        g_signal_handlers_disconnect_by_data(m_window, this);
        g_signal_handlers_disconnect_by_data(m_web_view, this);
        gtk_widget_destroy(GTK_WIDGET(m_window));
    }
}

void MainWindow::show()
{
    if (m_window)
        gtk_widget_show_all(GTK_WIDGET(m_window));
}

void MainWindow::show_notice(const char* text)
{
    if (!m_window)
        return;
    gtk_label_set_text(GTK_LABEL(m_notice), text);
    gtk_widget_show(m_notice);
    if (m_notice_timeout)
        g_source_remove(m_notice_timeout);
    // Each call restarts the timer, so the notice stays up for 8 s after the latest text.
    m_notice_timeout = g_timeout_add_seconds(8, on_notice_timeout, this);
}

std::string MainWindow::notice() const
{
    // Returns an empty string while the notice is hidden or after the window is gone.
    if (!m_window || !gtk_widget_get_visible(m_notice))
        return {};
    return gtk_label_get_text(GTK_LABEL(m_notice));
}

gboolean MainWindow::on_notice_timeout(gpointer data)
{
    auto* self = static_cast<MainWindow*>(data);
    self->m_notice_timeout = 0;
    if (self->m_window)
        gtk_widget_hide(self->m_notice);
    return G_SOURCE_REMOVE;
}

bool MainWindow::move_on_drag()
{
    // A button of 0 means no primary press has been recorded, and the answer is false.
    if (m_last_press.button == 0)
        return false;
    // A press already released was a click: nothing to move.
    if (!m_last_press.held)
        return true;
    // With no event at hand, the move uses the current time; below the threshold the move waits
    // for on_motion.
    if (past_drag_threshold())
        begin_move(GDK_CURRENT_TIME);
    else
        m_last_press.move_wanted = true;
    return true;
}

bool MainWindow::past_drag_threshold() const
{
    // Compares the press point with the latest pointer position seen during the hold.
    return gtk_drag_check_threshold(GTK_WIDGET(m_web_view), m_last_press.x_root, m_last_press.y_root,
                                    m_last_press.at_x_root, m_last_press.at_y_root);
}

void MainWindow::begin_move(guint32 time)
{
    // The window manager takes the pointer from here until the release.
    m_last_press.move_wanted = false;
    // Clearing held makes on_motion ignore the motion of the window manager's move.
    m_last_press.held = false;
    if (m_window)
        gtk_window_begin_move_drag(m_window, static_cast<gint>(m_last_press.button), m_last_press.x_root,
                                   m_last_press.y_root, time);
}

gboolean MainWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto* self = static_cast<MainWindow*>(data);
    // The second press of a double click is a press like the first; the
    // GDK_2BUTTON_PRESS that follows it is not.
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
        const auto x = static_cast<gint>(event->x_root), y = static_cast<gint>(event->y_root);
        // The latest position starts at the press point, with the press held and no move wanted
        // yet.
        self->m_last_press = {event->button, x, y, true, x, y, false};
    }
    return FALSE;
}

gboolean MainWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto* self = static_cast<MainWindow*>(data);
    // Only the release of the recorded button ends the press; other buttons leave it held.
    if (event->button == self->m_last_press.button) {
        self->m_last_press.held = false;
        self->m_last_press.move_wanted = false;
    }
    return FALSE;
}

gboolean MainWindow::on_motion(GtkWidget*, GdkEventMotion* event, gpointer data)
{
    auto* self = static_cast<MainWindow*>(data);
    Press& press = self->m_last_press;
    if (!press.held)
        return FALSE;
    press.at_x_root = static_cast<gint>(event->x_root);
    press.at_y_root = static_cast<gint>(event->y_root);
    // A deferred move starts at the first motion past the threshold, using that event's timestamp.
    if (press.move_wanted && self->past_drag_threshold())
        self->begin_move(event->time);
    return FALSE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer data)
{
    auto* self = static_cast<MainWindow*>(data);
    // Later calls see the null pointers and leave the destroyed widgets alone.
    self->m_window = nullptr;
    self->m_web_view = nullptr;
    gtk_main_quit();
}

} // namespace vesper::shell
