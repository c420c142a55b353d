#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/entities/entity_table.hpp"
#include "kernel/exchange/parse.hpp"
#include "unit/kernel/exchange/step_text.hpp"

namespace morvex::entities {
namespace {

// A parsed DATA section and its table, with the lines the table reported.
struct Built {
    // Parsed as the STEP road does, with the table's type and enumeration
    // names looked up by the parse, or (`look_up_names` false) without.
    explicit Built(const std::string& body, bool look_up_names = true) : text(test::step_file(body)) {
        exchange::ParseOptions options{1};
        if (look_up_names) {
            options.type_names = &entity_type_names();
            options.enumeration_names = &entity_enumeration_names();
        }
        auto p = exchange::parse_exchange_structure(text, options);
        if (!p) {
            error = p.error().text();
            return;
        }
        parsed = std::move(*p);
        table = build_entity_table(parsed.sections.at(0), [this](std::string_view line) { lines.emplace_back(line); });
    }
    Ref at(exchange::EntityId id) const { return table.find(id); }
    std::string text;
    std::string error;
    exchange::ExchangeStructure parsed;
    EntityTable table;
    std::vector<std::string> lines;
};

// One square face of a plane, bounded by four lines, in a closed shell.
const char* kSquare = R"(
#1=CARTESIAN_POINT('',(0.,0.,0.));
#2=CARTESIAN_POINT('',(1.,0.,0.));
#3=CARTESIAN_POINT('',(1.,1.,0.));
#4=CARTESIAN_POINT('',(0.,1.,0.));
#5=VERTEX_POINT('',#1);#6=VERTEX_POINT('',#2);#7=VERTEX_POINT('',#3);#8=VERTEX_POINT('',#4);
#9=DIRECTION('',(1.,0.,0.));#10=DIRECTION('',(0.,1.,0.));#11=DIRECTION('',(0.,0.,1.));
#12=VECTOR('',#9,1.);#13=VECTOR('',#10,LENGTH_MEASURE(1.));
#14=LINE('',#1,#12);#15=LINE('',#2,#13);#16=LINE('',#4,#12);#17=LINE('',#1,#13);
#18=EDGE_CURVE('',#5,#6,#14,.T.);#19=EDGE_CURVE('',#6,#7,#15,.T.);
#20=EDGE_CURVE('',#8,#7,#16,.T.);#21=EDGE_CURVE('',#5,#8,#17,.T.);
#22=ORIENTED_EDGE('',*,*,#18,.T.);#23=ORIENTED_EDGE('',*,*,#19,.T.);
#24=ORIENTED_EDGE('',*,*,#20,.F.);#25=ORIENTED_EDGE('',*,*,#21,.F.);
#26=EDGE_LOOP('',(#22,#23,#24,#25));
#27=FACE_OUTER_BOUND('',#26,.T.);
#28=AXIS2_PLACEMENT_3D('',#1,#11,#9);
#29=PLANE('',#28);
#30=ADVANCED_FACE('',(#27),#29,.F.);
#31=ORIENTED_FACE('',*,#30,.F.);
#32=CLOSED_SHELL('',(#31));
#33=MANIFOLD_SOLID_BREP('',#32);
#34=ORIENTED_CLOSED_SHELL('',*,#32,.F.);
)";

TEST(EntityTable, DecodesAShellDownToItsPoints) {
    const Built b(kSquare);
    ASSERT_EQ(b.error, "");
    EXPECT_TRUE(b.lines.empty());
    ASSERT_EQ(b.table.shells().size(), 1u);
    const Shell& shell = b.table.shells()[0];
    EXPECT_TRUE(shell.closed);
    EXPECT_EQ(b.table.id(Ref{EntityKind::Shell, 0}), 32u);
    ASSERT_EQ(shell.faces.size(), 1u);
    ASSERT_EQ(shell.faces[0].kind, EntityKind::OrientedFace);
    const OrientedFace& oriented = b.table.get<OrientedFace>(shell.faces[0]);
    EXPECT_FALSE(oriented.orientation);
    EXPECT_EQ(b.table.id(oriented.face), 30u);
    const Face& face = b.table.get<Face>(oriented.face);
    EXPECT_TRUE(face.advanced);
    EXPECT_FALSE(face.same_sense);
    ASSERT_EQ(face.surface.kind, EntityKind::Plane);
    const Axis2Placement3d& axes = b.table.get<Axis2Placement3d>(b.table.get<Plane>(face.surface).position);
    EXPECT_EQ(b.table.get<Direction>(axes.axis).xyz, (Vec3{0, 0, 1}));
    ASSERT_EQ(face.bounds.size(), 1u);
    const FaceBound& bound = b.table.get<FaceBound>(face.bounds[0]);
    EXPECT_TRUE(bound.outer);
    const EdgeLoop& loop = b.table.get<EdgeLoop>(bound.loop);
    ASSERT_EQ(loop.edges.size(), 4u);
    const OrientedEdge& third = b.table.get<OrientedEdge>(loop.edges[2]);
    EXPECT_FALSE(third.orientation);
    const EdgeCurve& edge = b.table.get<EdgeCurve>(third.edge);
    EXPECT_EQ(b.table.get<CartesianPoint>(b.table.get<VertexPoint>(edge.end).point).xyz, (Vec3{1, 1, 0}));
    const Line& line = b.table.get<Line>(edge.curve);
    EXPECT_EQ(b.table.get<Vector>(b.table.get<Line>(b.table.get<EdgeCurve>(b.at(19)).curve).vector).magnitude, 1.0);
    EXPECT_EQ(b.table.id(line.point), 4u);
    const OrientedShell& reversed = b.table.get<OrientedShell>(b.at(34));
    EXPECT_FALSE(reversed.orientation);
    EXPECT_EQ(reversed.shell, (Ref{EntityKind::Shell, 0}));
    EXPECT_EQ(b.table.count(EntityKind::CartesianPoint), 4u);
    EXPECT_FALSE(b.at(33));  // a solid is not a record of the table
}

TEST(EntityTable, DecodesCurvesAndSurfacesOfEveryKind) {
    const Built b(R"(
#1=CARTESIAN_POINT('',(0.,0.,0.));#2=CARTESIAN_POINT('',(1.,0.,0.));#3=CARTESIAN_POINT('',(1.,1.,0.));
#4=CARTESIAN_POINT('',(2.,1.));#5=DIRECTION('',(0.,0.,1.));#6=DIRECTION('',(1.,0.));
#7=AXIS2_PLACEMENT_3D('',#1,$,$);#8=AXIS2_PLACEMENT_2D('',#4,#6);#9=AXIS1_PLACEMENT('',#1,#5);
#10=CIRCLE('',#7,2.5);#11=ELLIPSE('',#8,3.,1.);#12=HYPERBOLA('',#7,1.,2.);#13=PARABOLA('',#7,0.5);
#14=B_SPLINE_CURVE_WITH_KNOTS('',2,(#1,#2,#3),.UNSPECIFIED.,.F.,.U.,(3,3),(0.,1.),.UNSPECIFIED.);
#15=(BOUNDED_CURVE() B_SPLINE_CURVE(1,(#1,#2,#3),.POLYLINE_FORM.,.F.,.F.)
     B_SPLINE_CURVE_WITH_KNOTS((2,1,2),(0.,0.5,1.),.UNSPECIFIED.) CURVE() GEOMETRIC_REPRESENTATION_ITEM()
     RATIONAL_B_SPLINE_CURVE((1.,2.,1.)) REPRESENTATION_ITEM(''));
#16=BEZIER_CURVE('',2,(#1,#2,#3,#2,#1),.UNSPECIFIED.,.F.,.F.);
#17=QUASI_UNIFORM_CURVE('',1,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.);
#18=UNIFORM_CURVE('',1,(#1,#2),.UNSPECIFIED.,.F.,.F.);
#19=TRIMMED_CURVE('',#10,(PARAMETER_VALUE(0.),#2),(1.5),.T.,.PARAMETER.);
#20=POLYLINE('',(#1,#2,#3));
#21=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.F.,#20);#22=COMPOSITE_CURVE('',(#21),.F.);
#23=PLANE('',#7);#24=DEFINITIONAL_REPRESENTATION('',(#11),#99);#25=PCURVE('',#23,#24);
#26=SEAM_CURVE('',#10,(#25,#23),.PCURVE_S1.);
#27=(BOUNDED_CURVE() CURVE() SURFACE_CURVE(#20,(#23),.CURVE_3D.) REPRESENTATION_ITEM(''));
#28=CYLINDRICAL_SURFACE('',#7,4.);#29=CONICAL_SURFACE('',#7,1.,0.5);#30=SPHERICAL_SURFACE('',#7,3.);
#31=TOROIDAL_SURFACE('',#7,5.,1.);#32=DEGENERATE_TOROIDAL_SURFACE('',#7,1.,2.,.T.);
#33=VECTOR('',#5,2.);#34=SURFACE_OF_LINEAR_EXTRUSION('',#10,#33);#35=SURFACE_OF_REVOLUTION('',#14,#9);
#36=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#2),(#3,#1)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),(0.,1.),
     .UNSPECIFIED.);
#37=(BOUNDED_SURFACE() B_SPLINE_SURFACE(1,1,((#1,#2),(#3,#1),(#2,#2)),.UNSPECIFIED.,.F.,.T.,.F.)
     B_SPLINE_SURFACE_WITH_KNOTS((2,1,2),(2,2),(0.,1.,2.),(0.,1.),.UNSPECIFIED.) GEOMETRIC_REPRESENTATION_ITEM()
     RATIONAL_B_SPLINE_SURFACE(((1.,2.),(1.,1.),(3.,1.))) REPRESENTATION_ITEM('') SURFACE());
