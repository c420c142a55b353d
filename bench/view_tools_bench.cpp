// The 3D view's CPU work on a model of about two million triangles: one pick
// (a ray against every triangle whose solid's box it meets), one silhouette
// pass for a new camera, and the welding done once per load; then a capture
// at 1920 × 1080 (off-screen render, read-back, PNG file).
//
//   view_tools_bench [--benchmark_filter=...]
//
// MORVEX_BENCH_TRIANGLES changes the model's size.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/capture.hpp"
#include "app/pick.hpp"
#include "app/silhouette.hpp"
#include "platform/logging.hpp"
#include "render/renderer.hpp"
#include "render/view_maths.hpp"
#include "bench_meshes.hpp"

namespace {

using namespace morvex;

std::size_t triangle_count() {
    const char* text = std::getenv("MORVEX_BENCH_TRIANGLES");
    const long n = text != nullptr ? std::atol(text) : 0;
    return n > 0 ? static_cast<std::size_t>(n) : 2'000'000;
}

using bench::sphere;

// The model: one solid of one part (the worst case for the box test: every
// pick meets the box and tests every triangle).
struct Model {
    std::vector<ModelPart> parts;
    std::vector<ModelSolid> solids;
};

const Model& model() {
    static const Model m = [] {
        Model out;
        out.parts.push_back({sphere(1.0, triangle_count()), kDefaultGrey});
        ModelSolid solid;
        solid.node = 0;
        solid.parts = {0};
        solid.closed = true;
        out.solids.push_back(solid);
        return out;
    }();
    return m;
}

Camera camera_looking_from(Vec3 eye) {
    Camera camera;
    camera.matrix = *inverse(look_at(eye, {0, 0, 0}, {0, 1, 0}));
    camera.kind = ProjectionKind::Perspective;
    camera.projection = perspective(std::numbers::pi / 4, 0.1, 100.0);
    return camera;
}

void BM_PickBuild(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(build_pick_meshes(model().solids, model().parts));
    state.counters["triangles"] = static_cast<double>(model().parts[0].mesh.triangle_count());
}
BENCHMARK(BM_PickBuild)->Unit(benchmark::kMillisecond);

void BM_Pick(benchmark::State& state) {
    const auto meshes = build_pick_meshes(model().solids, model().parts);
    const Camera camera = camera_looking_from({2.0, 1.5, 2.5});
    const PickProjection projection{ProjectionKind::Perspective, 2.0, std::numbers::pi / 4};
    double x = -0.05;
    for (auto _ : state) {
        const PickRay ray = pick_ray(camera.matrix, projection, 16.0 / 9.0, x, 0.1);
        benchmark::DoNotOptimize(pick_parts(ray, meshes, [](std::size_t) { return true; }));
        x = x > 0.05 ? -0.05 : x + 0.001;
    }
    state.counters["triangles"] = static_cast<double>(meshes[0].triangles.size());
}
BENCHMARK(BM_Pick)->Unit(benchmark::kMillisecond);

void BM_SilhouetteBuild(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(build_silhouette_meshes(model().solids, model().parts));
}
BENCHMARK(BM_SilhouetteBuild)->Unit(benchmark::kMillisecond);

// One recomputation as the frame does it for a new camera: every visible
// solid's pass, then the nudge towards the viewer.
void BM_SilhouetteForView(benchmark::State& state) {
    auto meshes = build_silhouette_meshes(model().solids, model().parts);
    double angle = 0.0;
    std::size_t segments = 0;
    for (auto _ : state) {
        const Vec3 eye{3.0 * std::cos(angle), 1.0, 3.0 * std::sin(angle)};
        angle += 0.01;
        const auto out = collect_silhouettes(meshes, {}, silhouette_view_for(camera_looking_from(eye)), 1e-4);
        segments = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["faces"] = static_cast<double>(meshes[0].face_normals.size());
    state.counters["edges"] = static_cast<double>(meshes[0].edges.size());
    state.counters["segments"] = static_cast<double>(segments);
}
BENCHMARK(BM_SilhouetteForView)->Unit(benchmark::kMillisecond);

// The capture at 1920 × 1080 with four samples: the off-screen render and
// its read-back, then the PNG file (written and removed each time).
struct Gpu {
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<Scene> scene;
};

Gpu* gpu() {
    static std::unique_ptr<Gpu> g = []() -> std::unique_ptr<Gpu> {
        auto device = RenderDevice::create();
        if (!device) return nullptr;
        auto out = std::make_unique<Gpu>();
        out->device = std::make_unique<RenderDevice>(std::move(*device));
        const std::uint32_t samples = out->device->supports_sample_count(4) ? 4 : 1;
        out->scene = std::make_unique<Scene>(out->device->create_scene({{0.15, 0.15, 0.18, 1.0}, samples}));
        out->scene->set_camera(camera_looking_from({2.0, 1.5, 2.5}));
        out->scene->set_lights({Light{{2.0, 1.5, 2.5}, {1, 1, 1}, 0}});
        out->scene->add_mesh(model().parts[0].mesh, Material{});
        return out;
    }();
    return g.get();
}

void BM_CaptureRenderAndReadBack(benchmark::State& state) {
    Gpu* g = gpu();
    if (g == nullptr) {
        state.SkipWithError("no Vulkan adapter");
        return;
    }
    const PixelSize size = capture_size({1920, 1080});
    for (auto _ : state) {
        auto target = g->device->create_target(size.width, size.height, g->scene->sample_count(),
                                               TargetFormat::Bgra8Unorm);
        auto pixels = g->device->render_to_buffer(*g->scene, *target);
        benchmark::DoNotOptimize(pixels->data());
    }
}
BENCHMARK(BM_CaptureRenderAndReadBack)->Unit(benchmark::kMillisecond);

void BM_CaptureSavePng(benchmark::State& state) {
    const PixelSize size = capture_size({1920, 1080});
    std::vector<std::uint8_t> pixels(std::size_t{size.width} * size.height * 4, 128);
    // One "saved" line per image would drown the figures.
    log_for("morvex").set_level(spdlog::level::warn);
    const auto folder = std::filesystem::temp_directory_path() / "morvex-capture-bench";
    std::filesystem::create_directories(folder);
    for (auto _ : state) {
        const CaptureOutcome outcome =
            save_capture({folder / "bench-vue-0.png", std::nullopt}, size, pixels);
        state.PauseTiming();
        if (outcome.written) std::filesystem::remove(*outcome.written);
        state.ResumeTiming();
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_CaptureSavePng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
