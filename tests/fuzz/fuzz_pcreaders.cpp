// The send run's readers of PC files the user hands over: BASIC
// sequential values, and DIF headers and cells.
#include <cstdint>
#include <cstdio>
#include <string>

#include "ftrun.h"
#include "ftio.h"

namespace {

// Answers 0 at once and looks at none of its arguments, so a reader that reports bad input through
// the message service never waits for a user.
int NoBox(ft::MsgOwner, ft::MsgIcon, ft::MsgButtons, const std::string&) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ft::Services s = ft::default_services();
  s.message = NoBox;
  ft::set_services(s);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // Each pass opens its own stream over the same bytes, so both readers start at offset 0.
  for (int pass = 0; pass < 2; ++pass) {
    FILE* f = fmemopen(bytes.empty() ? const_cast<char*>("") : bytes.data(), bytes.size(), "r");
    if (!f) return 0;
    ft::PcReader r{f, {}, true, false};
    if (pass == 0) {
      uint64_t chars = 0;
      for (int i = 0; i < 10000; ++i) {
        std::string v;
        bool numeric, eol;
        if (ft::ReadCsvValue(r, ',', v, numeric, eol, chars) < 0) break;
      }
    } else {
      ft::DifTable t;
      if (ft::ReadDifHeader(r, t)) {
        for (int i = 0; i < 10000; ++i) {
          std::string cell;
          bool numeric;
          int n = ft::ReadDifCell(r, t, cell, numeric);
          // Only these two results end the table; after any other the next cell is read, up to the
          // 10,000 cap.
          if (n == -1 || n == -2) break;
        }
      }
    }
    std::fclose(f);
  }
  return 0;
}
