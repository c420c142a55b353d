#include "kernel/entities/entity_table.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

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
    ((static_cast<std::size_t>(kind) == I + 1 ? (std::get<I>(columns)[slot] = {}, 0) : 0), ...);
}

template <std::size_t I, class Tuple>
void size_column(Tuple& columns, std::size_t size) {
    std::get<I>(columns).resize(size);
}

template <class Tuple, std::size_t... I>
void size_columns(Tuple& columns, const std::array<std::size_t, kEntityKindCount>& totals,
                  std::index_sequence<I...>) {
    // Column I holds the records of kind I + 1 (kind 0 is None). Filling the
    // large ones with default records takes a while: they are sized side by
    // side.
    using Sizer = void (*)(Tuple&, std::size_t);
    static constexpr Sizer kSizers[] = {&size_column<I, Tuple>...};
    tbb::parallel_for(std::size_t{0}, sizeof...(I), [&](std::size_t k) { kSizers[k](columns, totals[k + 1]); });
}

}  // namespace

EntityTable build_entity_table(const exchange::DataSection& section, const SkipReport& report) {
    EntityTable table;
    table.section_ = &section;
    const std::size_t n = section.instances.size();
    const std::size_t pieces = (n + kPiece - 1) / kPiece;
    using Counts = std::array<std::size_t, kEntityKindCount>;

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
    // The storage of the table, sized side by side.
    tbb::parallel_invoke(
        [&] {
            for (std::size_t k = 1; k < kEntityKindCount; ++k) table.instance_of_[k].resize(totals[k]);
        },
        [&] {
            table.slot_of_instance_.reset(new std::uint32_t[n]);
            table.taken_.reset(new std::uint8_t[n]);
        },
        [&] { size_columns(table.columns_, totals, std::make_index_sequence<kEntityKindCount - 1>{}); });
    tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t piece) {
        Counts next = counts[piece];
        for (std::size_t i = piece * kPiece; i < std::min(n, (piece + 1) * kPiece); ++i) {
            const auto k = static_cast<std::size_t>(table.kind_of_instance_[i]);
            if (k == 0) {
                table.slot_of_instance_[i] = 0;
                continue;
            }
            const std::size_t slot = next[k]++;
            table.slot_of_instance_[i] = static_cast<std::uint32_t>(slot);
            table.instance_of_[k][slot] = static_cast<std::uint32_t>(i);
        }
    });

    // Records.
    table.storage_.resize(pieces);
    std::vector<std::vector<std::pair<std::uint32_t, std::string>>> faults(pieces);
    TableBuilder builder{table, section, codes.get()};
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
