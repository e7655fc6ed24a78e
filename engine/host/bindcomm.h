// Adapter binding: the table of communication adapters a session can be
// configured with, and the loading of the chosen adapter library with its
// entry points bound by name. The printer emulator compiles it in too.
#pragma once

#include <array>
#include <cstdint>

#include "adapter.h"
#include "win/types.h"

enum : uint16_t { eCOMM_TYP_APPC = 0, eCOMM_TYP_TN5250 = 1, eCOMM_TYP_DEBUG = 2 };
constexpr uint16_t kAdapterGateway = 2;
constexpr int kAdapterRows = 13;
constexpr uint16_t kDefaultBindingId = 3;

struct AdapterRow {
  uint16_t binding_id;
  uint16_t listed;
  uint16_t early_load;
  uint16_t gateway;
  uint16_t comm_type;
  uint16_t settings_page;
  uint16_t not_for_printers;
  char library[16];
  uint16_t description_text;
};

const std::array<AdapterRow, kAdapterRows>& adapter_table();

// Binding state of the program: library handle, entry points, type.
struct BindState {
  HINSTANCE ghinstCOMMDLL = 0;
  AdapterEntries entries;
  uint16_t gCommType = eCOMM_TYP_APPC;
  bool tn5250 = false;
  int row = -1;
};
BindState& bind_state();

// Row 0-12 of the first entry with this id, or -1.
int FindAdapterEntry(uint16_t binding_id);
// 1 bound / 0 not bound (a warning told the user why).
int LoadAdapterLibrary(uint16_t binding_id);
// Forgets every entry point and frees the library; 1.
int UnloadAdapterLibrary();
// 1 when the file exists; else warning 1540 with the row's description and the path.
int CheckAdapterFile(const char* path, int row);
// The gateway flag of a row (its gateway word is 2).
inline bool adapter_is_gateway(int row) {
  return row >= 0 && row < kAdapterRows && adapter_table()[row].gateway == kAdapterGateway;
}
