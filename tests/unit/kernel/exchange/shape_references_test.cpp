// The check made before a recursive reader sees a file: cycles, nesting and
// chains of references among shape entities, each in a file built here.
#include <gtest/gtest.h>

#include <string>

#include "kernel/exchange/parse.hpp"
#include "kernel/exchange/shape_references.hpp"
#include "unit/kernel/exchange/step_text.hpp"

namespace morvex {
namespace {

using exchange::ReferenceFault;

// A face whose loop holds the given edges; `edges` writes #1 and whatever it
// needs, ids below 100.
std::string face_around(const std::string& edges) {
    return edges +
           "#100=EDGE_LOOP('',(#1));#101=FACE_OUTER_BOUND('',#100,.T.);"
           "#102=CARTESIAN_POINT('',(0.,0.,0.));#103=AXIS2_PLACEMENT_3D('',#102,$,$);#104=PLANE('',#103);"
           "#105=ADVANCED_FACE('',(#101),#104,.T.);#106=CLOSED_SHELL('',(#105));";
}

std::optional<ReferenceFault> fault_of(const std::string& text, exchange::ShapeReferenceLimits limits = {}) {
    const auto structure = exchange::parse_exchange_structure(text);
    EXPECT_TRUE(structure.has_value()) << structure.error().text();
    if (!structure) return std::nullopt;
    return exchange::find_reference_fault(*structure, limits);
}

std::string cycle_ids(const ReferenceFault& fault) {
    std::string out;
    for (const auto& e : fault.cycle) out += "#" + std::to_string(e.id) + " " + std::string(e.type) + ";";
    return out;
}

TEST(ShapeReferences, CyclesAmongShapeEntitiesAreFound) {
    struct Case {
        const char* rule;
        std::string edges;
        std::string cycle;
    };
    const Case cases[] = {
        {"an oriented edge whose edge element is itself", "#1=ORIENTED_EDGE('',*,*,#1,.T.);",
         "#1 ORIENTED_EDGE;"},
        {"two oriented edges naming each other", "#1=ORIENTED_EDGE('',*,*,#2,.T.);#2=ORIENTED_EDGE('',*,*,#1,.F.);",
         "#1 ORIENTED_EDGE;#2 ORIENTED_EDGE;"},
        {"a cycle of three through an edge curve and a vertex",
         "#1=ORIENTED_EDGE('',*,*,#2,.T.);#2=EDGE_CURVE('',#3,#3,#5,.T.);#3=VERTEX_POINT('',#1);"
         "#5=LINE('',#102,$);",
         "#1 ORIENTED_EDGE;#2 EDGE_CURVE;#3 VERTEX_POINT;"},
        {"a cycle inside a complex instance",
         "#1=ORIENTED_EDGE('',*,*,#2,.T.);#2=EDGE_CURVE('',#3,#3,#4,.T.);#3=VERTEX_POINT('',#102);"
         "#4=(BOUNDED_CURVE()B_SPLINE_CURVE(1,(#102,#4),.UNSPECIFIED.,.F.,.F.)CURVE());",
         "#4 BOUNDED_CURVE;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::string text = test::step_file(face_around(c.edges));
        const auto fault = fault_of(text);
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->kind, ReferenceFault::Kind::Cycle);
        EXPECT_EQ(cycle_ids(*fault), c.cycle);
    }
}

TEST(ShapeReferences, ACycleAcrossALargeFileIsFound) {
    // The graph of a large file is built in pieces; this cycle runs from the
    // file's first instance to its last ones, across them all.
    std::string edges = "#1=ORIENTED_EDGE('',*,*,#90000,.T.);#5=LINE('',#102,$);\n";
    for (int i = 1000; i < 61000; ++i) edges += "#" + std::to_string(i) + "=CARTESIAN_POINT('',(0.,0.,0.));\n";
    edges += "#90000=EDGE_CURVE('',#90001,#90001,#5,.T.);#90001=VERTEX_POINT('',#1);";
    // The fault names types by views into the text, which must outlive it.
    const std::string text = test::step_file(face_around(edges));
    const auto fault = fault_of(text);
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->kind, ReferenceFault::Kind::Cycle);
    EXPECT_EQ(cycle_ids(*fault), "#1 ORIENTED_EDGE;#90000 EDGE_CURVE;#90001 VERTEX_POINT;");
}

TEST(ShapeReferences, SoundFilesAndCyclesElsewherePass) {
    const std::string edge =
        "#1=ORIENTED_EDGE('',*,*,#2,.T.);#2=EDGE_CURVE('',#3,#3,#5,.T.);#3=VERTEX_POINT('',#102);"
        "#5=CIRCLE('',#103,1.);";
    EXPECT_FALSE(fault_of(test::step_file(face_around(edge))).has_value());
    // A reference to no instance, and a cycle among entities that are not
    // part of a shape, are none of this check's business.
    const std::string others = "#7=PRODUCT_DEFINITION('','',#8,#9);#8=PRODUCT_DEFINITION('','',#7,#9);"
                               "#10=VERTEX_POINT('',#999);";
    EXPECT_FALSE(fault_of(test::step_file(face_around(edge) + others)).has_value());
}

TEST(ShapeReferences, DeepNestingIsFoundWithoutRecursion) {
    const std::string deep = "#1=CARTESIAN_POINT(''," + std::string(300'000, '(') + "0." +
                             std::string(300'000, ')') + ");";
    const auto fault = fault_of(test::step_file(deep));
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->kind, ReferenceFault::Kind::Nesting);
    EXPECT_EQ(fault->depth, 300'001u);
    // At the limit it passes: a record's own list is depth 1.
    const std::string at_limit = "#1=CARTESIAN_POINT(''," + std::string(63, '(') + "0." + std::string(63, ')') + ");";
    EXPECT_FALSE(fault_of(test::step_file(at_limit)).has_value());
}

TEST(ShapeReferences, LongChainsAreFoundWithoutRecursion) {
    // Each trimmed curve trims the one before: 200,000 entities in a chain.
    std::string chain = "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=LINE('',#1,$);";
    constexpr int kLength = 200'000;
    for (int i = 3; i < kLength + 2; ++i) {
        chain += "#" + std::to_string(i) + "=TRIMMED_CURVE('',#" + std::to_string(i - 1) +
                 ",(0.),(1.),.T.,.PARAMETER.);\n";
    }
    const auto fault = fault_of(test::step_file(chain));
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->kind, ReferenceFault::Kind::Chain);
    EXPECT_GT(fault->depth, 1000u);
    exchange::ShapeReferenceLimits generous;
    generous.max_chain = kLength + 1;  // the point, the line and the trimmed curves
    EXPECT_FALSE(fault_of(test::step_file(chain), generous).has_value());
}

}  // namespace
}  // namespace morvex
