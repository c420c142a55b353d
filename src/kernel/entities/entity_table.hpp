#pragma once

// The entity table of one DATA section: every instance of a type that shell
// conversion uses, decoded into its typed record. An instance the table
// cannot take (parameters of the wrong shape, a reference to no instance or
// to one of the wrong kind) is skipped and reported as one line; its slot
// holds a default record, the records that refer to it keep their Ref, and
// `taken` tells the two apart.
//
// The table points into the section it was built from (for ids), which must
// outlive it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "kernel/entities/records.hpp"
#include "kernel/exchange/exchange_structure.hpp"
#include "kernel/exchange/parse.hpp"
#include "kernel/exchange/type_name_set.hpp"

namespace morvex::entities {

// When given, called on each large block of the table's storage before any
// of it is written, as the parse does.
using exchange::PrepareBlock;

// Where the lines about skipped instances go; by default standard error.
using SkipReport = std::function<void(std::string_view line)>;
void report_to_stderr(std::string_view line);

// Frees room taken with ::operator new for elements that need no destructor.
struct RawFree {
    template <class T>
    void operator()(T* p) const {
        static_assert(std::is_trivially_destructible_v<T>);
        ::operator delete(static_cast<void*>(p));
    }
};

// The records of one kind, in the table's block of storage. The room is
// left unwritten when it is laid out: the decoding of each slot's instance
// constructs its record there, so that no pass first fills the columns with
// default records.
template <class R>
struct RecordColumn {
    using Record = R;
    static_assert(std::is_trivially_destructible_v<R>);
    R* data = nullptr;
    std::size_t size = 0;
};

class EntityTable {
public:
    EntityTable() = default;
    EntityTable(EntityTable&&) noexcept = default;
    EntityTable& operator=(EntityTable&&) noexcept = default;
    EntityTable(const EntityTable&) = delete;  // records point into the table's own storage
    EntityTable& operator=(const EntityTable&) = delete;

    // Instances per piece of the work the table is built in.
    static constexpr std::size_t kPiece = 2048;

    // Every record of one kind, by slot.
    template <class R>
    std::span<const R> all() const {
        const RecordColumn<R>& column = std::get<RecordColumn<R>>(columns_);
        return {column.data, column.size};
    }
    // The record a Ref names; the Ref must be of R's kind.
    template <class R>
    const R& get(Ref ref) const {
        return std::get<RecordColumn<R>>(columns_).data[ref.slot];
    }

    // The record of the instance with this id, or none when there is no such
    // instance, its type is not one the table reads, or it was skipped.
    Ref find(exchange::EntityId id) const;
    exchange::EntityId id(Ref ref) const;
    // False for a record whose instance was skipped (it holds nothing).
    bool taken(Ref ref) const;
    std::size_t count(EntityKind kind) const { return count_[static_cast<std::size_t>(kind)]; }
    // How many instances were skipped.
    std::size_t skipped() const { return skipped_; }

    // The shells, by slot (Ref{EntityKind::Shell, slot}).
    std::span<const Shell> shells() const { return all<Shell>(); }

private:
    friend struct TableBuilder;
    friend EntityTable build_entity_table(const exchange::DataSection&, const SkipReport&, PrepareBlock);

    std::tuple<RecordColumn<CartesianPoint>, RecordColumn<Direction>, RecordColumn<Vector>,
               RecordColumn<Axis1Placement>, RecordColumn<Axis2Placement2d>, RecordColumn<Axis2Placement3d>,
               RecordColumn<DefinitionalRepresentation>, RecordColumn<Line>, RecordColumn<Circle>,
               RecordColumn<Ellipse>, RecordColumn<Hyperbola>, RecordColumn<Parabola>, RecordColumn<BSplineCurve>,
               RecordColumn<Polyline>, RecordColumn<TrimmedCurve>, RecordColumn<CompositeCurve>,
               RecordColumn<CompositeCurveSegment>, RecordColumn<SurfaceCurve>, RecordColumn<Pcurve>,
               RecordColumn<Plane>, RecordColumn<CylindricalSurface>, RecordColumn<ConicalSurface>,
               RecordColumn<SphericalSurface>, RecordColumn<ToroidalSurface>, RecordColumn<SurfaceOfLinearExtrusion>,
               RecordColumn<SurfaceOfRevolution>, RecordColumn<BSplineSurface>, RecordColumn<VertexPoint>,
               RecordColumn<EdgeCurve>, RecordColumn<OrientedEdge>, RecordColumn<EdgeLoop>, RecordColumn<VertexLoop>,
               RecordColumn<PolyLoop>, RecordColumn<FaceBound>, RecordColumn<Face>, RecordColumn<OrientedFace>,
               RecordColumn<Shell>, RecordColumn<OrientedShell>>
        columns_;

