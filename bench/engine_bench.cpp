// Display engine: host records through CheckRecordHeader and InterpretRecord,
// including the attribute plane rebuilt after each record. No window is
// painted here (the engine runs headless); the painter has its own figures.
//
// Records: a full 27 x 132 Write To Display with 100 input fields, a 24 x 80
// sign-on screen, and small updates (a field's text, a message line, the
// message-light opcode). Reported: bytes/s over the record bytes and
// records/s (items).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "s5250.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Puts a ten-byte header before the body. The first two header bytes are filled in last, once the
// size is known: the whole record's length, header included, high byte first. An empty body, as
// for kOpMsgOff, gives 00 0A.
Bytes record(uint8_t opcode, const Bytes& body) {
  Bytes r = {0, 0, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, opcode};
  r.insert(r.end(), body.begin(), body.end());
  r[0] = static_cast<uint8_t>(r.size() >> 8);
  r[1] = static_cast<uint8_t>(r.size());
  return r;
}

// Appends the string in host codes, with no terminator. The cast to uint8_t keeps a character
// above 127 from indexing before the table.
void text(Bytes& b, const char* s) {
  for (; *s; ++s) b.push_back(s5250_default_pc_to_host()[static_cast<uint8_t>(*s)]);
}

// Row and column count from 1 and go out as one byte each, so neither may exceed 255.
void sba(Bytes& b, int row, int col) {
  b.insert(b.end(), {0x11, static_cast<uint8_t>(row), static_cast<uint8_t>(col)});
}

