#pragma once

#include <optional>
#include <string>

namespace morvex {

// The value of an environment variable; a variable that is unset or whose
// value is not valid UTF-8 counts as unset.
std::optional<std::string> env_var(const char* name);

// Switch variables: any value counts as on, the empty value and "0" included.
bool env_is_set(const char* name);

// Sets a variable in the process's own environment; false on failure.
bool set_env(const char* name, const char* value);

}  // namespace morvex
