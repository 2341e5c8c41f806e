/*
 * Sends log records through spdlog using a registry of shared sinks and one logger per target
 * name. `logger_for` creates loggers on demand and installs a stderr sink the first time if `init`
 * has not run. `init` replaces the sinks and drops the cached loggers, so the next lookup builds
 * loggers on the new sinks. Every sink gets a `LineFormatter`, which uses `append_line`, the same
 * formatting that `format_line` exposes without the line end.
 */
#include "platform/log.h"

#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "core/text.h"
#include "platform/capped_file_sink.h"

namespace vesper::log {

namespace {

// Levels with no mapping here, such as spdlog's critical, are shown as ERROR.
const char* level_name(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::err: return "ERROR";
    case spdlog::level::warn: return "WARN";
    case spdlog::level::info: return "INFO";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::trace: return "TRACE";
    default: return "ERROR";
    }
}

// "[2026-01-02][03:04:05][target][LEVEL] message", the message kept on one
// line. The time is rounded down to its second, so an instant before 1970
// shows its own date and second.
void append_line(spdlog::memory_buf_t& dest, spdlog::level::level_enum level, std::string_view target,
                 std::string_view message, std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    // Flooring rather than truncating keeps instants before the epoch correct. Half a second
    // before 1970 floors to -1 s; `day` floors to -1 day and the remainder is 86399 s, printed as
    // [1969-12-31][23:59:59].
    const auto second = floor<seconds>(when);
    const auto day = floor<days>(second);
    const year_month_day date{day};
    const hh_mm_ss time{second - day};
    fmt::format_to(std::back_inserter(dest), "[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] ",
                   static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                   static_cast<unsigned>(date.day()), time.hours().count(), time.minutes().count(),
                   time.seconds().count(), target, level_name(level));
    // The message is escaped only when it holds control characters, which keeps each record on one
    // line and avoids a copy otherwise.
    if (has_controls(message)) {
        auto escaped = escape_controls(message);
        dest.append(escaped.data(), escaped.data() + escaped.size());
    } else {
        dest.append(message.data(), message.data() + message.size());
    }
}

// Keeps no state between records, so any number of threads may share it.
class LineFormatter final : public spdlog::formatter {
public:
    // Unlike `format_line`, each record written to a sink ends with a newline.
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override
    {
        append_line(dest, msg.level, std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                    std::string_view(msg.payload.data(), msg.payload.size()), msg.time);
        dest.push_back('\n');
    }
    // Clones carry no state, so a fresh instance is equivalent.
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter() { return std::make_unique<LineFormatter>(); }

// The sink's lock covers formatting and writing, whatever formatter it holds.
class CappedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    CappedFileSink(std::filesystem::path path, std::size_t cap) : m_file(std::move(path), cap) {}

protected:
    // base_sink calls this with its mutex held, so formatting and the file write happen as one
    // step per record.
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        m_file.write_line(std::string_view(line.data(), line.size()));
    }
    // The sink keeps nothing between records, so there is nothing to flush here.
    void flush_() override {}

private:
    CappedFile m_file;
};

// An out-of-range value maps to err.
spdlog::level::level_enum to_spdlog(Level level)
{
    switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
    }
    return spdlog::level::err;
}

// `mutex` guards all three other fields. `initialised` records whether sinks exist, whether set by
// `init` or by the default.
struct Registry {
    std::mutex mutex;
    std::vector<spdlog::sink_ptr> sinks;
    std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
    bool initialised = false;
};

Registry& registry()
{
    // A function-local static is initialised once, even with concurrent first calls.
    static Registry instance;
    return instance;
}

std::shared_ptr<spdlog::logger> logger_for(std::string_view target)
{
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    // Records logged before `init` get one stderr sink.
    if (!reg.initialised) {
        auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        sink->set_formatter(make_formatter());
        reg.sinks = {sink};
        reg.initialised = true;
    }
    auto it = reg.loggers.find(std::string(target));
    if (it != reg.loggers.end())
        return it->second;
    // The logger copies the current sink list, so it keeps those sinks even if `init` later
    // replaces them.
    auto logger = std::make_shared<spdlog::logger>(std::string(target), reg.sinks.begin(), reg.sinks.end());
    // Debug and Trace records are dropped at the info level, and flushing on trace, the lowest
    // level, flushes after every record.
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::trace);
    reg.loggers.emplace(std::string(target), logger);
    return logger;
}

} // namespace

// Console::None adds no console sink, and without a file path there is no file sink, so the result
// can be empty and records are discarded.
void init(const Config& config)
{
    std::vector<spdlog::sink_ptr> sinks;
    if (config.console == Console::Stdout)
        sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    else if (config.console == Console::Stderr)
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    if (config.file)
        sinks.push_back(std::make_shared<CappedFileSink>(*config.file, config.max_file_bytes));
    for (auto& sink : sinks)
        sink->set_formatter(make_formatter());

    auto& reg = registry();
    // The sinks are built before the lock is taken, so the lock covers only the swap.
    std::lock_guard lock(reg.mutex);
    reg.sinks = std::move(sinks);
    // Clearing the cache makes later `write` calls build loggers on the new sinks; a logger
    // already held by another thread finishes its record on the old ones.
    reg.loggers.clear();
    reg.initialised = true;
}

// Each call looks up its logger under the registry lock.
void write(Level level, std::string_view target, std::source_location where, std::string message)
{
    auto logger = logger_for(target);
    spdlog::source_loc loc{where.file_name(), static_cast<int>(where.line()), where.function_name()};
    logger->log(loc, to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
}

// Produces one record's text without writing it, for callers that need the same format without the
// trailing newline.
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when)
{
    spdlog::memory_buf_t line;
    append_line(line, to_spdlog(level), target, message, when);
    return std::string(line.data(), line.size());
}

} // namespace vesper::log
