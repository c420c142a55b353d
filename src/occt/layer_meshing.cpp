// Meshing a reading's solids with OpenCASCADE's mesher, and what is read
// back per solid: boxes, triangles with normals and colours, faces, edges.

#include "occt/layer.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include <BRepAdaptor_Curve.hxx>
#include <BRepBndLib.hxx>
#include <BRepMeshData_Model.hxx>
#include <BRepMesh_Context.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepMesh_ModelBuilder.hxx>
#include <BRepMesh_ShapeVisitor.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <IMeshTools_ModelBuilder.hxx>
#include <IMeshTools_Parameters.hxx>
#include <IMeshTools_ShapeExplorer.hxx>
#include <Poly_Triangulation.hxx>
#include <StdPrs_ToolTriangulatedShape.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>

#include <tbb/parallel_invoke.h>

#include "occt/layer_internal.hpp"

namespace morvex {

using namespace layer_detail;

namespace {

// The mesher's model of the shape, built as OpenCASCADE's own builder builds
// it but for the box of the whole shape that builder first works out, on one
// thread. With an absolute deflection that box only tells a shape with no
// geometry, which the road has refused already from its own boxes; a shape
// that gives the mesher nothing to mesh still fails here. A relative
// deflection needs the box and goes to OpenCASCADE's builder.
class ModelBuilder final : public IMeshTools_ModelBuilder {
protected:
    Handle(IMeshData_Model) performInternal(const TopoDS_Shape& shape, const IMeshTools_Parameters& parameters) override {
        if (parameters.Relative) return general_.Perform(shape, parameters);
        Handle(BRepMeshData_Model) model = new BRepMeshData_Model(shape);
        model->SetMaxSize(std::max(parameters.Deflection, parameters.DeflectionInterior));
        Handle(IMeshTools_ShapeVisitor) visitor = new BRepMesh_ShapeVisitor(model);
        IMeshTools_ShapeExplorer(shape).Accept(visitor);
        if (model->FacesNb() == 0 && model->EdgesNb() == 0) {
            SetStatus(Message_Fail1);
            return nullptr;
        }
        SetStatus(Message_Done1);
        return model;
    }

private:
    BRepMesh_ModelBuilder general_;
};

// OpenCASCADE's context for the mesher, which runs the caller's work beside
// the building of the mesher's model: that step reads the shapes on one
// thread and writes nothing to them, unlike the steps after it.
class Context final : public BRepMesh_Context {
public:
    Context(IMeshTools_MeshAlgoType algorithm, const std::function<void()>& beside)
        : BRepMesh_Context(algorithm), beside_(beside) {}

    Standard_Boolean BuildModel() override {
        if (!beside_ || ran_beside_) return BRepMesh_Context::BuildModel();
        Standard_Boolean built = Standard_False;
        ran_beside_ = true;
        tbb::parallel_invoke([&] { built = BRepMesh_Context::BuildModel(); }, beside_);
        return built;
    }
    bool ran_beside() const { return ran_beside_; }

private:
    const std::function<void()>& beside_;
    bool ran_beside_ = false;
};

// Stores on the edges of the planar faces their curves in the faces'
// parameters. OpenCASCADE keeps none for a plane and projects the edge's
// curve anew at every request; the mesher's model builder makes several per
// edge, on one thread. Here each is made once, on several threads, and
// stored only when it is the very curve with the very range a request
// would give, so that whatever reads it later (the mesher, the exact volume)
// works on the same geometry as before. A failure leaves the remaining
// curves to be projected on request.
void store_plane_curves(const TopoDS_Shape& shape) {
    std::vector<TopoDS_Face> faces;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) faces.push_back(TopoDS::Face(ex.Current()));
    struct Projected {
        TopoDS_Edge edge;
        Handle(Geom2d_Curve) curve;
    };
    std::vector<std::vector<Projected>> projected(faces.size());
    guarded_for("plane curves", faces.size(), [&](std::size_t f) {
        const TopoDS_Face& face = faces[f];
        Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
        if (const auto trimmed = Handle(Geom_RectangularTrimmedSurface)::DownCast(surface); !trimmed.IsNull()) {
            surface = trimmed->BasisSurface();
        }
        if (surface.IsNull() || !surface->IsKind(STANDARD_TYPE(Geom_Plane))) return;
        std::vector<Projected> own;
        for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
            const TopoDS_Edge& edge = TopoDS::Edge(ex.Current());
            if (edge.Locked()) continue;
            Standard_Boolean stored = Standard_True;
            double first = 0.0, last = 0.0;
            Handle(Geom2d_Curve) curve = BRep_Tool::CurveOnSurface(edge, face, first, last, &stored);
            if (stored || curve.IsNull()) continue;
            double own_first = 0.0, own_last = 0.0;
            BRep_Tool::Range(edge, own_first, own_last);
            // A stored curve takes the range of the edge's own curve.
            if (first != own_first || last != own_last) continue;
            own.push_back({edge, curve});
        }
        projected[f] = std::move(own);
    });
    // On one thread: an edge is shared by its faces.
    guarded("plane curves", true, [&] {
        BRep_Builder builder;
        for (std::size_t f = 0; f < faces.size(); ++f) {
            for (const Projected& p : projected[f]) {
                builder.UpdateEdge(p.edge, p.curve, faces[f], BRep_Tool::Tolerance(p.edge));
            }
        }
        return true;
    });
}

