#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/logging.hpp"

namespace morvex::test {

// Collects what one target's logger says while it lives, as "level message"
// lines, at every level.
class LogCapture {
public:
    explicit LogCapture(std::string_view target = "morvex", std::size_t capacity = 64)
        : logger_(log_for(target)), level_(logger_.level()) {
        sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(capacity);
        sink_->set_pattern("%l %v");
        logger_.sinks().push_back(sink_);
        logger_.set_level(spdlog::level::trace);
    }
    ~LogCapture() {
        logger_.sinks().pop_back();
        logger_.set_level(level_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() {
        std::vector<std::string> out = sink_->last_formatted();
        for (std::string& line : out) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        }
        return out;
    }
    bool has(const std::string& line) {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

private:
    spdlog::logger& logger_;
    spdlog::level::level_enum level_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace morvex::test
