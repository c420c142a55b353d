#pragma once

#include <optional>

#include "kernel/exchange/diagnostic.hpp"
#include "kernel/exchange/exchange_structure.hpp"

namespace morvex::exchange {

// Ids below this limit, for a section of `count` instances, go into the
// index's flat vector; the others into its hash map.
inline EntityId dense_id_limit(std::size_t count) { return 2 * static_cast<EntityId>(count) + 1024; }

// Fills the section's id index; a DuplicatedEntity diagnostic when two
// instances carry one id. Ids up to about twice the instance count go into
// the flat vector, so a file naming an instance #18446744073709551615 costs
// one hash map entry, not a vector that long.
// `largest_id`, when given, is the largest id of the section, which spares a
// pass to find it.
std::optional<Diagnostic> build_index(DataSection& section, std::optional<EntityId> largest_id = std::nullopt);

}  // namespace morvex::exchange
