/*
 * Splits shell command names and checks calls against the manifest's grants. Checks use a glob in
 * which '*' matches any run of characters. A call needs an exactly named command and a window
 * label matching the window pattern. An opener address needs any one scope pattern.
 */
#include "shell/permissions.h"

namespace vesper::shell {

std::optional<ShellCommandName> parse_shell_command(std::string_view name)
{
    constexpr std::string_view prefix = "plugin:";
    if (!name.starts_with(prefix))
        return std::nullopt;
    name.remove_prefix(prefix.size());
    auto bar = name.find('|');
    // For "plugin:opener|open_url" the bar is at 6, giving {"opener", "open_url"}. An empty
    // service or command is refused, and a later '|' stays in the command.
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size())
        return std::nullopt;
    return ShellCommandName{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

bool glob_match(std::string_view pattern, std::string_view text)
{
    // Iterative matching with one back-tracking point per '*'.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        // On a mismatch after a '*', that star takes one more text character and matching resumes.
        // For pattern "a*c" and text "abbc", the star takes "bb" before 'c' matches.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc*" matches "abc". An empty pattern matches only
    // empty text.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

PermissionSet::PermissionSet(const std::vector<std::string>& allowed_commands, std::string window_pattern,
                             std::vector<std::string> opener_scope)
    : m_allowed(allowed_commands.begin(), allowed_commands.end())
    , m_window_pattern(std::move(window_pattern))
    , m_opener_scope(std::move(opener_scope))
{
}

bool PermissionSet::allows(std::string_view command, std::string_view window_label) const
{
    return glob_match(m_window_pattern, window_label) && m_allowed.contains(std::string(command));
}

bool PermissionSet::opener_allows(std::string_view url) const
{
    // An empty scope allows no address.
    for (const auto& pattern : m_opener_scope)
        if (glob_match(pattern, url))
            return true;
    return false;
}

} // namespace vesper::shell