// Gives every triangulated face of the shape its node normals, each face
// definition once: placed copies of a face share its triangulation, which
// must not be written from two threads.
bool compute_normals(const TopoDS_Shape& shape) {
    TopTools_IndexedMapOfShape definitions;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        definitions.Add(colour_key_shape(ex.Current()));
    }
    // Any failure fails the whole meshing.
    return guarded_all("normals", static_cast<std::size_t>(definitions.Extent()), [&](std::size_t i) {
        const TopoDS_Face& face = TopoDS::Face(definitions(static_cast<int>(i) + 1));
        TopLoc_Location loc;
        const Handle(Poly_Triangulation)& tri = BRep_Tool::Triangulation(face, loc);
        if (!tri.IsNull() && tri->NbTriangles() > 0 && tri->NbNodes() > 0 && !tri->HasNormals()) {
            StdPrs_ToolTriangulatedShape::ComputeNormals(face, tri);
        }
    });
}

}  // namespace

namespace occt {

BoundingBox solid_box(ShapeReading& reading, std::size_t solid) {
    return guarded("box", BoundingBox{}, [&] {
        const TopoDS_Shape& shape = reading.impl().solids.at(solid);
        Bnd_Box box;
        // The box of a shape is the union of its faces' boxes, each grown by
        // its own tolerances, and the union only takes extremes: the faces'
        // boxes can be worked out in parallel and give the very same box.
        // Edges outside faces and vertices outside edges are rare enough to
        // leave such a shape to the one-pass computation; looking for them
        // goes beside the faces' boxes.
        std::vector<TopoDS_Shape> faces;
        for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) faces.push_back(ex.Current());
        std::vector<Bnd_Box> boxes(faces.size());
        bool boxed = true;
        bool only_faces = true;
        tbb::parallel_invoke(
            [&] {
                only_faces = !TopExp_Explorer(shape, TopAbs_EDGE, TopAbs_FACE).More() &&
                             !TopExp_Explorer(shape, TopAbs_VERTEX, TopAbs_EDGE).More();
            },
            [&] {
                boxed = guarded_all("box", faces.size(),
                                    [&](std::size_t f) { BRepBndLib::Add(faces[f], boxes[f], Standard_True); });
            });
        if (only_faces) {
            if (!boxed) return BoundingBox{};
            for (const Bnd_Box& face_box : boxes) box.Add(face_box);
        } else {
            BRepBndLib::Add(shape, box, Standard_True);
        }
        BoundingBox out;
        if (box.IsVoid()) return out;
        double x0, y0, z0, x1, y1, z1;
        box.Get(x0, y0, z0, x1, y1, z1);
        out.extend(Vec3{x0, y0, z0});
        out.extend(Vec3{x1, y1, z1});
        return out;
    });
}

