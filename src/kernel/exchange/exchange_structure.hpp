#pragma once

// The parsed form of an ISO 10303-21 exchange structure: the header's records
// and the DATA sections, each a list of simple or complex entity instances.
//
// Nothing is copied out of the text: names, strings and enumerations are views
// into the buffer that was parsed, so that buffer must outlive the structure.
//
// Parameters are stored flat, in the order they are written (pre-order): a
// list or a typed parameter is followed directly by everything inside it and
// records how many slots that takes, so the elements of a list are reached by
// skipping over the nested ones, and every walk over the parameters of a
// record is a loop over one contiguous range, never a recursion.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvex::exchange {

using EntityId = std::uint64_t;

enum class ParamKind : std::uint8_t {
    Typed,        // KEYWORD(inner): the keyword and one inner parameter
    Integer,      // 42, -7
    Real,         // 1.5, -2.E-3
    String,       // 'text' (the raw text between the quotes, escapes undecoded)
    Enumeration,  // .NAME. (the name between the dots)
    Binary,       // "0FF" (the hexadecimal digits between the quotes)
    List,         // (a, b, ...)
    Reference,    // #12: a reference to an entity instance
    ValueName,    // @12, #NAME, @NAME: a value instance or a constant name
    NotProvided,  // $
    Omitted,      // *
};

// One parameter: 16 bytes. For a list or a typed parameter `slots` is the
// number of parameters written inside it, at any depth, which directly follow
// it in the pool.
class Param {
public:
    ParamKind kind() const { return static_cast<ParamKind>(head_ & 0xffu); }

    std::int64_t integer() const { return as<std::int64_t>(); }
    double real() const { return as<double>(); }
    EntityId reference() const { return as<EntityId>(); }
    // The text of a string, enumeration, binary, value name or typed keyword.
    std::string_view text() const {
        const auto length = kind() == ParamKind::Typed ? (head_ >> 8) : size_;
        return {as<const char*>(), length};
    }
    // The first character of an enumeration's name, 0 for any other kind. It
    // is kept in the parameter itself, so that .T. and .F. are told apart
    // without going back to the text, which is long out of the cache by then.
    char enumeration_initial() const {
        return kind() == ParamKind::Enumeration ? static_cast<char>(head_ >> 8) : '\0';
    }
    // For an enumeration whose name is in the `TypeNameSet` the section was
    // parsed with for enumerations, 1 + its position there; 0 otherwise.
    // Kept here for the same reason as the initial.
    std::uint32_t known_enumeration() const { return kind() == ParamKind::Enumeration ? head_ >> 16 : 0; }
    // Slots taken by what is nested inside (0 for a scalar).
    std::uint32_t slots() const {
        return (kind() == ParamKind::List || kind() == ParamKind::Typed) ? size_ : 0;
    }
    // The number of elements of a list.
    std::uint64_t element_count() const { return kind() == ParamKind::List ? as<std::uint64_t>() : 0; }
    // The inner parameter of a typed parameter.
    const Param& inner() const { return this[1]; }
    // The parameter after this one at the same level.
    const Param* next() const { return this + 1 + slots(); }

    // Unwritten: room the parser fills before anything reads it.
    Param() = default;

