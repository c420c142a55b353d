/*
 * Parses entity instances out of a DATA section's text in one forward pass, without recursion,
 * into flat arrays of parameters, records and instances. instances_until reads instance by
 * instance and hands the body of each to parse_record, which writes through cursors into room
 * taken ahead in the pool. Names and strings are not copied but point into the source text, which
 * must outlive the results. The pool's vectors may move while they grow, so pointers between the
 * arrays are provisional until link_pool sets them again. The first failure is kept and ends the
 * parse.
 */
#include "kernel/exchange/instance_parser.hpp"

#include <algorithm>
#include <cstring>

#include "kernel/exchange/number_reader.hpp"
#include "kernel/exchange/text_scan.hpp"

namespace morvex::exchange::detail {

// Later calls change nothing, so the error nearest the cause survives when callers fail in turn.
// The result is false on each call, which lets a caller report and return in one statement.
bool InstanceParser::fail(const char* at, std::string message) {
    if (!failed_) {
        failed_ = true;
        error_.at = at;
        error_.message = std::move(message);
    }
    return false;
}

bool InstanceParser::skip_blank() {
    if (const char* p = skip_blanks(p_, end_)) {
        p_ = p;
        return true;
    }
    // A comment is not closed: find where it opens, for the message.
    const char* open = p_;
    for (;;) {
        while (open < end_ && (class_of(*open) & kBlank)) ++open;
        const char* after = skip_comment(open, end_);
        if (!after) break;
        open = after;
    }
    p_ = end_;
    return fail(open, "unterminated comment");
}

// Moves p_ on a whole-word match and leaves it alone otherwise. The character after the word is
// tested too, so ENDSEC does not match the start of "ENDSEC-1".
bool InstanceParser::accept_word(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size()) return false;
    if (std::memcmp(p_, word.data(), word.size()) != 0) return false;
    const char* after = p_ + word.size();
    if (after < end_ && (is_word(*after) || *after == '-')) return false;
    p_ = after;
    return true;
}

bool InstanceParser::expect(char c, const char* what) {
    if (!skip_blank()) return false;
    if (p_ >= end_) return fail(p_, std::string("the text ends where ") + what + " was expected");
    if (*p_ != c) return fail(p_, std::string("expected ") + what);
    ++p_;
    return true;
}

// Stretches the vectors to their full capacity, or by at least 16 parameters and 4 records, and
// starts the cursors at the old sizes. With 100 parameters in a capacity of 400, the cursor stands
// at 100 and its end at 400. Until give_back runs, size() counts room that holds nothing yet.
InstanceParser::Cursors InstanceParser::take_room(RecordPool& pool) {
    const std::size_t params = pool.params.size();
    const std::size_t records = pool.records.size();
    pool.params.resize(std::max(pool.params.capacity(), params + 16));
    pool.records.resize(std::max(pool.records.capacity(), records + 4));
    return {pool.params.data() + params, pool.params.data() + pool.params.size(), pool.records.data() + records,
            pool.records.data() + pool.records.size()};
}

// Cuts the vectors back to what was written. Shrinking does not reallocate, so pointers into the
// pool stay valid across this call. The cursors must belong to the pool's present blocks, hence
// the need to take over what grow_params and grow_records return.
void InstanceParser::give_back(RecordPool& pool, const Cursors& at) {
    pool.params.resize(static_cast<std::size_t>(at.param - pool.params.data()));
    pool.records.resize(static_cast<std::size_t>(at.record - pool.records.data()));
}

namespace {

// Doubles the room of a vector written through a cursor: what the cursor has
// written is kept, the rest of the room stays unwritten.
template <class T, class Allocator>
void grow_room(std::vector<T, Allocator>& items, T*& cursor, T*& end, std::size_t slack) {
    // Taken before anything moves, since the cursor points into the old block. Shrinking to the
    // used part first keeps the reallocation from carrying over unwritten room. With 100 used and
    // a slack of 64, at least 264 places result.
    const auto used = static_cast<std::size_t>(cursor - items.data());
    items.resize(used);
    items.reserve(used * 2 + slack);
    items.resize(items.capacity());
    cursor = items.data() + used;
    end = items.data() + items.size();
}

}  // namespace