std::expected<std::shared_ptr<void>, std::string> mesh_solids(ShapeReading& reading, Deflection d,
                                                              const std::function<void()>& beside) {
    using Result = std::expected<std::shared_ptr<void>, std::string>;
    return guarded("mesh", Result(std::unexpected(std::string("Tesselation failed"))), [&]() -> Result {
        ShapeReading::Impl& impl = reading.impl();
        // Placements of one solid share their faces' triangulations; the
        // first placement stands for them all, as if each solid were meshed
        // in turn.
        TopTools_MapOfShape definitions;
        BRep_Builder builder;
        TopoDS_Compound compound;
        builder.MakeCompound(compound);
        for (const TopoDS_Shape& solid : impl.solids) {
            if (definitions.Add(colour_key_shape(solid))) builder.Add(compound, solid);
        }
        store_plane_curves(compound);
        BRepMesh_IncrementalMesh mesher;
        mesher.SetShape(compound);
        IMeshTools_Parameters& parameters = mesher.ChangeParameters();
        parameters.Deflection = d.linear;
        parameters.Angle = d.angular;
        parameters.Relative = d.relative;
        parameters.InParallel = Standard_True;
        // The mesher's own context but for its model builder; kept past the
        // meshing so that the caller frees its model beside other work.
        Handle(Context) context = new Context(parameters.MeshAlgo, beside);
        context->SetModelBuilder(new ModelBuilder);
        mesher.Perform(context);
        // The mesher always builds its model first; should it not have, the
        // caller's work still runs once.
        if (beside && !context->ran_beside()) beside();
        if (!mesher.IsDone() || !compute_normals(compound)) {
            return std::unexpected(std::string("Tesselation failed"));
        }
        return std::make_shared<Handle(Context)>(std::move(context));
    });
}

void number_faces(ShapeReading& reading) {
    guarded("faces", true, [&] {
        ShapeReading::Impl& impl = reading.impl();
        const std::size_t count = impl.solids.size();
        impl.solid_face_shapes.assign(count, {});
        impl.solid_face_ids.assign(count, {});
        tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) {
            for (TopExp_Explorer ex(impl.solids[i], TopAbs_FACE); ex.More(); ex.Next()) {
                impl.solid_face_shapes[i].push_back(TopoDS::Face(ex.Current()));
            }
        });
        // Numbered in the solids' order on one thread: the map is not shared.
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<FaceId>& ids = impl.solid_face_ids[i];
            ids.reserve(impl.solid_face_shapes[i].size());
            for (const TopoDS_Face& face : impl.solid_face_shapes[i]) {
                ids.push_back(static_cast<FaceId>(impl.face_numbers.Add(face) - 1));
            }
        }
        return true;
    });
}

namespace {

// Where one face's triangles go in its solid's mesh.
struct FaceSlot {
    Handle(Poly_Triangulation) triangulation;
    gp_Trsf transformation;
    bool reversed = false;
    std::size_t first_node = 0;
    std::size_t first_triangle = 0;
    std::size_t kept_triangles = 0;  // those whose nodes all exist
};

// Writes one face's nodes, normals and triangles into their places; returns
// how many triangles it kept.
std::size_t fill_face(const FaceSlot& slot, FaceId id, SolidMesh& mesh) {
    const Handle(Poly_Triangulation)& tri = slot.triangulation;
    const int nodes = tri->NbNodes();
    const bool normals = tri->HasNormals();
    for (int n = 1; n <= nodes; ++n) {
        const gp_Pnt p = tri->Node(n).Transformed(slot.transformation);
        const std::size_t at = slot.first_node + static_cast<std::size_t>(n - 1);
        mesh.positions[at] = {p.X(), p.Y(), p.Z()};
        Vec3 normal{};
        if (normals) {
            gp_Dir dir = tri->Normal(n);
            dir.Transform(slot.transformation);
            normal = {dir.X(), dir.Y(), dir.Z()};
            if (slot.reversed) normal = -normal;
        }
        mesh.normals[at] = normal;
    }
    std::size_t kept = 0;
    for (int t = 1; t <= tri->NbTriangles(); ++t) {
        int a, b, c;
        tri->Triangle(t).Get(a, b, c);
        // A triangulation stored in a damaged file may point outside its nodes.
        if (a < 1 || b < 1 || c < 1 || a > nodes || b > nodes || c > nodes) continue;
        if (slot.reversed) std::swap(b, c);
        const std::size_t at = slot.first_triangle + kept;
        mesh.indices[3 * at] = static_cast<std::uint32_t>(slot.first_node + a - 1);
        mesh.indices[3 * at + 1] = static_cast<std::uint32_t>(slot.first_node + b - 1);
        mesh.indices[3 * at + 2] = static_cast<std::uint32_t>(slot.first_node + c - 1);
        mesh.triangle_faces[at] = id;
        ++kept;
    }
    return kept;
}

}  // namespace

