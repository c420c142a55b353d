#pragma once

// The scanner and record parser shared by the header, the DATA sections and
// the chunks a section is split into. One pass, no allocation per token: the
// only growing storage is the pool being filled and a stack of open
// parentheses that is reused from record to record.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/exchange/exchange_structure.hpp"
#include "kernel/exchange/type_name_set.hpp"

namespace morvex::exchange::detail {

struct ParseError {
    const char* at = nullptr;
    std::string message;
};

// What one run over a stretch of instances gives.
struct ChunkResult {
    InstanceList instances;
    const TypeNameSet* type_names = nullptr;  // to give each instance its `known_type`
    const TypeNameSet* enumeration_names = nullptr;  // to give enumerations their `known_enumeration`
    PrepareBlock prepare_block = nullptr;  // see ParseOptions
    RecordPool pool;
    std::uint32_t max_depth = 0;
    EntityId max_id = 0;         // the largest id among the instances
    const char* stop = nullptr;  // start of the first instance not taken, or of ENDSEC
    bool at_endsec = false;
    bool failed = false;
    ParseError error;
};

class InstanceParser {
public:
    InstanceParser(const char* p, const char* end) : p_(p), end_(end) {}

    const char* position() const { return p_; }
    void set_position(const char* p) { p_ = p; }
    bool at_end() const { return p_ >= end_; }
    char peek() const { return *p_; }
    std::uint32_t max_depth() const { return max_depth_; }
    bool failed() const { return failed_; }
    ParseError& error() { return error_; }

    // Skips white space and comments; false (with the error set) when a
    // comment is not closed.
    bool skip_blank();
    // True and past it when the text continues with `word` followed by
    // something that cannot extend a keyword.
    bool accept_word(std::string_view word);
    // Skips blanks, then wants `c`.
    bool expect(char c, const char* what);
    // One record, "NAME(params)", appended to the pool.
    bool record(RecordPool& pool);
    // Instances ("#id = record;" or "#id = (record record ...);") from here
    // until ENDSEC, the end of the text, or an instance that starts at or
    // after `limit` (which is not taken).
    void instances_until(const char* limit, ChunkResult& out);

    bool fail(const char* at, std::string message);

private:
    // Where the next parameter and record go in a pool, and the end of the
    // room taken there (the vectors' sizes while a parse fills them).
    struct Cursors {
        Param* param;
        Param* param_end;
        Record* record;
        Record* record_end;
    };
    // Takes room in the pool's vectors, and gives back what was not used.
    static Cursors take_room(RecordPool& pool);
    static void give_back(RecordPool& pool, const Cursors& at);
    // More room, the cursors kept at the same indices; taken and given by
    // value, so that the parse keeps them in registers.
    static Cursors grow_params(RecordPool& pool, Cursors at);
    static Cursors grow_records(RecordPool& pool, Cursors at);
    // record() over the cursors.
    bool parse_record(RecordPool& pool, Cursors& at);

    struct Frame {
        std::uint64_t placeholder;  // index of the list or typed parameter; UINT64_MAX for the record
        std::uint64_t elements;
        bool typed;
    };

    const char* p_;
    const char* end_;
    const TypeNameSet* enumeration_names_ = nullptr;  // while instances_until runs
    std::vector<Frame> frames_;
    std::uint32_t max_depth_ = 0;
    bool failed_ = false;
    ParseError error_;
};

// Points records at their parameters and instances at their records again,
// for a pool that moved while it grew: records and instances are made
// pointing into the pool as it stands, which stays put while the reserve
// made for the text lasts.
void link_pool(RecordPool& pool, std::span<Instance> instances);

// Pre-sizes a pool and an instance list for about `bytes` of text.
void reserve_for(std::size_t bytes, RecordPool& pool, InstanceList* instances,
                 PrepareBlock prepare_block = nullptr);

}  // namespace morvex::exchange::detail