// Replaces the parameter cursors and passes the record cursors through. Records already written
// still point into the old parameter block after this, which link_pool mends.
InstanceParser::Cursors InstanceParser::grow_params(RecordPool& pool, Cursors at) {
    grow_room(pool.params, at.param, at.param_end, 64);
    return at;
}

InstanceParser::Cursors InstanceParser::grow_records(RecordPool& pool, Cursors at) {
    grow_room(pool.records, at.record, at.record_end, 16);
    return at;
}

// The room is given back on failure too, so the pool's sizes are right again, though parameters
// read before the error stay in it.
bool InstanceParser::record(RecordPool& pool) {
    Cursors at = take_room(pool);
    const bool ok = parse_record(pool, at);
    give_back(pool, at);
    return ok;
}

// Reads one TYPE(...) from p_ and appends its parameters in text order, a list or typed parameter
// coming just before its contents. For A(1,(2,3)) the slots are 1, the list, 2 and 3: the record
// has 2 elements and 4 slots, the list 2 of each. The Record is written at the closing
// parenthesis, so a failed parse adds parameters but no record. p_ is stale while the local p
// advances and is set again on return.
[[gnu::always_inline]] inline bool InstanceParser::parse_record(RecordPool& pool, Cursors& at) {
    // A reference, so that assigning new cursors to at after growth also moves out to the new
    // block.
    Param*& out = at.param;
    const char* p = p_;
    const char* const end = end_;
    auto failed_at = [&](const char* at, const char* message) {
        p_ = at;
        return fail(at, message);
    };
    // Reports the comment that is not closed, starting from `from`.
    auto open_comment = [&](const char* from) {
        // p is null by now, so the walk restarts from the saved place. skip_blank meets the same
        // open comment, reports it and returns false.
        p_ = from;
        return skip_blank();
    };

    const char* type_start = p;
    if (p < end && *p == '!') ++p;  // user-defined keyword
    if (p >= end || class_of(*p) != kLetter) return failed_at(type_start, "expected a type name");
    p = skip_word(p, end);
    // The view includes a leading '!', since type_start was taken before it.
    const std::string_view type(type_start, static_cast<std::size_t>(p - type_start));
    if (p < end && may_skip(*p)) {
        const char* from = p;
        if (!(p = skip_blanks(p, end))) return open_comment(from);
    }
    if (p >= end) return failed_at(p, "the text ends where '(' after the type name was expected");
    if (*p != '(') return failed_at(p, "expected '(' after the type name");
    ++p;

    // An index rather than a pointer, because grow_params may move the block before the record is
    // closed.
    const auto first = static_cast<std::size_t>(out - pool.params.data());
    if (max_depth_ == 0) max_depth_ = 1;
    // The open parentheses: the record's own at the bottom.
    if (frames_.size() < 16) frames_.resize(16);
    // A bare pointer into frames_, which open must fetch again whenever it enlarges the vector.
    // The vector itself is kept from record to record, so its growth is paid for once.
    Frame* frames = frames_.data();
    std::size_t depth = 1;
    // The record has no parameter slot of its own, so its placeholder is a dummy that is never
    // read: closing at depth 0 returns before the lookup.
    frames[0] = {UINT64_MAX, 0, false};
    // The element count of the innermost open parenthesis lives in a local
    // and goes to its frame only while an inner one is open.
    std::uint64_t elements = 0;
    // Must be called before the list or typed parameter is written, as it notes the place of out
    // as the slot to complete at the closing parenthesis. The count it saves already includes the
    // parameter being opened.
    auto open = [&](bool typed) {
        if (depth == frames_.size()) {
            frames_.resize(depth * 2);
            frames = frames_.data();
        }
        frames[depth - 1].elements = elements;
        frames[depth++] = {static_cast<std::uint64_t>(out - pool.params.data()), 0, typed};
        elements = 0;
        if (depth > max_depth_) max_depth_ = static_cast<std::uint32_t>(depth);
    };

    bool want_parameter = false;  // after a comma, or inside a typed parameter
    for (;;) {
        // This one test covers the whole turn, which is why the cases below write through out
        // without checking for room.
        if (out == at.param_end) [[unlikely]] at = grow_params(pool, at);  // each turn writes one parameter at most
        if (p < end && may_skip(*p)) {
            const char* from = p;
            if (!(p = skip_blanks(p, end))) return open_comment(from);
        }
        if (p >= end) return failed_at(p, "the text ends inside a record");
        const char c = *p;
        // "()" closes an empty list here. In "(1,)" the flag is still set after the comma, so the
        // parenthesis falls through to the parameter cases and is refused there.
        if (c == ')' && !want_parameter) {
            ++p;
            // The inner count goes into the copied frame and the outer count comes back from its
            // own frame, so elements again belongs to the innermost open parenthesis.
            Frame frame = frames[--depth];
            frame.elements = elements;
            if (depth > 0) elements = frames[depth - 1].elements;
            Param* const base = pool.params.data();
            if (depth == 0) {
                const auto slots = static_cast<std::size_t>(out - base) - first;
                if (slots > UINT32_MAX || frame.elements > UINT32_MAX) return failed_at(p - 1, "record too large");
                // Records need room just here, where one is written, so the test is not repeated
                // for each parameter.
                if (at.record == at.record_end) [[unlikely]] at = grow_records(pool, at);
                *at.record++ = {type, base + first, static_cast<std::uint32_t>(frame.elements),
                                static_cast<std::uint32_t>(slots)};
                p_ = p;
                return true;
            }
            // Counts everything written after the holder, nested contents included, and the 1
            // leaves out the holder itself. A reader can thus step over a whole list by its slot
            // count.
            const std::size_t slots = static_cast<std::size_t>(out - base) - frame.placeholder - 1;
            if (slots > UINT32_MAX) return failed_at(p - 1, "list too large");
            Param& holder = base[frame.placeholder];
            if (frame.typed) {
                if (frame.elements != 1) return failed_at(p - 1, "a typed parameter holds exactly one parameter");
                // The name was stored when the parenthesis opened, with a slot count of 0. It is
                // read back from the holder before the assignment overwrites it.
                holder = Param::of_typed(holder.text().data(), static_cast<std::uint32_t>(holder.text().size()),
                                         static_cast<std::uint32_t>(slots));
            } else {
                holder = Param::of_list(static_cast<std::uint32_t>(slots), frame.elements);
            }
        } else {
            ++elements;
            const char* start = p;
            switch (c) {
                case '$':
                    ++p;
                    *out++ = (Param::scalar(ParamKind::NotProvided));
                    break;
                case '*':
                    ++p;
                    *out++ = (Param::scalar(ParamKind::Omitted));
                    break;
                case '#':
                case '@': {
                    ++p;
                    // Only '#' with a digit is an instance reference. Other names after '#' or '@'
                    // are kept as text from start, marker included.
                    if (c == '#' && p < end && is_digit(*p)) {
                        EntityId id = 0;
                        p = read_id(p, end, id);
                        if (!p) return failed_at(start, "entity id out of range (above 18446744073709551615)");
                        *out++ = (Param::of_reference(id));
                        break;
                    }
                    if (p >= end || !is_word(*p)) return failed_at(start, "expected an instance or constant name");
                    p = skip_word(p, end);
                    *out++ = (Param::of_text(ParamKind::ValueName, start, static_cast<std::uint32_t>(p - start)));
                    break;
                }
                case '\'': {
                    const char* text = ++p;
                    // Needs the character after the second quote, because ''' begins a string with
                    // a doubled quote in it. At the very end of the text the general loop below
                    // takes over and also finds length 0.
                    if (p + 1 < end && p[0] == '\'' && p[1] != '\'') {
                        ++p;  // '' : the empty string most names are
                    } else {
                        for (;;) {
                            const void* quote = std::memchr(p, '\'', static_cast<std::size_t>(end - p));
                            if (!quote) return failed_at(start, "unterminated string");
                            p = static_cast<const char*>(quote) + 1;
                            if (p < end && *p == '\'') {
                                ++p;  // a doubled quote stands for one
                                continue;
                            }
                            break;
                        }
                    }
                    // p is just past the closing quote, so the 1 leaves that quote out. Doubled
                    // quotes stay as written: 'it''s' gives the five characters it''s, and
                    // decoding is left to the reader of the value.
                    const auto length = static_cast<std::size_t>(p - 1 - text);
                    if (length > UINT32_MAX) return failed_at(start, "string too long");
                    *out++ = (Param::of_text(ParamKind::String, text, static_cast<std::uint32_t>(length)));
                    break;
                }
                case '.': {
                    const char* name = ++p;
                    p = skip_word(p, end);
                    // Refuses an empty name as in "..", and a name whose closing dot does not
                    // follow at once. The stored text has neither dot.
                    if (p == name || p >= end || *p != '.') return failed_at(start, "malformed enumeration");
                    const auto length = static_cast<std::size_t>(p - name);
                    ++p;
                    if (length > UINT32_MAX) return failed_at(start, "enumeration too long");
                    // Looked up now, while the name is in the cache.
                    std::uint32_t known = 0;
                    // known stays 0 when there is no set or the name is shorter than shortest(),
                    // which saves the lookup for brief names such as .T. when the set holds none
                    // that short.
                    if (enumeration_names_ && length >= enumeration_names_->shortest()) {
                        known = enumeration_names_->find(name, length);
                    }
                    *out++ = Param::of_enumeration(name, static_cast<std::uint32_t>(length), known);
                    break;
                }
                case '"': {
                    const char* hex = ++p;
                    while (p < end && (is_digit(*p) || (*p >= 'A' && *p <= 'F'))) ++p;
                    // At least one digit is required, so "" is malformed, and lower-case hex
                    // letters are refused because they end the scan before the quote.
                    if (p >= end || *p != '"' || p == hex) return failed_at(start, "malformed binary");
                    const auto length = static_cast<std::size_t>(p - hex);
                    ++p;
                    if (length > UINT32_MAX) return failed_at(start, "binary too long");
                    *out++ = (Param::of_text(ParamKind::Binary, hex, static_cast<std::uint32_t>(length)));
                    break;
                }
                case '(':
                    ++p;
                    // The order matters: open notes where out stands, and the next line puts the
                    // empty list in that very slot. continue then passes over the separator test,
                    // since a first parameter or ')' may follow directly.
                    open(false);
                    *out++ = (Param::of_list(0, 0));
                    want_parameter = false;
                    continue;
                default: {
                    if (is_digit(c) || c == '+' || c == '-') {
                        // Read in place: a copy through the stack would be
                        // written in parts and read back whole, which the
                        // processor cannot forward and waits for.
                        const char* error = nullptr;
                        // The slot is claimed before the result is known. On failure it stays
                        // counted, but the parse stops at once and no record refers to it.
                        p = read_number(p, end, *out++, error);
                        if (!p) return failed_at(start, error);
                        break;
                    }
                    if (class_of(c) != kLetter && c != '!') return failed_at(start, "expected a parameter");
                    if (c == '!') ++p;
                    if (p >= end || class_of(*p) != kLetter) return failed_at(start, "expected a type name");
                    p = skip_word(p, end);
                    const auto length = static_cast<std::size_t>(p - start);
                    if (length > Param::kMaxKeywordLength) return failed_at(start, "type name too long");
                    if (p < end && may_skip(*p)) {
                        const char* from = p;
                        if (!(p = skip_blanks(p, end))) return open_comment(from);
                    }
                    if (p >= end || *p != '(') {
                        return failed_at(p, "expected '(' after the type name of a typed parameter");
                    }
                    ++p;
                    open(true);
                    *out++ = (Param::of_typed(start, static_cast<std::uint32_t>(length), 0));
                    // Makes ')' unacceptable as the next character, so T() is refused at once,
                    // while T(1,2) is refused at its close by the element count.
                    want_parameter = true;
                    continue;
                }
            }
        }
        // After a parameter or a closing parenthesis: ',' or ')'.
        if (p < end && may_skip(*p)) {
            const char* from = p;
            if (!(p = skip_blanks(p, end))) return open_comment(from);
        }
        if (p >= end) return failed_at(p, "the text ends inside a record");
        if (*p == ',') {
            ++p;
            want_parameter = true;
        } else if (*p == ')') {
            // The parenthesis is left unread. The next turn takes it and closes the frame, so
            // nested closings such as "))" are handled one per turn.
            want_parameter = false;
        } else {
            return failed_at(p, "expected ',' or ')'");
        }
    }
}

