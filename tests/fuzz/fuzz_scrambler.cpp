// Fuzzes the stored-value scrambler and the profile reader's value parsers.
// Scrambling any accepted secret must store only bytes the profile
// functions keep and must come back unchanged; unscrambling any bytes must
// either refuse them or give a secret that scrambles back to them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "profile.h"
#include "scramble.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (mode % 3) {
    case 0: {
      std::string stored, back;
      const int row = (mode >> 2) % kScrambleRows;
      if (scramble_value(text, stored, row) != ScrambleStatus::Ok) {
        if (!stored.empty()) std::abort();
        break;
      }
      for (size_t i = 0; i < stored.size(); ++i)
        if (static_cast<uint8_t>(stored[i]) <= 0x20) std::abort();
      if (unscramble_value(stored, back) != ScrambleStatus::Ok || back != text) std::abort();
      break;
    }
    case 1: {
      std::string clear, again;
      if (unscramble_value(text, clear) != ScrambleStatus::Ok) {
        if (!clear.empty()) std::abort();
        break;
      }
      if (text.empty()) break;
      const int row = static_cast<uint8_t>(text[0]) - kScrambleSelectorOffset;
      if (scramble_value(clear, again, row) != ScrambleStatus::Ok || again != text) std::abort();
      break;
    }
    default: {
      // The row parsers read NUL-terminated values as the profile gives them.
      const std::string value = text.substr(0, text.find('\0'));
      std::array<uint8_t, 16> row{};
      (void)parse_xlate_row(value.c_str(), row);
      AttrRow attr{};
      if (parse_attr_row(value.c_str(), attr) && (attr[0] > 3 || attr[1] > 15 || attr[2] > 15)) std::abort();
      COLORREF colour = 0;
      if (parse_colour(value.c_str(), colour) && colour > 0xFFFFFF) std::abort();
      for (int n : parse_dev_list(value))
        if (n < 1 || n > kProfileMaxDevice) std::abort();
      break;
    }
  }
  return 0;
}
