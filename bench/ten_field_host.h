// The ten-field host file both transfer benches move (names, packed,
// zoned, binary and date fields), and the request engine set up to run
// transfers in batch with no one at the screen.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fdf.h"
#include "ftengine.h"
#include "ftio.h"
#include "ftrun.h"
#include "fthost.h"

// Record i's ten values, as hsft_insert_many asks for them.
inline void TenFieldRow(size_t i, std::vector<std::string>& v) {
  char b[64];
  std::snprintf(b, sizeof b, "Customer %07zu", i);
  v[0] = b;
  v[1] = i % 3 ? "Leeds" : "Rouen";
  v[2] = std::to_string(i);
  std::snprintf(b, sizeof b, "%s%zu.%02zu", i % 5 ? "" : "-", i % 100000, i % 100);
  v[3] = b;
  std::snprintf(b, sizeof b, "%zu.%02zu", i * 7 % 1000000000, i % 97);
  v[4] = b;
  v[5] = std::to_string(static_cast<long>(i % 200000) - 100000);
  v[6] = std::to_string(i % 9999);
  std::snprintf(b, sizeof b, "19%02zu-%02zu-%02zu", i % 100, i % 12 + 1, i % 28 + 1);
  v[7] = b;
  std::snprintf(b, sizeof b, "Remark for record %zu", i);
  v[8] = b;
  std::snprintf(b, sizeof b, "%zu.%02zu", i % 1000, i % 100);
  v[9] = b;
}

inline std::vector<HsFtField> TenFields() {
  return {
      {"NAME", kHfChar, 20, 0, 0, ""},     {"CITY", kHfChar, 10, 0, 0, ""},
      {"CUSTNO", kHfZoned, 7, 7, 0, ""},   {"BALANCE", kHfPacked, 5, 9, 2, ""},
      {"TOTAL", kHfPacked, 8, 15, 2, ""},  {"CREDIT", kHfBinary, 4, 9, 0, ""},
      {"CODE", kHfBinary, 2, 4, 0, ""},    {"SINCE", kHfDate, 10, 0, 0, ""},
      {"REMARK", kHfChar, 30, 0, 0, ""},   {"RATE", kHfZoned, 5, 5, 2, ""}};
}

// Batch transfers to NB400SIM: message boxes go to `box`, WIN.INI answers
// its defaults, nothing is pumped and no completion notice is shown.
inline void UseBatchEngine(int (*box)(ft::MsgOwner, ft::MsgIcon, ft::MsgButtons, const std::string&)) {
  ft::Services s = ft::default_services();
  s.message = box;
  s.win_ini_get = [](const char*, const char*, const char* def) { return std::string(def); };
  ft::set_services(s);
  ft::engine().systemName = "NB400SIM";
  ft::engine().pump = [] {};
  ft::engine().BatchOption = true;
  ft::run_state().NOTIFYDONE = false;
  ft::InitClauseTexts();
  ft::program().PcFileNameEdited = true;
}

// Host record bytes and records per second for `records` records a pass.
inline void CountRecords(benchmark::State& state, size_t records, size_t host_length) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * records * host_length));
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * records), benchmark::Counter::kIsRate);
}
