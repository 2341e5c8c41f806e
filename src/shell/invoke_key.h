#pragma once
// The per-launch secret that every command call of the page must carry.
#include <string>
#include <string_view>

namespace vesper::shell {

class InvokeKey {
public:
    // 16 bytes from the system's random source as 20 Z85 characters; ends
    // the process when the random source fails.
    static InvokeKey draw();

    // The key as it is built into the page's bridge script. Never log it.
    const std::string& text() const { return m_text; }
    // Constant-time comparison.
    bool matches(std::string_view candidate) const;

private:
    explicit InvokeKey(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

} // namespace vesper::shell
