// Speed of our own STEP reading (the exchange-structure parse, the parse with
// the entity table of the first DATA section, and that table alone) on the
// performance files, in bytes per second, on one core and on every core,
// beside OpenCASCADE's own reading of the same bytes (its exchange-structure reading and transfer
// into a document, as the OpenCASCADE road does), and the check the
// OpenCASCADE road makes before that reading (parse, nesting, reference
// cycles and chains among shape entities), which must cost little beside it.
// The files come from the
// model corpus beside the repository; missing ones are left out.
//
//   <build>/bench/step_read_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// OpenCASCADE takes seconds per file; --benchmark_filter=-Occt leaves it out.

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include "kernel/entities/entity_table.hpp"
#include "kernel/exchange/parse.hpp"
#include "occt/shape_reading.hpp"
#include "occt/step_check.hpp"
#include "platform/file_io.hpp"
#include "platform/large_pages.hpp"

namespace morvex {
namespace {

namespace fs = std::filesystem;

void parse_only(benchmark::State& state, const std::string* text, unsigned threads) {
    for (auto _ : state) {
        auto parsed = exchange::parse_exchange_structure(*text, {threads});
        if (!parsed) state.SkipWithError(parsed.error().text().c_str());
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

// The table of a section, as the STEP road builds it, in `arena`.
void build_table(tbb::task_arena& arena, const exchange::DataSection& section) {
    arena.execute([&] {
        auto table = entities::build_entity_table(section, [](std::string_view) {}, &advise_large_pages);
        benchmark::DoNotOptimize(table);
    });
}

void parse_and_table(benchmark::State& state, const std::string* text, unsigned threads) {
    // One core: the parser alone on the calling thread and a pool of one for
    // the table; every core: both spread as far as they go.
    tbb::task_arena arena(threads == 1 ? 1 : tbb::task_arena::automatic);
    const auto options = entities::parse_options_for_table(threads, &advise_large_pages);
    for (auto _ : state) {
        auto parsed = exchange::parse_exchange_structure(*text, options);
        if (!parsed) {
            state.SkipWithError(parsed.error().text().c_str());
            break;
        }
        build_table(arena, parsed->sections.front());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

// The entity table alone, over a section parsed once: the share of the
// reading the table takes, measured apart from the parse.
void table_only(benchmark::State& state, const std::string* text, unsigned threads) {
    tbb::task_arena arena(threads == 1 ? 1 : tbb::task_arena::automatic);
    const auto options = entities::parse_options_for_table(threads, &advise_large_pages);
    auto parsed = exchange::parse_exchange_structure(*text, options);
    if (!parsed) {
        state.SkipWithError(parsed.error().text().c_str());
        return;
    }
    for (auto _ : state) {
        build_table(arena, parsed->sections.front());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

void road_check(benchmark::State& state, const std::string* text) {
    for (auto _ : state) {
        auto refusal = step_refusal(*text);
        if (refusal) state.SkipWithError(refusal->c_str());
        benchmark::DoNotOptimize(refusal);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

void occt_read(benchmark::State& state, const std::string* text) {
    for (auto _ : state) {
        auto reading = read_step_bytes(*text);
        if (!reading) state.SkipWithError(reading.error().c_str());
        benchmark::DoNotOptimize(reading);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

}  // namespace
}  // namespace morvex

int main(int argc, char** argv) {
    using namespace morvex;
    static std::vector<std::pair<std::string, std::string>> files;
    const fs::path perf = fs::path(MORVEX_MODELS_DIR) / "perf";
    for (const char* name : {"generated_machined_assembly.step", "Molex_SlimStack_54722-0804_2x40.step",
                             "PQFP-256_28x28mm_P0.4mm.step"}) {
        auto bytes = read_file_bytes(perf / name);
        if (bytes) files.emplace_back(name, std::move(*bytes));
    }
    for (const auto& [name, text] : files) {
        const std::string* t = &text;
        benchmark::RegisterBenchmark(("Parse/1core/" + name).c_str(), parse_only, t, 1u)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("Parse/allcores/" + name).c_str(), parse_only, t, 0u)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("ParseAndTable/1core/" + name).c_str(), parse_and_table, t, 1u)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("ParseAndTable/allcores/" + name).c_str(), parse_and_table, t, 0u)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("Table/1core/" + name).c_str(), table_only, t, 1u)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("Table/allcores/" + name).c_str(), table_only, t, 0u)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("OcctRoadCheck/" + name).c_str(), road_check, t)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("OcctRead/" + name).c_str(), occt_read, t)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
