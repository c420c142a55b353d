#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <spdlog/sinks/ostream_sink.h>

#include "occt/occt_road.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/logging.hpp"
#include "support/scoped_env.hpp"

namespace morvex {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = MORVEX_FIXTURES_DIR;

std::string fixture_bytes(const char* name) {
    auto bytes = read_file_bytes(kFixtures / name);
    EXPECT_TRUE(bytes.has_value()) << name;
    return bytes.value_or("");
}

using test::ScopedEnv;

LoadedModel load_fixture(const char* name, const LoadOptions& options = {}) {
    auto model = load_step_occt(kFixtures / name, options);
    EXPECT_TRUE(model.has_value()) << name << ": " << (model ? "" : model.error());
    return model ? std::move(*model) : LoadedModel{};
}

LoadedModel mesh_brep(std::string_view bytes, const LoadOptions& options = {}) {
    auto reading = read_brep_bytes(bytes);
    EXPECT_TRUE(reading.has_value()) << (reading ? "" : reading.error());
    if (!reading) return {};
    auto model = mesh_shapes("box.brep", "box.brep", std::move(*reading), "BREP", options);
    EXPECT_TRUE(model.has_value()) << (model ? "" : model.error());
    return model ? std::move(*model) : LoadedModel{};
}

LoadOptions with_edge_angle(double degrees) {
    LoadOptions options;
    options.edge_angle = degrees * kRadiansPerDegree;
    return options;
}

LoadOptions with_volume() {
    LoadOptions options;
    options.check_volume = true;
    return options;
}

std::vector<std::string> stage_keys(const LoadedModel& m) {
    std::vector<std::string> keys;
    for (const auto& s : m.report.stages) keys.push_back(s.key);
    return keys;
}

// Catches the lines logged by the road while alive.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
        auto& logger = log_for("morvex::occt");
        old_level_ = logger.level();
        logger.set_level(spdlog::level::trace);
        logger.sinks().push_back(sink_);
    }
    ~LogCapture() {
        auto& logger = log_for("morvex::occt");
        auto& sinks = logger.sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        logger.set_level(old_level_);
    }
    std::string text() const { return stream_.str(); }

private:
    std::ostringstream stream_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    spdlog::level::level_enum old_level_;
};

TEST(OcctRoad, BoxFromStepIsOneClosedSolidWithTwelveSharpEdges) {
    const LoadedModel m = load_fixture("box.step");
    ASSERT_EQ(m.solids.size(), 1u);
    EXPECT_EQ(m.report.faces, 6u);
    EXPECT_EQ(m.report.shells, 1u);
    EXPECT_EQ(m.edge_polylines.size(), 12u);
    EXPECT_EQ(m.report.smooth_edges, 0u);
    EXPECT_TRUE(m.solids[0].closed);
    EXPECT_TRUE(m.all_closed);
    EXPECT_FALSE(m.report.is_assembly);
    EXPECT_EQ(m.report.unmeshed_faces, 0u);
    EXPECT_EQ(m.report.fast_path_faces, 6u);
    EXPECT_EQ(m.report.format_name, "STEP");
    EXPECT_EQ(m.name, "box.step");
    EXPECT_EQ(m.solids[0].edge_start, 0u);
    EXPECT_EQ(m.solids[0].edge_end, 12u);
    // No colour in the file: one grey part.
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(colour_key(m.parts[0].colour), colour_key(kDefaultGrey));
    EXPECT_EQ(m.report.colour_count, 1u);
    EXPECT_EQ(m.report.triangles, m.parts[0].mesh.triangles.size());
    EXPECT_NEAR(m.bounds.min.x, 0.0, 1e-9);
    EXPECT_NEAR(m.bounds.max.x, 10.0, 1e-9);
    EXPECT_NEAR(m.bounds.max.y, 20.0, 1e-9);
    EXPECT_NEAR(m.bounds.max.z, 30.0, 1e-9);
    EXPECT_EQ(stage_keys(m), (std::vector<std::string>{"parse", "mesh", "volume"}));
    EXPECT_FALSE(m.report.exact_volume.has_value());
    // Every normal points away from the box's centre.
    const auto& mesh = m.parts[0].mesh;
    for (const auto& t : mesh.triangles) {
        const Vec3 c = (mesh.positions[t[0].position] + mesh.positions[t[1].position] +
                        mesh.positions[t[2].position]) / 3.0;
        const Vec3 winding = cross(mesh.positions[t[1].position] - mesh.positions[t[0].position],
                                   mesh.positions[t[2].position] - mesh.positions[t[0].position]);
        EXPECT_GT(dot(winding, c - Vec3{5, 10, 15}), 0.0);
        EXPECT_GT(dot(mesh.normals[*t[0].normal], c - Vec3{5, 10, 15}), 0.0);
    }
}

