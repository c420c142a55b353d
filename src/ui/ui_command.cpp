#include "ui/ui_command.hpp"

#include <fmt/format.h>

namespace morvex {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

std::string debug_text(const UiCommand& command) {
    using namespace ui_command;
    return std::visit(
        Overloaded{
            [](const Open&) { return std::string("Open"); },
            [](const Quit&) { return std::string("Quit"); },
            [](const Fit&) { return std::string("Fit"); },
            [](const ResetView&) { return std::string("ResetView"); },
            [](const Capture&) { return std::string("Capture"); },
            [](const Aspect& c) { return fmt::format("Aspect({})", c.index); },
            [](const Projection& c) { return fmt::format("Projection({})", c.index); },
            [](const Background& c) { return fmt::format("Background({})", c.index); },
            [](const PanelSide& c) { return fmt::format("PanelSide({})", c.index); },
            [](const Toggle& c) { return fmt::format("Toggle({})", c.node); },
            [](const Collapse& c) { return fmt::format("Collapse({})", c.node); },
            [](const Select& c) {
                return c.node ? fmt::format("Select(Some({}))", *c.node) : std::string("Select(None)");
            },
            [](const Isolate& c) { return fmt::format("Isolate({})", c.node); },
            [](const ShowAll&) { return std::string("ShowAll"); },
        },
        command);
}

}  // namespace morvex
