/*
 * Scans a TOML text once, left to right, without parsing it, to see whether toml++ would build too
 * deep or too large a tree from it. run reads one byte at a time. Newlines end a top-level
 * statement, strings and comments are skipped, and a '[' that opens a top-level statement is read
 * as a table header. Every other byte goes to structural, which keeps the key state and a stack of
 * open arrays and inline tables. build and reach keep only the first error, with its position, and
 * run stops as soon as one is set.
 */
#include "modules/settings/toml_bounds.h"

#include <vector>

#include <fmt/format.h>

namespace vesper {

namespace {

class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    std::optional<TomlBoundsError> run()
    {
        // The scan ends at the end of the text or right after the first error, so the error
        // reported is the earliest one in the text.
        while (m_at < m_text.size() && !m_error) {
            char c = m_text[m_at];
            if (c == '\n') {
                newline();
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r') {
                ++m_at;
                continue;
            }
            if (c == '#') {
                skip_comment();
                continue;
            }
            if (c == '"' || c == '\'') {
                skip_string(c);
                m_fresh = false;
                continue;
            }
            // A '[' is a header only at the start of a top-level statement. Inside an open array
            // or inline table, or after other text on the line, it opens an array value instead.
            if (m_fresh && c == '[' && m_frames.empty()) {
                header();
                continue;
            }
            m_fresh = false;
            structural(c);
            // structural has looked at exactly this one byte, so the scan steps past it here.
            ++m_at;
        }
        return m_error;
    }

private:
    struct Frame {
        bool table;        // an inline table, else an array
        std::size_t level; // the level of the container itself
    };

    // Key depths are counted from here. At top level that is the level of the last header's table.
    // Inside an inline table it is the level of that table.
    std::size_t base() const { return m_frames.empty() ? m_table_level : m_frames.back().level; }

    // n more nodes built.
    void build(std::size_t n)
    {
        // Counting goes on after an error, but only the first message is kept.
        m_nodes += n;
        if (m_nodes > kMaxTomlNodes && !m_error)
            m_error = TomlBoundsError{m_line, m_at - m_line_start + 1,
                                      fmt::format("more than {} values and tables", kMaxTomlNodes)};
    }

    void reach(std::size_t level)
    {
        if (level > kMaxTomlDepth && !m_error)
            m_error = TomlBoundsError{m_line, m_at - m_line_start + 1,
                                      fmt::format("nesting deeper than {} levels", kMaxTomlDepth)};
    }

    void newline()
    {
        ++m_at;
        ++m_line;
        m_line_start = m_at;
        // Inside an array or inline table a line end does not end the statement, so multi-line
        // arrays keep their key state.
        if (m_frames.empty()) {
            m_fresh = true;
            m_in_key = true;
            m_parts = 1;
        }
    }

    void skip_comment()
    {
        while (m_at < m_text.size() && m_text[m_at] != '\n')
            ++m_at;
    }

    // Strings may hold anything; only their line ends are counted.
    void skip_string(char quote)
    {
        // Only basic strings have escapes, and a backslash skips the byte after it. A single-line
        // string stops at a line end without consuming it, so run still counts that line.
        const std::string triple(3, quote);
        const bool multi = m_text.substr(m_at, 3) == triple;
        m_at += multi ? 3 : 1;
        while (m_at < m_text.size()) {
            char c = m_text[m_at];
            if (c == '\\' && quote == '"') {
                m_at += 2;
                continue;
            }
            if (c == '\n') {
                if (!multi)
                    return;
                ++m_at;
                ++m_line;
                m_line_start = m_at;
                continue;
            }
            if (multi && m_text.substr(m_at, 3) == triple) {
                m_at += 3;
                // Up to two more quotes close it: they belong to the text.
                for (int extra = 0; extra < 2 && m_at < m_text.size() && m_text[m_at] == quote; ++extra)
                    ++m_at;
                return;
            }
            ++m_at;
            if (!multi && c == quote)
                return;
        }
    }

