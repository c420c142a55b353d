// The one place where OpenCASCADE is called. Every call into it runs inside
// `guarded`, which turns OpenCASCADE exceptions (and the signals OpenCASCADE
// converts into exceptions) into error values.

#include "occt/layer.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <istream>
#include <mutex>
#include <streambuf>
#include <utility>

#include <BRepAdaptor_Curve.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepGProp.hxx>
#include <BRepGProp_Domain.hxx>
#include <BRepGProp_Face.hxx>
#include <BRepGProp_MeshProps.hxx>
#include <BRepGProp_Vinert.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <BinTools.hxx>
#include <Bnd_Box.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <GProp_GProps.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <IGESControl_Controller.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <NCollection_DataMap.hxx>
#include <OSD.hxx>
#include <Poly_Triangulation.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_ErrorHandler.hxx>
#include <Standard_Failure.hxx>
#include <StdPrs_ToolTriangulatedShape.hxx>
#include <TDF_ChildIterator.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "platform/logging.hpp"

namespace morvex {

// Colours are keyed by the shape without its placement, so that every
// placed occurrence of a part takes the colour given to its definition.
using ColourMap = NCollection_DataMap<TopoDS_Shape, Rgb, TopTools_ShapeMapHasher>;

struct ShapeReading::Impl {
    std::vector<TopoDS_Shape> solids;
    ColourMap face_colours;
    ColourMap solid_colours;
    // Every solid's face occurrences in explorer order, and their
    // identities: the faces' indices in `face_numbers`, less one. Filled by
    // `number_faces`, read by the per-solid calls.
    std::vector<std::vector<TopoDS_Face>> solid_face_shapes;
    std::vector<std::vector<occt::FaceId>> solid_face_ids;
    TopTools_IndexedMapOfShape face_numbers;
    // What the reader left beside the shapes; see `take_reader_leftovers`.
    std::shared_ptr<void> reader_leftovers;
};

ShapeReading::ShapeReading() : impl_(std::make_unique<Impl>()) {}
ShapeReading::~ShapeReading() = default;
ShapeReading::ShapeReading(ShapeReading&&) noexcept = default;
ShapeReading& ShapeReading::operator=(ShapeReading&&) noexcept = default;

std::size_t ShapeReading::solid_count() const { return impl_ ? impl_->solids.size() : 0; }

void ShapeReading::append_solids(ShapeReading&& other) {
    if (!other.impl_ || !impl_) return;
    Impl& from = *other.impl_;
    for (auto& s : from.solids) impl_->solids.push_back(std::move(s));
    for (ColourMap::Iterator it(from.face_colours); it.More(); it.Next()) {
        impl_->face_colours.Bind(it.Key(), it.Value());
    }
    for (ColourMap::Iterator it(from.solid_colours); it.More(); it.Next()) {
        impl_->solid_colours.Bind(it.Key(), it.Value());
    }
    other.impl_ = std::make_unique<Impl>();
    other.tree.clear();
    other.solid_nodes.clear();
}

void ShapeReading::append_shared_solids(const ShapeReading& other) {
    if (!other.impl_ || !impl_) return;
    const Impl& from = *other.impl_;
    for (const auto& s : from.solids) impl_->solids.push_back(s);
    for (ColourMap::Iterator it(from.face_colours); it.More(); it.Next()) {
        impl_->face_colours.Bind(it.Key(), it.Value());
    }
    for (ColourMap::Iterator it(from.solid_colours); it.More(); it.Next()) {
        impl_->solid_colours.Bind(it.Key(), it.Value());
    }
}

namespace {

spdlog::logger& log() { return log_for("morvex::occt"); }

TopoDS_Shape colour_key_shape(const TopoDS_Shape& s) { return s.Located(TopLoc_Location()); }

const Rgb* find_colour(const ColourMap& map, const TopoDS_Shape& s) {
    if (s.IsNull()) return nullptr;
    return map.Seek(colour_key_shape(s));
}

// Runs `body` with OpenCASCADE's failures and converted signals caught. On a
// failure the error text is logged at debug level and `on_failure` returned.
template <class Result, class Body>
Result guarded(const char* what, Result on_failure, Body&& body) {
    try {
        OCC_CATCH_SIGNALS
        return body();
    } catch (const Standard_Failure& e) {
        log().debug("{}: {}: {}", what, e.DynamicType()->Name(),
                    e.GetMessageString() ? e.GetMessageString() : "");
    } catch (const std::exception& e) {
        log().debug("{}: {}", what, e.what());
    } catch (...) {
        log().debug("{}: unknown failure", what);
    }
    return on_failure;
}

// Runs `item(i)` for every i below `count` on several threads. OpenCASCADE's
// guard takes a process-wide lock as it is set up and taken down, so items
// run in chunks under one guard each; a chunk that fails runs again item by
// item, each under its own guard, so that a failure costs only its own item.
// `item` must write its results only once it has succeeded.
template <class Item>
void guarded_for(const char* what, std::size_t count, Item&& item) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& range) {
        const bool done = guarded(what, false, [&] {
            for (std::size_t i = range.begin(); i != range.end(); ++i) item(i);
            return true;
        });
        if (done) return;
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
            guarded(what, false, [&] {
                item(i);
                return true;
            });
        }
    });
}

