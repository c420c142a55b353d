#pragma once

// What the layer's files share and nothing else includes: the reading's
// OpenCASCADE shapes and colours, and the guard every call into OpenCASCADE
// runs under, which turns its exceptions (and the signals it converts into
// exceptions) into error values.

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include <NCollection_DataMap.hxx>
#include <Standard_ErrorHandler.hxx>
#include <Standard_Failure.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "occt/layer.hpp"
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

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // Drops the faces on several threads.
    ~Impl();
};

namespace layer_detail {

inline spdlog::logger& log() { return log_for("morvex::occt"); }

inline TopoDS_Shape colour_key_shape(const TopoDS_Shape& s) { return s.Located(TopLoc_Location()); }

inline const Rgb* find_colour(const ColourMap& map, const TopoDS_Shape& s) {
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

// Runs `item(i)` for every i of the range under one guard; false when one
// failed, which ends the chunk there.
template <class Item>
bool guarded_chunk(const char* what, const tbb::blocked_range<std::size_t>& range, Item& item) {
    return guarded(what, false, [&] {
        for (std::size_t i = range.begin(); i != range.end(); ++i) item(i);
        return true;
    });
}

// Runs `item(i)` for every i below `count` on several threads, in chunks
// under one guard each (see `guarded_for`); false when any item failed, for
// work that fails as a whole when one part does.
template <class Item>
bool guarded_all(const char* what, std::size_t count, Item&& item) {
    std::atomic<bool> failed = false;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& range) {
        if (!guarded_chunk(what, range, item)) failed = true;
    });
    return !failed;
}

// Runs `item(i)` for every i below `count` on several threads. OpenCASCADE's
// guard takes a process-wide lock as it is set up and taken down, so items
// run in chunks under one guard each; a chunk that fails runs again item by
// item, each under its own guard, so that a failure costs only its own item.
// `item` must write its results only once it has succeeded.
template <class Item>
void guarded_for(const char* what, std::size_t count, Item&& item) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& range) {
        if (guarded_chunk(what, range, item)) return;
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
            guarded(what, false, [&] {
                item(i);
                return true;
            });
        }
    });
}

}  // namespace layer_detail
}  // namespace morvex