    // Builders, used by the parser.
    static Param scalar(ParamKind kind) { return Param(kind, 0, 0, 0); }
    static Param of_integer(std::int64_t v) { return Param(ParamKind::Integer, 0, 0, bits(v)); }
    static Param of_real(double v) { return Param(ParamKind::Real, 0, 0, bits(v)); }
    static Param of_reference(EntityId id) { return Param(ParamKind::Reference, 0, 0, id); }
    // A string, binary or value name; enumerations are built by of_enumeration.
    static Param of_text(ParamKind kind, const char* p, std::uint32_t length) {
        return Param(kind, 0, length, bits(p));
    }
    // `known` (a TypeNameSet position + 1, or 0) is below 2^16.
    static Param of_enumeration(const char* p, std::uint32_t length, std::uint32_t known) {
        const std::uint32_t initial = length > 0 ? static_cast<unsigned char>(p[0]) : 0u;
        return Param(ParamKind::Enumeration, initial | known << 8, length, bits(p));
    }
    static Param of_list(std::uint32_t slots, std::uint64_t elements) {
        return Param(ParamKind::List, 0, slots, elements);
    }
    // `keyword_length` must be below 2^24.
    static Param of_typed(const char* keyword, std::uint32_t keyword_length, std::uint32_t slots) {
        return Param(ParamKind::Typed, keyword_length, slots, bits(keyword));
    }
    static constexpr std::uint32_t kMaxKeywordLength = (1u << 24) - 1;

private:
    Param(ParamKind kind, std::uint32_t high, std::uint32_t size, std::uint64_t payload)
        : head_(static_cast<std::uint32_t>(kind) | (high << 8)), size_(size), payload_(payload) {}
    template <class T>
    static std::uint64_t bits(T v) {
        std::uint64_t out = 0;
        std::memcpy(&out, &v, sizeof v);
        return out;
    }
    template <class T>
    T as() const {
        T out;
        std::memcpy(&out, &payload_, sizeof out);
        return out;
    }

    std::uint32_t head_;  // kind in the low byte; above it a typed keyword's length, or an enumeration's initial and known name
    std::uint32_t size_;  // text length, or nested slots of a list or typed parameter
    std::uint64_t payload_;
};
static_assert(sizeof(Param) == 16);

// The elements of a list, or the parameters of a record: `count` parameters
// at the same level, starting at `first`.
class ParamList {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Param;
        using difference_type = std::ptrdiff_t;
        using pointer = const Param*;
        using reference = const Param&;
        Iterator() = default;
        Iterator(const Param* p, std::uint64_t left) : p_(p), left_(left) {}
        const Param& operator*() const { return *p_; }
        const Param* operator->() const { return p_; }
        Iterator& operator++() {
            p_ = p_->next();
            --left_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.left_ == b.left_; }

    private:
        const Param* p_ = nullptr;
        std::uint64_t left_ = 0;
    };

    ParamList() = default;
    ParamList(const Param* first, std::uint64_t count) : first_(first), count_(count) {}
    // The elements of a list parameter; empty for any other kind.
    static ParamList elements_of(const Param& list) {
        return list.kind() == ParamKind::List ? ParamList(&list + 1, list.element_count()) : ParamList();
    }

    std::uint64_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Iterator begin() const { return {first_, count_}; }
    Iterator end() const { return {nullptr, 0}; }
    // The parameter at `index` (below size()), reached by skipping the ones before.
    const Param& operator[](std::uint64_t index) const {
        const Param* p = first_;
        for (std::uint64_t i = 0; i < index; ++i) p = p->next();
        return *p;
    }
    // Every slot of the range, nested ones included, in written order.
    const Param* slots_begin() const { return first_; }
    const Param* slots_end() const {
        const Param* p = first_;
        for (std::uint64_t i = 0; i < count_; ++i) p = p->next();
        return p;
    }

private:
    const Param* first_ = nullptr;
    std::uint64_t count_ = 0;
};

// One record: a type name and its parameters.
struct Record {
    std::string_view type;
    ParamList params() const { return {first_param, param_count}; }

    const Param* first_param = nullptr;
    std::uint32_t param_count = 0;  // at the top level
    std::uint32_t slot_count = 0;   // every slot, nested ones included
};

// One entity instance: a simple instance has one record, a complex one its
// partial records in the order written. Trivial, so that the list of a large
// section is allocated without being written first (`Instance{}` is empty).
struct Instance {
    EntityId id;
    std::span<const Record> records() const { return {first_record, record_count}; }

    const Record* first_record;
    std::uint32_t record_count : 31;
    std::uint32_t complex : 1;
    // 1 + the position in the `TypeNameSet` the section was parsed with of
    // the instance's type name, for a complex instance of the first of its
    // partial records' names that is there; 0 when none is.
    std::uint32_t known_type;
};
static_assert(sizeof(Instance) == 24);
static_assert(std::is_trivially_default_constructible_v<Instance>);

