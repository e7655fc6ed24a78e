// Fuzzes the .res reader, then every template parser over each entry a
// file yields.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/resfile.h"
#include "kernel/templates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nbwin::res::File file;
  if (nbwin::res::parse(std::vector<uint8_t>(data, data + size), file) != nbwin::res::Status::Ok)
    return 0;
  for (const nbwin::res::Entry& e : file.entries) {
    // Copies, so reads past an entry's end are caught.
    std::vector<uint8_t> bytes(file.image.begin() + static_cast<std::ptrdiff_t>(e.offset),
                               file.image.begin() + static_cast<std::ptrdiff_t>(e.offset + e.size));
    nbwin::res::MenuTemplate menu;
    std::vector<nbwin::res::Accelerator> acc;
    nbwin::res::DialogTemplate dlg;
    (void)nbwin::res::parse_menu(bytes, menu);
    (void)nbwin::res::parse_accelerators(bytes, acc);
    (void)nbwin::res::parse_dialog(bytes, dlg);
  }
  return 0;
}