// 26 rows of 132 columns: each row label and field segments, 100 fields in
// all, every cell of the display area written.
Bytes full_wide_screen() {
  Bytes b = {0x04, 0x20, 0x00, 0x04, 0x11, 0x00, 0x08};
  b.insert(b.end(), {0x01, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  int fields = 0;
  for (int row = 1; row <= 26; ++row) {
    sba(b, row, 1);
    const int per_row = row <= 22 ? 4 : 3;  // 22 x 4 + 4 x 3 = 100
    // Each segment must fill its share of the row exactly, since only the row's start is
    // addressed. Four to a row: 132 / 4 = 33, width 23, and 8 + 1 + 23 + 1 = 33. Three to a row:
    // 44, width 34.
    const int seg = 132 / per_row;
    for (int f = 0; f < per_row; ++f) {
      char label[16];
      // Three digits keep the label at 8 cells, the 8 that the width calculation takes off.
      std::snprintf(label, sizeof label, "Fld %03d:", ++fields);
      text(b, label);
      const int width = seg - 8 - 2;  // label, attribute, field, closing attribute
      b.insert(b.end(), {0x1D, 0x40, 0x00, 0x24, static_cast<uint8_t>(width >> 8),
                         static_cast<uint8_t>(width)});
      for (int i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>(0xC1 + (i % 9)));
      b.push_back(0x20);
    }
  }
  b.insert(b.end(), {0x13, 0x01, 0x0A, 0x04, 0x52, 0x00, 0x00});
  return record(kOpPutGet, b);
}

Bytes sign_on_screen() {
  Bytes b = {0x04, 0x40, 0x04, 0x11, 0x00, 0x18, 0x01, 0x07, 0, 0, 0, 0, 0, 0, 0};
  sba(b, 1, 10);
  b.push_back(0x22);
  text(b, "Welcome to the system * sign on below");
  b.push_back(0x20);
  const char* lines[] = {"Server name . . . :   SYSTEM01", "Subsystem . . . . :   QINTER",
                         "Display name. . . :   QPADEV0001"};
  for (int i = 0; i < 3; ++i) {
    sba(b, 2 + i, 48);
    text(b, lines[i]);
  }
  sba(b, 5, 1);
  text(b, "Your user name:");
  sba(b, 5, 24);
  b.insert(b.end(), {0x1D, 0x40, 0x20, 0x24, 0x00, 0x0A});
  sba(b, 5, 35);
  b.push_back(0x20);
  sba(b, 6, 1);
  text(b, "Password:");
  // The attribute sits in column 24 and the field's 0x80 = 128 cells follow it: 56 to the end of
  // row 6, then 72 in row 7. The news text therefore starts in row 8.
  sba(b, 6, 24);
  b.insert(b.end(), {0x1D, 0x40, 0x00, 0x27, 0x00, 0x80});
  for (int row = 8; row <= 22; ++row) {
    sba(b, row, 1);
    text(b, "* A line of the system's news text, as a sign-on screen shows it.");
  }
  sba(b, 24, 41);
  text(b, "(C) COPYRIGHT 1980, 2026.");
  b.insert(b.end(), {0x04, 0x52, 0x00, 0x00});
  return record(kOpPutGet, b);
}

Bytes field_update() {
  Bytes b = {0x04, 0x11, 0x00, 0x08};
  sba(b, 20, 7);
  text(b, "WRKACTJOB");
  b.insert(b.end(), {0x04, 0x52, 0x00, 0x00});
  return record(kOpPutGet, b);
}

Bytes message_line() {
  Bytes b = {0x04, 0x21, 0x22};
  text(b, "CPF1120 - User does not exist or password not correct.");
  b.push_back(0x20);
  return record(kOpPut, b);
}

// The model is global, so each benchmark drops the configuration of the one before. The capability
// is set first, so both resets run with it in place.
void prepare(bool wide) {
  s5250_model().config = S5250Config{};
  s5250_model().config.device_caps = wide ? kCapWide : 0;
  s5250_reset_model();
  ResetPresentationSpace();
}

// True if the header passes and the engine leaves no response with the top bit of byte 7 set.
// Clearing the length first keeps an earlier record's response from being taken for this one's.
bool interpret(const Bytes& r) {
  S5250Model& m = s5250_model();
  m.pending_response_len = 0;
  if (CheckRecordHeader(r.data(), static_cast<uint32_t>(r.size())) < 0) return false;
  InterpretRecord(r);
  return m.pending_response_len == 0 || !(m.pending_response[7] & 0x80);
}

void run(benchmark::State& state, const std::vector<Bytes>& records, bool wide) {
  prepare(wide);
  size_t bytes = 0;
  // One untimed pass shows that each record is accepted; the timed loop ignores the results.
  for (const Bytes& r : records) {
    if (!interpret(r)) {
      state.SkipWithError("the engine refused a benchmark record");
      return;
    }
    bytes += r.size();
  }
  for (auto _ : state) {
    // One iteration is the whole list, so bytes and items are scaled by the list's totals. The
    // screen is not reset between iterations.
    for (const Bytes& r : records) interpret(r);
    benchmark::ClobberMemory();
  }
  state.SetLabel("interpreter + attribute plane, no painting");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records.size()));
}

void BM_FullScreen27x132With100Fields(benchmark::State& state) {
  const Bytes r = full_wide_screen();
  prepare(true);
  interpret(r);
  // Guards the benchmark's name: a change to the record's layout that loses or adds a field stops
  // it here. run() then prepares the model afresh.
  if (s5250_model().field_count != 100) {
    state.SkipWithError("the full screen record does not make 100 fields");
    return;
  }
  state.counters["record_bytes"] = static_cast<double>(r.size());
  run(state, {r}, true);
}

void BM_SignOn24x80(benchmark::State& state) { run(state, {sign_on_screen()}, false); }

void BM_SmallUpdates(benchmark::State& state) {
  run(state, {field_update(), message_line(), record(kOpMsgOff, {})}, false);
}

void BM_Mix(benchmark::State& state) {
  // Items count all five records alike, but most of the bytes are the sign-on screen's.
  run(state, {sign_on_screen(), field_update(), message_line(), field_update(), record(kOpMsgOff, {})},
      false);
}

}  // namespace

BENCHMARK(BM_FullScreen27x132With100Fields);
BENCHMARK(BM_SignOn24x80);
BENCHMARK(BM_SmallUpdates);
BENCHMARK(BM_Mix);
