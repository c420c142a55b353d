// The exact volume of a solid, summed from its faces worked out in
// parallel.

#include "occt/layer.hpp"

#include <cstddef>
#include <optional>
#include <vector>

#include <BRepGProp.hxx>
#include <BRepGProp_Domain.hxx>
#include <BRepGProp_Face.hxx>
#include <BRepGProp_MeshProps.hxx>
#include <BRepGProp_Vinert.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include "occt/layer_internal.hpp"

namespace morvex {

using namespace layer_detail;

namespace {

// The point OpenCASCADE's volume computation integrates from: the mean of
// the solid's vertex occurrences, else the first triangulation node found.
gp_Pnt volume_origin(const TopoDS_Shape& shape) {
    gp_XYZ sum(0, 0, 0);
    int count = 0;
    for (TopExp_Explorer ex(shape, TopAbs_VERTEX); ex.More(); ex.Next(), ++count) {
        sum += BRep_Tool::Pnt(TopoDS::Vertex(ex.Current())).XYZ();
    }
    if (count > 0) {
        sum /= count;
        return gp_Pnt(sum);
    }
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        TopLoc_Location loc;
        const Handle(Poly_Triangulation)& tri = BRep_Tool::Triangulation(TopoDS::Face(ex.Current()), loc);
        if (!tri.IsNull() && tri->NbNodes() > 0) {
            sum = tri->Node(1).XYZ();
            if (!loc.IsIdentity()) loc.Transformation().Transforms(sum);
            break;
        }
    }
    return gp_Pnt(sum);
}

// One face's share of its solid's volume, as OpenCASCADE's whole-solid
// computation (`BRepGProp::VolumeProperties`) works it out face by face:
// the exact surface when the face has one, else its triangulation; faces of
// neither orientation, and faces with neither, add nothing.
double face_volume(const TopoDS_Face& face, const gp_Pnt& origin) {
    const TopAbs_Orientation orientation = face.Orientation();
    if (orientation != TopAbs_FORWARD && orientation != TopAbs_REVERSED) return 0.0;
    TopLoc_Location loc;
    const bool no_surface = BRep_Tool::Surface(face, loc).IsNull();
    const Handle(Poly_Triangulation)& tri = BRep_Tool::Triangulation(face, loc);
    const bool no_triangles = tri.IsNull() || tri->NbNodes() == 0 || tri->NbTriangles() == 0;
    if (no_surface && no_triangles) return 0.0;
    if (no_surface) {
        BRepGProp_MeshProps mesh_props(BRepGProp_MeshProps::Vinert);
        mesh_props.SetLocation(origin);
        mesh_props.Perform(tri, loc, orientation);
        return mesh_props.Mass();
    }
    BRepGProp_Vinert props;
    props.SetLocation(origin);
    BRepGProp_Face surface;
    surface.Load(face);
    if (face.NbChildren() == 0) {
        props.Perform(surface);
    } else {
        BRepGProp_Domain domain;
        domain.Init(face);
        props.Perform(surface, domain);
    }
    return props.Mass();
}

}  // namespace

namespace occt {

std::optional<double> solid_volume(ShapeReading& reading, std::size_t solid) {
    return guarded("volume", std::optional<double>{}, [&]() -> std::optional<double> {
        const TopoDS_Shape& shape = reading.impl().solids.at(solid);
        std::vector<TopoDS_Face> faces;
        for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) faces.push_back(TopoDS::Face(ex.Current()));
        const gp_Pnt origin = volume_origin(shape);
        std::vector<double> parts(faces.size(), 0.0);
        // Any failure leaves the solid without a volume.
        const bool summed = guarded_all("volume", faces.size(),
                                        [&](std::size_t f) { parts[f] = face_volume(faces[f], origin); });
        if (!summed) return std::nullopt;
        // Added in the faces' order, as the whole-solid computation adds them,
        // so that the sum is the same to the last bit.
        double volume = 0.0;
        for (double part : parts) volume = volume + part;
        return volume;
    });
}

}  // namespace occt
}  // namespace morvex