std::expected<SolidMesh, std::string> solid_mesh(ShapeReading& reading, std::size_t solid) {
    using Result = std::expected<SolidMesh, std::string>;
    return guarded("mesh", Result(std::unexpected(std::string("Tesselation failed"))), [&]() -> Result {
        ShapeReading::Impl& impl = reading.impl();
        const TopoDS_Shape& shape = impl.solids.at(solid);
        const std::vector<TopoDS_Face>& faces = impl.solid_face_shapes.at(solid);
        const std::vector<FaceId>& ids = impl.solid_face_ids.at(solid);
        SolidMesh mesh;
        const Rgb* solid_colour = find_colour(impl.solid_colours, shape);
        // Where each face's nodes and triangles start, worked out in the
        // faces' order; the faces are then written side by side.
        std::vector<FaceSlot> slots(faces.size());
        std::size_t nodes = 0;
        std::size_t triangles = 0;
        for (std::size_t f = 0; f < faces.size(); ++f) {
            const TopoDS_Face& face = faces[f];
            const Rgb* colour = find_colour(impl.face_colours, face);
            if (!colour) colour = solid_colour;
            if (colour) mesh.face_colours[ids[f]] = *colour;

            TopLoc_Location loc;
            const Handle(Poly_Triangulation)& tri = BRep_Tool::Triangulation(face, loc);
            if (tri.IsNull() || tri->NbTriangles() == 0 || tri->NbNodes() == 0) continue;
            FaceSlot& slot = slots[f];
            slot.triangulation = tri;
            slot.transformation = loc.Transformation();
            slot.reversed = face.Orientation() == TopAbs_REVERSED;
            slot.first_node = nodes;
            slot.first_triangle = triangles;
            nodes += static_cast<std::size_t>(tri->NbNodes());
            triangles += static_cast<std::size_t>(tri->NbTriangles());
        }
        mesh.positions.resize(nodes);
        mesh.normals.resize(nodes);
        mesh.indices.resize(3 * triangles);
        mesh.triangle_faces.resize(triangles);
        // Any failure fails the solid.
        const bool filled = guarded_all("mesh", faces.size(), [&](std::size_t f) {
            if (!slots[f].triangulation.IsNull()) slots[f].kept_triangles = fill_face(slots[f], ids[f], mesh);
        });
        if (!filled) return std::unexpected(std::string("Tesselation failed"));
        // Triangles refused for pointing outside their nodes leave gaps,
        // closed here in the faces' order.
        std::size_t kept = 0;
        for (std::size_t f = 0; f < faces.size(); ++f) {
            const FaceSlot& slot = slots[f];
            if (slot.triangulation.IsNull()) continue;
            if (slot.first_triangle != kept) {
                for (std::size_t t = 0; t < slot.kept_triangles; ++t) {
                    for (int c = 0; c < 3; ++c) {
                        mesh.indices[3 * (kept + t) + c] = mesh.indices[3 * (slot.first_triangle + t) + c];
                    }
                    mesh.triangle_faces[kept + t] = mesh.triangle_faces[slot.first_triangle + t];
                }
            }
            kept += slot.kept_triangles;
        }
        mesh.indices.resize(3 * kept);
        mesh.triangle_faces.resize(kept);
        return mesh;
    });
}

