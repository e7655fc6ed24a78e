// Fuzz target: the host's text structured fields. The first byte picks the
// screen (24 x 80 or 27 x 132, with or without a text screen format in
// force, attribute markers shown, APPC forms) and whether the fields go to
// the parser directly or inside a host record through the interpreter; the
// rest is the fields' bytes. The text
// reply, the text save and the margin lookups then run over whatever state
// the fields left.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "s5250.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  s5250_reset_model();
  text_reset();
  text_install_engine_hooks();
  s5250_connect_ports(&text_engine_ports(), nullptr);
  S5250Model& m = s5250_model();
  const uint8_t mode = data[0];
  const bool wide = mode & 0x01;
  m.config.device_caps = kCapWide;
  m.config.appc = (mode & 0x08) != 0;
  s5250_clear_unit(m, wide);
  text_state().ShowAttr = (mode & 0x04) != 0;
  if (mode & 0x02) {
    const uint8_t format[7] = {0x00, 0x07, 0xD9, 0x34, 0x00, 0x00, 0xC0};
    (void)ParseTextFields(format);
  }
  if (mode & 0x20) {
    std::vector<uint8_t> rec = {0, 0, 0x12, 0xA0, 0, 0, 0x04, 0, 0, 0x03, 0x04, 0xF3};
    rec.insert(rec.end(), data + 1, data + size);
    if (rec.size() > 0xFFFF) return 0;
    rec[0] = static_cast<uint8_t>(rec.size() >> 8);
    rec[1] = static_cast<uint8_t>(rec.size());
    (void)s5250_interpret(rec);
  } else {
    (void)ParseTextFields(std::span<const uint8_t>(data + 1, size - 1));
  }
  TextState& t = text_state();
  for (int r = 1; r <= t.numRows; ++r) {
    (void)LeftMarginPos(r);
    (void)RightMarginPos(r);
    (void)BlockMarkInRow(r);
    (void)FirstTextPosition(r, LeftMarginPos(r));
  }
  RefreshCells(0, t.size);
  RefreshAttributeCells();
  for (int r = 1; r <= t.numRows; ++r) text_row(r).Changed = true;
  SetPendingRead();
  (void)BuildTextReply(t.TextCursor, (mode & 0x10) ? kTextAidAuto : 0xF1);
  ResetTextRecord();
  m.record_opcode = kOpSave;
  (void)SaveTextScreen();
  ResetTextRecord();
  return 0;
}