// The viewer reads a newer file while an older one is still being read.
// OpenCASCADE's STEP and IGES readers share process-wide state (the caches
// of their protocol libraries); overlapping readings once freed the same
// memory twice. Several rounds of readings started together, each of which
// must give the same model.
TEST(OcctRoad, ReadingsStartedTogetherEachGiveTheirModel) {
    for (int round = 0; round < 6; ++round) {
        std::vector<std::uint64_t> triangles(6, 0);
        {
            std::vector<std::jthread> readers;
            for (std::size_t i = 0; i < triangles.size(); ++i) {
                readers.emplace_back([&triangles, i] {
                    const auto model = load_step_occt(kFixtures / (i % 2 ? "box.step" : "assembly.step"), {});
                    if (model) triangles[i] = model->report.triangles;
                });
            }
        }
        const std::uint64_t assembly = load_fixture("assembly.step").report.triangles;
        const std::uint64_t box = load_fixture("box.step").report.triangles;
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            EXPECT_EQ(triangles[i], i % 2 ? box : assembly) << "round " << round << ", reading " << i;
        }
    }
}

TEST(OcctRoad, EdgeOutsideEveryFaceOfASolidIsDrawn) {
    const LoadedModel m = mesh_brep(fixture_bytes("box_free_edge.brep"));
    ASSERT_EQ(m.solids.size(), 1u);
    EXPECT_EQ(m.report.faces, 6u);
    // The box's twelve edges, then the free one, which bounds no face.
    ASSERT_EQ(m.edge_polylines.size(), 13u);
    const auto& free_edge = m.edge_polylines.back();
    ASSERT_GE(free_edge.size(), 2u);
    EXPECT_NEAR(length(free_edge.front() - Vec3{1, 1, 1}), 0.0, 1e-9);
    EXPECT_NEAR(length(free_edge.back() - Vec3{9, 19, 29}), 0.0, 1e-9);
}

TEST(OcctRoad, LargeEdgeAngleMakesEveryBoxEdgeSmooth) {
    const LoadedModel m = load_fixture("box.step", with_edge_angle(100));
    EXPECT_EQ(m.report.smooth_edges, 12u);
    EXPECT_TRUE(m.edge_polylines.empty());
}

TEST(OcctRoad, ExactVolumeOnlyWhenAsked) {
    const LoadedModel m = load_fixture("box.step", with_volume());
    ASSERT_TRUE(m.report.exact_volume.has_value());
    EXPECT_NEAR(*m.report.exact_volume, 6000.0, 1e-6);
    EXPECT_EQ(stage_keys(m), (std::vector<std::string>{"parse", "mesh", "volume"}));
}

TEST(OcctRoad, SettingsComeFromTheOptionsNotTheEnvironment) {
    ScopedEnv env({{"MORVEX_EDGE_ANGLE", "100"}, {"MORVEX_CHECK_VOLUME", "1"}, {"MORVEX_TOL", "0.1"}});
    const LoadedModel m = load_fixture("box.step");
    EXPECT_EQ(m.edge_polylines.size(), 12u);
    EXPECT_FALSE(m.report.exact_volume.has_value());
}

