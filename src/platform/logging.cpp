#include "platform/logging.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>

#include "platform/env.hpp"

namespace morvex {
namespace {

constexpr std::string_view kDefaultFilter = "morvex=info,warn";

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "off") return spdlog::level::off;
    if (lower == "error") return spdlog::level::err;
    if (lower == "warn") return spdlog::level::warn;
    if (lower == "info") return spdlog::level::info;
    if (lower == "debug") return spdlog::level::debug;
    if (lower == "trace") return spdlog::level::trace;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

struct Registry {
    std::mutex mutex;
    std::vector<LogDirective> directives = parse_log_filter(kDefaultFilter);
    std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> sink =
        std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::automatic);
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    bool clock_set = false;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

void set_clock(Registry& r, LogClock clock) {
    // env_logger's layout: [time level target] message, times in UTC.
    const char* pattern = clock == LogClock::Milliseconds ? "[%Y-%m-%dT%H:%M:%S.%eZ %^%-5l%$ %n] %v"
                                                          : "[%Y-%m-%dT%H:%M:%SZ %^%-5l%$ %n] %v";
    r.sink->set_formatter(
        std::make_unique<spdlog::pattern_formatter>(pattern, spdlog::pattern_time_type::utc));
    r.clock_set = true;
}

}  // namespace

std::vector<LogDirective> parse_log_filter(std::string_view filter) {
    std::vector<LogDirective> out;
    while (!filter.empty()) {
        const auto comma = filter.find(',');
        std::string_view piece = trim(filter.substr(0, comma));
        filter = comma == std::string_view::npos ? std::string_view{} : filter.substr(comma + 1);
        if (piece.empty()) continue;
        const auto eq = piece.find('=');
        if (eq == std::string_view::npos) {
            // A bare word is a level for every target, or a target at every level.
            if (auto level = parse_level(piece)) {
                out.push_back({std::nullopt, *level});
            } else {
                out.push_back({std::string(piece), spdlog::level::trace});
            }
            continue;
        }
        const std::string_view target = trim(piece.substr(0, eq));
        const auto level = parse_level(trim(piece.substr(eq + 1)));
        if (!level) continue;
        if (target.empty()) {
            out.push_back({std::nullopt, *level});
        } else {
            out.push_back({std::string(target), *level});
        }
    }
    return out;
}

spdlog::level::level_enum level_for_target(const std::vector<LogDirective>& directives,
                                           std::string_view target) {
    const LogDirective* best = nullptr;
    std::size_t best_length = 0;
    for (const auto& d : directives) {
        const std::size_t length = d.target ? d.target->size() : 0;
        if (d.target && !target.starts_with(*d.target)) continue;
        // Later directives of equal length replace earlier ones.
        if (best == nullptr || length >= best_length) {
            best = &d;
            best_length = length;
        }
    }
    return best ? best->level : spdlog::level::off;
}

void init_logging(LogClock clock) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto filter = env_var("MORVEX_LOG");
    r.directives = parse_log_filter(filter ? std::string_view(*filter) : kDefaultFilter);
    auto mode = spdlog::color_mode::automatic;
    if (const auto style = env_var("MORVEX_LOG_STYLE")) {
        if (*style == "always") mode = spdlog::color_mode::always;
        if (*style == "never") mode = spdlog::color_mode::never;
    }
    r.sink->set_color_mode(mode);
    set_clock(r, clock);
    for (auto& [name, logger] : r.loggers) logger->set_level(level_for_target(r.directives, name));
}

spdlog::logger& log_for(std::string_view target) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.loggers.find(target); it != r.loggers.end()) return *it->second;
    // A program that logs before installing the logger gets the viewer's stamps.
    if (!r.clock_set) set_clock(r, LogClock::Milliseconds);
    auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sink);
    logger->set_level(level_for_target(r.directives, target));
    logger->flush_on(spdlog::level::warn);
    auto& ref = *logger;
    r.loggers.emplace(std::string(target), std::move(logger));
    return ref;
}

}  // namespace morvex