#38=VERTEX_POINT('',#1);#39=VERTEX_LOOP('',#38);#40=POLY_LOOP('',(#1,#2,#3));
#41=FACE_BOUND('',#39,.T.);#42=FACE_SURFACE('',(#41),#30,.T.);#43=OPEN_SHELL('',(#42));
#99=GEOMETRIC_REPRESENTATION_CONTEXT(2);
)");
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.lines, std::vector<std::string>{});
    const auto& t = b.table;
    EXPECT_EQ(t.get<CartesianPoint>(b.at(4)).dimension, 2);
    EXPECT_FALSE(t.get<Axis2Placement3d>(b.at(7)).axis);
    EXPECT_EQ(t.get<Axis2Placement2d>(b.at(8)).ref_direction.kind, EntityKind::Direction);
    EXPECT_EQ(t.get<Circle>(b.at(10)).radius, 2.5);
    EXPECT_EQ(t.get<Ellipse>(b.at(11)).position.kind, EntityKind::Axis2Placement2d);
    EXPECT_EQ(t.get<Hyperbola>(b.at(12)).semi_imag_axis, 2.0);
    EXPECT_EQ(t.get<Parabola>(b.at(13)).focal_dist, 0.5);

    const BSplineCurve& plain = t.get<BSplineCurve>(b.at(14));
    EXPECT_EQ(plain.degree, 2);
    EXPECT_EQ(plain.control_points.size(), 3u);
    EXPECT_TRUE(plain.weights.empty());
    const BSplineCurve& rational = t.get<BSplineCurve>(b.at(15));
    EXPECT_EQ(std::vector<double>(rational.weights.begin(), rational.weights.end()), (std::vector<double>{1, 2, 1}));
    EXPECT_EQ(std::vector<double>(rational.knots.begin(), rational.knots.end()), (std::vector<double>{0, 0.5, 1}));
    const BSplineCurve& bezier = t.get<BSplineCurve>(b.at(16));
    EXPECT_EQ(std::vector<std::int32_t>(bezier.multiplicities.begin(), bezier.multiplicities.end()),
              (std::vector<std::int32_t>{3, 2, 3}));
    const BSplineCurve& quasi = t.get<BSplineCurve>(b.at(17));
    EXPECT_EQ(std::vector<std::int32_t>(quasi.multiplicities.begin(), quasi.multiplicities.end()),
              (std::vector<std::int32_t>{2, 1, 2}));
    const BSplineCurve& uniform = t.get<BSplineCurve>(b.at(18));
    EXPECT_EQ(std::vector<double>(uniform.knots.begin(), uniform.knots.end()), (std::vector<double>{-1, 0, 1, 2}));

    const TrimmedCurve& trimmed = t.get<TrimmedCurve>(b.at(19));
    EXPECT_TRUE(trimmed.trim_1.has_parameter);
    EXPECT_EQ(t.id(trimmed.trim_1.point), 2u);
    EXPECT_EQ(trimmed.trim_2.parameter, 1.5);
    EXPECT_EQ(trimmed.master, PreferredForm::Parameter);
    EXPECT_EQ(t.get<CompositeCurve>(b.at(22)).segments.size(), 1u);
    EXPECT_FALSE(t.get<CompositeCurveSegment>(b.at(21)).same_sense);
    const SurfaceCurve& seam = t.get<SurfaceCurve>(b.at(26));
    EXPECT_EQ(seam.type, SurfaceCurveType::Seam);
    EXPECT_EQ(seam.master, CurveMaster::Pcurve1);
    EXPECT_EQ(seam.associated[0].kind, EntityKind::Pcurve);
    EXPECT_EQ(t.get<SurfaceCurve>(b.at(27)).curve_3d.kind, EntityKind::Polyline);
    EXPECT_EQ(t.get<DefinitionalRepresentation>(t.get<Pcurve>(b.at(25)).reference).items[0].kind, EntityKind::Ellipse);

    EXPECT_EQ(t.get<ConicalSurface>(b.at(29)).semi_angle, 0.5);
    EXPECT_TRUE(t.get<ToroidalSurface>(b.at(32)).select_outer);
    EXPECT_EQ(t.get<SurfaceOfRevolution>(b.at(35)).axis.kind, EntityKind::Axis1Placement);
    const BSplineSurface& grid = t.get<BSplineSurface>(b.at(37));
    EXPECT_EQ(grid.rows, 3u);
    EXPECT_EQ(grid.columns, 2u);
    EXPECT_TRUE(grid.v_closed);
    EXPECT_EQ(std::vector<double>(grid.weights.begin(), grid.weights.end()), (std::vector<double>{1, 2, 1, 1, 3, 1}));
    EXPECT_EQ(t.id(grid.control_points[2]), 3u);
    EXPECT_FALSE(t.shells()[0].closed);
    EXPECT_FALSE(t.get<Face>(t.shells()[0].faces[0]).advanced);
}