std::vector<FaceId> solid_faces(ShapeReading& reading, std::size_t solid) {
    return reading.impl().solid_face_ids.at(solid);
}

namespace {

// The edge discretised by tangential deflection; empty for a degenerated
// edge. Throws what OpenCASCADE throws.
Polyline edge_polyline(const TopoDS_Edge& e, Deflection d) {
    Polyline out;
    if (BRep_Tool::Degenerated(e)) return out;
    double linear = d.linear;
    if (d.relative) {
        Bnd_Box box;
        BRepBndLib::Add(e, box);
        if (!box.IsVoid()) {
            double x0, y0, z0, x1, y1, z1;
            box.Get(x0, y0, z0, x1, y1, z1);
            linear *= std::max({x1 - x0, y1 - y0, z1 - z0});
        }
    }
    BRepAdaptor_Curve curve(e);
    GCPnts_TangentialDeflection points(curve, d.angular, linear, 2, 1e-9, 1e-7);
    out.reserve(points.NbPoints());
    for (int i = 1; i <= points.NbPoints(); ++i) {
        const gp_Pnt p = points.Value(i);
        out.push_back({p.X(), p.Y(), p.Z()});
    }
    return out;
}

}  // namespace

std::vector<SolidEdge> solid_edges(ShapeReading& reading, std::size_t solid, Deflection deflection) {
    return guarded("edges", std::vector<SolidEdge>{}, [&] {
        ShapeReading::Impl& impl = reading.impl();
        const std::vector<TopoDS_Face>& faces = impl.solid_face_shapes.at(solid);
        const std::vector<FaceId>& ids = impl.solid_face_ids.at(solid);
        // Each face's edges once, listed in parallel. The solid's explorer
        // meets its edges face by face, so numbering them by first
        // appearance over the faces in order gives the solid's edge order
        // without walking it again.
        std::vector<TopTools_IndexedMapOfShape> edges_of_face(faces.size());
        guarded_for("face edges", faces.size(), [&](std::size_t f) {
            TopTools_IndexedMapOfShape own;
            TopExp::MapShapes(faces[f], TopAbs_EDGE, own);
            edges_of_face[f] = std::move(own);
        });
        TopTools_IndexedMapOfShape edges;
        std::vector<SolidEdge> out;
        for (std::size_t f = 0; f < faces.size(); ++f) {
            const TopTools_IndexedMapOfShape& own = edges_of_face[f];
            for (int i = 1; i <= own.Extent(); ++i) {
                const auto index = static_cast<std::size_t>(edges.Add(own(i)) - 1);
                if (index == out.size()) out.emplace_back();
                SolidEdge& edge = out[index];
                if (edge.face_entries == 0) edge.first_face = ids[f];
                else if (edge.face_entries == 1) edge.second_face = ids[f];
                ++edge.face_entries;
            }
        }
        // Edges outside every face (a free wire kept in a non-manifold
        // solid) come last, with no face entry; the explorer does not go
        // into faces, so this costs little when there are none.
        for (TopExp_Explorer ex(impl.solids.at(solid), TopAbs_EDGE, TopAbs_FACE); ex.More(); ex.Next()) {
            if (static_cast<std::size_t>(edges.Add(ex.Current())) > out.size()) out.emplace_back();
        }
        // An edge that cannot be discretised keeps an empty polyline. The
        // faces' own maps, many small ones, are freed beside it.
        tbb::parallel_invoke(
            [&] {
                guarded_for("edge polyline", out.size(), [&](std::size_t e) {
                    out[e].polyline = edge_polyline(TopoDS::Edge(edges(static_cast<int>(e) + 1)), deflection);
                });
            },
            [&] {
                tbb::parallel_for(std::size_t{0}, edges_of_face.size(), [&](std::size_t f) {
                    edges_of_face[f] = TopTools_IndexedMapOfShape();
                });
            });
        return out;
    });
}

}  // namespace occt
}  // namespace morvex
