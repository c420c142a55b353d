#pragma once

// Everything the viewer knows, built once at start-up and then owned by the
// event loop until the program ends.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/loader.hpp"
#include "app/pick.hpp"
#include "app/resolution.hpp"
#include "app/silhouette.hpp"
#include "app/render_mode.hpp"
#include "app/settings.hpp"
#include "app/visibility.hpp"
#include "model/geometry.hpp"
#include "model/loaded_model.hpp"
#include "render/renderer.hpp"
#include "ui/ui_layer.hpp"

struct GLFWwindow;

namespace morvex {

using ViewerClock = std::chrono::steady_clock;

// One shaded mesh instance and the colour it was made with, which the shaded
// render modes give back to it.
struct Body {
    ObjectId object = 0;
    Rgb colour;
};

struct CursorPos {
    double x = 0.0;
    double y = 0.0;
};

struct ViewerState {
    // GPU objects are released before the window (members go in reverse order).
    GLFWwindow* window = nullptr;  // owned by the event loop, which outlives the state
    RenderDevice device;
    WindowTarget surface;
    Scene scene;
    // The 3D view is drawn into this picture at its render size, then
    // stretched over the viewport; remade when the render size changes.
    std::optional<RenderTarget> downscale_target;
    // After the GPU objects, so that it goes before them.
    UiLayer ui;
    std::vector<Body> bodies;             // two per part drawn from both sides
    std::vector<ObjectId> edge_objects;   // feature edges, one object per solid with edges
    std::vector<SolidLink> solid_links;   // one per loaded solid
    std::vector<PickMesh> pick_meshes;    // one per loaded solid
    std::vector<SilhouetteMesh> silhouette_meshes;  // one per loaded solid
    // What the silhouettes were last drawn for; none until they are first
    // computed for the model in the scene.
    std::optional<SilhouetteKey> silhouette_key;
    std::optional<ObjectId> silhouette_object;  // the one line object of every solid's outline
    DragResolution drag;                  // drag-time resolution: level, fixed, reduced
    std::vector<AssemblyNode> nodes;      // the loaded model's tree
    std::set<std::size_t> hidden;         // nodes the user hid
    std::string model_name;               // empty before the first load
    std::optional<std::filesystem::path> file_path;  // of the loaded model
    LoadReport report;                    // of the loaded model
    std::optional<LoadingJob> loading;    // the load in progress
    std::set<std::size_t> collapsed;      // tree nodes the user folded
    std::vector<std::vector<std::size_t>> children;  // per node, in increasing order
    std::vector<std::size_t> roots;       // nodes without a valid parent
    // Per node, what it and every node below it hold (rebuilt on every load).
    std::vector<std::uint64_t> node_faces;
    std::vector<std::uint64_t> node_triangles;
    std::vector<std::uint64_t> node_solids;
    std::vector<std::optional<Rgb>> node_colours;  // absent when mixed or empty
    std::optional<std::string> status_text;  // a failed load or capture
    std::string renderer_text;            // "{adapter} ({back end})"
    std::vector<ObjectId> gizmo;          // X segment, X letter, Y segment, Y letter, Z segment, Z letter

    std::optional<CursorPos> drag_last;   // cursor at the previous drag step
    std::optional<std::size_t> selected;  // the selected tree node
    std::optional<std::size_t> scroll_to; // tree row to bring into view once
    std::optional<CursorPos> cursor;      // last cursor position, physical pixels
    std::optional<CursorPos> press_pos;   // cursor when the left button went down
    // Until when the view counts as moving after a wheel step.
    std::optional<ViewerClock::time_point> interaction_deadline;
    Settings settings;
    Rgba edge_colour{0.05, 0.05, 0.07, 1.0};
    BoundingBox model_box;                // what is shown; empty box by default
    Vec3 centre;                          // orbit pivot
    double extent = 2.0;                  // height of the orthographic view
    double fovy = std::numbers::pi / 4.0;
    double near_distance = 0.01;
    double far_distance = 1000.0;
    ViewportPx viewport;
    std::pair<std::uint32_t, std::uint32_t> surface_size{0, 0};
    double frame_ms = 0.0;                // frame time average
    double read_seconds = 0.0;            // how long the last load took
    std::uint64_t file_size = 0;          // of the loaded file; 0 when unknown
    std::uint32_t msaa = 4;
    bool left_down = false;
    bool middle_down = false;
    bool dragged = false;                 // moved more than 3 pixels since the left press
    bool from_cache = false;              // the loaded model came from the mesh cache
    bool quit = false;
    bool redraw = true;
    bool ui_repaint = false;              // the last interface pass asked for another
    RenderMode render_mode = RenderMode::GouraudEdges;
};

// Start-up: settings, multisampling, camera, lights and background, GPU,
// gizmo and the placeholder cube. An error is fatal (GPU set-up failures).
std::expected<ViewerState, std::string> create_viewer_state(GLFWwindow* window);

}  // namespace morvex