// Each line names its kind, the instance and what is wrong; the instance is
// skipped and the others are kept.
TEST(EntityTable, InstancesItCannotTakeAreSkippedWithOneLine) {
    struct Case {
        const char* name;
        const char* body;
        const char* line;
    } cases[] = {
        {"dangling reference", "#1=VERTEX_POINT('',#77);",
         "UnknownEntity: #1 VERTEX_POINT: parameter 2 refers to #77, which no instance of the DATA section carries"},
        {"reference to an entity the table does not read", "#1=EDGE_CURVE('',#2,#2,#3,.T.);#2=VERTEX_POINT('',#4);"
                                                            "#3=OFFSET_CURVE_3D('',#9,1.,.F.,#9);#4=CARTESIAN_POINT('',(0.,0.,0.));",
         "UnknownEntityName: #1 EDGE_CURVE: parameter 4 refers to #3: entity_name OFFSET_CURVE_3D is not in the "
         "schema of the entity table, where a curve is wanted"},
        {"reference of the wrong kind", "#1=PLANE('',#2);#2=CARTESIAN_POINT('',(0.,0.,0.));",
         "DeserializeFailed: #1 PLANE: parameter 2 refers to #2, a CARTESIAN_POINT, where a 3D axis placement is wanted"},
        {"wrong parameter count", "#1=CARTESIAN_POINT((1.,2.,3.));", "DeserializeFailed: #1 CARTESIAN_POINT: CARTESIAN_POINT takes 2 parameters, not 1"},
        {"not a number", "#1=CARTESIAN_POINT('',(1.,'x',3.));",
         "DeserializeFailed: #1 CARTESIAN_POINT: parameter 2 is not a list of finite coordinates"},
        {"infinite coordinate", "#1=DIRECTION('',(1.E999,0.,0.));",
         "DeserializeFailed: #1 DIRECTION: parameter 2 is not a list of finite coordinates"},
        {"not a boolean",
         "#1=FACE_BOUND('',#2,.X.);#2=VERTEX_LOOP('',#3);#3=VERTEX_POINT('',#4);#4=CARTESIAN_POINT('',(0.,0.,0.));",
         "DeserializeFailed: #1 FACE_BOUND: parameter 3 is not a boolean (.T. or .F.)"},
        {"an oriented edge of an oriented edge", "#1=ORIENTED_EDGE('',*,*,#1,.T.);",
         "DeserializeFailed: #1 ORIENTED_EDGE: parameter 4 refers to #1, a ORIENTED_EDGE, where an edge curve is wanted"},
        {"knots that do not fit the points",
         "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=B_SPLINE_CURVE_WITH_KNOTS('',2,(#1,#1,#1),.UNSPECIFIED.,.F.,.F.,"
         "(2,2),(0.,1.),.UNSPECIFIED.);",
         "DeserializeFailed: #2 B_SPLINE_CURVE_WITH_KNOTS: the knot multiplicities add up to 4, not control points + "
         "degree + 1 = 6"},
        {"knots that decrease",
         "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#1),.UNSPECIFIED.,.F.,.F.,"
         "(2,2),(1.,0.),.UNSPECIFIED.);",
         "DeserializeFailed: #2 B_SPLINE_CURVE_WITH_KNOTS: the knots do not increase"},
        {"a degree no modeller writes",
         "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=UNIFORM_CURVE('',1000000,(#1,#1),.UNSPECIFIED.,.F.,.F.);",
         "DeserializeFailed: #2 UNIFORM_CURVE: parameter 2 is not an integer from 1 to 64"},
        {"weights that do not match",
         "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=(B_SPLINE_CURVE(1,(#1,#1),.UNSPECIFIED.,.F.,.F.)"
         "B_SPLINE_CURVE_WITH_KNOTS((2,2),(0.,1.),.UNSPECIFIED.)RATIONAL_B_SPLINE_CURVE((1.)));",
         "DeserializeFailed: #2 (B_SPLINE_CURVE B_SPLINE_CURVE_WITH_KNOTS RATIONAL_B_SPLINE_CURVE): parameter 9 is "
         "not a list of 2 numbers"},
        {"ragged control point grid",
         "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=BEZIER_SURFACE('',1,1,((#1,#1),(#1)),.UNSPECIFIED.,.F.,.F.,.F.);",
         "DeserializeFailed: #2 BEZIER_SURFACE: parameter 4 is not a grid of control points with rows of one length"},
    };
    for (const auto& c : cases) {
        const Built b(c.body);
        ASSERT_EQ(b.error, "") << c.name;
        ASSERT_EQ(b.lines.size(), 1u) << c.name;
        EXPECT_EQ(b.lines[0], c.line) << c.name;
        EXPECT_EQ(b.table.skipped(), 1u) << c.name;
    }
}

