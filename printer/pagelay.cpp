// Page layout record codec and PAGELAY.SCH reading and writing. Every field
// is read and written byte by byte, little-endian; a record that does not
// make sense (short, hundredths above 99, zero grid, an unterminated face
// name) is refused so that nothing downstream divides by zero.
#include "pagelay.h"

#include <cstdio>
#include <cstring>

namespace scs {
namespace {

// Converts a PageLayout to and from its 100-byte image and moves that image to and from disk. The
// encoder and decoder address the same fixed offsets, so a field moved in one must move in the
// other. Reading runs the file's bytes through decode_layout, which builds a local record, checks
// it and copies it out last; writing encodes first and goes through a temporary file. The two
// printable-size functions work on the record alone.
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) { return get16(p) | (static_cast<uint32_t>(get16(p + 2)) << 16); }

// Checks the low byte, the hundredths: 0x0832 is 8.50 and passes, while 0x0864 would mean 8 inches
// and 100 hundredths and is refused.
bool measure_ok(uint16_t m) { return (m & 0xFF) <= 99; }

}  // namespace

// Sets the margins and the formatting flag; the rest comes from PageLayout's initializers. A plain
// 80 is a valid measure because its high byte, the inches, is zero.
PageLayout default_layout(bool host_formatting) {
  PageLayout l;
  uint16_t m = host_formatting ? 0 : 80;
  l.top_margin = l.left_margin = l.bottom_margin = l.right_margin = m;
  l.host_formatting = host_formatting ? 1 : 0;
  return l;
}

// Page width and height take four bytes each although the struct holds 16 bits, so 8.50 inches
// (0x0832) is stored as 32 08 00 00. The other offsets follow from that.
std::array<uint8_t, kLayoutBytes> encode_layout(const PageLayout& l) {
  std::array<uint8_t, kLayoutBytes> b{};
  uint8_t* p = b.data();
  put32(p + 0, l.page_width);
  put32(p + 4, l.page_height);
  put16(p + 8, l.top_margin);
  put16(p + 10, l.left_margin);
  put16(p + 12, l.bottom_margin);
  put16(p + 14, l.right_margin);
  put16(p + 16, l.top_edge);
  put16(p + 18, l.left_edge);
  put16(p + 20, l.bottom_edge);
  put16(p + 22, l.right_edge);
  put16(p + 24, l.cpi);
  put16(p + 26, l.lpi);
  put16(p + 28, l.chars_per_line);
  put16(p + 30, l.fitted_chars_per_line);
  put16(p + 32, l.lines_per_page);
  put16(p + 34, l.fitted_lines_per_page);
  put16(p + 36, l.host_formatting);
  put16(p + 38, l.unused38);
  put16(p + 40, l.font.height);
  put16(p + 42, l.font.pad[0]);
  put16(p + 44, l.font.width);
  put16(p + 46, l.font.pad[1]);
  put16(p + 48, l.font.points);
  put16(p + 50, l.font.pad[2]);
  put16(p + 52, l.font.ext_leading);
  put16(p + 54, l.font.pad[3]);
  put16(p + 56, l.char_spacing);
  put16(p + 58, l.line_spacing);
  put32(p + 60, l.reserved);
  std::memcpy(p + 64, l.face.data(), 32);
  p[96] = l.pitch_family;
  p[97] = l.unused97;
  put16(p + 98, l.font_type);
  return b;
}

