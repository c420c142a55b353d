#include "loading/env_settings.hpp"

#include "platform/env.hpp"

namespace morvex {
namespace {

template <typename Rule>
double number_or(const char* name, double fallback, Rule rule) {
    const auto text = env_var(name);
    if (!text) return fallback;
    const auto value = parse_number(*text);
    // A NaN fails every rule, since every comparison with it is false.
    if (!value || !rule(*value)) return fallback;
    return *value;
}

}  // namespace

double tolerance() {
    return number_or("MORVEX_TOL", 0.0001, [](double v) { return v > 0.0; });
}

double edge_angle() {
    return number_or("MORVEX_EDGE_ANGLE", 20.0, [](double v) { return v >= 0.0; }) *
           0.017453292519943295;
}

double angular_deflection() {
    return number_or("MORVEX_ANGULAR", 0.2, [](double v) { return v > 0.0; });
}

double grid_floor() {
    return number_or("MORVEX_GRID_FLOOR", 0.005, [](double v) { return v > 0.0; });
}

bool internal_engine_selected() {
    const auto value = env_var("MORVEX_ENGINE");
    return value && *value == kInternalEngineKey;
}

std::string engine_name() {
    return internal_engine_selected() ? std::string(kInternalEngineKey) : std::string("occt");
}

}  // namespace morvex
