#include "model/file_format.hpp"

namespace morvex {

std::string_view display_name(FileFormat format) {
    switch (format) {
        case FileFormat::Step: return "STEP";
        case FileFormat::Brep: return "BREP";
        case FileFormat::Stl: return "STL";
        case FileFormat::Obj: return "OBJ";
        case FileFormat::FcStd: return "FCStd";
        case FileFormat::Iges: return "IGES";
        case FileFormat::ThreeDXml: return "3DXML";
        case FileFormat::Unknown: break;
    }
    return {};
}

bool is_mesh_only(FileFormat format) {
    return format != FileFormat::Unknown && (static_cast<std::uint8_t>(format) & 2) != 0;
}

}  // namespace morvex