TEST(OcctRoad, CylinderSeamIsAlwaysDrawn) {
    // Even with every two-face join smooth, the seam (one face on both sides)
    // stays, next to the two circles.
    const LoadedModel m = load_fixture("cylinder.step", with_edge_angle(180));
    ASSERT_EQ(m.solids.size(), 1u);
    EXPECT_EQ(m.report.faces, 3u);
    EXPECT_EQ(m.report.smooth_edges, 2u);
    ASSERT_EQ(m.edge_polylines.size(), 1u);
    const auto& seam = m.edge_polylines[0];
    EXPECT_NEAR(seam.front().z, 0.0, 1e-9);
    EXPECT_NEAR(std::abs(seam.back().z - seam.front().z), 20.0, 1e-9);
    EXPECT_TRUE(m.solids[0].closed);
}

TEST(OcctRoad, TangentRoundIsASmoothJoin) {
    const LoadedModel m = load_fixture("fillet_box.step");
    ASSERT_EQ(m.solids.size(), 1u);
    EXPECT_EQ(m.report.faces, 7u);
    // The round's two long edges are smooth; its short arcs and the box's
    // remaining edges are drawn.
    EXPECT_EQ(m.report.smooth_edges, 2u);
    EXPECT_TRUE(m.solids[0].closed);
}

TEST(OcctRoad, TorusIsClosedAndItsSeamsAreDrawn) {
    const LoadedModel m = load_fixture("torus.step");
    ASSERT_EQ(m.solids.size(), 1u);
    EXPECT_EQ(m.report.faces, 1u);
    EXPECT_EQ(m.edge_polylines.size(), 2u);
    EXPECT_TRUE(m.solids[0].closed);
}

TEST(OcctRoad, OpenShellIsNotClosedAndTraced) {
    ScopedEnv trace("MORVEX_TRACE", "0");
    LogCapture log;
    const LoadedModel m = load_fixture("open_shell.step");
    ASSERT_EQ(m.solids.size(), 1u);
    EXPECT_EQ(m.report.faces, 5u);
    EXPECT_FALSE(m.solids[0].closed);
    EXPECT_FALSE(m.all_closed);
    const std::string text = log.text();
    const auto first = text.find("open shell: ");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("open shell: ", first + 1), std::string::npos);
    EXPECT_NE(text.find(" directed edges, "), std::string::npos);
    EXPECT_NE(text.find(" without a reverse"), std::string::npos);
}

TEST(OcctRoad, OpenShellIsQuietWithoutTrace) {
    LogCapture log;
    const LoadedModel m = load_fixture("open_shell.step");
    EXPECT_FALSE(m.all_closed);
    EXPECT_EQ(log.text().find("open shell"), std::string::npos);
}

TEST(OcctRoad, AssemblyKeepsTreeColoursAndPlacement) {
    const LoadedModel m = load_fixture("assembly.step");
    ASSERT_EQ(m.solids.size(), 2u);
    EXPECT_TRUE(m.report.is_assembly);
    EXPECT_EQ(m.report.shells, 2u);
    EXPECT_EQ(m.report.colour_count, 2u);

    ASSERT_EQ(m.nodes.size(), 3u);
    EXPECT_EQ(m.nodes[0].name, "Assembly");
    EXPECT_FALSE(m.nodes[0].parent.has_value());
    EXPECT_EQ(m.nodes[0].depth, 0u);
    std::set<std::string> children;
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(m.nodes[i].parent, std::optional<std::size_t>(0));
        EXPECT_EQ(m.nodes[i].depth, 1u);
        children.insert(m.nodes[i].name);
    }
    EXPECT_EQ(children, (std::set<std::string>{"Block", "Pin"}));

    for (const auto& solid : m.solids) {
        ASSERT_TRUE(solid.node.has_value());
        ASSERT_EQ(solid.parts.size(), 1u);
        const auto& part = m.parts[solid.parts[0]];
        BoundingBox box;
        for (const auto& p : part.mesh.positions) box.extend(p);
        if (m.nodes[*solid.node].name == "Block") {
            EXPECT_EQ(colour_key(part.colour), 0xFF0000u);
            EXPECT_NEAR(box.min.x, 0.0, 1e-6);
            EXPECT_NEAR(box.max.x, 10.0, 1e-6);
        } else {
            EXPECT_EQ(m.nodes[*solid.node].name, "Pin");
            EXPECT_EQ(colour_key(part.colour), 0x0000FFu);
            // The pin (radius 2 around the axis) sits 20 along x.
            EXPECT_NEAR(box.min.x, 18.0, 0.01);
            EXPECT_NEAR(box.max.x, 22.0, 0.01);
            EXPECT_NEAR(box.max.z, 15.0, 1e-6);
        }
    }
    EXPECT_NEAR(m.bounds.max.x, 22.0, 0.01);
}