// Called on a large block one thread is about to fill, before any of it is
// written: where the system allows, the caller can ask there for large
// pages, which take far fewer faults to fill.
using PrepareBlock = void (*)(void* data, std::size_t bytes);

// An allocator whose vectors leave new elements unwritten, for storage that
// is then filled on several threads rather than zeroed first on one.
//
// One made `for_large_pages` puts a large block on a 2 MiB boundary and
// gives it whole 2 MiB, the large page of common systems, so that large
// pages can cover all of it: an unaligned block keeps small pages at both
// ends, each faulted in alone. Only for blocks offered to a prepare_block,
// since the alignment costs a little room.
template <class T>
struct UnwrittenAllocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = UnwrittenAllocator<U>;
    };
    // The choice travels with the storage it made.
    using is_always_equal = std::false_type;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    UnwrittenAllocator() = default;
    explicit UnwrittenAllocator(bool large_pages) noexcept : for_large_pages(large_pages) {}
    template <class U>
    UnwrittenAllocator(const UnwrittenAllocator<U>& other) noexcept : for_large_pages(other.for_large_pages) {}
    friend bool operator==(const UnwrittenAllocator& a, const UnwrittenAllocator& b) noexcept {
        return a.for_large_pages == b.for_large_pages;
    }

    static constexpr std::size_t kLargePage = std::size_t{1} << 21;
    static constexpr std::size_t kLargeBlock = 2 * kLargePage;
    // The bytes taken for `n` elements; all of them may be offered to a
    // prepare_block.
    std::size_t room(std::size_t n) const {
        const std::size_t bytes = large_bytes(n);
        return bytes ? bytes : n * sizeof(T);
    }
    T* allocate(std::size_t n) {
        if (const std::size_t bytes = large_bytes(n)) {
            return static_cast<T*>(::operator new(bytes, std::align_val_t{kLargePage}));
        }
        return std::allocator<T>::allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (const std::size_t bytes = large_bytes(n)) {
            ::operator delete(static_cast<void*>(p), bytes, std::align_val_t{kLargePage});
            return;
        }
        std::allocator<T>::deallocate(p, n);
    }

    bool for_large_pages = false;

    // Nothing is written: an element stays as the allocation left it until
    // its owner writes it whole.
    template <class U>
    void construct(U* p) noexcept {
        static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>);
        if constexpr (std::is_trivially_default_constructible_v<U>) ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

private:
    // The rounded size of a large block made for large pages, else 0.
    std::size_t large_bytes(std::size_t n) const {
        if (!for_large_pages || n > SIZE_MAX / sizeof(T) - kLargePage) return 0;  // the latter refused by std::allocator
        const std::size_t bytes = n * sizeof(T);
        return bytes < kLargeBlock ? 0 : (bytes + kLargePage - 1) & ~(kLargePage - 1);
    }
};

