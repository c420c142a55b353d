// The viewer's entry: logging, the window, the state, then the event loop
// until the user closes the window or presses Escape.

#include <GLFW/glfw3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/event_loop.hpp"
#include "app/file_opening.hpp"
#include "app/loader.hpp"
#include "app/viewer_input.hpp"
#include "app/viewer_state.hpp"
#include "app/window_icons.hpp"
#include "platform/console.hpp"
#include "platform/logging.hpp"

namespace {

using namespace morvex;

// The viewer's first window size.
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 800;

struct GlfwSession {
    bool ok = glfwInit() == GLFW_TRUE;
    ~GlfwSession() {
        if (ok) glfwTerminate();
    }
};

struct WindowDeleter {
    void operator()(GLFWwindow* window) const { glfwDestroyWindow(window); }
};

const char* glfw_error_text() {
    const char* description = nullptr;
    glfwGetError(&description);
    return description != nullptr ? description : "unknown error";
}

int run(int argc, char** argv) {
    auto& log = log_for("morvex");
    GlfwSession glfw;
    if (!glfw.ok) {
        log.error("cannot start the window system: {}", glfw_error_text());
        return 1;
    }
    // Vulkan draws into the window: no OpenGL context.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    std::unique_ptr<GLFWwindow, WindowDeleter> window(
        glfwCreateWindow(kWindowWidth, kWindowHeight, std::string(kWindowTitle).c_str(), nullptr, nullptr));
    if (!window) {
        log.error("failed to build window");
        return 1;
    }
    window_icons(window.get());

    {
        // The viewer's callbacks go first: the interface layer chains its own after them.
        WindowEvents events;
        install_window_callbacks(window.get(), events);
        // Declared after the window, so that its GPU objects go before it.
        auto state = create_viewer_state(window.get());
        if (!state) {
            log.error("{}", state.error());
            return 1;
        }
        // The first argument is a file to open; any further ones are ignored.
        if (argc > 1) open_file(*state, std::filesystem::path(argv[1]));
        run_event_loop(*state, window.get(), events);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    morvex::attach_parent_console();
    morvex::init_logging(morvex::LogClock::Milliseconds);
    const int status = run(argc, argv);
    // A loader thread may still be reading: leave without the static
    // destructors it could still be using.
    morvex::end_process(status);
}
