#pragma once
// The one window: a GTK window without system decorations, resizable from
// its edges, holding the web view.
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/manifest.h"

namespace vesper::shell {

class MainWindow {
public:
    // Takes the web view (floating) into the new window.
    MainWindow(const Manifest& manifest, WebKitWebView* web_view);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    const std::string& label() const { return m_label; }
    // Null once the window has been destroyed.
    GtkWindow* gtk_window() const { return m_window; }
    WebKitWebView* web_view() const { return m_web_view; }
    bool is_open() const { return m_window != nullptr; }

    // Moves the window with the primary press in the web view that is still
    // held, once the pointer has gone past the drag threshold from where it
    // was pressed (at once if it already has), so that a click and a double
    // click stay clicks. False when no press has been seen.
    bool move_on_drag();

    void show();

    // A short line over the bottom of the page for a few seconds.
    void show_notice(const char* text);
    // The notice shown now, or nothing.
    std::string notice() const;

private:
    struct Press {
        guint button = 0; // 0: none yet
        gint x_root = 0;
        gint y_root = 0;
        bool held = false;
        // Where the pointer is while the button is held.
        gint at_x_root = 0;
        gint at_y_root = 0;
        // A move waits for the pointer to pass the threshold.
        bool move_wanted = false;
    };
    bool past_drag_threshold() const;
    void begin_move(guint32 time);

    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_notice_timeout(gpointer self);

    std::string m_label;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_web_view = nullptr;
    Press m_last_press;
    GtkWidget* m_notice = nullptr; // a label in the overlay
    guint m_notice_timeout = 0;
};

// Invisible strips along the window's edges that start a resize.
void add_resize_edges(GtkWindow* window, GtkOverlay* overlay);

} // namespace vesper::shell