// A read-only, seekable stream buffer over bytes that stay owned by the
// caller, so that large files are not copied once more.
class ByteStreamBuf : public std::streambuf {
public:
    explicit ByteStreamBuf(std::string_view bytes) {
        char* begin = const_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
        off_type base = 0;
        if (dir == std::ios_base::cur) base = gptr() - eback();
        else if (dir == std::ios_base::end) base = egptr() - eback();
        const off_type target = base + off;
        if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

std::string no_shape(std::string_view format) {
    return fmt::format("IO failed: {}: reader produced no shape (invalid or corrupted input)", format);
}

Rgb to_rgb(const Quantity_Color& c) { return {c.Red(), c.Green(), c.Blue()}; }

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Names are UTF-16 in the document; control characters and lone surrogates
// become "?" so that a name is always printable UTF-8.
std::string name_to_utf8(const TCollection_ExtendedString& name) {
    std::string out;
    const int n = name.Length();
    for (int i = 1; i <= n; ++i) {
        const char32_t u = name.Value(i);
        if (u >= 0xD800 && u <= 0xDBFF && i < n) {
            const char32_t low = name.Value(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if ((u >= 0xD800 && u <= 0xDFFF) || is_control(u)) {
            out.push_back('?');
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

std::optional<std::string> label_name(const TDF_Label& label) {
    Handle(TDataStd_Name) name;
    if (label.FindAttribute(TDataStd_Name::GetID(), name)) return name_to_utf8(name->Get());
    return std::nullopt;
}

bool same_transform(const gp_Trsf& a, const gp_Trsf& b) {
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 4; ++c) {
            if (std::abs(a.Value(r, c) - b.Value(r, c)) > 1e-9) return false;
        }
    }
    return true;
}

// Where the tree puts each placed solid. Placed solids are matched to the
// solids of the free-shape compound by identity, and by definition and
// transformation when the two placements were composed differently.
struct SolidNodeIndex {
    NCollection_DataMap<TopoDS_Shape, std::size_t, TopTools_ShapeMapHasher> exact;
    std::vector<std::pair<TopoDS_Shape, std::size_t>> placed;
    NCollection_DataMap<TopoDS_Shape, std::vector<std::size_t>, TopTools_ShapeMapHasher> by_definition;

    void add(const TopoDS_Shape& solid, std::size_t node) {
        exact.Bind(solid, node);
        const TopoDS_Shape key = colour_key_shape(solid);
        if (!by_definition.IsBound(key)) by_definition.Bind(key, {});
        by_definition.ChangeFind(key).push_back(placed.size());
        placed.emplace_back(solid, node);
    }

    std::optional<std::size_t> find(const TopoDS_Shape& solid) const {
        if (const std::size_t* n = exact.Seek(solid)) return *n;
        const auto* candidates = by_definition.Seek(colour_key_shape(solid));
        if (!candidates) return std::nullopt;
        const gp_Trsf t = solid.Location().Transformation();
        for (std::size_t i : *candidates) {
            if (same_transform(placed[i].first.Location().Transformation(), t)) return placed[i].second;
        }
        return std::nullopt;
    }
};

void walk_tree(const TDF_Label& label, std::optional<std::size_t> parent,
               const TopLoc_Location& outer, std::vector<ShapeNode>& tree, SolidNodeIndex& index,
               int depth) {
    TDF_Label target = label;
    TopLoc_Location here = outer;
    std::optional<std::string> name = label_name(label);
    if (XCAFDoc_ShapeTool::IsReference(label)) {
        TDF_Label referred;
        if (XCAFDoc_ShapeTool::GetReferredShape(label, referred)) {
            target = referred;
            if (!name) name = label_name(referred);
        }
        here = outer * XCAFDoc_ShapeTool::GetLocation(label);
    }
    const std::size_t node = tree.size();
    tree.push_back({parent, name.value_or("?")});
    // A reference cycle in a broken file must not recurse forever.
    if (depth > 64) return;
    if (XCAFDoc_ShapeTool::IsAssembly(target)) {
        TDF_LabelSequence components;
        XCAFDoc_ShapeTool::GetComponents(target, components);
        for (int i = 1; i <= components.Length(); ++i) {
            walk_tree(components.Value(i), node, here, tree, index, depth + 1);
        }
        return;
    }
    const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(target);
    if (shape.IsNull()) return;
    for (TopExp_Explorer ex(shape, TopAbs_SOLID); ex.More(); ex.Next()) {
        index.add(ex.Current().Moved(here), node);
    }
}

// Every shape label, in document order, gives its surface colour (else its
// generic one) to the face it is, or to every solid in it; later labels win.
void read_colours(const Handle(XCAFDoc_ShapeTool)& shapes, const Handle(XCAFDoc_ColorTool)& colours,
                  ShapeReading::Impl& impl) {
    for (TDF_ChildIterator it(shapes->Label(), true); it.More(); it.Next()) {
        const TDF_Label label = it.Value();
        TopoDS_Shape shape;
        if (!XCAFDoc_ShapeTool::GetShape(label, shape) || shape.IsNull()) continue;
        Quantity_Color c;
        if (!colours->GetColor(label, XCAFDoc_ColorSurf, c) &&
            !colours->GetColor(label, XCAFDoc_ColorGen, c)) {
            continue;
        }
        const Rgb rgb = to_rgb(c);
        if (shape.ShapeType() == TopAbs_FACE) {
            impl.face_colours.Bind(colour_key_shape(shape), rgb);
            continue;
        }
        for (TopExp_Explorer ex(shape, TopAbs_SOLID); ex.More(); ex.Next()) {
            impl.solid_colours.Bind(colour_key_shape(ex.Current()), rgb);
        }
    }
}

// How far apart two face boundaries may lie and still be sewn into one edge.
// Writers round the boundaries they store: OpenCASCADE's own IGES writer
// leaves the edges of a cylindrical face a few 1e-7 away from the planar faces
// around it, so a finer value opens the shell there. This is the sewing's own
// default.
constexpr double kSewingTolerance = 1e-6;

// Faces outside every solid are sewn together, and each resulting shell is
// closed into a solid; the sewn faces keep their own colours. A face that
// joins no other face becomes a solid of its own, so that no face of the file
// is lost.
void sew_loose_faces(const TopoDS_Shape& compound, ShapeReading::Impl& impl) {
    TopExp_Explorer loose(compound, TopAbs_FACE, TopAbs_SOLID);
    if (!loose.More()) return;
    BRepBuilderAPI_Sewing sewing(kSewingTolerance);
    std::vector<TopoDS_Shape> faces;
    for (; loose.More(); loose.Next()) {
        sewing.Add(loose.Current());
        faces.push_back(loose.Current());
    }
    sewing.Perform();
    const TopoDS_Shape sewn = sewing.SewedShape();
    if (sewn.IsNull()) return;
    for (const auto& face : faces) {
        const Rgb* c = find_colour(impl.face_colours, face);
        if (!c) continue;
        const Rgb colour = *c;
        if (sewing.IsModified(face)) {
            impl.face_colours.Bind(colour_key_shape(sewing.Modified(face)), colour);
        }
    }
    for (TopExp_Explorer ex(sewn, TopAbs_SHELL); ex.More(); ex.Next()) {
        BRepBuilderAPI_MakeSolid make(TopoDS::Shell(ex.Current()));
        if (make.IsDone()) impl.solids.push_back(make.Solid());
    }
    BRep_Builder builder;
    for (TopExp_Explorer ex(sewn, TopAbs_FACE, TopAbs_SHELL); ex.More(); ex.Next()) {
        TopoDS_Shell shell;
        builder.MakeShell(shell);
        builder.Add(shell, ex.Current());
        BRepBuilderAPI_MakeSolid make(shell);
        if (make.IsDone()) impl.solids.push_back(make.Solid());
    }
}

// Builds the reading from a transferred XCAF document.
ShapeReadingResult reading_from_document(const Handle(TDocStd_Document)& doc, std::string_view format) {
    const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
    const Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(doc->Main());
    TDF_LabelSequence free_labels;
    shapes->GetFreeShapes(free_labels);

    BRep_Builder builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    bool any = false;
    for (int i = 1; i <= free_labels.Length(); ++i) {
        const TopoDS_Shape s = XCAFDoc_ShapeTool::GetShape(free_labels.Value(i));
        if (s.IsNull()) continue;
        builder.Add(compound, s);
        any = true;
    }
    if (!any) return std::unexpected(no_shape(format));

    ShapeReading reading;
    ShapeReading::Impl& impl = reading.impl();
    read_colours(shapes, colours, impl);

    SolidNodeIndex index;
    for (int i = 1; i <= free_labels.Length(); ++i) {
        walk_tree(free_labels.Value(i), std::nullopt, TopLoc_Location(), reading.tree, index, 0);
    }
    for (TopExp_Explorer ex(compound, TopAbs_SOLID); ex.More(); ex.Next()) {
        impl.solids.push_back(ex.Current());
        reading.solid_nodes.push_back(index.find(ex.Current()));
    }
    sew_loose_faces(compound, impl);
    return reading;
}

Handle(TDocStd_Document) new_document() {
    Handle(TDocStd_Document) doc = new TDocStd_Document("XmlXCAF");
    // Sets up the XCAF tools without registering the document with the
    // application, whose registry is not meant for several threads.
    XCAFApp_Application::GetApplication()->InitDocument(doc);
    return doc;
}

std::mutex& iges_mutex() {
    static std::mutex m;
    return m;
}

std::uint32_t read_u32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

float read_f32(const unsigned char* p) { return std::bit_cast<float>(read_u32(p)); }

// The colour block after binary BREP data: "CDCL", a u32 count, then per
// entry a u32 index (solids first, then faces, in explorer order) and three
// f32 channels. A count larger than the bytes that follow can hold means a
// damaged or hostile file: the block is ignored as a whole.
void read_colour_block(std::string_view rest, const TopoDS_Shape& shape, ShapeReading::Impl& impl) {
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
    if (rest.size() < 8 || rest.substr(0, 4) != "CDCL") return;
    const auto* p = reinterpret_cast<const unsigned char*>(rest.data());
    const std::uint64_t count = read_u32(p + 4);
    const std::uint64_t available = (rest.size() - 8) / 16;
    if (count > available) {
        log().debug("brep: colour block claims {} entries, room for {}; colours ignored", count,
                    available);
        return;
    }
    std::vector<TopoDS_Shape> faces;
    bool faces_listed = false;
    const std::size_t solid_total = impl.solids.size();
    for (std::uint64_t i = 0; i < count; ++i) {
        const unsigned char* e = p + 8 + 16 * i;
        const std::uint64_t idx = read_u32(e);
        const float ch[3] = {read_f32(e + 4), read_f32(e + 8), read_f32(e + 12)};
        if (!std::isfinite(ch[0]) || !std::isfinite(ch[1]) || !std::isfinite(ch[2])) continue;
        const Rgb rgb{std::clamp<double>(ch[0], 0.0, 1.0), std::clamp<double>(ch[1], 0.0, 1.0),
                      std::clamp<double>(ch[2], 0.0, 1.0)};
        if (idx < solid_total) {
            impl.solid_colours.Bind(colour_key_shape(impl.solids[idx]), rgb);
            continue;
        }
        if (!faces_listed) {
            for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) faces.push_back(ex.Current());
            faces_listed = true;
        }
        const std::uint64_t f = idx - solid_total;
        if (f < faces.size()) impl.face_colours.Bind(colour_key_shape(faces[f]), rgb);
    }
}

// The BREP readers print their complaints about damaged data straight to
// standard output, where `diag` writes its report. While any BREP reading
// runs, standard output is muted; nothing else in the program writes there
// during a load.
class QuietStdout {
public:
    QuietStdout() {
        std::lock_guard lock(mutex());
        if (users()++ == 0) saved() = std::cout.rdbuf(&sink());
    }
    ~QuietStdout() {
        std::lock_guard lock(mutex());
        if (--users() == 0) std::cout.rdbuf(saved());
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    struct NullBuf : std::streambuf {
        int overflow(int c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    };
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static int& users() {
        static int n = 0;
        return n;
    }
    static std::streambuf*& saved() {
        static std::streambuf* b = nullptr;
        return b;
    }
    static NullBuf& sink() {
        static NullBuf b;
        return b;
    }
};

bool looks_like_text_brep(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
    const std::string_view head = bytes.substr(i);
    return head.starts_with("CASCADE Topology") || head.starts_with("DBRep_DrawableShape");
}


// Gives every triangulated face of the shape its node normals, each face
// definition once: placed copies of a face share its triangulation, which
// must not be written from two threads.
bool compute_normals(const TopoDS_Shape& shape) {
    TopTools_IndexedMapOfShape definitions;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        definitions.Add(colour_key_shape(ex.Current()));
    }
    // One guard per chunk of faces: any failure fails the whole meshing.
    std::atomic<bool> failed = false;
    const auto count = static_cast<std::size_t>(definitions.Extent());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& range) {
        const bool done = guarded("normals", false, [&] {
            for (std::size_t i = range.begin(); i != range.end(); ++i) {
                const TopoDS_Face& face = TopoDS::Face(definitions(static_cast<int>(i) + 1));
                TopLoc_Location loc;
                const Handle(Poly_Triangulation)& tri = BRep_Tool::Triangulation(face, loc);
                if (!tri.IsNull() && tri->NbTriangles() > 0 && tri->NbNodes() > 0 && !tri->HasNormals()) {
                    StdPrs_ToolTriangulatedShape::ComputeNormals(face, tri);
                }
            }
            return true;
        });
        if (!done) failed = true;
    });
    return !failed;
}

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

void initialise_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        STEPControl_Controller::Init();
        IGESControl_Controller::Init();
        XCAFApp_Application::GetApplication();
        // OpenCASCADE prints statistics and warnings on the console by default.
        Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
        // Signals raised inside OpenCASCADE become exceptions in the nearest
        // guarded call. Handlers are only set where the program has none, and
        // floating-point traps stay off. OpenCASCADE's handler would swallow
        // interrupt and termination requests, so those keep the dispositions
        // they had.
        constexpr std::array kept{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
        std::array<struct sigaction, kept.size()> saved{};
        for (std::size_t i = 0; i < kept.size(); ++i) sigaction(kept[i], nullptr, &saved[i]);
        OSD::SetSignal(OSD_SignalMode_SetUnhandled, Standard_False);
        for (std::size_t i = 0; i < kept.size(); ++i) sigaction(kept[i], &saved[i], nullptr);
    });
}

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
        std::atomic<bool> failed = false;
        bool only_faces = true;
        tbb::parallel_invoke(
            [&] {
                only_faces = !TopExp_Explorer(shape, TopAbs_EDGE, TopAbs_FACE).More() &&
                             !TopExp_Explorer(shape, TopAbs_VERTEX, TopAbs_EDGE).More();
            },
            [&] {
                tbb::parallel_for(tbb::blocked_range<std::size_t>(0, faces.size()),
                                  [&](const tbb::blocked_range<std::size_t>& range) {
                                      const bool done = guarded("box", false, [&] {
                                          for (std::size_t f = range.begin(); f != range.end(); ++f) {
                                              BRepBndLib::Add(faces[f], boxes[f], Standard_True);
                                          }
                                          return true;
                                      });
                                      if (!done) failed = true;
                                  });
            });
        if (only_faces) {
            if (failed) return BoundingBox{};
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

std::expected<void, std::string> mesh_solids(ShapeReading& reading, Deflection d) {
    using Result = std::expected<void, std::string>;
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
        BRepMesh_IncrementalMesh mesher(compound, d.linear, d.relative, d.angular, Standard_True);
        if (!mesher.IsDone() || !compute_normals(compound)) {
            return std::unexpected(std::string("Tesselation failed"));
        }
        return {};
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
        // One guard per chunk of faces: any failure fails the solid.
        std::atomic<bool> failed = false;
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, faces.size()),
                          [&](const tbb::blocked_range<std::size_t>& range) {
                              const bool done = guarded("mesh", false, [&] {
                                  for (std::size_t f = range.begin(); f != range.end(); ++f) {
                                      if (slots[f].triangulation.IsNull()) continue;
                                      slots[f].kept_triangles = fill_face(slots[f], ids[f], mesh);
                                  }
                                  return true;
                              });
                              if (!done) failed = true;
                          });
        if (failed) return std::unexpected(std::string("Tesselation failed"));
        // Triangles refused for pointing outside their nodes leave gaps,
        // closed here in the faces' order.
        std::size_t kept = 0;
        for (std::size_t f = 0; f < faces.size(); ++f) {
            const FaceSlot& slot = slots[f];
            if (slot.triangulation.IsNull()) continue;
            if (slot.first_triangle != kept) {
                for (std::size_t t = 0; t < slot.kept_triangles; ++t) {
                    for (int c = 0; c < 3; ++c) mesh.indices[3 * (kept + t) + c] = mesh.indices[3 * (slot.first_triangle + t) + c];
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

std::shared_ptr<void> take_reader_leftovers(ShapeReading& reading) {
    return std::move(reading.impl().reader_leftovers);
}

std::optional<double> solid_volume(ShapeReading& reading, std::size_t solid) {
    return guarded("volume", std::optional<double>{}, [&]() -> std::optional<double> {
        const TopoDS_Shape& shape = reading.impl().solids.at(solid);
        std::vector<TopoDS_Face> faces;
        for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) faces.push_back(TopoDS::Face(ex.Current()));
        const gp_Pnt origin = volume_origin(shape);
        std::vector<double> parts(faces.size(), 0.0);
        // One guard per chunk of faces: any failure leaves the solid without a volume.
        std::atomic<bool> failed = false;
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, faces.size()),
                          [&](const tbb::blocked_range<std::size_t>& range) {
                              const bool done = guarded("volume", false, [&] {
                                  for (std::size_t f = range.begin(); f != range.end(); ++f) {
                                      parts[f] = face_volume(faces[f], origin);
                                  }
                                  return true;
                              });
                              if (!done) failed = true;
                          });
        if (failed) return std::nullopt;
        // Added in the faces' order, as the whole-solid computation adds them,
        // so that the sum is the same to the last bit.
        double volume = 0.0;
        for (double part : parts) volume = volume + part;
        return volume;
    });
}

}  // namespace occt

