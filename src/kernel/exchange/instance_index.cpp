/*
 * Maps each instance id of a DATA section to its position, rebuilding the flat vector and the hash
 * map in one pass over the instances. Positions are stored in 32 bits and kNone marks an empty
 * flat slot, so the count must stay below kNone. A repeated id ends the pass with a diagnostic and
 * leaves the index partly filled.
 */
#include "kernel/exchange/instance_index.hpp"

#include <algorithm>
#include <string>

namespace morvex::exchange {

std::optional<Diagnostic> build_index(DataSection& section, std::optional<EntityId> largest_id) {
    InstanceIndex& index = section.index;
    const std::size_t count = section.instances.size();
    if (count >= InstanceIndex::kNone) {
        return Diagnostic{DiagnosticKind::TokenizeFailed, "too many entity instances in one DATA section"};
    }
    const EntityId dense_limit = dense_id_limit(count);
    EntityId largest_dense = 0;
    if (largest_id && *largest_id < dense_limit) {
        largest_dense = *largest_id;
    } else {
        for (const Instance& inst : section.instances) {
            if (inst.id < dense_limit) largest_dense = std::max(largest_dense, inst.id);
        }
    }
    // Three instances give a limit of 1030, so ids 5, 12 and 5000 make 13 flat slots and one hash
    // map entry.
    index.dense.assign(count == 0 ? 0 : largest_dense + 1, InstanceIndex::kNone);
    index.sparse.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const EntityId id = section.instances[i].id;
        bool fresh = true;
        if (id < dense_limit) {
            std::uint32_t& slot = index.dense[id];
            fresh = slot == InstanceIndex::kNone;
            if (fresh) slot = static_cast<std::uint32_t>(i);
        } else {
            fresh = index.sparse.try_emplace(id, static_cast<std::uint32_t>(i)).second;
        }
        if (!fresh) {
            return Diagnostic{DiagnosticKind::DuplicatedEntity,
                              "#" + std::to_string(id) + " names two entity instances of one DATA section"};
        }
    }
    return std::nullopt;
}

}  // namespace morvex::exchange
