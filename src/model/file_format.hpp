#pragma once

#include <cstdint>
#include <string_view>

namespace morvex {

// The format of a file, decided from its extension. The numeric values are
// stable: they are hashed into cache keys and shown to the user.
enum class FileFormat : std::uint8_t {
    Step = 0,
    Brep = 1,
    Stl = 2,
    Obj = 3,
    FcStd = 4,
    Iges = 5,
    ThreeDXml = 6,
    Unknown = 255,
};

// The order in which formats are listed to the user (dialog filters, errors).
inline constexpr FileFormat kListingOrder[] = {
    FileFormat::Step,  FileFormat::Iges,      FileFormat::Brep, FileFormat::FcStd,
    FileFormat::ThreeDXml, FileFormat::Stl,  FileFormat::Obj,
};

// "STEP", "BREP", ...; empty for Unknown.
std::string_view display_name(FileFormat format);

// Formats that carry no boundary representation (STL, OBJ, 3DXML).
bool is_mesh_only(FileFormat format);

}  // namespace morvex
