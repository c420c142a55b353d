#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "kernel/exchange/diagnostic.hpp"
#include "kernel/exchange/exchange_structure.hpp"
#include "kernel/exchange/type_name_set.hpp"

namespace morvex::exchange {

struct ParseOptions {
    // Threads that parse one DATA section together; 0 takes one per hardware
    // thread, 1 parses on the calling thread alone.
    unsigned threads = 0;
    // A section is split only into pieces at least this long.
    std::size_t min_chunk_bytes = std::size_t{1} << 18;
    // When set, every instance of a DATA section is given the position of
    // its type name in this set, or for a complex instance that of the first
    // of its partial records' names found there (`Instance::known_type`).
    const TypeNameSet* type_names = nullptr;
    // When set, every enumeration of a DATA section whose name is in this
    // set is given its position there (`Param::known_enumeration`).
    const TypeNameSet* enumeration_names = nullptr;
    // When set, called on each large block of the parse (the parameters,
    // records and instances of a piece) before it is filled.
    PrepareBlock prepare_block = nullptr;
};

// Parses a whole exchange structure. The result points into `text`, which
// must outlive it. The outcome does not depend on the options: a section cut
// into pieces gives the same instances, and the same diagnostic, as one read
// from end to end.
std::expected<ExchangeStructure, Diagnostic> parse_exchange_structure(std::string_view text,
                                                                      const ParseOptions& options = {});

}  // namespace morvex::exchange
