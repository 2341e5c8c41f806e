#include "platform/log.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include <spdlog/details/null_mutex.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "platform/capped_file_sink.h"

namespace vesper::log {

namespace {

constexpr const char* kPattern = "[%Y-%m-%d][%H:%M:%S][%n][%*] %v";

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

class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override
    {
        std::string_view name = level_name(msg.level);
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter()
{
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    formatter->add_flag<LevelFlag>('*').set_pattern(kPattern);
    return formatter;
}

class CappedFileSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    CappedFileSink(std::filesystem::path path, std::size_t cap) : m_file(std::move(path), cap) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        m_file.write_line(std::string_view(line.data(), line.size()));
    }
    void flush_() override {}

private:
    CappedFile m_file;
};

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

struct Registry {
    std::mutex mutex;
    std::vector<spdlog::sink_ptr> sinks;
    std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
    bool initialised = false;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

std::shared_ptr<spdlog::logger> logger_for(std::string_view target)
{
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (!reg.initialised) {
        auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        sink->set_formatter(make_formatter());
        reg.sinks = {sink};
        reg.initialised = true;
    }
    auto it = reg.loggers.find(std::string(target));
    if (it != reg.loggers.end())
        return it->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(target), reg.sinks.begin(), reg.sinks.end());
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::trace);
    reg.loggers.emplace(std::string(target), logger);
    return logger;
}

} // namespace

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
    std::lock_guard lock(reg.mutex);
    reg.sinks = std::move(sinks);
    reg.loggers.clear();
    reg.initialised = true;
}

void write(Level level, std::string_view target, std::source_location where, std::string message)
{
    auto logger = logger_for(target);
    spdlog::source_loc loc{where.file_name(), static_cast<int>(where.line()), where.function_name()};
    logger->log(loc, to_spdlog(level), "{}", message);
}

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when)
{
    spdlog::details::log_msg msg(when, spdlog::source_loc{}, spdlog::string_view_t(target.data(), target.size()),
                                 to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
    spdlog::memory_buf_t line;
    make_formatter()->format(msg, line);
    std::string text(line.data(), line.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace vesper::log
