// Nothing in the window prints: the app's page never asks, and a frame's
// print() would open the desktop's print dialog, modal, at load and without
// end, stopping the page while it is open.
#include "shell/application.h"
#include "shell/outside_records.h"

namespace vesper::shell {

namespace {

gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer)
{
    record_outside(OutsideRecord::Print, "Refused a print request of the web page");
    return TRUE; // handled: no dialog, nothing printed
}

} // namespace

void refuse_printing(WebKitWebView* web_view)
{
    g_signal_connect(web_view, "print", G_CALLBACK(on_print), nullptr);
}

} // namespace vesper::shell
