#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "kernel/entities/entity_table.hpp"
#include "kernel/geom/curve.hpp"
#include "kernel/exchange/parse.hpp"
#include "kernel/topo/shell_conversion.hpp"
#include "kernel/topo/units.hpp"
#include "platform/file_io.hpp"
#include "unit/kernel/exchange/step_text.hpp"
#include "unit/kernel/topo/box_step.hpp"

namespace morvex::topo {
namespace {

namespace fs = std::filesystem;
using entities::EntityKind;
using entities::Ref;

struct Parsed {
    std::string text;
    exchange::ExchangeStructure file;
    entities::EntityTable table;
};

std::unique_ptr<Parsed> parse(const std::string& data) {
    auto out = std::make_unique<Parsed>();
    out->text = test::step_file(data);
    auto parsed = exchange::parse_exchange_structure(out->text);
    EXPECT_TRUE(parsed) << parsed.error().text();
    out->file = std::move(*parsed);
    out->table = entities::build_entity_table(out->file.sections.front(), [](std::string_view) {});
    return out;
}

constexpr const char* kMillimetre = "#900=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));";
constexpr const char* kRadian = "#901=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));";

std::string context(const std::string& units, const std::string& refs) {
    return units + "#950=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((" + refs +
           "))REPRESENTATION_CONTEXT('',''));";
}

TEST(SectionUnits, LengthsToMillimetresAndAnglesToRadians) {
    struct Case {
        const char* name;
        std::string data;
        double length;
        double angle;
    } cases[] = {
        {"millimetres and radians", context(std::string(kMillimetre) + kRadian, "#900,#901"), 1.0, 1.0},
        {"metres", context("#900=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));", "#900"), 1000.0, 1.0},
        {"centimetres", context("#900=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.CENTI.,.METRE.));", "#900"), 10.0, 1.0},
        {"inches and degrees",
         context(std::string(kMillimetre) + kRadian +
                     "#902=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#900);"
                     "#903=(CONVERSION_BASED_UNIT('INCH',#902)LENGTH_UNIT()NAMED_UNIT(#904));"
                     "#905=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925199433),#901);"
                     "#906=(CONVERSION_BASED_UNIT('DEGREE',#905)NAMED_UNIT(#904)PLANE_ANGLE_UNIT());",
                 "#903,#906"),
         25.4, 0.0174532925199433},
        {"no context", "#1=CARTESIAN_POINT('',(0.,0.,0.));", 1.0, 1.0},
        {"a unit that cannot be followed", context("#900=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.FOOT.));", "#900"), 1.0,
         1.0},
    };
    for (const auto& c : cases) {
        const auto p = parse(c.data);
        const Units u = section_units(p->file.sections.front());
        EXPECT_DOUBLE_EQ(u.length_to_mm, c.length) << c.name;
        EXPECT_DOUBLE_EQ(u.angle_to_radians, c.angle) << c.name;
    }
}

Ref only_shell(const entities::EntityTable& table) {
    EXPECT_EQ(table.shells().size(), 1u);
    return {EntityKind::Shell, 0};
}

TEST(ShellConversion, ABoxInInchesComesOutInMillimetresWithEveryEdgeUsedOnceEachWay) {
    const auto box = test::box_step(2.0);
    const auto p = parse(box.data);
    auto shell = convert_shell(p->table, only_shell(p->table), Units{25.4, 1.0});
    ASSERT_TRUE(shell) << shell.error();
    EXPECT_EQ(shell->vertices.size(), 8u);
    EXPECT_EQ(shell->edges.size(), 12u);
    ASSERT_EQ(shell->faces.size(), 6u);
    for (const Vec3& v : shell->vertices) {
        for (double c : {v.x, v.y, v.z}) EXPECT_TRUE(c == 0.0 || std::abs(c - 50.8) < 1e-9) << c;
    }
    for (const Edge& e : shell->edges) {
        ASSERT_TRUE(e.curve);
        EXPECT_NEAR(length(geom::curve_point(*e.curve, e.curve->start) - shell->vertices[e.start_vertex]), 0.0, 1e-9);
        EXPECT_NEAR(length(geom::curve_point(*e.curve, e.curve->end) - shell->vertices[e.end_vertex]), 0.0, 1e-9);
    }
    std::multiset<std::pair<std::uint32_t, bool>> uses;
    for (std::size_t f = 0; f < 6; ++f) {
        const Face& face = shell->faces[f];
        EXPECT_EQ(face.entity_id, box.faces[f]);
        EXPECT_TRUE(face.same_sense);
        ASSERT_EQ(face.loops.size(), 1u);
        EXPECT_TRUE(face.loops[0].outer);
        ASSERT_EQ(face.loops[0].edges.size(), 4u);
        for (const EdgeUse& u : face.loops[0].edges) uses.insert({u.edge, u.forward});
        // Each use ends where the next begins.
        const auto& loop = face.loops[0].edges;
        for (std::size_t k = 0; k < 4; ++k) {
            const Edge& a = shell->edges[loop[k].edge];
            const Edge& b = shell->edges[loop[(k + 1) % 4].edge];
            const auto end = loop[k].forward ? a.end_vertex : a.start_vertex;
            const auto start = loop[(k + 1) % 4].forward ? b.start_vertex : b.end_vertex;
            EXPECT_EQ(end, start);
        }
    }
    for (std::uint32_t e = 0; e < 12; ++e) {
        EXPECT_EQ(uses.count({e, true}), 1u) << e;
        EXPECT_EQ(uses.count({e, false}), 1u) << e;
    }
}

TEST(ShellConversion, TheOrientationFlagIsTheFaceSenseAgainstTheOrientedFace) {
    struct Case {
        const char* face_sense;
        const char* oriented;  // none: the face is listed itself
        bool flag;
    } cases[] = {
        {".T.", nullptr, true}, {".F.", nullptr, false}, {".T.", ".T.", true},
        {".T.", ".F.", false},  {".F.", ".T.", false},   {".F.", ".F.", true},
    };
    for (const auto& c : cases) {
        auto box = test::box_step(1.0);
        // The first face's sense is rewritten, and it may be wrapped.
        const std::string face = fmt::format("#{}=ADVANCED_FACE(", box.faces[0]);
        const auto at = box.data.find(face);
        const auto end = box.data.find(";\n", at);
        std::string line = box.data.substr(at, end - at);
        line.replace(line.size() - 4, 3, c.face_sense);
        box.data.replace(at, end - at, line);
        if (c.oriented) {
            box.data += fmt::format("#{}=ORIENTED_FACE('',*,#{},{});", box.next_id, box.faces[0], c.oriented);
            const std::string listed = fmt::format("CLOSED_SHELL('',(#{},", box.faces[0]);
            box.data.replace(box.data.find(listed), listed.size(), fmt::format("CLOSED_SHELL('',(#{},", box.next_id));
        }
        const auto p = parse(box.data);
        auto shell = convert_shell(p->table, only_shell(p->table), Units{});
        ASSERT_TRUE(shell) << shell.error();
        EXPECT_EQ(shell->faces[0].same_sense, c.flag) << c.face_sense << " " << (c.oriented ? c.oriented : "-");
        EXPECT_EQ(shell->faces[0].entity_id, box.faces[0]);
    }
}

TEST(ShellConversion, AClosedEdgeOnABSplineThatClosesWithoutAPeriodRunsTheWholeCurve) {
    // A disc bounded by one edge from its vertex back to itself, on the
    // unit circle written as a clamped rational B-spline: the edge is the
    // whole circle, a quarter along it at y = +1 on the curve's own sense
    // and at y = -1 against it.
    for (const bool same_sense : {true, false}) {
        const std::string data = fmt::format(
            "#1=OPEN_SHELL('',(#2));#2=ADVANCED_FACE('',(#3),#10,.T.);#3=FACE_OUTER_BOUND('',#4,.T.);"
            "#4=EDGE_LOOP('',(#5));#5=ORIENTED_EDGE('',*,*,#6,.T.);#6=EDGE_CURVE('',#7,#7,#20,{});"
            "#7=VERTEX_POINT('',#8);#8=CARTESIAN_POINT('',(1.,0.,0.));#10=PLANE('',#11);"
            "#11=AXIS2_PLACEMENT_3D('',#12,#13,#14);#12=CARTESIAN_POINT('',(0.,0.,0.));"
            "#13=DIRECTION('',(0.,0.,1.));#14=DIRECTION('',(1.,0.,0.));"
            "#20=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#21,#22,#23,#24,#25,#26,#27,#28,#29),.UNSPECIFIED.,.T.,.F.)"
            "B_SPLINE_CURVE_WITH_KNOTS((3,2,2,2,3),(0.,1.,2.,3.,4.),.UNSPECIFIED.)CURVE()"
            "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,0.7071067811865476,1.,0.7071067811865476,1.,"
            "0.7071067811865476,1.,0.7071067811865476,1.))REPRESENTATION_ITEM(''));"
            "#21=CARTESIAN_POINT('',(1.,0.,0.));#22=CARTESIAN_POINT('',(1.,1.,0.));#23=CARTESIAN_POINT('',(0.,1.,0.));"
            "#24=CARTESIAN_POINT('',(-1.,1.,0.));#25=CARTESIAN_POINT('',(-1.,0.,0.));#26=CARTESIAN_POINT('',(-1.,-1.,0.));"
            "#27=CARTESIAN_POINT('',(0.,-1.,0.));#28=CARTESIAN_POINT('',(1.,-1.,0.));#29=CARTESIAN_POINT('',(1.,0.,0.));",
            same_sense ? ".T." : ".F.");
        const auto p = parse(data);
        auto shell = convert_shell(p->table, only_shell(p->table), Units{});
        ASSERT_TRUE(shell) << shell.error();
        ASSERT_EQ(shell->edges.size(), 1u);
        const Edge& edge = shell->edges[0];
        ASSERT_TRUE(edge.curve);
        EXPECT_NEAR(std::abs(edge.curve->end - edge.curve->start), 4.0, 1e-9);
        const Vec3 quarter = geom::curve_point(*edge.curve, edge.curve->start + 0.25 * (edge.curve->end - edge.curve->start));
        EXPECT_NEAR(quarter.x, 0.0, 1e-9);
        EXPECT_NEAR(quarter.y, same_sense ? 1.0 : -1.0, 1e-9);
    }
}

TEST(ShellConversion, ErrorsNameWhatCouldNotBeRead) {
    struct Case {
        const char* name;
        std::string data;
        std::string error;
    } cases[] = {
        {"no face", "#1=CLOSED_SHELL('',());", "the shell has no face"},
        {"a face without surface", "#1=CLOSED_SHELL('',(#2));#2=ADVANCED_FACE('',(),#3,.T.);#3=CARTESIAN_POINT('',(0.,0.,0.));",
         "face #2 cannot be read"},
    };
    for (const auto& c : cases) {
        const auto p = parse(c.data);
        if (p->table.shells().empty()) continue;
        auto shell = convert_shell(p->table, {EntityKind::Shell, 0}, Units{});
        ASSERT_FALSE(shell) << c.name;
        EXPECT_EQ(shell.error(), c.error) << c.name;
    }
}

// Every shell of every STEP file of the corpus converts, with all its faces.
TEST(ShellConversion, EveryShellOfTheCorpusConverts) {
    const fs::path models = MORVEX_MODELS_DIR;
    if (!fs::exists(models / "step")) GTEST_SKIP() << "no model corpus";
    std::size_t shells = 0;
    for (const char* folder : {"step", "perf"}) {
        if (!fs::exists(models / folder)) continue;
        for (const auto& entry : fs::directory_iterator(models / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".step" && ext != ".stp" && ext != ".STEP") continue;
            SCOPED_TRACE(entry.path().filename().string());
            auto bytes = read_file_bytes(entry.path());
            ASSERT_TRUE(bytes);
            auto parsed = exchange::parse_exchange_structure(*bytes);
            ASSERT_TRUE(parsed);
            const auto table = entities::build_entity_table(parsed->sections.front(), [](std::string_view) {});
            const Units units = section_units(parsed->sections.front());
            for (std::uint32_t s = 0; s < table.shells().size(); ++s) {
                auto shell = convert_shell(table, {EntityKind::Shell, s}, units);
                ASSERT_TRUE(shell) << shell.error();
                EXPECT_EQ(shell->faces.size(), table.shells()[s].faces.size());
                ++shells;
            }
        }
    }
    EXPECT_GT(shells, 300u);
}

}  // namespace
}  // namespace morvex::topo
