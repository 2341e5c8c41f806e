#pragma once
// Following a redirect: the next request after a 3xx answer with Location.
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/http.h"

namespace vesper::http::detail {

// 301, 302, 303, 307 and 308 are followed; other answers are final.
bool is_followed_redirect(long status);

// The request to send after `previous` was answered with `status` and
// `location` (resolved against its URL):
// - 303, and 301 or 302 to a POST, turn it into a GET without body and
//   without Content-Type; 307 and 308 repeat it as it was;
// - to another origin (scheme, host or port), its Host header and the
//   headers marked origin_only are left out.
// Fails with a reason when the location is no http(s) URL, when it would
// leave https for http, or when a body would go on to another origin.
Expected<Request, std::string> redirected_request(const Request& previous, long status, std::string_view location);

} // namespace vesper::http::detail
