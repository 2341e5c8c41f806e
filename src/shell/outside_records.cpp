/*
 * Keeps outside content from flooding the log. The first record of a kind is written at once, and
 * later ones within a second of the last written record are only counted. One timer per kind then
 * writes the count as a summary and resets it. record_outside and write_summary share each kind's
 * Records entry, indexed by the enum value.
 */
#include "shell/outside_records.h"

#include <array>
#include <cstdint>

#include <glib.h>

#include "platform/log.h"

namespace vesper::shell {

namespace {

struct Kind {
    const char* target;
    // The record of the ones not written, given their count.
    const char* summary;
};

// Indexed by the OutsideRecord value, so the entries must follow the enum's order.
constexpr std::array<Kind, static_cast<std::size_t>(OutsideRecord::Count)> kKinds{{
    {"vesper_lib::shell::downloads", "Refused {} more downloads of the web page"},
    {"vesper_lib::shell::print", "Refused {} more print requests of the web page"},
    {"vesper_lib::shell::navigation", "Did not open {} more links of the web page"},
    {"vesper_lib::shell::navigation", "Failed to open {} more links"},
    {"vesper_lib::shell::bridge", "{} more calls refused since the previous refusal record"},
    {"vesper_lib::shell::navigation", "The page left the application {} more times"},
}};

constexpr gint64 kInterval = G_USEC_PER_SEC;

// last is the monotonic time in microseconds of the last written record or summary. written lets
// the very first record through even though last is 0. summary holds the pending timeout's source
// id, or 0 when none is pending.
struct Records {
    gint64 last = 0;
    bool written = false;
    std::uint64_t unrecorded = 0;
    guint summary = 0;
};

std::array<Records, kKinds.size()>& all_records()
{
    static std::array<Records, kKinds.size()> records;
    return records;
}

gboolean write_summary(gpointer data)
{
    const auto index = GPOINTER_TO_SIZE(data);
    auto& records = all_records()[index];
    LOG_WARN(kKinds[index].target, fmt::runtime(kKinds[index].summary), records.unrecorded);
    records.unrecorded = 0;
    records.summary = 0;
    // The summary counts as a written record, so records right after it are counted for another
    // second.
    records.last = g_get_monotonic_time();
    return G_SOURCE_REMOVE;
}

} // namespace

void record_outside(OutsideRecord kind, const std::string& text)
{
    const auto index = static_cast<std::size_t>(kind);
    auto& records = all_records()[index];
    const gint64 now = g_get_monotonic_time();
    // While a summary is pending, every record is counted, even past the interval.
    if (records.summary || (records.written && now - records.last < kInterval)) {
        ++records.unrecorded;
        if (!records.summary) {
            // Milliseconds until a second after the last record, plus one to round up. With last =
            // 1,000,000 and now = 1,400,000, the wait is 600,000 / 1000 + 1 = 601 ms.
            const auto wait_ms = static_cast<guint>((records.last + kInterval - now) / 1000 + 1);
            records.summary = g_timeout_add(wait_ms, write_summary, GSIZE_TO_POINTER(index));
        }
        return;
    }
    LOG_WARN(kKinds[index].target, "{}", text);
    records.written = true;
    records.last = now;
}

} // namespace vesper::shell
