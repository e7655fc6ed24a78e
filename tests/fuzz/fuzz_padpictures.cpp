// The button pad's picture loaders on any bytes: a picture they accept must
// hold exactly its rows, and reading and scaling its pixels stays inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "jbimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> file(data, size);
  for (int kind = 0; kind < 2; ++kind) {
    jotboard::Dib dib;
    jotboard::ImageError e = kind == 0 ? jotboard::parse_bitmap_file(file, dib)
                                       : jotboard::parse_icon_file(file, size % 2 ? 8 : 24, {192, 192, 192}, dib);
    if (e != jotboard::ImageError::None) continue;
    const size_t rows = jotboard::row_bytes(dib.width(), dib.bit_count()) * static_cast<size_t>(dib.height());
    if (dib.bits().size() != rows) std::abort();
    (void)dib.pixel(dib.width() - 1, dib.height() - 1);
    jotboard::Dib scaled = jotboard::scale_dib(dib, 7, 5);
    if (scaled.width() != 7 || scaled.height() != 5) std::abort();
    (void)jotboard::dib_colour_table(dib);
  }
  return 0;
}