// Reads instances that start before limit. One that starts there is read whole, even past limit,
// up to end_, and out.stop then tells where the next one begins. Each way out of the loop is a
// break, so the clean-up after it runs on success and failure alike.
void InstanceParser::instances_until(const char* limit, ChunkResult& out) {
    const char* p = p_;
    const char* const end = end_;
    InstanceList& instances = out.instances;
    RecordPool& pool = out.pool;
    const TypeNameSet* const type_names = out.type_names;
    enumeration_names_ = out.enumeration_names;
    EntityId max_id = out.max_id;
    // Parameters and records are written through cursors over room taken
    // ahead.
    Cursors at = take_room(pool);
    // Past blanks and comments, or out of the loop with the comment reported.
#define MORVEX_SKIP_BLANKS()                              \
    if (p < end && may_skip(*p)) {                        \
        const char* from = p;                             \
        if (!(p = skip_blanks(p, end))) {                 \
            p_ = from;                                    \
            skip_blank();                                 \
            break;                                        \
        }                                                 \
    }
    for (;;) {
        if (end - p >= 2 && p[0] == '\n' && p[1] == '#') {
            ++p;  // the line break between two instances
        } else {
            MORVEX_SKIP_BLANKS()
        }
        // Tested before limit, so reaching the end of the text without ENDSEC is an error even
        // when limit is the end.
        if (p >= end) {
            fail(p, "the text ends inside a DATA section (no ENDSEC)");
            break;
        }
        // Blanks have been skipped first, so stop lies on the first character of what follows and
        // may be beyond limit.
        if (p >= limit) {
            out.stop = p;
            break;
        }
        const char* start = p;
        if (*p != '#') {
            p_ = p;
            if (accept_word("ENDSEC")) {
                // The stop is the start of the word, not its end, so whoever continues from there
                // still finds ENDSEC.
                out.stop = start;
                out.at_endsec = true;
            } else {
                fail(p, "expected an entity instance (#id = ...) or ENDSEC");
            }
            break;
        }
        ++p;
        if (p >= end || !is_digit(*p)) {
            fail(start, "expected an entity instance name (#id)");
            break;
        }
        EntityId id = 0;
        p = read_id(p, end, id);
        if (!p) {
            fail(start, "entity id out of range (above 18446744073709551615)");
            break;
        }
        // Four characters must be left because p[3] is examined: a further blank or comment after
        // the '=' has to go the general way. "#12 = A(" brings p straight to A.
        if (end - p >= 4 && p[0] == ' ' && p[1] == '=' && p[2] == ' ' && !may_skip(p[3])) {
            p += 3;  // " = ", as most writers put it
        } else {
            MORVEX_SKIP_BLANKS()
            if (p >= end || *p != '=') {
                fail(p, p >= end ? "the text ends where '=' after the instance name was expected"
                                 : "expected '=' after the instance name");
                break;
            }
            ++p;
            MORVEX_SKIP_BLANKS()
            if (p >= end) {
                fail(p, "the text ends inside an entity instance");
                break;
            }
        }
        // An index, not a pointer: the records may move while they grow.
        const auto first_record = static_cast<std::size_t>(at.record - pool.records.data());
        bool complex = false;
        std::uint32_t known = 0;
        if (*p == '(') {
            complex = true;
            ++p;
            bool closed = false;
            for (;;) {
                MORVEX_SKIP_BLANKS()
                if (p >= end) {
                    fail(p, "the text ends inside a complex entity instance");
                    break;
                }
                if (*p == ')') {
                    ++p;
                    closed = true;
                    break;
                }
                // parse_record works from p_ and leaves its end there, so the local p is handed
                // over before the call and fetched back after it.
                p_ = p;
                if (!parse_record(pool, at)) break;
                p = p_;
                // The first partial record whose name is in the set, looked
                // up while the name is in the cache, as for a simple one.
                if (type_names && known == 0) {
                    const std::string_view type = at.record[-1].type;
                    known = type_names->find(type.data(), type.size());
                }
            }
            // The breaks above, the one in the macro included, leave the inner loop only. closed
            // being false means an error is already reported, and this passes the exit on to the
            // outer loop.
            if (!closed) break;
            // Catches "#1=();", where the parentheses hold no record and nothing has moved the
            // cursor.
            if (at.record == pool.records.data() + first_record) {
                fail(start, "a complex entity instance without records");
                break;
            }
        } else {
            p_ = p;
            if (!parse_record(pool, at)) break;
            p = p_;
            // Looked up now, while the name is still in the cache.
            if (type_names) {
                const std::string_view type = at.record[-1].type;
                known = type_names->find(type.data(), type.size());
            }
        }
        MORVEX_SKIP_BLANKS()
        if (p >= end || *p != ';') {
            fail(p, p >= end ? "the text ends where ';' at the end of the entity instance was expected"
                             : "expected ';' at the end of the entity instance");
            break;
        }
        ++p;
        const auto count = static_cast<std::size_t>(at.record - pool.records.data()) - first_record;
        if (count >= (1u << 31)) {
            fail(start, "too many partial records");
            break;
        }
        // Written field by field where it goes, not built aside and copied
        // (the same stall as for numbers).
        Instance* inst = instances.push_back_slot();
        inst->id = id;
        // Points into the present block and goes stale if the records grow later. link_pool
        // computes it anew from record_count.
        inst->first_record = pool.records.data() + first_record;
        inst->record_count = static_cast<std::uint32_t>(count);
        // Tells #1=(A()); from #1=A();, which both have a record count of 1.
        inst->complex = complex ? 1 : 0;
        inst->known_type = known;
        max_id = std::max(max_id, id);
    }
#undef MORVEX_SKIP_BLANKS
    // The set belongs to the caller, so the pointer is dropped here, and a later call of record
    // does no lookups.
    enumeration_names_ = nullptr;
    give_back(pool, at);
    out.max_id = max_id;
    // After a failure p may be null, as when an id is out of range, and p_ keeps the place set on
    // the way out. After ENDSEC this puts p_ back in front of the word.
    if (!failed_) p_ = p;
    out.max_depth = std::max(out.max_depth, max_depth_);
    if (failed_) {
        out.failed = true;
        out.error = std::move(error_);
    }
}

