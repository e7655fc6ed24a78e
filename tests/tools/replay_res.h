// A small reader for one RCDATA resource of a .res file in the program
// directory, so the replay tool (and the tests) use the program's own tables.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The directory of the running program, with a trailing slash.
inline std::string replay_program_dir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/') + 1);
}

// The data of RCDATA `name` in `dir`/`file`; empty when absent or malformed.
inline std::vector<uint8_t> replay_load_rcdata(const std::string& file, const std::string& name,
                                               std::string dir = "") {
  if (dir.empty()) dir = replay_program_dir();
  std::ifstream in(dir + file, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&b](size_t at) {
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
  };
  auto u16 = [&b](size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
  size_t pos = 0;
  while (pos + 8 <= b.size()) {
    const uint32_t data_size = u32(pos), header_size = u32(pos + 4);
    if (header_size < 16 || header_size > b.size() - pos || data_size > b.size() - pos - header_size) break;
    size_t p = pos + 8;
    const size_t header_end = pos + header_size;
    // Type and name: 0xFFFF and an ordinal, or a UTF-16 string ending in 0.
    auto read_id = [&](uint16_t& ordinal, std::string& text) -> bool {
      if (p + 2 > header_end) return false;
      if (u16(p) == 0xFFFF) {
        if (p + 4 > header_end) return false;
        ordinal = u16(p + 2);
        p += 4;
        return true;
      }
      for (;;) {
        if (p + 2 > header_end) return false;
        uint16_t c = u16(p);
        p += 2;
        if (!c) return true;
        text.push_back(static_cast<char>(c));
      }
    };
    uint16_t type_ord = 0, name_ord = 0;
    std::string type_text, name_text;
    if (!read_id(type_ord, type_text) || !read_id(name_ord, name_text)) break;
    const size_t data = header_end;
    if (type_ord == 10 && name_text == name) {
      return std::vector<uint8_t>(b.begin() + static_cast<long>(data),
                                  b.begin() + static_cast<long>(data + data_size));
    }
    pos = (data + data_size + 3) & ~size_t(3);
  }
  return {};
}