// The instances of a section, in file order: a plain array that grows like a
// vector, except that room is never written before it is used. The pieces of
// a section parsed on several threads are copied into their share of it side
// by side.
class InstanceList {
public:
    InstanceList() = default;
    InstanceList(InstanceList&& other) noexcept { swap(other); }
    InstanceList& operator=(InstanceList&& other) noexcept {
        InstanceList gone;
        gone.swap(*this);
        swap(other);
        return *this;
    }
    InstanceList(const InstanceList&) = delete;
    InstanceList& operator=(const InstanceList&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    const Instance* data() const { return data_.get(); }
    Instance* data() { return data_.get(); }
    const Instance* begin() const { return data_.get(); }
    const Instance* end() const { return data_.get() + size_; }
    Instance* begin() { return data_.get(); }
    Instance* end() { return data_.get() + size_; }
    const Instance& operator[](std::size_t i) const { return data_[i]; }
    Instance& operator[](std::size_t i) { return data_[i]; }
    const Instance& at(std::size_t i) const {
        if (i >= size_) throw std::out_of_range("instance index out of range");
        return data_[i];
    }

    // Room taken from here on is made for large pages (UnwrittenAllocator).
    void use_large_pages() { for_large_pages_ = true; }
    // Room for `n` instances at least; what is held is kept.
    void reserve(std::size_t n) {
        if (n <= capacity_) return;
        UnwrittenAllocator<Instance> allocator(for_large_pages_);
        std::unique_ptr<Instance[], Free> grown(allocator.allocate(n), Free{allocator, n});
        if (size_) std::memcpy(grown.get(), data_.get(), size_ * sizeof(Instance));
        data_ = std::move(grown);
        capacity_ = n;
    }
    void push_back(const Instance& instance) { *push_back_slot() = instance; }
    // The slot after the last, taken and left for the caller to write.
    Instance* push_back_slot() {
        if (size_ == capacity_) reserve(capacity_ < 8 ? 16 : capacity_ * 2);
        return &data_[size_++];
    }
    // Takes the first `n` slots of the room as written (n <= capacity()).
    void set_size(std::size_t n) { size_ = n; }

private:
    void swap(InstanceList& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(for_large_pages_, other.for_large_pages_);
    }
    struct Free {
        UnwrittenAllocator<Instance> allocator;
        std::size_t capacity;
        void operator()(Instance* p) noexcept { allocator.deallocate(p, capacity); }
    };
    std::unique_ptr<Instance[], Free> data_{nullptr, Free{{}, 0}};
    bool for_large_pages_ = false;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Records and the parameters they point into. The vectors are filled once and
// never grow afterwards, so the pointers held by records and instances stay
// valid when the pool is moved.
struct RecordPool {
    std::vector<Record, UnwrittenAllocator<Record>> records;
    // Both unwritten where they grow: the parser takes room in large steps
    // and fills it through cursors, then gives back what it did not use.
    std::vector<Param, UnwrittenAllocator<Param>> params;
};

// Entity id to instance index: a flat vector for the dense ids files use in
// practice, a hash map for the few far above them.
struct InstanceIndex {
    static constexpr std::uint32_t kNone = UINT32_MAX;
    std::uint32_t find(EntityId id) const {
        if (id < dense.size()) return dense[id];
        if (sparse.empty()) return kNone;
        const auto it = sparse.find(id);
        return it == sparse.end() ? kNone : it->second;
    }

    std::vector<std::uint32_t, UnwrittenAllocator<std::uint32_t>> dense;  // by id, kNone where there is none
    std::unordered_map<EntityId, std::uint32_t> sparse;  // ids beyond the vector
};

class TypeNameSet;

struct DataSection {
    InstanceList instances;  // in file order
    const TypeNameSet* type_names = nullptr;  // what the instances' `known_type` refers to, if any
    const TypeNameSet* enumeration_names = nullptr;  // what `Param::known_enumeration` refers to, if any
    std::vector<RecordPool> pools;    // one per piece the section was parsed in
    InstanceIndex index;
    std::uint32_t max_depth = 0;  // deepest parameter nesting; a record's own list is depth 1

    DataSection() = default;
    DataSection(DataSection&&) noexcept = default;
    DataSection& operator=(DataSection&&) noexcept = default;
    // A copy's instances would point into the original's pools.
    DataSection(const DataSection&) = delete;
    DataSection& operator=(const DataSection&) = delete;

    // The instance with this id, or null.
    const Instance* find(EntityId id) const {
        const std::uint32_t i = index.find(id);
        return i == InstanceIndex::kNone ? nullptr : &instances[i];
    }
};

struct ExchangeStructure {
    RecordPool header;  // FILE_DESCRIPTION, FILE_NAME, FILE_SCHEMA, ... in its records, in order
    std::vector<DataSection> sections;
    std::uint32_t max_depth = 0;  // over the header and every section

    ExchangeStructure() = default;
    ExchangeStructure(ExchangeStructure&&) noexcept = default;
    ExchangeStructure& operator=(ExchangeStructure&&) noexcept = default;
    // Copying would be costly and is never needed.
    ExchangeStructure(const ExchangeStructure&) = delete;
    ExchangeStructure& operator=(const ExchangeStructure&) = delete;
};

}  // namespace morvex::exchange