TEST(EntityTable, ARecordReferringToASkippedOneKeepsItsRef) {
    const Built b("#1=VERTEX_POINT('',#2);#2=CARTESIAN_POINT('',(1.,'y'));");
    ASSERT_EQ(b.lines.size(), 1u);
    const Ref vertex = b.at(1);
    ASSERT_TRUE(vertex);
    const Ref point = b.table.get<VertexPoint>(vertex).point;
    EXPECT_EQ(point.kind, EntityKind::CartesianPoint);
    EXPECT_FALSE(b.table.taken(point));
    EXPECT_TRUE(b.table.taken(vertex));
    EXPECT_FALSE(b.at(2));
}

TEST(EntityTable, ASkippedInstanceHoldsNothingOfWhatItsDecodingFilledIn) {
    // The weights fail after the knots were read.
    const Built b(
        "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=(B_SPLINE_CURVE(1,(#1,#1),.UNSPECIFIED.,.F.,.F.)"
        "B_SPLINE_CURVE_WITH_KNOTS((2,2),(0.,1.),.UNSPECIFIED.)RATIONAL_B_SPLINE_CURVE((1.,0.)));");
    ASSERT_EQ(b.lines.size(), 1u);
    ASSERT_EQ(b.table.all<BSplineCurve>().size(), 1u);
    const BSplineCurve& curve = b.table.all<BSplineCurve>()[0];
    EXPECT_FALSE(b.table.taken(Ref{EntityKind::BSplineCurve, 0}));
    EXPECT_TRUE(curve.knots.empty());
    EXPECT_TRUE(curve.multiplicities.empty());
    EXPECT_TRUE(curve.weights.empty());
}

