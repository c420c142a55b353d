#include "platform/file_dialog.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "platform/logging.hpp"

namespace morvex {
namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// GTK starts on the first use of the dialog only; whether it could start is
// kept, so a machine without a display says so once.
bool gtk_ready() {
    static const bool ready = [] {
        // GTK would otherwise switch the whole process to the user's locale,
        // and the loaders (possibly running on other threads at that moment)
        // parse and print numbers with the C conventions.
        gtk_disable_setlocale();
        const bool ok = gtk_init_check(nullptr, nullptr) == TRUE;
        if (!ok) log_for("morvex").warn("cannot show the file dialog: no display");
        return ok;
    }();
    return ready;
}

// A new floating filter: the chooser that receives it takes it over.
GtkFileFilter* make_filter(const DialogFilter& filter) {
    GtkFileFilter* out = gtk_file_filter_new();
    gtk_file_filter_set_name(out, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
        gtk_file_filter_add_pattern(out, case_blind_pattern(extension).c_str());
    }
    return out;
}

}  // namespace

std::string case_blind_pattern(std::string_view extension) {
    std::string out = "*.";
    for (const char c : extension) {
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        if (lower || upper) {
            // ASCII letters only, whatever the process's locale says.
            out += '[';
            out += lower ? c : static_cast<char>(c - 'A' + 'a');
            out += upper ? c : static_cast<char>(c - 'a' + 'A');
            out += ']';
        } else if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') {
            // Taken literally, never as pattern syntax.
            out += '[';
            out += c;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::filesystem::path> choose_file_to_open(std::span<const DialogFilter> filters) {
    if (!gtk_ready()) return std::nullopt;

    // The native chooser goes through the desktop portal where there is one
    // and falls back to GTK's own dialog otherwise.
    std::unique_ptr<GtkFileChooserNative, GObjectUnref> dialog(gtk_file_chooser_native_new(
        nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Ouvrir", "_Annuler"));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    for (const auto& filter : filters) gtk_file_chooser_add_filter(chooser, make_filter(filter));

    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.get()));
    dialog.reset();
    // Let the dialog's window really go before the caller's own loop resumes.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    return chosen;
}

bool filter_accepts(const DialogFilter& filter, std::string_view file_name) {
    std::unique_ptr<GtkFileFilter, GObjectUnref> gtk_filter(
        GTK_FILE_FILTER(g_object_ref_sink(make_filter(filter))));
    const std::string name(file_name);
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name.c_str();
    return gtk_file_filter_filter(gtk_filter.get(), &info) == TRUE;
}

}  // namespace morvex
