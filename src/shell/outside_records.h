#pragma once
// Records of what outside content (a frame, or the page itself) makes the
// shell refuse or fail: at most one a second per kind, the others counted
// in one record of that kind a second later, so that no page can flood the
// capped log. Main thread only.
#include <string>

namespace vesper::shell {

enum class OutsideRecord {
    Download,   // a download the engine started
    Print,      // a print request
    Link,       // a link not handed to the opener
    LinkFailed, // the opener could not open a link
    Bridge,     // a refused command call
    Navigation, // the main frame sent back to the app's page
    Count
};

void record_outside(OutsideRecord kind, const std::string& text);

} // namespace vesper::shell