TEST(EntityTable, ReferenceCyclesAreKeptAsData) {
    // Curves may refer to curves; the table checks kinds, not cycles, and never
    // walks them.
    const Built b(
        "#1=TRIMMED_CURVE('',#2,(0.),(1.),.T.,.UNSPECIFIED.);#2=TRIMMED_CURVE('',#1,(0.),(1.),.T.,.UNSPECIFIED.);"
        "#3=COMPOSITE_CURVE('',(#4),.F.);#4=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#3);");
    ASSERT_EQ(b.error, "");
    EXPECT_TRUE(b.lines.empty());
    EXPECT_EQ(b.table.get<TrimmedCurve>(b.table.get<TrimmedCurve>(b.at(1)).basis).basis, b.at(1));
    EXPECT_EQ(b.table.get<CompositeCurveSegment>(b.at(4)).parent, b.at(3));
}

TEST(EntityTable, ManyPiecesGiveOneOrderOfSlotsAndLines) {
    // More instances than one piece of work holds, with a fault in each.
    std::string body;
    for (int i = 1; i <= 40000; ++i) {
        const std::string id = std::to_string(i);
        body += i % 1000 == 0 ? "#" + id + "=CARTESIAN_POINT('',(1.,$));\n"
                              : "#" + id + "=CARTESIAN_POINT('',(" + id + ".,0.,0.));\n";
    }
    const Built b(body);
    ASSERT_EQ(b.error, "");
    ASSERT_EQ(b.lines.size(), 40u);
    EXPECT_TRUE(b.lines[0].starts_with("DeserializeFailed: #1000 "));
    EXPECT_TRUE(b.lines[39].starts_with("DeserializeFailed: #40000 "));
    const auto points = b.table.all<CartesianPoint>();
    ASSERT_EQ(points.size(), 40000u);
    EXPECT_EQ(points[12345].xyz.x, 12346.0);
    EXPECT_EQ(b.table.id(Ref{EntityKind::CartesianPoint, 39998}), 39999u);
}

