// The stand-in common services: GET_CP_CONVERT_TABLE hands out the
// 256-byte table between a PC code page (437, 850) and a host CCSID.
#include <cstring>

#include "conversation.h"
#include "win/sna.h"

namespace {

struct CpTable {
  int from, to;
  unsigned char table[256];
  unsigned char mapped[32];   // bit per cell: iconv converts it
};
const CpTable kTables[] = {
#include "snacp_tables.inc"
};

void answer(uint8_t* b, uint16_t primary, uint32_t secondary) {
  b[4] = static_cast<uint8_t>(primary >> 8);
  b[5] = static_cast<uint8_t>(primary);
  for (int i = 0; i < 4; ++i) b[6 + i] = static_cast<uint8_t>(secondary >> (24 - 8 * i));
}

}  // namespace

namespace nbsna {
bool cp_table(int from, int to, uint8_t fill, uint8_t* out) {
  for (const CpTable& t : kTables) {
    if (t.from != from || t.to != to) continue;
    // Cells without an equivalent take the caller's fill byte.
    for (int i = 0; i < 256; ++i) out[i] = (t.mapped[i / 8] >> (i % 8) & 1) ? t.table[i] : fill;
    return true;
  }
  return false;
}
}  // namespace nbsna

extern "C" void ACSSVC(uint8_t* b) {
  if (!b) return;
  constexpr size_t kBlock = 20;
  nbsna::record_block(b, kBlock);
  const uint16_t verb = static_cast<uint16_t>(b[0] | b[1] << 8);
  nbsna::Codes inj;
  if (!nbsna::stack_running()) return answer(b, kSnaStackNotLoaded, 0);
  if (nbsna::take_injection(kSnaGetCpConvertTable, inj)) return answer(b, inj.primary, inj.secondary);
  if (verb != kSnaGetCpConvertTable) return answer(b, kSnaParameterCheck, 0);
  const int from = b[10] | b[11] << 8, to = b[12] | b[13] << 8;
  const uint32_t token = uint32_t{b[14]} | uint32_t{b[15]} << 8 | uint32_t{b[16]} << 16 |
                         uint32_t{b[17]} << 24;
  auto* out = static_cast<uint8_t*>(far_ptr_resolve(token, 256));
  if (!out) return answer(b, kSnaParameterCheck, kSnaBadFarPointer);
  if (nbsna::cp_table(from, to, b[19], out)) return answer(b, kSnaOk, 0);
  answer(b, kSnaParameterCheck, kSnaBadCodePage);
}