LayoutStatus decode_layout(std::span<const uint8_t> bytes, PageLayout& out) {
  if (bytes.size() < static_cast<size_t>(kLayoutBytes)) return LayoutStatus::Short;
  const uint8_t* p = bytes.data();
  PageLayout l;
  uint32_t pw = get32(p + 0), ph = get32(p + 4);
  // The image has room for 32 bits but the field for 16; a larger value is refused here, as the
  // casts below would silently cut it to a plausible one.
  if (pw > 0xFFFF || ph > 0xFFFF) return LayoutStatus::Corrupt;
  l.page_width = static_cast<uint16_t>(pw);
  l.page_height = static_cast<uint16_t>(ph);
  l.top_margin = get16(p + 8);
  l.left_margin = get16(p + 10);
  l.bottom_margin = get16(p + 12);
  l.right_margin = get16(p + 14);
  l.top_edge = get16(p + 16);
  l.left_edge = get16(p + 18);
  l.bottom_edge = get16(p + 20);
  l.right_edge = get16(p + 22);
  l.cpi = get16(p + 24);
  l.lpi = get16(p + 26);
  l.chars_per_line = get16(p + 28);
  l.fitted_chars_per_line = get16(p + 30);
  l.lines_per_page = get16(p + 32);
  l.fitted_lines_per_page = get16(p + 34);
  l.host_formatting = get16(p + 36);
  l.unused38 = get16(p + 38);
  l.font.height = get16(p + 40);
  l.font.pad[0] = get16(p + 42);
  l.font.width = get16(p + 44);
  l.font.pad[1] = get16(p + 46);
  l.font.points = get16(p + 48);
  l.font.pad[2] = get16(p + 50);
  l.font.ext_leading = get16(p + 52);
  l.font.pad[3] = get16(p + 54);
  l.char_spacing = get16(p + 56);
  l.line_spacing = get16(p + 58);
  l.reserved = get32(p + 60);
  std::memcpy(l.face.data(), p + 64, 32);
  l.pitch_family = p[96];
  l.unused97 = p[97];
  l.font_type = get16(p + 98);

  for (uint16_t m : {l.page_width, l.page_height, l.top_margin, l.left_margin, l.bottom_margin,
                     l.right_margin})
    if (!measure_ok(m)) return LayoutStatus::Corrupt;
  if (l.host_formatting > 1) return LayoutStatus::Corrupt;
  if (l.chars_per_line == 0 || l.lines_per_page == 0 || l.fitted_chars_per_line == 0 ||
      l.fitted_lines_per_page == 0)
    return LayoutStatus::Corrupt;
  // Cell sizes serve as divisors elsewhere, for instance when the OK handler derives a pitch from
  // the font width.
  if (l.font.height == 0 || l.font.width == 0) return LayoutStatus::Corrupt;
  if (std::memchr(l.face.data(), 0, l.face.size()) == nullptr) return LayoutStatus::Corrupt;
  int pwh = measure_hundredths(l.page_width), phh = measure_hundredths(l.page_height);
  if (pwh == 0 || phh == 0) return LayoutStatus::Corrupt;
  // The margins must leave some paper between them: on an 8.50-inch page, 80 + 80 = 160 is below
  // 850 and passes, but two margins of 4.25 reach 850 and are refused.
  if (measure_hundredths(l.left_margin) + measure_hundredths(l.right_margin) >= pwh ||
      measure_hundredths(l.top_margin) + measure_hundredths(l.bottom_margin) >= phh)
    return LayoutStatus::Corrupt;
  out = l;
  return LayoutStatus::Ok;
}

// Reads at most 100 bytes, so a longer file has its tail ignored. A read that stops early gives a
// small n, which decode_layout reports as Short.
LayoutStatus read_layout_file(const std::string& host_path, PageLayout& out) {
  FILE* f = std::fopen(host_path.c_str(), "rb");
  if (!f) return LayoutStatus::NoFile;
  uint8_t buf[kLayoutBytes];
  size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  return decode_layout({buf, n}, out);
}

LayoutStatus write_layout_file(const std::string& host_path, const PageLayout& l) {
  auto b = encode_layout(l);
  // Writing beside the target keeps an existing layout intact if the write fails halfway.
  std::string tmp = host_path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return LayoutStatus::WriteFailed;
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  // Closing flushes buffered bytes and can fail by itself, so its result counts too. It stands
  // left of the && so that the file is closed even after a failed write.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), host_path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return LayoutStatus::WriteFailed;
  }
  return LayoutStatus::Ok;
}

// Subtracts in hundredths, since raw measures do not borrow correctly between their bytes: 850 -
// 80 - 80 = 690 gives 6.9 inches.
double printable_width_in(const PageLayout& l) {
  int h = measure_hundredths(l.page_width) - measure_hundredths(l.left_margin) -
          measure_hundredths(l.right_margin);
  return h > 0 ? h / 100.0 : 0.0;
}

double printable_height_in(const PageLayout& l) {
  int h = measure_hundredths(l.page_height) - measure_hundredths(l.top_margin) -
          measure_hundredths(l.bottom_margin);
  return h > 0 ? h / 100.0 : 0.0;
}

}  // namespace scs
