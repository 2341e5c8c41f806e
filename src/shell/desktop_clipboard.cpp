/*
 * Puts text or an RGBA image on the GTK clipboard from any thread by running the work on the main
 * loop and blocking until it ends. Each published value lives in a heap Content that the clipboard
 * owns once it is set. GTK serves requests for it through get, and frees it through clear when
 * another owner or newer content takes over. An atomic flag is set after each successful publish
 * and cleared in clear, so any thread can ask whether this process still owns the clipboard.
 */
#include "shell/desktop_services.h"

#include <atomic>
#include <future>
#include <limits>

#include <gtk/gtk.h>

#include "platform/main_thread.h"

namespace vesper::shell {

namespace {

// Runs fn on the main loop and waits for it; inline when already there.
template <class F>
auto on_main_and_wait(F fn) -> decltype(fn())
{
    // Running inline is needed here: a main loop cannot run a posted task while its own thread is
    // blocked waiting for that task.
    if (g_main_context_is_owner(g_main_context_default()))
        return fn();
    std::promise<decltype(fn())> done;
    auto result = done.get_future();
    // Capturing by reference holds because the caller stays blocked in get until set_value has
    // run.
    post_to_main([&] { done.set_value(fn()); });
    return result.get();
}

class GtkDesktopClipboard;

// What the clipboard serves while this process owns it.
struct Content {
    // Lets the static clear callback reach the clipboard whose flag it resets.
    GtkDesktopClipboard* owner;
    std::string text;
    GdkPixbuf* image = nullptr;
    ~Content()
    {
        if (image)
            g_object_unref(image);
    }
};

class GtkDesktopClipboard final : public DesktopClipboard {
public:
    Expected<void, std::string> put_text(const std::string& text) override
    {
        return on_main_and_wait([&] { return publish(new Content{this, text}); });
    }

    Expected<void, std::string> put_image(int width, int height, std::vector<std::uint8_t> rgba) override
    {
        // Bounding width by a quarter of the int maximum keeps the row stride width * 4 from
        // overflowing, and the buffer must hold exactly four bytes per pixel; for example, 3 by 2
        // needs 24.
        if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() / 4
            || rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
            return unexpected(std::string("the image size does not match its pixels"));
        // The pixels move to the heap so the GBytes can own them; the pixbuf keeps a reference to
        // the bytes, so after the unref below the vector lives until the pixbuf is freed.
        auto* pixels = new std::vector<std::uint8_t>(std::move(rgba));
        GBytes* bytes = g_bytes_new_with_free_func(pixels->data(), pixels->size(),
                                                   [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                                   pixels);
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4);
        g_bytes_unref(bytes);
        if (!pixbuf)
            return unexpected(std::string("the image cannot be put on the clipboard"));
        return on_main_and_wait([&] {
            auto* content = new Content{this, {}};
            content->image = pixbuf;
            return publish(content);
        });
    }

    bool holds_content() const override { return m_holding.load(); }

private:
    // On the main thread; takes the content over.
    Expected<void, std::string> publish(Content* content)
    {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        if (content->image)
            gtk_target_list_add_image_targets(list, 0, TRUE);
        else
            gtk_target_list_add_text_targets(list, 0);
        int count = 0;
        GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
        gboolean set = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), &GtkDesktopClipboard::get,
                                                   &GtkDesktopClipboard::clear, content);
        gtk_target_table_free(targets, count);
        gtk_target_list_unref(list);
        if (!set) {
            // The content is freed here, because GTK took no ownership of it.
            delete content;
            return unexpected(std::string("the clipboard could not be taken over"));
        }
        // The flag is set only after the call: replacing this process's own earlier content runs
        // that content's clear inside gtk_clipboard_set_with_data, which resets the flag first.
        m_holding = true;
        gtk_clipboard_set_can_store(clipboard, nullptr, 0);
        return {};
    }

    static void get(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data)
    {
        auto* content = static_cast<Content*>(data);
        if (content->image)
            gtk_selection_data_set_pixbuf(selection, content->image);
        else
            gtk_selection_data_set_text(selection, content->text.data(), static_cast<gint>(content->text.size()));
    }

    // Another owner took the clipboard, or new content replaced this one.
    static void clear(GtkClipboard*, gpointer data)
    {
        auto* content = static_cast<Content*>(data);
        content->owner->m_holding = false;
        delete content;
    }

    // Atomic because holds_content may be read on any thread while the main loop writes it.
    std::atomic<bool> m_holding{false};
};

} // namespace

std::unique_ptr<DesktopClipboard> DesktopClipboard::create() { return std::make_unique<GtkDesktopClipboard>(); }

} // namespace vesper::shell
