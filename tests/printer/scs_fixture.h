// Test fixture for the SCS core: resets the interpreter, feeds bytes as a
// capture file with a frozen clock, and records every finished line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "scs.h"
#include "scs_internal.h"
#include "textrender.h"

namespace scstest {

using Bytes = std::vector<uint8_t>;

struct Line {
  std::string text;  // columns 1 .. end_col - 1
  std::string over;  // overstrikes, '.' where none
  std::map<int, std::string> ctl;  // column -> control bytes in hex, concatenated
  uint16_t flags = 0;
  int end_col = 0;
  std::string raw;  // raw lines: exactly the bytes placed
};

std::string hex(const uint8_t* p, size_t n);
std::string controls_at(const scs::LineView& v, int c);
Line record(const scs::LineView& v);
// Each warning box the core would show counts one in `shown` (answered OK).
void count_warnings(int& shown);

class Scs : public ::testing::Test {
 protected:
  void SetUp() override { start(scs::kModel3812); }
  void TearDown() override;
  void start(scs::Model m);
  // Feeds bytes (as a capture file) and runs until nothing moves.
  void feed(const Bytes& b);
  void run();
  // Ends the current line and hands every line on.
  void finish();
  scs::Snapshot snap() const { return scs::snapshot(); }
  scs::PageLayout layout;
  std::vector<Line> lines;
  Bytes input;
  size_t pos = 0;
};

}  // namespace scstest
