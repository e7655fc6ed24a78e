// Fuzzes the reader of the display font files AddFontResource registers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../../platform/gdi/fontfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string face;
  std::vector<std::pair<int, int>> cells;
  if (nbwin::gdi::parse_font_file(std::string(reinterpret_cast<const char*>(data), size), face,
                                  cells)) {
    // An accepted file must yield a face name and 1 to 512 cell sizes, each side 1 to 255. After a
    // rejected file, neither output is looked at.
    if (face.empty() || cells.empty() || cells.size() > 512) __builtin_trap();
    for (auto [w, h] : cells)
      if (w < 1 || w > 255 || h < 1 || h > 255) __builtin_trap();
  }
  return 0;
}
