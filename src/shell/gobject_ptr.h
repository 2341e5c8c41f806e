#pragma once
// Owning pointers for GObjects and other GLib-counted values.
#include <memory>

#include <glib-object.h>

namespace vesper::shell {

struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns.
template <class T>
GObjectPtr<T> adopt(T* object)
{
    return GObjectPtr<T>(object);
}

} // namespace vesper::shell
