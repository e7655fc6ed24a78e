// Fuzzes the DIB readers behind LoadBitmap, LoadIcon and CreateDIBitmap:
// resource bytes from files are outside input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../../platform/gdi/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nbwin::gdi::DibImage img;
  nbwin::gdi::parse_packed_dib(data, size, img);
  std::vector<uint8_t> mask;
  nbwin::gdi::DibImage icon;
  nbwin::gdi::parse_icon_image(data, size, icon, mask);
  if (size > 8) {
    size_t split = data[0] % size;
    nbwin::gdi::parse_dib(data, split, data + split, size - split, img);
  }
  return 0;
}