namespace {

// Everything the STEP reading made but the shapes it gave. The shapes share
// geometry with it only through OpenCASCADE's reference counts, which are
// atomic, so one thread may free it while others use the shapes.
struct StepLeftovers {
    STEPCAFControl_Reader reader;
    Handle(TDocStd_Document) document;
};

}  // namespace

ShapeReadingResult read_step_bytes(std::string_view bytes) {
    occt::initialise_once();
    return guarded("step", ShapeReadingResult(std::unexpected(no_shape("step"))), [&]() -> ShapeReadingResult {
        ByteStreamBuf buffer(bytes);
        std::istream stream(&buffer);
        auto leftovers = std::make_shared<StepLeftovers>();
        STEPCAFControl_Reader& reader = leftovers->reader;
        reader.SetColorMode(Standard_True);
        reader.SetNameMode(Standard_True);
        reader.SetLayerMode(Standard_True);
        if (reader.ChangeReader().ReadStream("stream", stream) != IFSelect_RetDone) {
            return std::unexpected(no_shape("step"));
        }
        leftovers->document = new_document();
        if (!reader.Transfer(leftovers->document)) return std::unexpected(no_shape("step"));
        ShapeReadingResult reading = reading_from_document(leftovers->document, "step");
        // The reader's model, translation tables and document are large and
        // slow to free; the road frees them beside its meshing.
        if (reading) reading->impl().reader_leftovers = std::move(leftovers);
        return reading;
    });
}

