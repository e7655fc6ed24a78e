// Fuzzes the LOCRES positional formatter: the first byte picks the mode
// and the output size, the rest is the format. Values are served in
// whatever kind a directive asks for, from a few fixed texts and numbers,
// into an output block of exactly the chosen size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lr_internal.h"

namespace {

struct Feed {
  int reads = 0;
  uint32_t counter = 0;
};

bool serve(void* ctx, lr::Kind kind, lr::Value& out) {
  static const std::string long_text(1500, 'L');
  static const char* const texts[] = {"", "Mail", "%s%d@D0", long_text.c_str()};
  auto& f = *static_cast<Feed*>(ctx);
  if (++f.reads > 40) return false;  // a list that runs out
  f.counter = f.counter * 1103515245u + 12345u;
  switch (kind) {
    case lr::Kind::Word: out = lr::word_value(static_cast<uint16_t>(f.counter >> 8)); break;
    case lr::Kind::Dword: out = lr::dword_value(f.counter); break;
    case lr::Kind::Text: out = lr::text_value(texts[(f.counter >> 16) % 4]); break;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool positional = data[0] & 1;
  const size_t out_size = 1 + (data[0] >> 1) * 11;  // 1 .. 1403 bytes
  std::string format(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<char> out(out_size);
  Feed feed;
  size_t len = 0;
  lr::ArgReader reader{&feed, serve};
  if (lr::format_text(format, positional, reader, out.data(), out.size(), &len) ==
      lr::FmtStatus::Ok) {
    // (A %c of 0 may put a NUL inside, as the desktop's formatter does.)
    if (len >= out.size() || out[len] != '\0') __builtin_trap();
  }
  return 0;
}