// The whole model is meshed in one pass; the placements of one part share its
// faces, so each gets the part's own triangles, moved to its place.
TEST(OcctRoad, PlacedCopiesOfAPartGetTheSameTrianglesMoved) {
    const LoadedModel m = load_fixture("placed_pins.step");
    ASSERT_EQ(m.solids.size(), 7u);
    EXPECT_TRUE(m.all_closed);
    std::vector<const MeshData*> pins;
    for (const auto& solid : m.solids) {
        ASSERT_EQ(solid.parts.size(), 1u);
        EXPECT_GT(solid.triangles, 0u);
        if (solid.faces == 3) pins.push_back(&m.parts[solid.parts[0]].mesh);
    }
    ASSERT_EQ(pins.size(), 6u);
    const MeshData& first = *pins[0];
    for (std::size_t k = 1; k < pins.size(); ++k) {
        const MeshData& pin = *pins[k];
        ASSERT_EQ(pin.triangles.size(), first.triangles.size());
        ASSERT_EQ(pin.positions.size(), first.positions.size());
        const double dx = pin.positions[0].x - first.positions[0].x;
        EXPECT_NEAR(std::abs(dx), 10.0 * k, 1e-9);
        for (std::size_t i = 0; i < pin.positions.size(); ++i) {
            EXPECT_NEAR(pin.positions[i].x - first.positions[i].x, dx, 1e-9);
            EXPECT_EQ(pin.positions[i].y, first.positions[i].y);
            EXPECT_EQ(pin.positions[i].z, first.positions[i].z);
            EXPECT_EQ(pin.normals[i], first.normals[i]);
        }
        for (std::size_t t = 0; t < pin.triangles.size(); ++t) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ(pin.triangles[t][c].position, first.triangles[t][c].position);
        }
    }
}

// The solids are worked out on several threads; the model must not depend on
// which thread took which.
TEST(OcctRoad, LoadingTwiceGivesTheSameModel) {
    for (const char* name : {"placed_pins.step", "fillet_box.step"}) {
        const LoadedModel a = load_fixture(name, with_volume());
        const LoadedModel b = load_fixture(name, with_volume());
        EXPECT_EQ(a.report.triangles, b.report.triangles) << name;
        EXPECT_EQ(a.report.smooth_edges, b.report.smooth_edges) << name;
        EXPECT_EQ(a.report.exact_volume, b.report.exact_volume) << name;
        EXPECT_EQ(a.bounds, b.bounds) << name;
        EXPECT_EQ(a.edge_polylines, b.edge_polylines) << name;
        ASSERT_EQ(a.parts.size(), b.parts.size()) << name;
        for (std::size_t p = 0; p < a.parts.size(); ++p) {
            EXPECT_EQ(a.parts[p].mesh.positions, b.parts[p].mesh.positions) << name;
            EXPECT_EQ(a.parts[p].mesh.normals, b.parts[p].mesh.normals) << name;
            EXPECT_EQ(a.parts[p].mesh.triangles, b.parts[p].mesh.triangles) << name;
        }
        ASSERT_EQ(a.solids.size(), b.solids.size()) << name;
        for (std::size_t s = 0; s < a.solids.size(); ++s) {
            EXPECT_EQ(a.solids[s].parts, b.solids[s].parts) << name;
            EXPECT_EQ(a.solids[s].edge_start, b.solids[s].edge_start) << name;
            EXPECT_EQ(a.solids[s].edge_end, b.solids[s].edge_end) << name;
            EXPECT_EQ(a.solids[s].closed, b.solids[s].closed) << name;
        }
    }
}

