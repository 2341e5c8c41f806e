#pragma once
// Content types of the files the schemes serve.
#include <string_view>

namespace vesper::shell {

// By the path's extension; "application/octet-stream" when unknown.
std::string_view mime_type_for_path(std::string_view path);

// By the data's signature (PNG, JPEG, GIF, WebP), else by the path.
std::string_view mime_type_for_image(std::string_view data, std::string_view path);

} // namespace vesper::shell
