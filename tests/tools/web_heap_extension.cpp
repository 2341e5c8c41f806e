// Web process extension of the test host (never loaded by the program): gives
// the app page's own script world `vesperTestHeap(collect)`, which runs a full
// synchronous garbage collection first when `collect` is true and answers the
// script heap's figures as JSON text: {heapSize, heapCapacity,
// extraMemorySize, objectCount, protectedObjectCount, globalObjectCount,
// objectTypeCounts: {class: count}}.
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>

// Exported by JavaScriptCore for its own tools, without a public header.
extern "C" JSObjectRef JSGetMemoryUsageStatistics(JSContextRef context);
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

namespace {

JSValueRef heap(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                JSValueRef*)
{
    if (count > 0 && JSValueToBoolean(context, arguments[0]))
        JSSynchronousGarbageCollectForDebugging(context);
    JSObjectRef stats = JSGetMemoryUsageStatistics(context);
    JSStringRef json = JSValueCreateJSONString(context, stats, 0, nullptr);
    if (!json)
        return JSValueMakeNull(context);
    JSValueRef text = JSValueMakeString(context, json);
    JSStringRelease(json);
    return text;
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage*, WebKitFrame* frame, gpointer)
{
    if (!webkit_frame_is_main_frame(frame))
        return;
    const char* uri = webkit_frame_get_uri(frame);
    if (!uri || std::strncmp(uri, "app://localhost/", 16) != 0)
        return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_global_context(frame);
    G_GNUC_END_IGNORE_DEPRECATIONS
    JSStringRef name = JSStringCreateWithUTF8CString("vesperTestHeap");
    JSObjectRef function = JSObjectMakeFunctionWithCallback(context, name, heap);
    JSObjectSetProperty(context, JSContextGetGlobalObject(context), name, function, kJSPropertyAttributeDontEnum,
                        nullptr);
    JSStringRelease(name);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*)
{
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