    const exchange::DataSection* section_ = nullptr;
    // The instances are numbered in pieces of kPiece, side by side: an
    // instance's slot is the first slot of its piece for its kind, plus its
    // place among the instances of that kind in the piece.
    std::uint32_t slot_of_instance(std::size_t i) const {
        const auto kind = static_cast<std::size_t>(kind_of_instance_[i]);
        return first_slot_[i / kPiece * kEntityKindCount + kind] + place_in_piece_[i];
    }

    // By instance. Plain arrays, written once each by the passes that build
    // the table, so that no pass first fills them with zeros.
    std::unique_ptr<EntityKind[]> kind_of_instance_;
    std::unique_ptr<std::uint16_t[]> place_in_piece_;  // for the kinds the table reads
    std::vector<std::uint32_t> first_slot_;  // by piece, then kind
    std::size_t count_[kEntityKindCount] = {};  // slots, by kind

    // One block holds the columns, the instance of each slot by kind and the
    // taken flags by instance: it is laid out once the kinds are counted,
    // and a block that large can be given large pages, which take far fewer
    // faults to fill than the many small blocks it replaces.
    struct BlockFree {
        exchange::UnwrittenAllocator<std::byte> allocator;
        std::size_t bytes;
        void operator()(std::byte* p) noexcept { allocator.deallocate(p, bytes); }
    };
    std::unique_ptr<std::byte, BlockFree> block_{nullptr, BlockFree{{}, 0}};
    std::uint32_t* instance_of_[kEntityKindCount] = {};  // slot to instance, by kind
    std::uint8_t* taken_ = nullptr;

    // The storage the records' spans point into, one set per piece of work;
    // blocks never move once handed out. They are left unwritten, Refs
    // included: every element handed out is written by its taker.
    template <class T>
    struct BlockStore {
        std::vector<std::unique_ptr<T, RawFree>> blocks;
        T* next = nullptr;
        std::size_t left = 0;
        T* take(std::size_t n);
    };
    struct Storage {
        BlockStore<Ref> refs;
        BlockStore<double> reals;
        BlockStore<std::int32_t> integers;
    };
    std::vector<Storage> storage_;
    std::size_t skipped_ = 0;
};

template <class T>
inline T* EntityTable::BlockStore<T>::take(std::size_t n) {
    if (n > left) {
        const std::size_t size = std::max<std::size_t>(n, 4096);
        blocks.emplace_back(static_cast<T*>(::operator new(size * sizeof(T))));
        next = blocks.back().get();
        left = size;
    }
    T* out = next;
    next += n;
    left -= n;
    return out;
}

// The type names the table takes. A section parsed with them
// (`ParseOptions::type_names`) comes with each simple instance's type
// already looked up, which the table then reads instead of the names.
const exchange::TypeNameSet& entity_type_names();

// The enumeration names the table tells apart. A section parsed with them
// (`ParseOptions::enumeration_names`) comes with them looked up, which the
// table then reads instead of the names.
const exchange::TypeNameSet& entity_enumeration_names();

// The parse options of a section the table is built from: its types and
// enumerations looked up during the parse, on `threads` (0: every core),
// each large block offered to `prepare_block`.
exchange::ParseOptions parse_options_for_table(unsigned threads = 0, PrepareBlock prepare_block = nullptr);

// Builds the table of one DATA section, spreading the work over the
// data-parallel thread pool; the records and the lines reported do not
// depend on how it is spread. `report` is called on the calling thread, once
// per skipped instance, in file order.
EntityTable build_entity_table(const exchange::DataSection& section, const SkipReport& report = report_to_stderr,
                               PrepareBlock prepare_block = nullptr);

}  // namespace morvex::entities
