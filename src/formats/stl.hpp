#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "formats/soup.hpp"

namespace morvex {

// Reads an STL file from its bytes. The file is binary exactly when it is at
// least 84 bytes long and its length is 84 + 50 × the count stored at byte
// 80; anything else is read as ASCII. Each solid block of an ASCII file gives
// one group; a binary file gives one group with an empty name. Parts carry no
// colour and facet normals are ignored.
std::expected<std::vector<SoupGroup>, std::string> read_stl(std::string_view bytes);

}  // namespace morvex