TEST(OcctRoad, BrepTextBinaryAndIgesBoxesAgree) {
    const LoadedModel text = mesh_brep(fixture_bytes("box_text.brep"), with_volume());
    const LoadedModel binary = mesh_brep(fixture_bytes("box_binary.brep"), with_volume());
    auto iges = read_iges_path((kFixtures / "box.igs").string());
    ASSERT_TRUE(iges.has_value()) << iges.error();
    auto iges_model = mesh_shapes("box.igs", "box.igs", std::move(*iges), "IGES", with_volume());
    ASSERT_TRUE(iges_model.has_value()) << iges_model.error();
    for (const LoadedModel* m : {&text, &binary, static_cast<const LoadedModel*>(&*iges_model)}) {
        ASSERT_EQ(m->solids.size(), 1u);
        EXPECT_EQ(m->report.faces, 6u);
        EXPECT_EQ(m->edge_polylines.size(), 12u);
        EXPECT_TRUE(m->all_closed);
        ASSERT_TRUE(m->report.exact_volume.has_value());
        EXPECT_NEAR(std::abs(*m->report.exact_volume), 6000.0, 1e-3);
        EXPECT_TRUE(m->nodes.empty() || m == &*iges_model);
    }
    EXPECT_EQ(iges_model->report.format_name, "IGES");
}

// IGES written as loose trimmed surfaces is sewn again on reading: the holed
// box's seven faces close into one solid, and faces that join no other face
// are still drawn, each as an open solid of its own.
TEST(OcctRoad, IgesSurfacesAreSewnWithoutLosingAFace) {
    ScopedEnv check("MORVEX_CHECK_VOLUME", "1");
    const double holed_volume = 40.0 * 30.0 * 20.0 - std::numbers::pi * 6.0 * 6.0 * 20.0;
    struct Case {
        const char* file;
        std::uint64_t faces;
        std::size_t solids;
        bool closed;
    } cases[] = {
        {"holed_box.igs", 7, 1, true},
        {"two_faces.igs", 2, 2, false},
    };
    for (const auto& c : cases) {
        auto reading = read_iges_path((kFixtures / c.file).string());
        ASSERT_TRUE(reading.has_value()) << c.file << ": " << reading.error();
        auto m = mesh_shapes(c.file, c.file, std::move(*reading), "IGES", with_volume());
        ASSERT_TRUE(m.has_value()) << c.file << ": " << m.error();
        EXPECT_EQ(m->report.faces, c.faces) << c.file;
        EXPECT_EQ(m->report.unmeshed_faces, 0u) << c.file;
        EXPECT_EQ(m->solids.size(), c.solids) << c.file;
        EXPECT_EQ(m->all_closed, c.closed) << c.file;
        if (c.closed) {
            ASSERT_TRUE(m->report.exact_volume.has_value());
            EXPECT_NEAR(std::abs(*m->report.exact_volume), holed_volume, holed_volume * 1e-6) << c.file;
        }
    }
}

// Binary BREP followed by a colour block: "CDCL", a count, then entries of an
// index (solids first, then faces) and three float channels.
std::string with_colour_block(std::string bytes, std::uint32_t count,
                              const std::vector<std::pair<std::uint32_t, Rgb>>& entries) {
    auto put_u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto put_f32 = [&](double v) {
        const float f = static_cast<float>(v);
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        put_u32(u);
    };
    bytes += "CDCL";
    put_u32(count);
    for (const auto& [index, c] : entries) {
        put_u32(index);
        put_f32(c.r);
        put_f32(c.g);
        put_f32(c.b);
    }
    return bytes;
}