ShapeReadingResult read_iges_path(const std::string& utf8_path) {
    occt::initialise_once();
    // The IGES reader keeps process-wide state; readings never overlap.
    std::lock_guard lock(iges_mutex());
    return guarded("iges", ShapeReadingResult(std::unexpected(no_shape("iges"))), [&]() -> ShapeReadingResult {
        IGESCAFControl_Reader reader;
        reader.SetColorMode(Standard_True);
        reader.SetNameMode(Standard_True);
        reader.SetLayerMode(Standard_True);
        if (reader.ReadFile(utf8_path.c_str()) != IFSelect_RetDone) {
            return std::unexpected(no_shape("iges"));
        }
        Handle(TDocStd_Document) doc = new_document();
        if (!reader.Transfer(doc)) return std::unexpected(no_shape("iges"));
        return reading_from_document(doc, "iges");
    });
}

ShapeReadingResult read_brep_bytes(std::string_view bytes) {
    occt::initialise_once();
    // Outside the guarded call: a converted signal jumps back into it without
    // running the destructors of what the body created.
    QuietStdout quiet;
    return guarded("brep", ShapeReadingResult(std::unexpected(no_shape("brep"))), [&]() -> ShapeReadingResult {
        ByteStreamBuf buffer(bytes);
        std::istream stream(&buffer);
        TopoDS_Shape shape;
        const bool text = looks_like_text_brep(bytes);
        if (text) {
            // The text reader keeps looping on a stream that has failed (a
            // damaged or cut file); a failed extraction throws instead, and
            // the throw ends the reading as an error.
            stream.exceptions(std::ios::failbit | std::ios::badbit);
            BRep_Builder builder;
            BRepTools::Read(shape, stream, builder);
        } else {
            BinTools::Read(shape, stream);
        }
        if (shape.IsNull()) return std::unexpected(no_shape("brep"));
        ShapeReading reading;
        ShapeReading::Impl& impl = reading.impl();
        for (TopExp_Explorer ex(shape, TopAbs_SOLID); ex.More(); ex.Next()) impl.solids.push_back(ex.Current());
        if (!text) {
            stream.clear();
            const auto pos = static_cast<std::streamoff>(stream.tellg());
            if (pos >= 0 && static_cast<std::size_t>(pos) <= bytes.size()) {
                read_colour_block(bytes.substr(static_cast<std::size_t>(pos)), shape, impl);
            }
        }
        return reading;
    });
}

}  // namespace morvex
