#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

namespace morvex {

enum class LogClock { Seconds, Milliseconds };

// Installs the console logger: filter from MORVEX_LOG (default
// "morvex=info,warn"), colour from MORVEX_LOG_STYLE (auto, always, never).
// Records go to standard error.
void init_logging(LogClock clock);

// The logger of one target ("morvex::occt", ...), created on first use.
spdlog::logger& log_for(std::string_view target);

// One directive of the filter: a target prefix (none for a bare level) and a level.
struct LogDirective {
    std::optional<std::string> target;
    spdlog::level::level_enum level = spdlog::level::info;
};

// Parses "target=level,level,..." as env_logger does; unknown pieces are skipped.
std::vector<LogDirective> parse_log_filter(std::string_view filter);

// The level a target gets: the directive with the longest matching prefix
// wins; a target no directive matches logs nothing.
spdlog::level::level_enum level_for_target(const std::vector<LogDirective>& directives,
                                           std::string_view target);

}  // namespace morvex
