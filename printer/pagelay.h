// The page layout record: how host output is placed on the PC printer's
// paper, and its 100-byte image in PAGELAY.SCH (little-endian, as the
// desktop kept it in memory). The codec works on byte buffers; file I/O is a
// thin layer on top.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace scs {

constexpr int kLayoutBytes = 100;

// A measure: high byte whole inches, low byte hundredths (0-99).
constexpr uint16_t measure(int inches, int hundredths) {
  return static_cast<uint16_t>((inches << 8) | hundredths);
}
constexpr int measure_hundredths(uint16_t m) { return (m >> 8) * 100 + (m & 0xFF); }

struct FontSize {
  uint16_t height = 0, width = 0, points = 0, ext_leading = 0;
  uint16_t pad[4] = {0, 0, 0, 0};  // the entry is 16 bytes; the rest is kept as read
};

struct PageLayout {
  uint16_t page_width = measure(8, 50);  // measures
  uint16_t page_height = measure(11, 0);
  uint16_t top_margin = 80, left_margin = 80, bottom_margin = 80, right_margin = 80;
  uint16_t top_edge = 0, left_edge = 0, bottom_edge = 0, right_edge = 0;  // device pixels
  uint16_t cpi = 10, lpi = 6;
  uint16_t chars_per_line = 132, fitted_chars_per_line = 132;
  uint16_t lines_per_page = 66, fitted_lines_per_page = 66;
  uint16_t host_formatting = 0;
  uint16_t unused38 = 0;
  FontSize font;
  uint16_t char_spacing = 0, line_spacing = 0;
  uint32_t reserved = 0;
  std::array<char, 32> face{};
  uint8_t pitch_family = 0, unused97 = 0;
  uint16_t font_type = 0;
};

// The default layout before any printer is known: letter paper, 0.80-inch
// margins (none when the host formats), 132 x 66 at 10 CPI and 6 LPI.
PageLayout default_layout(bool host_formatting);

std::array<uint8_t, kLayoutBytes> encode_layout(const PageLayout& l);

enum class [[nodiscard]] LayoutStatus { Ok, Short, Corrupt, NoFile, WriteFailed };
// Decodes a record; a short or inconsistent one leaves `out` untouched.
LayoutStatus decode_layout(std::span<const uint8_t> bytes, PageLayout& out);

// PAGELAY.SCH on a host path. A missing, short or corrupt file leaves `out`
// as it was.
LayoutStatus read_layout_file(const std::string& host_path, PageLayout& out);
LayoutStatus write_layout_file(const std::string& host_path, const PageLayout& l);

// Printable width and height in inches (page less the margins), 0 when the
// margins leave nothing.
double printable_width_in(const PageLayout& l);
double printable_height_in(const PageLayout& l);

}  // namespace scs
