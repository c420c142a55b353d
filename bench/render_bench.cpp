// Times the snapshot renderer on a synthetic model of about one million
// triangles (spheres spread over a grid), the way `diag --snapshot` renders:
// its own device, the uploads, MORVEX_BENCH frames, one read-back and a PNG.
//
//   render_bench [triangles] [parts] [frames]     (defaults 1000000 100 10)
//
// MORVEX_MSAA and MORVEX_SNAPSHOT_SIZE apply as in `diag`; the default is
// 1152 × 900 with 4 samples.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "diag/snapshot.hpp"
#include "bench_meshes.hpp"

namespace {

using namespace morvex;

using bench::sphere;

}  // namespace

int main(int argc, char** argv) {
    const std::size_t triangles = argc > 1 ? std::stoul(argv[1]) : 1'000'000;
    const std::size_t parts = argc > 2 ? std::stoul(argv[2]) : 100;
    const std::string frames = argc > 3 ? argv[3] : "10";
    if (std::getenv("MORVEX_BENCH") == nullptr) ::setenv("MORVEX_BENCH", frames.c_str(), 1);

    LoadedModel model;
    const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(parts))));
    for (std::size_t p = 0; p < parts; ++p) {
        const Vec3 c{static_cast<double>(p % side), static_cast<double>(p / side), 0.0};
        ModelPart part;
        part.mesh = sphere(c, 0.45, triangles / parts);
        part.colour = {0.3 + 0.6 * (p % 3) / 2.0, 0.5, 0.8 - 0.5 * (p % 5) / 4.0};
        model.report.triangles += part.mesh.triangle_count();
        model.bounds.extend(c - Vec3{0.45, 0.45, 0.45});
        model.bounds.extend(c + Vec3{0.45, 0.45, 0.45});
        model.parts.push_back(std::move(part));
    }
    ModelSolid solid;
    for (std::size_t p = 0; p < parts; ++p) solid.parts.push_back(p);
    solid.closed = true;
    model.solids.push_back(solid);

    const auto out = std::filesystem::temp_directory_path() / "morvex-render-bench.png";
    const auto start = std::chrono::steady_clock::now();
    const auto coverage = render_snapshot(model, out, 0, true, 1200, 900);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!coverage) {
        std::fprintf(stderr, "%s\n", coverage.error().message.c_str());
        return 1;
    }
    std::printf("%s", fmt::format("  snapshot  {:.2f} s in all (device, upload, timing run, read-back, PNG); "
                                  "coverage {:.2f}%; image {}\n",
                                  seconds, *coverage * 100, out.string())
                          .c_str());
    return 0;
}
