#include "kernel/entities/entity_table.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include <tbb/parallel_for.h>

#include "kernel/entities/record_decoder.hpp"
#include "kernel/entities/type_names.hpp"

namespace morvex::entities {

void report_to_stderr(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

namespace {

constexpr std::size_t kPiece = 2048;  // instances per piece of parallel work

// Puts back the default record of kind I + 1 in a slot: a skipped instance
// holds nothing, whatever its decoding had filled in before it failed.
template <class Tuple, std::size_t... I>
void clear_slot(Tuple& columns, EntityKind kind, std::uint32_t slot, std::index_sequence<I...>) {
    ((static_cast<std::size_t>(kind) == I + 1 ? (std::get<I>(columns).data.get()[slot] = {}, 0) : 0), ...);
}

// Column I holds the records of kind I + 1 (kind 0 is None).
template <class Tuple, std::size_t... I>
void allocate_columns(Tuple& columns, const std::array<std::size_t, kEntityKindCount>& totals,
                      std::index_sequence<I...>) {
    (std::get<I>(columns).allocate(totals[I + 1]), ...);
}

}  // namespace

EntityTable build_entity_table(const exchange::DataSection& section, const SkipReport& report) {
    EntityTable table;
    table.section_ = &section;
    const std::size_t n = section.instances.size();
    const std::size_t pieces = (n + kPiece - 1) / kPiece;
    using Counts = std::array<std::size_t, kEntityKindCount>;

    // What each id of the flat index resolves to. Each piece of the first
    // pass also marks the ids of its share of that index that no instance
    // carries; the second pass writes the others, each by its instance.
    const std::size_t ids = section.index.dense.size();
    const std::size_t id_share = pieces == 0 ? 0 : (ids + pieces - 1) / pieces;
    const auto ref_of_id = std::make_unique_for_overwrite<std::uint64_t[]>(ids);

    // Kinds, counted per piece.
    table.kind_of_instance_.reset(new EntityKind[n]);
    const std::unique_ptr<TypeCode[]> codes(new TypeCode[n]);
    std::vector<Counts> counts(pieces, Counts{});
    tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t piece) {
        Counts& c = counts[piece];
        for (std::size_t i = piece * kPiece; i < std::min(n, (piece + 1) * kPiece); ++i) {
            codes[i] = code_of_instance(section.instances[i], section);
            const EntityKind kind = kind_of(codes[i]);
            table.kind_of_instance_[i] = kind;
            ++c[static_cast<std::size_t>(kind)];
        }
        for (std::size_t id = piece * id_share; id < std::min(ids, (piece + 1) * id_share); ++id) {
            if (section.index.dense[id] == exchange::InstanceIndex::kNone) ref_of_id[id] = pack_ref(EntityKind::None, 0);
        }
    });

    // Slots in file order: each piece starts where the pieces before it end.
    Counts totals{};
    for (Counts& c : counts) {
        for (std::size_t k = 0; k < kEntityKindCount; ++k) {
            const std::size_t here = c[k];
            c[k] = totals[k];
            totals[k] += here;
        }
    }
    // The storage of the table, left unwritten: every place in it is written
    // once by the passes below.
    for (std::size_t k = 1; k < kEntityKindCount; ++k) {
        table.instance_of_[k] = std::make_unique_for_overwrite<std::uint32_t[]>(totals[k]);
        table.count_[k] = totals[k];
    }
    table.slot_of_instance_ = std::make_unique_for_overwrite<std::uint32_t[]>(n);
    table.taken_ = std::make_unique_for_overwrite<std::uint8_t[]>(n);
    allocate_columns(table.columns_, totals, std::make_index_sequence<kEntityKindCount - 1>{});
    tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t piece) {
        Counts next = counts[piece];
        for (std::size_t i = piece * kPiece; i < std::min(n, (piece + 1) * kPiece); ++i) {
            const EntityKind kind = table.kind_of_instance_[i];
            const auto k = static_cast<std::size_t>(kind);
            const std::uint32_t slot = k == 0 ? 0 : static_cast<std::uint32_t>(next[k]++);
            table.slot_of_instance_[i] = slot;
            if (k != 0) table.instance_of_[k][slot] = static_cast<std::uint32_t>(i);
            const exchange::EntityId id = section.instances[i].id;
            if (id < ids) ref_of_id[id] = pack_ref(kind, slot);
        }
    });

    // Records.
    table.storage_.resize(pieces);
    std::vector<std::vector<std::pair<std::uint32_t, std::string>>> faults(pieces);
    TableBuilder builder{table, section, codes.get(), ref_of_id.get(), ids};
    tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t piece) {
        TableBuilder::Decoder decoder(builder, table.storage_[piece]);
        for (std::size_t i = piece * kPiece; i < std::min(n, (piece + 1) * kPiece); ++i) {
            table.taken_[i] = 0;
            if (table.kind_of_instance_[i] == EntityKind::None) continue;
            if (decoder.decode(static_cast<std::uint32_t>(i))) {
                table.taken_[i] = 1;
                continue;
            }
            clear_slot(table.columns_, table.kind_of_instance_[i], table.slot_of_instance_[i],
                       std::make_index_sequence<kEntityKindCount - 1>{});
            const exchange::Instance& inst = section.instances[i];
            std::string line(exchange::kind_name(decoder.fault_kind));
            line += ": #" + std::to_string(inst.id) + " " + type_text(inst) + ": " + decoder.fault;
            faults[piece].emplace_back(static_cast<std::uint32_t>(i), std::move(line));
        }
    });
    for (const auto& piece : faults) {
        for (const auto& [instance, line] : piece) {
            ++table.skipped_;
            report(line);
        }
    }
    return table;
}

Ref EntityTable::find(exchange::EntityId id) const {
    if (!section_) return {};
    const std::uint32_t i = section_->index.find(id);
    if (i == exchange::InstanceIndex::kNone || !taken_[i]) return {};
    return {kind_of_instance_[i], slot_of_instance_[i]};
}

exchange::EntityId EntityTable::id(Ref ref) const {
    if (!ref) return 0;
    return section_->instances[instance_of_[static_cast<std::size_t>(ref.kind)][ref.slot]].id;
}

bool EntityTable::taken(Ref ref) const {
    if (!ref) return false;
    return taken_[instance_of_[static_cast<std::size_t>(ref.kind)][ref.slot]] != 0;
}

}  // namespace morvex::entities
