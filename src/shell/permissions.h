#pragma once
// The permission set of the page: which shell commands it may call from
// which window, and the address scope of the opener.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vesper::shell {

// "plugin:SERVICE|COMMAND" split into its parts; empty for other names.
struct ShellCommandName {
    std::string service;
    std::string command;
};
std::optional<ShellCommandName> parse_shell_command(std::string_view name);

// A pattern where '*' stands for any run of characters, every other
// character for itself.
bool glob_match(std::string_view pattern, std::string_view text);

class PermissionSet {
public:
    PermissionSet(const std::vector<std::string>& allowed_commands, std::string window_pattern,
                  std::vector<std::string> opener_scope);

    // The full name ("plugin:window|close") granted to the window with the label.
    bool allows(std::string_view command, std::string_view window_label) const;
    bool opener_allows(std::string_view url) const;

private:
    std::unordered_set<std::string> m_allowed;
    std::string m_window_pattern;
    std::vector<std::string> m_opener_scope;
};

} // namespace vesper::shell
