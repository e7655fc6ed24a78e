// The display font files AddFontResource reads: a small text file of ours
// naming the face and its cell sizes.
//
//   ; comment
//   Face=KX9
//   Cells=9x12, 9x14-16
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nbwin::gdi {

// The face and its (width, height) cells in file order, duplicates dropped.
// False for anything malformed: no face, no cells, a size out of 1..255,
// more than 512 cells, or a line that is not a setting.
bool parse_font_file(const std::string& text, std::string& face,
                     std::vector<std::pair<int, int>>& cells);

}  // namespace nbwin::gdi
