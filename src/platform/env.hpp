#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvex {

// The value of an environment variable; a variable that is unset or whose
// value is not valid UTF-8 counts as unset.
std::optional<std::string> env_var(const char* name);

// Switch variables: any value counts as on, the empty value and "0" included.
bool env_is_set(const char* name);

// A decimal floating-point literal taking the whole text: an optional sign,
// digits with optional fraction and exponent, or the words for infinity and
// not-a-number; no surrounding spaces. Numeric variables parse through it.
std::optional<double> parse_number(std::string_view text);

// Sets a variable in the process's own environment; false on failure.
bool set_env(const char* name, const char* value);

}  // namespace morvex
