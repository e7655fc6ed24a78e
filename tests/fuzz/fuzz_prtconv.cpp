// Fuzz target for the printer's host conversation: an adapter whose every
// answer comes from the input (results, codes, what was received, the
// bytes and their lengths), through start-up, records in pieces, turns,
// replies and the end of the conversation. Checks that the receive buffer
// is never overrun and that the state stays one of the conversation's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kxpappc.h"

namespace {

const uint8_t* g_p = nullptr;
size_t g_n = 0, g_pos = 0;

uint8_t next() { return g_pos < g_n ? g_p[g_pos++] : 0; }

// An answer: mostly success, else a failure with the codes the input gives.
AdapterResult answer(uint16_t* p, uint32_t* s) {
  const uint8_t b = next();
  if (b < 200) return kAdOk;
  if (p) *p = static_cast<uint16_t>(next() % 24 | (b & 1 ? 0xF000 : 0));
  if (p && (b & 2)) *p = kApBusy;
  if (s) *s = next();
  return b & 4 ? static_cast<AdapterResult>(101 + b % 20) : kAdVerbFailed;
}

AdapterResult tpstarted(const char*, const char*, uint8_t* tp, uint16_t* p, uint32_t* s) {
  std::memset(tp, 1, 8);
  return answer(p, s);
}
AdapterResult allocate(HWND, const uint8_t*, uint16_t, uint16_t, uint16_t, const char*, const char*, const char*,
                       const char*, const char*, uint16_t, const uint8_t*, uint32_t* conv, uint16_t* p, uint32_t* s) {
  *conv = 1;
  return answer(p, s);
}
AdapterResult verb(const uint8_t*, uint32_t, uint16_t* p, uint32_t* s) { return answer(p, s); }
AdapterResult dealloc(const uint8_t*, uint32_t, uint16_t, uint16_t* p, uint32_t* s) { return answer(p, s); }
AdapterResult senddata(const uint8_t*, uint32_t, uint16_t, const uint8_t*, uint8_t* rts, uint16_t* p, uint32_t* s,
                       uint8_t*, uint16_t*) {
  *rts = next() & 1;
  return answer(p, s);
}
AdapterResult rcvimmd(const uint8_t*, uint32_t, uint16_t, uint16_t max, uint8_t* buf, uint16_t* len, uint8_t* what,
                      uint8_t* rts, uint16_t* p, uint32_t* s, uint8_t*, uint16_t*) {
  if (max > kPcReceiveBuffer) std::abort();
  *rts = next() & 1;
  const AdapterResult r = answer(p, s);
  if (r) return r;
  *what = next() % 8;
  size_t n = static_cast<size_t>(next()) << 2 | (next() & 3);
  if (n > max) n = max;
  if (n > g_n - g_pos) n = g_n - g_pos;
  std::memcpy(buf, g_p + g_pos, n);
  g_pos += n;
  *len = static_cast<uint16_t>(n);
  return kAdOk;
}

uint32_t g_clock = 0;
uint32_t clock_fn() { return g_clock += 50; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static AdapterEntries entries = [] {
    AdapterEntries e;
    e.tpstarted = tpstarted;
    e.allocate = allocate;
    e.pprcv = verb;
    e.rts = verb;
    e.confirmed = verb;
    e.dealloc = dealloc;
    e.senddata = senddata;
    e.rcvimmd = rcvimmd;
    return e;
  }();
  g_p = data;
  g_n = size;
  g_pos = 0;
  prt_conv_reset();
  scs::install_default_tables();
  scs::ScsReset();
  scs::reset_input();
  PrtConv& c = prt_conv();
  c.adapter = &entries;
  c.clock = clock_fn;
  c.wait = [] {};
  for (int i = 0; i < 256; ++i) c.settings.from_ebcdic[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  if (OpenPrinterSession() != 0) return 0;
  for (int step = 0; step < 400 && g_pos < g_n; ++step) {
    const uint8_t action = next();
    if (action < 8) prt_request_reply(static_cast<uint8_t>(1u << (action % 4)));
    if (action == 8) EndPrinterConversation();
    if (action == 9 && c.state == kPcReset && OpenPrinterSession() != 0) return 0;
    PumpPrinterConversation();
    // The interpreter takes what was handed over, as the heartbeat lets it.
    if (action & 0x10) (void)scs::take_pending_send();
    if (c.fill > kPcReceiveBuffer || c.state > kPcCfrmDeal) std::abort();
    if (c.record_length > kPcReceiveBuffer) std::abort();
  }
  EndPrinterConversation();
  return 0;
}