// Rebuilds the pointers from running sums alone: slot counts of 3, 0 and 2 put the records'
// parameters at 0, 3 and 3. This holds because records and instances lie in the order in which
// they were read, and instances must be the full list for this pool. Call it once the vectors have
// stopped moving, since any later growth makes the pointers stale again.
void link_pool(RecordPool& pool, std::span<Instance> instances) {
    const Param* param = pool.params.data();
    for (Record& r : pool.records) {
        r.first_param = param;
        param += r.slot_count;
    }
    const Record* record = pool.records.data();
    for (Instance& inst : instances) {
        inst.first_record = record;
        record += inst.record_count;
    }
}

// Sets capacity from the length of the text and leaves the sizes alone; take_room later turns that
// capacity into room. For 4,400,000 bytes it reserves at least 440,016 parameters, 110,004 records
// and 100,004 instances. A null instances leaves that list out.
void reserve_for(std::size_t bytes, RecordPool& pool, InstanceList* instances,
                 PrepareBlock prepare_block) {
    // Assigning new vectors drops what the old ones hold, so the allocator is exchanged only while
    // both are empty.
    if (prepare_block && pool.params.empty() && pool.records.empty()) {
        // Blocks made to be offered whole.
        pool.params = decltype(pool.params)(UnwrittenAllocator<Param>(true));
        pool.records = decltype(pool.records)(UnwrittenAllocator<Record>(true));
        if (instances) instances->use_large_pages();
    }
    // Files written by CAD systems hold a parameter every 11 to 13 bytes and
    // an instance every 45 to 55; a file denser than that grows the vectors.
    pool.params.reserve(bytes / 10 + 16);
    pool.records.reserve(bytes / 40 + 4);
    if (instances) instances->reserve(bytes / 44 + 4);
    // Comes after the reservations, because these decide the address and size of each block
    // offered.
    if (prepare_block) {
        prepare_block(pool.params.data(), pool.params.get_allocator().room(pool.params.capacity()));
        prepare_block(pool.records.data(), pool.records.get_allocator().room(pool.records.capacity()));
        if (instances) {
            prepare_block(instances->data(), UnwrittenAllocator<Instance>(true).room(instances->capacity()));
        }
    }
}

}  // namespace morvex::exchange::detail
