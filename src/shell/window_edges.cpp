// Resizing a window without system decorations: thin invisible strips along
// its edges show a resize cursor and hand a press to the window manager.
#include "shell/window.h"

namespace vesper::shell {

namespace {

// Width in pixels of each strip, set through its size request: the across-side of a strip is 5 and
// the along-side is left to the overlay.
constexpr int kEdgeThickness = 5;
// How far from each end of a strip, in pixels, the press counts as a corner instead of the plain
// side.
constexpr int kCornerLength = 16;

enum class Side { Top, Bottom, Left, Right };

// Per-strip data handed to the signal handlers; the event box owns it through its object data, so
// it lives exactly as long as the box.
struct Strip {
    Side side;
    GtkWindow* window;
};

// Maps a point inside a strip to the edge to resize, using the strip's own allocated size: the
// ends within kCornerLength give the diagonal edges, the rest the straight one.
GdkWindowEdge edge_at(const Strip& strip, GtkWidget* widget, double x, double y)
{
    int width = gtk_widget_get_allocated_width(widget);
    int height = gtk_widget_get_allocated_height(widget);
    switch (strip.side) {
    case Side::Top:
        // For a top strip 800 wide, x = 10 gives north-west, x = 790 (past 784) gives north-east,
        // and x = 400 gives north.
        return x < kCornerLength ? GDK_WINDOW_EDGE_NORTH_WEST
               : x > width - kCornerLength ? GDK_WINDOW_EDGE_NORTH_EAST
                                           : GDK_WINDOW_EDGE_NORTH;
    case Side::Bottom:
        return x < kCornerLength ? GDK_WINDOW_EDGE_SOUTH_WEST
               : x > width - kCornerLength ? GDK_WINDOW_EDGE_SOUTH_EAST
                                           : GDK_WINDOW_EDGE_SOUTH;
    case Side::Left:
        return y < kCornerLength ? GDK_WINDOW_EDGE_NORTH_WEST
               : y > height - kCornerLength ? GDK_WINDOW_EDGE_SOUTH_WEST
                                            : GDK_WINDOW_EDGE_WEST;
    case Side::Right:
        return y < kCornerLength ? GDK_WINDOW_EDGE_NORTH_EAST
               : y > height - kCornerLength ? GDK_WINDOW_EDGE_SOUTH_EAST
                                            : GDK_WINDOW_EDGE_EAST;
    }
    // Only reached for a Side value outside the four enumerators.
    return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// Named cursor for each edge, passed to gdk_cursor_new_from_name; unknown edges get the default
// cursor.
const char* cursor_name(GdkWindowEdge edge)
{
    switch (edge) {
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    }
    return "default";
}

// Sets the cursor on every motion, so it follows the pointer between corner and side parts of the
// same strip.
gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data)
{
    auto* strip = static_cast<Strip*>(data);
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window)
        return FALSE;
    GdkCursor* cursor =
        gdk_cursor_new_from_name(gdk_window_get_display(window), cursor_name(edge_at(*strip, widget, event->x, event->y)));
    gdk_window_set_cursor(window, cursor);
    // The window holds its own reference once the cursor is set, and a display without the named
    // cursor yields null.
    if (cursor)
        g_object_unref(cursor);
    return TRUE;
}

gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    auto* strip = static_cast<Strip*>(data);
    // Only a single primary press resizes; double-click and other buttons fall through to the
    // widgets below.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY)
        return FALSE;
    gtk_window_begin_resize_drag(strip->window, edge_at(*strip, widget, event->x, event->y),
                                 static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

// Connected per strip, with the strip as data, so each of the four hides or shows itself.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    // A maximized or full-screen window has no edges to drag.
    bool fixed = event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
    // Hidden strips no longer take presses, so the page underneath gets the full window edge.
    gtk_widget_set_visible(GTK_WIDGET(data), !fixed);
    return FALSE;
}

} // namespace

// Adds one event box per side to the overlay, aligned to its side and stretched along it.
void add_resize_edges(GtkWindow* window, GtkOverlay* overlay)
{
    for (Side side : {Side::Top, Side::Bottom, Side::Left, Side::Right}) {
        GtkWidget* box = gtk_event_box_new();
        // Nothing is drawn, so the strips stay invisible over the web view.
        gtk_widget_set_app_paintable(box, TRUE);
        gtk_widget_add_events(box, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
        bool horizontal = side == Side::Top || side == Side::Bottom;
        gtk_widget_set_halign(box, horizontal ? GTK_ALIGN_FILL : (side == Side::Left ? GTK_ALIGN_START : GTK_ALIGN_END));
        gtk_widget_set_valign(box, horizontal ? (side == Side::Top ? GTK_ALIGN_START : GTK_ALIGN_END) : GTK_ALIGN_FILL);
        gtk_widget_set_size_request(box, horizontal ? -1 : kEdgeThickness, horizontal ? kEdgeThickness : -1);
        auto* strip = new Strip{side, window};
        // The destroy notify frees the Strip with the box, so the handlers below never see a freed
        // pointer while the box exists.
        g_object_set_data_full(G_OBJECT(box), "vesper-edge", strip, [](gpointer p) { delete static_cast<Strip*>(p); });
        g_signal_connect(box, "motion-notify-event", G_CALLBACK(on_motion), strip);
        g_signal_connect(box, "button-press-event", G_CALLBACK(on_press), strip);
        // Tied to the box, so the handler is disconnected when the box is destroyed even though
        // the window lives on.
        g_signal_connect_object(window, "window-state-event", G_CALLBACK(on_window_state), box, G_CONNECT_DEFAULT);
        gtk_overlay_add_overlay(overlay, box);
    }
}

} // namespace vesper::shell