TEST(OcctRoad, BinaryBrepColourBlockColoursSolidAndFace) {
    const std::string bytes = with_colour_block(fixture_bytes("box_binary.brep"), 2,
                                                {{0, {1, 0, 0}}, {1 + 2, {0, 1, 0}}});
    const LoadedModel m = mesh_brep(bytes);
    ASSERT_EQ(m.solids.size(), 1u);
    std::set<std::uint32_t> keys;
    for (const auto& p : m.parts) keys.insert(colour_key(p.colour));
    EXPECT_EQ(keys, (std::set<std::uint32_t>{0xFF0000u, 0x00FF00u}));
}

TEST(OcctRoad, ColourBlockWithImpossibleCountIsIgnored) {
    for (std::uint32_t count : {3u, 0x10000000u, 0xFFFFFFFFu}) {
        const std::string bytes =
            with_colour_block(fixture_bytes("box_binary.brep"), count, {{0, {1, 0, 0}}, {1, {0, 1, 0}}});
        const LoadedModel m = mesh_brep(bytes);
        ASSERT_EQ(m.parts.size(), 1u) << count;
        EXPECT_EQ(colour_key(m.parts[0].colour), colour_key(kDefaultGrey)) << count;
    }
}

TEST(OcctRoad, UnreadableBytesGiveTheNoShapeSentence) {
    const std::string box_step = fixture_bytes("box.step");
    const std::string box_brep = fixture_bytes("box_binary.brep");
    const std::string box_text = fixture_bytes("box_text.brep");
    // The text reader used to loop forever on a stream that had failed.
    std::string damaged_text = box_text;
    damaged_text.replace(damaged_text.find("0 0 30\n0 0\n"), 11, "0 0 30\ne\n");
    struct Case {
        const char* label;
        std::string bytes;
    };
    const Case step_cases[] = {
        {"empty", ""},
        {"garbage", "this is not a STEP file\n\x01\x02\x03"},
        {"truncated", box_step.substr(0, box_step.size() / 3)},
    };
    for (const auto& c : step_cases) {
        auto r = read_step_bytes(c.bytes);
        ASSERT_FALSE(r.has_value()) << c.label;
        EXPECT_EQ(r.error(), "IO failed: step: reader produced no shape (invalid or corrupted input)") << c.label;
    }
    const Case brep_cases[] = {
        {"empty", ""},
        {"garbage", "\x7f\x45garbage bytes that mean nothing"},
        {"text header only", "  \nCASCADE Topology V1, (c) Matra-Datavision\n"},
        {"truncated binary", box_brep.substr(0, box_brep.size() / 2)},
        {"truncated text", box_text.substr(0, box_text.size() * 3 / 5)},
        {"letter for a number", damaged_text},
    };
    for (const auto& c : brep_cases) {
        auto r = read_brep_bytes(c.bytes);
        if (r.has_value()) {
            // A shape cut short may still hold nothing meshable.
            EXPECT_EQ(r->solid_count(), 0u) << c.label;
            continue;
        }
        EXPECT_EQ(r.error(), "IO failed: brep: reader produced no shape (invalid or corrupted input)") << c.label;
    }
}

