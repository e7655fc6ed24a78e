// Fuzzes the readers of the colour and scheme files a user can edit by hand:
// colr.att through the table deletion's text rewrite, and scheme files
// through their decoder. The rewrite only drops lines and lowers numbers;
// a scheme file that decodes encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "colour.h"
#include "scheme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int deleted = data[0] % 8;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string out = colour_delete_transform(text, deleted);
  // Lines are dropped or their numbers lowered; nothing is added.
  if (out.size() > text.size()) abort();

  Scheme s;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  if (scheme_file_decode(bytes, s) == SchemeFileStatus::Ok) {
    const std::vector<uint8_t> again = scheme_file_encode(s);
    if (again.size() != bytes.size() || !std::equal(again.begin(), again.end(), bytes.begin())) abort();
  }
  // Colour values are read from any text without going past it.
  (void)colour_value_parse(text.c_str());
  return 0;
}
