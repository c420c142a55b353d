#include "kernel/exchange/parse.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <new>
#include <string>

#include "kernel/exchange/instance_index.hpp"
#include "kernel/exchange/instance_parser.hpp"
#include "kernel/exchange/piece_runner.hpp"
#include "kernel/exchange/text_scan.hpp"

namespace morvex::exchange {
namespace {

using detail::ChunkResult;
using detail::InstanceParser;
using detail::ParseError;

std::string where(std::string_view text, const char* at) {
    const auto offset = static_cast<std::size_t>(at - text.data());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n');
    const std::size_t column = line_start == std::string_view::npos ? offset + 1 : offset - line_start;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

Diagnostic syntax_error(std::string_view text, const ParseError& error) {
    return {DiagnosticKind::TokenizeFailed, where(text, error.at) + ": " + error.message};
}

// The entities of the header schema and the number of parameters each takes.
struct HeaderEntity {
    std::string_view name;
    std::uint32_t params;
};
constexpr HeaderEntity kHeaderEntities[] = {
    {"FILE_DESCRIPTION", 2}, {"FILE_NAME", 7},       {"FILE_SCHEMA", 1},       {"FILE_POPULATION", 3},
    {"SECTION_LANGUAGE", 1}, {"SECTION_CONTEXT", 1}, {"SCHEMA_POPULATION", 1},
};

std::optional<Diagnostic> check_header(const RecordPool& header) {
    for (const Record& r : header.records) {
        if (r.type.starts_with('!')) continue;  // user-defined header entities are allowed
        const auto known = std::find_if(std::begin(kHeaderEntities), std::end(kHeaderEntities),
                                        [&](const HeaderEntity& e) { return e.name == r.type; });
        if (known == std::end(kHeaderEntities)) {
            return Diagnostic{DiagnosticKind::UnknownEntityName,
                              "entity_name " + std::string(r.type) + ", schema HEADER_SECTION_SCHEMA"};
        }
        if (r.param_count != known->params) {
            return Diagnostic{DiagnosticKind::DeserializeFailed,
                              std::string(r.type) + " takes " + std::to_string(known->params) +
                                  " parameters, the file gives " + std::to_string(r.param_count)};
        }
        if (r.type == "FILE_SCHEMA") {
            const Param& names = r.params()[0];
            const ParamList list = ParamList::elements_of(names);
            const bool strings = names.kind() == ParamKind::List &&
                                 std::all_of(list.begin(), list.end(),
                                             [](const Param& p) { return p.kind() == ParamKind::String; });
            if (!strings) {
                return Diagnostic{DiagnosticKind::DeserializeFailed,
                                  "FILE_SCHEMA wants a list of schema names (strings)"};
            }
        }
    }
    return std::nullopt;
}

// The start of an instance ("#digits =" after a ';') at or after `from`, or
// null. It is a guess: the ';' may sit inside a string or a comment, which
// the caller finds out and corrects.
const char* guess_instance_start(const char* from, const char* end) {
    const char* p = from;
    while (p < end) {
        const void* semi = std::memchr(p, ';', static_cast<std::size_t>(end - p));
        if (!semi) return nullptr;
        const char* r = static_cast<const char*>(semi) + 1;
        while (r < end && static_cast<unsigned char>(*r) <= 0x20) ++r;
        if (r + 1 < end && *r == '#' && *(r + 1) >= '0' && *(r + 1) <= '9') {
            const char* s = r + 1;
            while (s < end && *s >= '0' && *s <= '9') ++s;
            while (s < end && static_cast<unsigned char>(*s) <= 0x20) ++s;
            if (s < end && *s == '=') return r;
        }
        p = r;
    }
    return nullptr;
}

// A piece's result before its parse: what the options ask of every piece.
ChunkResult empty_chunk(const ParseOptions& options) {
    ChunkResult r;
    r.type_names = options.type_names;
    r.enumeration_names = options.enumeration_names;
    r.prepare_block = options.prepare_block;
    return r;
}

void parse_chunk(const char* start, const char* limit, const char* end, ChunkResult& out) {
    try {
        InstanceParser parser(start, end);
        detail::reserve_for(static_cast<std::size_t>(std::min(limit, end) - start), out.pool, &out.instances,
                            out.prepare_block);
        const Param* params = out.pool.params.data();
        const Record* records = out.pool.records.data();
        parser.instances_until(limit, out);
        if (!out.failed && (out.pool.params.data() != params || out.pool.records.data() != records)) {
            detail::link_pool(out.pool, std::span<Instance>(out.instances.data(), out.instances.size()));
        }
    } catch (const std::bad_alloc&) {
        out.failed = true;
        out.error = {start, "not enough memory for the DATA section"};
    }
}

// Several pieces per thread, taken in turn, so that a thread that starts
// late or runs slowly on a busy machine holds up no one.
constexpr std::size_t kPiecesPerThread = 4;

// Parses the instances of one DATA section, from its first instance to its
// ENDSEC, in pieces on several threads when it is long. Each piece after the
// first starts at a guessed instance start; a piece is kept only when the
// piece before it stopped exactly there, so the guess is proven by a parse
// from the section's start. After a wrong guess the rest is parsed in one go.
// When the section was read in pieces and its ids are dense and distinct,
// its index is filled too (`indexed`); `largest_id` is the largest id of its
// instances. Gives the position of ENDSEC, or null with `error` set.
const char* parse_section(const char* body, const char* end, const ParseOptions& options, DataSection& out,
                          ParseError& error, bool& indexed, EntityId& largest_id) {
    indexed = false;
    const std::size_t length = static_cast<std::size_t>(end - body);
    unsigned threads = options.threads ? options.threads : static_cast<unsigned>(detail::machine_threads());
    const std::size_t min_chunk = std::max<std::size_t>(options.min_chunk_bytes, 1);
    const std::size_t most = threads > 1 ? threads * kPiecesPerThread : 1;
    const std::size_t pieces = std::max<std::size_t>(1, std::min<std::size_t>(most, length / min_chunk));

    std::vector<const char*> starts{body};
    for (std::size_t k = 1; k < pieces; ++k) {
        const char* nominal = body + length / pieces * k;
        if (nominal <= starts.back()) continue;
        const char* guess = guess_instance_start(nominal, end);
        if (!guess) break;
        if (guess > starts.back()) starts.push_back(guess);
    }

    const std::size_t count = starts.size();
    std::vector<ChunkResult> results;
    results.reserve(count + 1);  // and one for a piece parsed again
    for (std::size_t k = 0; k < count; ++k) results.push_back(empty_chunk(options));
    if (count == 1) {
        parse_chunk(body, end, end, results[0]);
    } else {
        // Each piece fills a list of its own; they are copied into the
        // section's list afterwards, in the same pass that fills the index.
        detail::for_each_piece(threads, count, [&](std::size_t k) {
            parse_chunk(starts[k], k + 1 < count ? starts[k + 1] : end, end, results[k]);
        });
    }

    // Keep the pieces whose start is proven, in order.
    std::size_t kept = 0;
    const char* endsec = nullptr;
    const char* resume = nullptr;
    for (std::size_t k = 0; k < results.size(); ++k) {
        ChunkResult& r = results[k];
        if (r.failed) {
            error = std::move(r.error);
            return nullptr;
        }
        kept = k + 1;
        if (r.at_endsec) {
            endsec = r.stop;
            break;
        }
        if (k + 1 < results.size() && r.stop != starts[k + 1]) {
            resume = r.stop;
            break;
        }
    }
    if (resume) {
        results.resize(kept);
        results.push_back(empty_chunk(options));
        parse_chunk(resume, end, end, results[kept]);
        ChunkResult& r = results[kept];
        if (r.failed) {
            error = std::move(r.error);
            return nullptr;
        }
        endsec = r.stop;
        kept += 1;
    }
    results.resize(kept);

    largest_id = 0;
    for (ChunkResult& r : results) {
        out.max_depth = std::max(out.max_depth, r.max_depth);
        largest_id = std::max(largest_id, r.max_id);
    }
    if (count == 1) {
        out.instances = std::move(results[0].instances);
        out.pools.push_back(std::move(results[0].pool));
        return endsec;
    }

    // The pieces' instances are copied into the section's list and their
    // ids put into the index on the same threads, each piece's share where
    // its instances go. Ids far above the instance count, or an id given
    // twice, leave the index to the one-pass build, which reports the first
    // duplicate in file order.
    std::vector<std::size_t> at(results.size() + 1, 0);
    for (std::size_t k = 0; k < results.size(); ++k) at[k + 1] = at[k] + results[k].instances.size();
    const std::size_t total = at.back();
    out.instances.reserve(total);
    out.instances.set_size(total);
    Instance* const list = out.instances.data();
    const EntityId largest = largest_id;
    const bool dense = total > 0 && total < InstanceIndex::kNone && largest < dense_id_limit(total);
    std::atomic<bool> duplicate{false};
    if (dense) {
        // A few bytes per instance: filled here while the copies are made
        // ready, not worth a pass of their own on the helpers.
        out.index.dense.resize(static_cast<std::size_t>(largest) + 1);
        std::fill(out.index.dense.begin(), out.index.dense.end(), InstanceIndex::kNone);
    }
    std::uint32_t* const slots = out.index.dense.data();
    detail::for_each_piece(threads, results.size(), [&](std::size_t k) {
        const InstanceList& from = results[k].instances;
        if (!from.empty()) std::memcpy(list + at[k], from.data(), from.size() * sizeof(Instance));
        if (!dense) return;
        bool seen = false;
        for (std::size_t i = at[k]; i < at[k + 1]; ++i) {
            seen |= std::atomic_ref<std::uint32_t>(slots[list[i].id])
                        .exchange(static_cast<std::uint32_t>(i), std::memory_order_relaxed) != InstanceIndex::kNone;
        }
        if (seen) duplicate.store(true, std::memory_order_relaxed);
    });
    for (ChunkResult& r : results) out.pools.push_back(std::move(r.pool));
    indexed = dense && !duplicate.load();
    return endsec;
}

std::expected<ExchangeStructure, Diagnostic> parse_all(std::string_view text, const ParseOptions& options) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    InstanceParser parser(begin, end);
    if (text.starts_with("\xEF\xBB\xBF")) parser.set_position(begin + 3);  // a byte-order mark
    ExchangeStructure out;
    auto failure = [&] { return std::unexpected(syntax_error(text, parser.error())); };
    auto want_word = [&](std::string_view word, const char* what) {
        if (!parser.skip_blank()) return false;
        if (parser.accept_word(word)) return true;
        if (parser.at_end()) return parser.fail(parser.position(), std::string("the text ends where ") + what + " was expected");
        return parser.fail(parser.position(), std::string("expected ") + what);
    };

    if (!want_word("ISO-10303-21", "ISO-10303-21; at the start")) return failure();
    if (!parser.expect(';', "';' after ISO-10303-21")) return failure();
    if (!want_word("HEADER", "HEADER;")) return failure();
    if (!parser.expect(';', "';' after HEADER")) return failure();
    for (;;) {
        if (!parser.skip_blank()) return failure();
        if (parser.accept_word("ENDSEC")) break;
        if (parser.at_end()) {
            parser.fail(parser.position(), "the text ends inside the HEADER section");
            return failure();
        }
        if (!parser.record(out.header)) return failure();
        if (!parser.expect(';', "';' after a header entity")) return failure();
    }
    if (!parser.expect(';', "';' after ENDSEC")) return failure();
    detail::link_pool(out.header, {});
    if (auto wrong = check_header(out.header)) return std::unexpected(std::move(*wrong));
    out.max_depth = parser.max_depth();

    for (;;) {
        if (!parser.skip_blank()) return failure();
        const char* here = parser.position();
        if (parser.accept_word("DATA")) {
            if (!parser.skip_blank()) return failure();
            if (!parser.at_end() && parser.peek() == '(') {
                // DATA('name', ('SCHEMA')): read like a record and set aside.
                RecordPool section_parameters;
                parser.set_position(here);
                if (!parser.record(section_parameters)) return failure();
            }
            if (!parser.expect(';', "';' after DATA")) return failure();
            DataSection& section = out.sections.emplace_back();
            section.type_names = options.type_names;
            section.enumeration_names = options.enumeration_names;
            ParseError error;
            bool indexed = false;
            EntityId largest_id = 0;
            const char* endsec = parse_section(parser.position(), end, options, section, error, indexed, largest_id);
            if (!endsec) return std::unexpected(syntax_error(text, error));
            parser.set_position(endsec);
            parser.accept_word("ENDSEC");
            if (!parser.expect(';', "';' after ENDSEC")) return failure();
            if (!indexed) {
                if (auto duplicate = build_index(section, largest_id)) return std::unexpected(std::move(*duplicate));
            }
            out.max_depth = std::max(out.max_depth, section.max_depth);
            continue;
        }
        if (parser.accept_word("END-ISO-10303-21")) {
            if (!parser.expect(';', "';' after END-ISO-10303-21")) return failure();
            break;
        }
        if (parser.at_end()) {
            parser.fail(here, "the text ends before END-ISO-10303-21;");
        } else {
            parser.fail(here, "expected DATA or END-ISO-10303-21");
        }
        return failure();
    }
    if (!parser.skip_blank()) return failure();
    if (!parser.at_end()) {
        return std::unexpected(Diagnostic{DiagnosticKind::ExtraInputRemaining,
                                          where(text, parser.position()) + ": text after END-ISO-10303-21;"});
    }
    return out;
}

}  // namespace

std::expected<ExchangeStructure, Diagnostic> parse_exchange_structure(std::string_view text,
                                                                      const ParseOptions& options) {
    try {
        return parse_all(text, options);
    } catch (const std::bad_alloc&) {
        return std::unexpected(Diagnostic{DiagnosticKind::TokenizeFailed, "not enough memory to hold the file"});
    }
}

}  // namespace morvex::exchange