TEST(OcctRoad, UnreadableIgesGivesTheNoShapeSentence) {
    const fs::path dir = fs::temp_directory_path() / ("morvex-occt-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string box = fixture_bytes("box.igs");
    const std::pair<const char*, std::string> cases[] = {
        {"empty.igs", ""},
        {"garbage.igs", "not an IGES file at all\n"},
        {"truncated.igs", box.substr(0, box.size() / 3)},
    };
    for (const auto& [name, bytes] : cases) {
        { std::ofstream(dir / name, std::ios::binary) << bytes; }
        auto r = read_iges_path((dir / name).string());
        ASSERT_FALSE(r.has_value()) << name;
        EXPECT_EQ(r.error(), "IO failed: iges: reader produced no shape (invalid or corrupted input)") << name;
    }
    auto missing = read_iges_path((dir / "missing.igs").string());
    ASSERT_FALSE(missing.has_value());
    fs::remove_all(dir);
}

TEST(OcctRoad, LoadErrorsAreSentences) {
    const fs::path dir = fs::temp_directory_path() / ("morvex-occt-load-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    { std::ofstream(dir / "bad.step") << "ISO-10303-21;\nnonsense\n"; }
    auto bad = load_step_occt(dir / "bad.step", LoadOptions{});
    ASSERT_FALSE(bad.has_value());
    // The program's own parser reads the text before OpenCASCADE and names the fault.
    EXPECT_EQ(bad.error(), "cannot parse STEP: TokenizeFailed: line 2, column 1: expected HEADER;");
    auto missing = load_step_occt(dir / "missing.step", LoadOptions{});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "cannot read file: No such file or directory");
    fs::remove_all(dir);
}

TEST(OcctRoad, ReadingWithoutSolidFailsBeforeAnyStage) {
    auto model = mesh_shapes("x", "x", ShapeReading{}, "BREP", LoadOptions{});
    ASSERT_FALSE(model.has_value());
    EXPECT_EQ(model.error(), "no geometry could be read from the file");
}

TEST(OcctRoad, BrepWithoutSolidIsNotSewn) {
    auto reading = read_brep_bytes(fixture_bytes("open_shell.brep"));
    ASSERT_TRUE(reading.has_value()) << reading.error();
    EXPECT_EQ(reading->solid_count(), 0u);
    auto model = mesh_shapes("open_shell.brep", "open_shell.brep", std::move(*reading), "BREP", LoadOptions{});
    ASSERT_FALSE(model.has_value());
    EXPECT_EQ(model.error(), "no geometry could be read from the file");
}

TEST(OcctRoad, AppendedSolidsKeepTheirColoursAndNodes) {
    // What the FreeCAD reader does: one reading built from several BREP shapes.
    ShapeReading combined;
    combined.tree.push_back({std::nullopt, "document"});
    for (int i = 0; i < 2; ++i) {
        auto one = read_brep_bytes(with_colour_block(fixture_bytes("box_binary.brep"), 1, {{0, {0, 0, 1}}}));
        ASSERT_TRUE(one.has_value());
        combined.tree.push_back({0, "box " + std::to_string(i)});
        const std::size_t node = combined.tree.size() - 1;
        for (std::size_t s = 0; s < one->solid_count(); ++s) combined.solid_nodes.push_back(node);
        combined.append_solids(std::move(*one));
    }
    ASSERT_EQ(combined.solid_count(), 2u);
    auto m = mesh_shapes("doc.FCStd", "doc.FCStd", std::move(combined), "FCStd", LoadOptions{});
    ASSERT_TRUE(m.has_value()) << m.error();
    ASSERT_EQ(m->solids.size(), 2u);
    EXPECT_EQ(m->solids[1].node, std::optional<std::size_t>(2));
    EXPECT_EQ(m->nodes[2].depth, 1u);
    EXPECT_EQ(m->report.colour_count, 1u);
    EXPECT_EQ(colour_key(m->parts[0].colour), 0x0000FFu);
    // The same shape twice: its faces count twice but are one set of faces.
    EXPECT_EQ(m->report.faces, 12u);
}

TEST(OcctRoad, InterruptRequestsKeepTheirHandlers) {
    // OpenCASCADE's signal handling turns crashes into errors; it must not
    // swallow Ctrl+C or a termination request.
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    ASSERT_TRUE(read_step_bytes(fixture_bytes("box.step")).has_value());
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
    }
}

TEST(OcctRoad, DamagedBrepPrintsNothingOnStandardOutput) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(read_brep_bytes("garbage that is not a shape").has_value());
    EXPECT_FALSE(read_brep_bytes("CASCADE Topology V1, (c) Matra-Datavision\nnonsense\n").has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace morvex
