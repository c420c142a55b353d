// Reading STEP, IGES and BREP into a `ShapeReading`: the shapes, their
// colours and the assembly tree, taken from OpenCASCADE's documents.

#include "occt/layer.hpp"

#include <array>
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

#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BinTools.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <IGESControl_Controller.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <OSD.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPControl_Reader.hxx>
#include <TDF_ChildIterator.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

#include <fmt/format.h>

#include "occt/layer_internal.hpp"

namespace morvex {

using namespace layer_detail;

// The shapes are a long chain of frees: each face takes its wires, edges,
// curves, surfaces and triangles with it. Faces share parts only through
// OpenCASCADE's atomic reference counts, and whichever lets go of a shared
// part last frees it; so once nothing above them holds the faces, they are
// dropped on several threads. Without the faces' lists (`number_faces` never
// ran) the shapes go in one chain.
ShapeReading::Impl::~Impl() {
    solids.clear();
    face_colours.Clear();
    solid_colours.Clear();
    face_numbers.Clear();
    tbb::parallel_for(std::size_t{0}, solid_face_shapes.size(), [&](std::size_t s) {
        std::vector<TopoDS_Face>& faces = solid_face_shapes[s];
        tbb::parallel_for(std::size_t{0}, faces.size(), [&](std::size_t f) { faces[f].Nullify(); });
    });
}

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

// OpenCASCADE's STEP and IGES readers keep process-wide state (their
// protocol libraries cache the last module used, among others): two readings
// that overlap corrupt it. Readings of either format take this lock, so they
// never overlap; the meshing of what they gave still does.
std::mutex& reader_mutex() {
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

std::shared_ptr<void> take_reader_leftovers(ShapeReading& reading) {
    return std::move(reading.impl().reader_leftovers);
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
    // Outside the guarded call: a converted signal jumps back into it without
    // running the destructors of what the body created.
    std::lock_guard lock(reader_mutex());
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
    std::lock_guard lock(reader_mutex());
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
