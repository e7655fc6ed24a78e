// Fuzzes what the router reads from others: the transfer conversation's
// request and answer records (a decoded record must encode back to the
// same bytes), the capabilities record a caller hands over, and the four
// text conversions with any lengths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "rtrappc.h"
#include "tfwire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::span<const uint8_t> body(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      if (auto q = tfwire::decode_request(body)) {
        const auto again = tfwire::encode(*q);
        if (again.size() != body.size() || !std::equal(again.begin(), again.end(), body.begin())) std::abort();
      }
      if (auto a = tfwire::decode_answer(body)) {
        const auto again = tfwire::encode(*a);
        if (again.size() != body.size() || !std::equal(again.begin(), again.end(), body.begin())) std::abort();
      }
      break;
    }
    case 1: {
      // The record is the caller's: as long as its length field says.
      std::vector<uint8_t> record(65536 + 8, 0);
      std::memcpy(record.data(), body.data(), std::min(body.size(), record.size()));
      RTRAPPC_GETCAPABILITIES(0, record.data());
      break;
    }
    default: {
      const uint8_t which = data[1];
      uint16_t target_size = data[2];
      const auto length = static_cast<uint16_t>(std::min<size_t>(size - 3, 0xFFFF));
      std::vector<uint8_t> target(target_size + 16, 0xA5);
      const uint16_t given = target_size;
      PFN_EHNDT_CONVERT calls[] = {EHNDT_ASCIITOEBCDIC, EHNDT_EBCDICTOASCII, EHNDT_ANSITOEBCDIC,
                                   EHNDT_EBCDICTOANSI};
      const uint16_t r = calls[which % 4](0, data + 3, target.data(), length, &target_size);
      if (target_size > length || r > length + 1) std::abort();
      for (size_t i = given; i < target.size(); ++i)
        if (target[i] != 0xA5) std::abort();
      break;
    }
  }
  return 0;
}
