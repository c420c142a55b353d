/*
 * Builds the entity table in two parallel passes over pieces of kPiece instances and answers
 * lookups by id and by Ref. The first pass gives each instance a kind and its place among that
 * kind within the piece. A serial sum over the pieces then turns the counts into first slots, and
 * a single block is laid out for the columns, the slot-to-instance lists and the taken flags. The
 * second pass decodes each instance straight into its slot, and the lines about failures are
 * reported afterwards in file order.
 */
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

// Writes by length, since a string_view need not end in a null character.
void report_to_stderr(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

namespace {

constexpr std::size_t kPiece = EntityTable::kPiece;  // instances per piece of parallel work

// Puts back the default record of kind I + 1 in a slot: a skipped instance
// holds nothing, whatever its decoding had filled in before it failed.
template <class Tuple, std::size_t... I>
void clear_slot(Tuple& columns, EntityKind kind, std::uint32_t slot, std::index_sequence<I...>) {
    ((static_cast<std::size_t>(kind) == I + 1 ? (std::get<I>(columns).data[slot] = {}, 0) : 0), ...);
}

using Counts = std::array<std::uint32_t, kEntityKindCount>;

// Rounds up to the next multiple of 64 and leaves multiples as they are: 1 gives 64, 64 stays 64,
// 65 gives 128.
constexpr std::size_t aligned(std::size_t offset) { return (offset + 63) & ~std::size_t{63}; }

// Where each part of the table's block goes: column I holds the records of
// kind I + 1 (kind 0 is None), each part starts on a cache line.
struct Layout {
    // Byte offsets from the start of the block. Entry 0 of both arrays stays zero and is not used,
    // because None has no column.
    std::array<std::size_t, kEntityKindCount> column{};
    std::array<std::size_t, kEntityKindCount> instances{};
    std::size_t taken = 0;
    std::size_t size = 0;
};

// Only computes offsets; nothing is allocated here. Three records of 40 bytes at offset 0 end at
// 120, so the next column starts at 128. The taken flags come last, one byte per instance, and
// need no rounding after them.
template <class Tuple, std::size_t... I>
Layout lay_out(const Counts& totals, std::size_t instances, std::index_sequence<I...>) {
    static constexpr std::size_t kRecordSize[] = {sizeof(typename std::tuple_element_t<I, Tuple>::Record)...};
    Layout layout;
    std::size_t offset = 0;
    for (std::size_t k = 1; k < kEntityKindCount; ++k) {
        layout.column[k] = offset;
        offset = aligned(offset + totals[k] * kRecordSize[k - 1]);
    }
    for (std::size_t k = 1; k < kEntityKindCount; ++k) {
        layout.instances[k] = offset;
        offset = aligned(offset + totals[k] * sizeof(std::uint32_t));
    }
    layout.taken = offset;
    layout.size = offset + instances;
    return layout;
}

// Sets pointers and sizes only. The records behind them do not exist until the second pass decodes
// into the slots, so nothing may read a column before that.
template <class Tuple, std::size_t... I>
void place_columns(Tuple& columns, const Counts& totals, const Layout& layout, std::byte* block,
                   std::index_sequence<I...>) {
    ((std::get<I>(columns).data =
          reinterpret_cast<typename std::tuple_element_t<I, Tuple>::Record*>(block + layout.column[I + 1]),
      std::get<I>(columns).size = totals[I + 1]),
     ...);
}

}  // namespace

EntityTable build_entity_table(const exchange::DataSection& section, const SkipReport& report,
                               PrepareBlock prepare_block) {
    EntityTable table;
    // Kept for the life of the table: find and id both go back to the section.
    table.section_ = &section;
    const std::size_t n = section.instances.size();
    // Rounded up, so a short last piece counts: 5000 instances give (5000 + 2047) / 2048 = 3
    // pieces.
    const std::size_t pieces = (n + kPiece - 1) / kPiece;
    // With too many pieces for a packed target, ids becomes 0: the target array is empty, no
    // instance writes to it, and the decoder is told so through the same count.
    const std::size_t ids = pieces <= kMostTargetPieces ? section.index.dense.size() : 0;
    // Also rounded up: 5000 ids over 3 pieces give shares of 1667, and the last share is cut at
    // 5000 where it is walked.
    const std::size_t id_share = pieces == 0 ? 0 : (ids + pieces - 1) / pieces;

    // The code and kind of each type the parse may have looked up, by
    // `known_type`.
    const bool looked_up = section.type_names == &entity_type_names();
    std::array<TypeCode, kTypeNameCount + 1> known_code{};
    std::array<EntityKind, kTypeNameCount + 1> known_kind{};
    // For complex instances; kReadNames where the names must be read.
    constexpr auto kReadNames = static_cast<TypeCode>(0xff);
    std::array<TypeCode, kTypeNameCount + 1> known_complex{};
    // Worked out once per known name, so that the loop over the instances needs only an array read
    // for nearly all of them.
    for (std::uint32_t k = 0; k < known_code.size(); ++k) {
        known_code[k] = code_of_known_type(k);
        known_kind[k] = kind_of(known_code[k]);
        known_complex[k] = code_of_known_complex(k).value_or(kReadNames);
    }

    // Kinds, numbered and counted per piece. Each piece also writes what the
    // ids of its instances resolve to, and marks the ids of its share of the
    // flat index that no instance carries.
    const auto target_of_id = std::make_unique_for_overwrite<std::uint32_t[]>(ids);
    if (prepare_block) prepare_block(target_of_id.get(), ids * sizeof(std::uint32_t));
    const auto codes = std::make_unique_for_overwrite<TypeCode[]>(n);
    table.kind_of_instance_ = std::make_unique_for_overwrite<EntityKind[]>(n);
    table.place_in_piece_ = std::make_unique_for_overwrite<std::uint16_t[]>(n);
    // Holds the counts of each piece first; the serial sum below replaces them in place with first
    // slots.
    table.first_slot_.resize(pieces * kEntityKindCount);
    tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t piece) {
        // Everything the loop reads or writes through, held in locals: the
        // byte arrays it writes might otherwise alias them, and the compiler
        // would load each one again for every instance.
        const exchange::Instance* const instances = section.instances.data();
        TypeCode* const code_out = codes.get();
        EntityKind* const kind_out = table.kind_of_instance_.get();
        std::uint16_t* const place_out = table.place_in_piece_.get();
        std::uint32_t* const targets = target_of_id.get();
        const auto code_of_known = known_code;
        const auto kind_of_known = known_kind;
        const auto complex_of_known = known_complex;
        Counts c{};
        const std::size_t end = std::min(n, (piece + 1) * kPiece);
        for (std::size_t i = piece * kPiece; i < end; ++i) {
            const exchange::Instance& inst = instances[i];
            TypeCode code = TypeCode::None;
            EntityKind kind = EntityKind::None;
            // The numbers in known_type mean something only against the name set they were looked
            // up in. A section parsed with another set, or with none, has its names read here
            // instead. A number past the end of the arrays leaves the instance as None.
            if (!looked_up) {
                code = code_of_instance(inst);
                kind = kind_of(code);
            } else if (inst.known_type < code_of_known.size()) {
                if (!inst.complex) {
                    code = code_of_known[inst.known_type];
                    kind = kind_of_known[inst.known_type];
                } else {
                    code = complex_of_known[inst.known_type];
                    if (code == kReadNames) [[unlikely]] code = code_of_instance(inst);
                    kind = kind_of(code);
                }
            }
            // The count before this instance is its place. Instances of kind None are counted too,
            // though they get no record. A place is at most kPiece - 1 = 2047, so it fits the 16
            // bits it is stored in.
            const std::uint32_t place = c[static_cast<std::size_t>(kind)]++;
            code_out[i] = code;
            kind_out[i] = kind;
            place_out[i] = static_cast<std::uint16_t>(place);
            if (inst.id < ids) targets[inst.id] = pack_target(kind, piece, place);
        }
        // The array starts unwritten, so ids without an instance need a value too. Splitting them
        // by id range instead of by instance lets each piece mark its share without waiting for
        // the others.
        for (std::size_t id = piece * id_share; id < std::min(ids, (piece + 1) * id_share); ++id) {
            if (section.index.dense[id] == exchange::InstanceIndex::kNone) {
                target_of_id[id] = pack_target(EntityKind::None, 0, 0);
            }
        }
        std::copy(c.begin(), c.end(), &table.first_slot_[piece * kEntityKindCount]);
    });

    // Slots in file order: each piece starts where the pieces before it end.
    Counts totals{};
    // A running sum per kind. If piece 0 holds 3 lines and piece 1 holds 5, their first slots are
    // 0 and 3 and the total is 8. The result depends on piece order alone, not on which thread
    // counted what.
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        std::uint32_t* c = &table.first_slot_[piece * kEntityKindCount];
        for (std::size_t k = 0; k < kEntityKindCount; ++k) {
            const std::uint32_t here = c[k];
            c[k] = totals[k];
            totals[k] += here;
        }
    }
    // The storage of the records, left unwritten: every place in it is
    // written once by the pass below.
    using Columns = decltype(table.columns_);
    constexpr auto kColumns = std::make_index_sequence<kEntityKindCount - 1>{};
    const Layout layout = lay_out<Columns>(totals, n, kColumns);
    exchange::UnwrittenAllocator<std::byte> block_allocator(prepare_block != nullptr);
    // The deleter keeps the allocator and the size, because deallocation needs the same two as
    // allocation.
    table.block_ = {block_allocator.allocate(layout.size), EntityTable::BlockFree{block_allocator, layout.size}};
    if (prepare_block) prepare_block(table.block_.get(), block_allocator.room(layout.size));
    place_columns(table.columns_, totals, layout, table.block_.get(), kColumns);
    // Starts at 1, so the count of kind None stays 0 even though such instances were counted in
    // the first pass.
    for (std::size_t k = 1; k < kEntityKindCount; ++k) {
        table.instance_of_[k] = reinterpret_cast<std::uint32_t*>(table.block_.get() + layout.instances[k]);
        table.count_[k] = totals[k];
    }
    table.taken_ = reinterpret_cast<std::uint8_t*>(table.block_.get() + layout.taken);

    // Records.
    table.storage_.resize(pieces);
    // One list per piece, so that pieces can record failures without a lock.
    std::vector<std::vector<std::pair<std::uint32_t, std::string>>> faults(pieces);
    // Borrows the codes and the packed targets, which are freed when this function returns, so the
    // builder must not be kept longer.
    TableBuilder builder{table, section, codes.get(), target_of_id.get(), ids,
                         section.enumeration_names == &entity_enumeration_names()};
    tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t piece) {
        // Each piece takes list elements from its own storage, which keeps the decoders
        // independent of one another.
        TableBuilder::Decoder decoder(builder, table.storage_[piece]);
        // In locals, as above.
        std::uint8_t* const taken = table.taken_;
        const EntityKind* const kinds = table.kind_of_instance_.get();
        const std::uint16_t* const places = table.place_in_piece_.get();
        const std::uint32_t* const first_slot = &table.first_slot_[piece * kEntityKindCount];
        const auto instance_of = std::to_array(table.instance_of_);
        const std::size_t end = std::min(n, (piece + 1) * kPiece);
        for (std::size_t i = piece * kPiece; i < end; ++i) {
            // The flags start unwritten. Clearing before the kind is tested gives instances of
            // kind None a valid flag as well.
            taken[i] = 0;
            const EntityKind kind = kinds[i];
            if (kind == EntityKind::None) continue;
            // With first slot 3 for this piece and kind, the instance at place 2 goes to slot 5.
            const std::uint32_t slot = first_slot[static_cast<std::size_t>(kind)] + places[i];
            // Set before decoding, so that a slot whose instance is then skipped still leads back
            // to its id.
            instance_of[static_cast<std::size_t>(kind)][slot] = static_cast<std::uint32_t>(i);
            if (decoder.decode(static_cast<std::uint32_t>(i), slot)) {
                taken[i] = 1;
                continue;
            }
            clear_slot(table.columns_, kind, slot, kColumns);
            const exchange::Instance& inst = section.instances[i];
            std::string line(exchange::kind_name(decoder.fault_kind));
            line += ": #" + std::to_string(inst.id) + " " + type_text(inst) + ": " + decoder.fault;
            faults[piece].emplace_back(static_cast<std::uint32_t>(i), std::move(line));
        }
    });
    // Pieces in order, and instances in order within each, give file order whatever order the
    // threads finished in.
    for (const auto& piece : faults) {
        for (const auto& [instance, line] : piece) {
            ++table.skipped_;
            report(line);
        }
    }
    return table;
}

// A default-constructed table has no section and finds nothing. The index result must be tested
// for kNone before it is used to read the taken flag.
Ref EntityTable::find(exchange::EntityId id) const {
    if (!section_) return {};
    const std::uint32_t i = section_->index.find(id);
    if (i == exchange::InstanceIndex::kNone || !taken_[i]) return {};
    return {kind_of_instance_[i], slot_of_instance(i)};
}

// Works for skipped records too, since their slots also name an instance. An empty Ref gives 0.
exchange::EntityId EntityTable::id(Ref ref) const {
    if (!ref) return 0;
    return section_->instances[instance_of_[static_cast<std::size_t>(ref.kind)][ref.slot]].id;
}

// The flags are kept by instance, so the slot is first turned back into its instance number.
bool EntityTable::taken(Ref ref) const {
    if (!ref) return false;
    return taken_[instance_of_[static_cast<std::size_t>(ref.kind)][ref.slot]] != 0;
}

}  // namespace morvex::entities
