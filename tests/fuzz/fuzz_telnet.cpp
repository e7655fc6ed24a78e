// Fuzzes the TN5250 byte layer: any bytes from a host, cut into chunks at
// places the input chooses, through the Telnet parser with small pools.
// Pieces must stay within their buffers, replies within theirs, and a
// stalled chunk must finish once buffers come back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tnsession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  tn::lib().settings = tn::Settings{static_cast<uint16_t>(16 + data[0] % 128), 3, 32, 30, 23};
  tn::Session s;
  if (!tn::build_pools(s)) return 0;
  s.terminal = "IBM-3179-2";
  tn::build_indexes();
  const size_t cut = 1 + data[1] % 64;
  data += 2;
  size -= 2;
  for (size_t at = 0; at < size; at += cut) {
    const size_t n = size - at < cut ? size - at : cut;
    const std::span<const uint8_t> chunk(data + at, n);
    tn::begin_chunk(s, chunk);
    uint16_t pos = 0;
    for (int guard = 0; guard < 1000; ++guard) {
      const tn::Parse r = tn::parse_bytes(s, chunk, pos);
      // The caller takes everything: pieces and replies go back.
      for (int i : s.recv.queue)
        if (s.recv.nodes[static_cast<size_t>(i)].length > s.recv.nodes[static_cast<size_t>(i)].data.size()) abort();
      for (int i : s.neg.queue)
        if (s.neg.nodes[static_cast<size_t>(i)].length > s.neg.nodes[static_cast<size_t>(i)].data.size()) abort();
      tn::pool_drain(s.recv);
      tn::pool_drain(s.neg);
      s.current = -1;
      if (r == tn::Parse::Done) break;
      if (guard == 999) abort();  // a stall that never ends
    }
    if (pos != n) abort();
  }
  return 0;
}