    // "[a.b]" or "[[a.b]]": every key part may be an array of tables
    // holding a table, so it counts two levels.
    void header()
    {
        std::size_t parts = 1;
        ++m_at;
        if (m_at < m_text.size() && m_text[m_at] == '[')
            ++m_at;
        while (m_at < m_text.size() && m_text[m_at] != ']' && m_text[m_at] != '\n') {
            char c = m_text[m_at];
            if (c == '"' || c == '\'') {
                skip_string(c);
                continue;
            }
            if (c == '.')
                ++parts;
            ++m_at;
        }
        // For "[a.b]": parts = 2, so the table level is 1 + 2 * 2 = 5, and 3 nodes are counted
        // (both parts and the header).
        m_table_level = 1 + 2 * parts;
        reach(m_table_level);
        build(parts + 1);
        m_fresh = false;
        // After the header the line holds no key, so stray bytes on it are not counted as key
        // parts.
        m_in_key = false;
        // The rest of the line: closing brackets and a comment.
        while (m_at < m_text.size() && m_text[m_at] != '\n' && m_text[m_at] != '#')
            ++m_at;
    }

    void structural(char c)
    {
        if (c == ']' || c == '}') {
            close();
            return;
        }
        if (m_in_key) {
            if (c == '.') {
                ++m_parts;
            } else if (c == '=') {
                m_in_key = false;
                // Under "[x]" (level 3) the key "a.b.c =" sets the value level to 3 + 3 = 6 and
                // counts 3 nodes.
                m_value_level = base() + m_parts;
                reach(m_value_level);
                build(m_parts);
            }
            return;
        }
        switch (c) {
        case '[':
        case '{': {
            const bool table = c == '{';
            // The frame records the container's own level. Array elements sit one level below it,
            // and keys in an inline table are counted from it through base.
            m_frames.push_back({table, m_value_level});
            reach(m_value_level);
            build(1);
            if (table) {
                m_in_key = true;
                m_parts = 1;
            } else {
                m_value_level = m_value_level + 1;
            }
            break;
        }
        case ',':
            if (!m_frames.empty() && m_frames.back().table) {
                m_in_key = true;
                m_parts = 1;
            } else if (!m_frames.empty()) {
                // Each comma in an array counts one more element. A trailing comma only adds to
                // the count, never lowers it.
                build(1); // the next element of an array
            }
            break;
        default: break;
        }
    }

    // The end of an array or inline table ("{}" ends one in key position).
    void close()
    {
        // A closing bracket with nothing open is ignored; toml++ reports it as a parse error.
        if (m_frames.empty())
            return;
        m_frames.pop_back();
        m_in_key = false;
        // When the parent is an array, the next element goes back to the element level. In an
        // inline table, the next key sets the level itself.
        if (!m_frames.empty() && !m_frames.back().table)
            m_value_level = m_frames.back().level + 1;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::size_t m_line = 1;
    std::size_t m_line_start = 0;
    bool m_fresh = true;          // nothing but blanks yet in this top-level statement
    bool m_in_key = true;         // before the "=" of a key
    std::size_t m_parts = 1;      // key parts so far
    // The level of the table the last header opened; the root table is 1.
    std::size_t m_table_level = 1;
    // The level of the value now being read, checked by reach.
    std::size_t m_value_level = 1;
    // Running node count, compared with kMaxTomlNodes.
    std::size_t m_nodes = 0;
    std::vector<Frame> m_frames;
    std::optional<TomlBoundsError> m_error;
};

} // namespace

std::optional<TomlBoundsError> check_toml_bounds(std::string_view text)
{
    if (text.size() > kMaxTomlBytes)
        return TomlBoundsError{1, 1, fmt::format("the text is longer than {} bytes", kMaxTomlBytes)};
    return Scanner(text).run();
}

} // namespace vesper
