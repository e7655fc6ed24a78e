// Fuzzes the field description file reader with arbitrary file bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ft::FieldDescriptionTable table;
  int line = 0;
  ft::FdfStatus st =
      ft::ParseFieldDescriptionText({reinterpret_cast<const char*>(data), size}, table, line);
  if (st == ft::FdfStatus::Ok) {
    // Whatever the reader accepts obeys the limits the send run relies on.
    if (table.fields.empty() || table.fields.size() > ft::kMaxFdfFields) __builtin_trap();
    for (const auto& e : table.fields) {
      if (!ft::ValidFieldType(table.PCFT, e.type) ||
          !ft::ValidFieldSize(table.PCFT, e.type, e.length) || e.decimals < 0 ||
          e.name.empty() || e.name.size() > ft::kMaxFdfNameLength)
        __builtin_trap();
    }
  }
  (void)ft::FdfErrorText(st, "F.FDF", line);
  return 0;
}