TEST(EntityTable, TypesLookedUpByTheParseGiveTheSameTable) {
    // Names the table takes, names close to them, a complex instance, and a
    // section cut into pieces on several threads.
    std::string body = R"(
#1=CARTESIAN_POINT('',(0.,0.,0.));#2=DIRECTION('',(0.,0.,1.));#3=LINE('',#1,#4);#4=VECTOR('',#2,1.);
#5=LINES('',#1,#4);#6=LIN('',#1);#7=line('',#1,#4);#8=CARTESIAN_POINTS('',(0.,0.,0.));#9=PLANE_('',#10);
#10=AXIS2_PLACEMENT_3D('',#1,#2,$);#11=PLANE('',#10);#12=A();#13=ORIENTED_EDGE('',*,*,#3,.T.);
#14=(BOUNDED_CURVE()B_SPLINE_CURVE(1,(#1,#1),.UNSPECIFIED.,.F.,.F.)B_SPLINE_CURVE_WITH_KNOTS((2,2),(0.,1.),.UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM(''));
#15=(LINE('',#1,#4));#16=!CARTESIAN_POINT('',(0.,0.,0.));
#17=(CARTESIAN_POINT()B_SPLINE_CURVE(1,(#1,#1),.UNSPECIFIED.,.F.,.F.)B_SPLINE_CURVE_WITH_KNOTS((2,2),(0.,1.),.UNSPECIFIED.));
#18=B_SPLINE_CURVE(1,(#1,#1),.UNSPECIFIED.,.F.,.F.);#19=(A()B());#20=PCURVE('',#11,#21);
#21=DEFINITIONAL_REPRESENTATION('',(#3),#19);#22=(GEOMETRIC_REPRESENTATION_ITEM()SEAM_CURVE(#3,(#20,#20),.PCURVE_S1.));
#23=(B_SPLINE_SURFACE(1,1,((#1,#1),(#1,#1)),.UNSPECIFIED.,.F.,.F.,.F.)B_SPLINE_SURFACE_WITH_KNOTS((2),(2),(0.),(1.),.UNSPECIFIED.));
#24=SURFACE_CURVE('',#3,(#20),.PCURVE_S1.);#25=SURFACE_CURVE('',#3,(#20),.PCURVE_S2.);#26=SEAM_CURVE('',#3,(#20),.CURVE_3D.);
#27=SURFACE_CURVE('',#3,(#20),.PCURVE_S3.);#28=SURFACE_CURVE('',#3,(#20),.pcurve_s1.);
#29=TRIMMED_CURVE('',#3,(#1),(#1),.T.,.CARTESIAN.);#30=TRIMMED_CURVE('',#3,(0.),(1.),.T.,.PARAMETER.);
#31=TRIMMED_CURVE('',#3,(0.),(1.),.T.,.UNSPECIFIED.);#32=TRIMMED_CURVE('',#3,(0.),(1.),.T.,.PARAMETERS.);
)";
    for (int i = 100; i < 3000; ++i) body += "#" + std::to_string(i) + "=CARTESIAN_POINT('',(1.,2.,3.));\n";
    const Built looked_up(body);
    const Built by_name(body, false);
    ASSERT_EQ(looked_up.error, "");
    ASSERT_EQ(by_name.error, "");
    EXPECT_EQ(looked_up.lines, by_name.lines);
    for (exchange::EntityId id = 1; id < 3000; ++id) {
        EXPECT_EQ(looked_up.at(id), by_name.at(id)) << "#" << id;
    }
    EXPECT_EQ(looked_up.at(3).kind, EntityKind::Line);
    EXPECT_EQ(looked_up.at(14).kind, EntityKind::BSplineCurve);
    EXPECT_EQ(looked_up.at(17).kind, EntityKind::BSplineCurve);
    // Enumerations told apart by the parse read as their names do.
    const struct {
        exchange::EntityId id;
        CurveMaster master;
    } surface_curves[] = {{24, CurveMaster::Pcurve1}, {25, CurveMaster::Pcurve2}, {26, CurveMaster::Curve3d},
                          {27, CurveMaster::Curve3d}, {28, CurveMaster::Curve3d}};
    for (const auto& [id, master] : surface_curves) {
        ASSERT_EQ(looked_up.at(id).kind, EntityKind::SurfaceCurve) << "#" << id;
        EXPECT_EQ(looked_up.table.get<SurfaceCurve>(looked_up.at(id)).master, master) << "#" << id;
        EXPECT_EQ(by_name.table.get<SurfaceCurve>(by_name.at(id)).master, master) << "#" << id;
    }
    const struct {
        exchange::EntityId id;
        PreferredForm master;
    } trimmed[] = {{29, PreferredForm::Cartesian}, {30, PreferredForm::Parameter}, {31, PreferredForm::Unspecified},
                   {32, PreferredForm::Unspecified}};
    for (const auto& [id, master] : trimmed) {
        ASSERT_EQ(looked_up.at(id).kind, EntityKind::TrimmedCurve) << "#" << id;
        EXPECT_EQ(looked_up.table.get<TrimmedCurve>(looked_up.at(id)).master, master) << "#" << id;
        EXPECT_EQ(by_name.table.get<TrimmedCurve>(by_name.at(id)).master, master) << "#" << id;
    }
    EXPECT_EQ(looked_up.at(22).kind, EntityKind::SurfaceCurve);
    for (exchange::EntityId id : {5u, 6u, 7u, 8u, 9u, 12u, 15u, 16u, 18u, 19u}) {
        EXPECT_FALSE(looked_up.at(id)) << "#" << id;
    }

    std::string split_text = test::step_file(body);
    exchange::ParseOptions options{4, 256};
    options.type_names = &entity_type_names();
    options.enumeration_names = &entity_enumeration_names();
    auto split = exchange::parse_exchange_structure(split_text, options);
    ASSERT_TRUE(split);
    const EntityTable table = build_entity_table(split->sections.at(0), [](std::string_view) {});
    for (exchange::EntityId id = 1; id < 3000; ++id) EXPECT_EQ(table.find(id), by_name.at(id)) << "#" << id;
}

}  // namespace
}  // namespace morvex::entities
