// ehnrtrw.so, the router's table library: by ordinal, the PC-to-host (2)
// and host-to-PC (3) code-page tables of the router, 256 bytes each, for
// the PC code page of SYSTEM.INI and host code page 37, as the stack's
// common services give them. A table the stack cannot give is none.
#include <cstdint>
#include <cstring>

#include "win/module.h"
#include "win/profile.h"
#include "win/sna.h"

namespace {

uint8_t g_tables[2][256];

const uint8_t* table(bool pc_to_host) {
  const auto pc = static_cast<uint16_t>(GetPrivateProfileInt("boot.description", "codepage", 850, "SYSTEM.INI"));
  constexpr uint16_t kHost = 37;
  uint8_t* out = g_tables[pc_to_host ? 0 : 1];
  const uint32_t token = far_ptr_register(out, 256);
  uint8_t b[20] = {};
  b[0] = static_cast<uint8_t>(kSnaGetCpConvertTable);
  const uint16_t from = pc_to_host ? pc : kHost, to = pc_to_host ? kHost : pc;
  b[10] = static_cast<uint8_t>(from), b[11] = static_cast<uint8_t>(from >> 8);
  b[12] = static_cast<uint8_t>(to), b[13] = static_cast<uint8_t>(to >> 8);
  for (int i = 0; i < 4; ++i) b[14 + i] = static_cast<uint8_t>(token >> (8 * i));
  b[19] = 0xFF;
  ACSSVC(b);
  far_ptr_release(token);
  return b[4] == 0 && b[5] == 0 ? out : nullptr;
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) const uint8_t* EHNRTRW_PCTOHOST(HWND) { return table(true); }
__attribute__((visibility("default"))) const uint8_t* EHNRTRW_HOSTTOPC(HWND) { return table(false); }
}

extern "C" __attribute__((visibility("default"))) const WinModuleOrdinal win_module_ordinals[] = {
    {2, "EHNRTRW_PCTOHOST"},
    {3, "EHNRTRW_HOSTTOPC"},
    {0, nullptr},
};
