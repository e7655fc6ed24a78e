// File transfer field conversion speed: 1,000,000 host records of mixed
// fields (character, packed, zoned, binary) converted to PC text records
// and back to host records, the way the receive and send runs convert them
// (the record conversion with the descriptor table; one ConvertFieldsToHost
// call per field with the description table, and the send run's record
// conversion along its plan), against glibc iconv
// translating the same host bytes between code page 37 and Latin-1.
// bytes_per_second counts host record bytes; pc_bytes_per_second counts the
// PC text bytes made or read.
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert.h"
#include "fdf.h"
#include "ftio.h"
#include "ftstate.h"
#include "hostrecord.h"
#include "statements.h"

namespace {

constexpr size_t kRecords = 1000000;

// Not set back between benchmarks, so the "boxes" counter shows all messages so far in the
// process.
int g_boxes = 0;
// Takes the place of the message service: it counts the call and returns 0 at once, so a
// conversion that reports a problem does not hold up the run.
int CountBox(ft::MsgOwner, ft::MsgIcon, ft::MsgButtons, const std::string&) {
  ++g_boxes;
  return 0;
}

// The length is in host bytes, the digits are decimal places held: a packed field of 5 bytes has 2
// x 5 - 1 = 9.
ft::FieldDescriptor Desc(uint8_t type, uint16_t length, int16_t digits, uint16_t decimals,
                         const char* name) {
  ft::FieldDescriptor d;
  d.type = type;
  d.length = length;
  d.digits = digits;
  d.decimals = decimals;
  d.name = name;
  return d;
}

// Both buffers hold fixed-length records without separators, so record r starts at r * hostLen in
// one and r * pcLen in the other. The host length is 20 + 5 + 7 + 4 + 2 + 3 = 41 bytes.
struct Data {
  std::vector<ft::FieldDescriptor> fields;
  ft::FieldDescriptionTable fdf;
  size_t hostLen = 0;
  size_t pcLen = 0;
  std::vector<uint8_t> host;  // kRecords records back to back
  std::string pc;             // the same records as PC text
};

// Writes 2n - 1 digits from the right, two to a byte, with the sign in the last low half: 0xB for
// minus, 0x3 for plus. With n = 3, -12345 becomes 12 34 5B. The digits are ORed in, so the bytes
// must be zero beforehand.
void PackDigits(uint8_t* out, int n, uint64_t v, bool neg) {
  for (int i = 2 * n - 2; i >= 0; --i) {
    uint8_t dgt = static_cast<uint8_t>(v % 10);
    v /= 10;
    out[i / 2] |= i % 2 ? dgt : static_cast<uint8_t>(dgt << 4);
  }
  out[n - 1] |= neg ? 0xB : 0x3;
}

// Builds the records on the first call and hands out the same object afterwards. It also fills the
// global descriptor table and file type, which the conversions depend on, so it has to run before
// any of them.
Data& data() {
  static Data d = [] {
    Data x;
    x.fields = {Desc(ft::kHostChar, 20, 0, 0, "NAME"),   Desc(ft::kHostPacked, 5, 9, 2, "AMOUNT"),
                Desc(ft::kHostZoned, 7, 7, 0, "QTY"),    Desc(ft::kHostBinary, 4, 9, 2, "WEIGHT"),
                Desc(ft::kHostBinary, 2, 4, 0, "CODE"),  Desc(ft::kHostPacked, 3, 5, 0, "BRANCH")};
    ft::program().profile.PCFILETYPE = ft::kPcText;
    auto& t = ft::program().descriptors;
    t.count = static_cast<int>(x.fields.size());
    x.fdf.PCFT = 1;
    for (size_t i = 0; i < x.fields.size(); ++i) {
      t.entries[i] = x.fields[i];
      x.hostLen += x.fields[i].length;
      // The description table takes the PC text width, not the host length; the benchmarks step
      // through the text by these widths.
      int len = ft::PcFieldLength(x.fields[i], ft::kPcText);
      x.pcLen += len;
      x.fdf.fields.push_back({x.fields[i].name,
                              static_cast<int16_t>(ft::PcFieldType(ft::kPcText, x.fields[i].type)),
                              static_cast<int16_t>(len), static_cast<int16_t>(x.fields[i].decimals)});
    }
    // The fixed seed gives the same records each time the program runs, so figures can be
    // compared.
    std::mt19937_64 rng(1);
    // The zero fill is needed by PackDigits, which only ORs into the bytes.
    x.host.assign(kRecords * x.hostLen, 0);
    for (size_t r = 0; r < kRecords; ++r) {
      uint8_t* p = &x.host[r * x.hostLen];
      for (int i = 0; i < 20; ++i) p[i] = static_cast<uint8_t>(' ' + rng() % 95);
      p += 20;
      // The sign is drawn apart from the digits, so a negative zero can occur, and it too must
      // survive the byte comparisons below.
      PackDigits(p, 5, rng() % 1000000000, rng() & 1);
      p += 5;
      uint64_t z = rng() % 10000000;
      for (int i = 6; i >= 0; --i, z /= 10) p[i] = static_cast<uint8_t>('0' + z % 10);
      // The last digit's high half carries the sign: 1234567 ends in 0x37 when positive and 0xB7
      // when negative.
      p[6] = static_cast<uint8_t>((p[6] & 15) | (rng() & 1 ? 0xB0 : 0x30));
      p += 7;
      // Gives -999999999 to 999999999, so the value never needs more than the field's 9 digits.
      // The bytes are stored lowest first.
      int32_t w = static_cast<int32_t>(rng() % 1999999999) - 999999999;
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * i));
      p += 4;
      // The same for 4 digits: 0 to 19998 less 9999 is -9999 to 9999.
      int16_t c = static_cast<int16_t>(static_cast<int>(rng() % 19999) - 9999);
      p[0] = static_cast<uint8_t>(c);
      p[1] = static_cast<uint8_t>(static_cast<uint16_t>(c) >> 8);
      p += 2;
      PackDigits(p, 3, rng() % 100000, rng() & 1);
    }
    x.pc.reserve(kRecords * x.pcLen);
    // Each call appends its record to the text, which is how the records come to lie back to back.
    for (size_t r = 0; r < kRecords; ++r)
      ft::ConvertRecordToPc({&x.host[r * x.hostLen], x.hostLen}, x.pc, nullptr, nullptr);
    return x;
  }();
  return d;
}

// Called by each benchmark before its timed loop. The message service and decimal point are set
// before data(), because building the records already runs the conversion to PC text.
void Setup() {
  ft::Services s = ft::default_services();
  s.message = CountBox;
  ft::set_services(s);
  ft::statement_state().decimalPoint = '.';
  data();
}

void BM_HostToPcText(benchmark::State& state) {
  Setup();
  Data& d = data();
  std::string pc;
  pc.reserve(d.pcLen * 2);
  for (auto _ : state) {
    size_t total = 0;
    for (size_t r = 0; r < kRecords; ++r) {
      // Clearing for each record keeps the text at one record's size, so the memory reserved above
      // is used again instead of growing.
      pc.clear();
      total += ft::ConvertRecordToPc({&d.host[r * d.hostLen], d.hostLen}, pc, nullptr, nullptr);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRecords * d.hostLen));
  state.counters["pc_bytes_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kRecords * d.pcLen), benchmark::Counter::kIsRate,
      benchmark::Counter::kIs1024);
  state.counters["boxes"] = g_boxes;
}

// Converts field by field, walking the PC text and the host record with separate offsets, since a
// field's width differs between them. Only the returned lengths are checked here;
// BM_RoundTripChecked compares contents.
void BM_PcTextToHost(benchmark::State& state) {
  Setup();
  Data& d = data();
  std::vector<uint8_t> rec(ft::kTransferBufferSize);
  size_t bad = 0;
  for (auto _ : state) {
    for (size_t r = 0; r < kRecords; ++r) {
      const char* pc = d.pc.data() + r * d.pcLen;
      size_t pcOff = 0, hostOff = 0;
      for (size_t i = 0; i < d.fields.size(); ++i) {
        size_t len = static_cast<size_t>(d.fdf.fields[i].length);
        int n = ft::ConvertFieldsToHost({pc + pcOff, len}, {rec.data() + hostOff, rec.size() - hostOff},
                                        d.fdf, static_cast<int>(i), d.fields[i],
                                        static_cast<uint32_t>(r), static_cast<int>(pcOff));
        // Adds 1 for each field whose result is not its full host length; the total is looked at
        // after the timing.
        bad += n != d.fields[i].length;
        pcOff += len;
        hostOff += d.fields[i].length;
      }
      benchmark::DoNotOptimize(rec.data());
    }
  }
  if (bad) state.SkipWithError("conversion failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRecords * d.hostLen));
  state.counters["pc_bytes_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kRecords * d.pcLen), benchmark::Counter::kIsRate,
      benchmark::Counter::kIs1024);
}

// The send run's path: the plan made once, then one call per record.
void BM_PcTextToHostRecord(benchmark::State& state) {
  Setup();
  Data& d = data();
  ft::HostRecordPlan plan;
  // Made outside the timed loop, so the figure covers only the conversion of records.
  if (!ft::BuildHostRecordPlan(d.fdf, ft::program().descriptors, plan)) {
    state.SkipWithError("no plan");
    return;
  }
  std::vector<uint8_t> rec(ft::kTransferBufferSize);
  size_t bad = 0;
  for (auto _ : state) {
    for (size_t r = 0; r < kRecords; ++r) {
      int n = ft::ConvertRecordToHost(plan, d.fdf, ft::program().descriptors,
                                      {d.pc.data() + r * d.pcLen, d.pcLen}, rec,
                                      static_cast<uint32_t>(r));
      // One result for the whole record, so it is compared with all 41 bytes and not with a
      // field's length.
      bad += n != static_cast<int>(d.hostLen);
      benchmark::DoNotOptimize(rec.data());
    }
  }
  if (bad) state.SkipWithError("conversion failed");
  // Every record must come back as it was made.
  for (size_t r = 0; r < 1000 && !bad; ++r) {
    // Done again outside the timing, for the first 1000 records only, so the comparison costs the
    // figure nothing. The first difference ends it.
    ft::ConvertRecordToHost(plan, d.fdf, ft::program().descriptors, {d.pc.data() + r * d.pcLen, d.pcLen},
                            rec, 0);
    if (std::memcmp(rec.data(), &d.host[r * d.hostLen], d.hostLen) != 0) {
      state.SkipWithError("record changed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRecords * d.hostLen));
  state.counters["pc_bytes_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kRecords * d.pcLen), benchmark::Counter::kIsRate,
      benchmark::Counter::kIs1024);
}

// Takes each record to PC text and back, then compares it with the original. The comparison is
// inside the timed loop, so the time covers both conversions and the check.
void BM_RoundTripChecked(benchmark::State& state) {
  Setup();
  Data& d = data();
  std::string pc;
  std::vector<uint8_t> rec(ft::kTransferBufferSize);
  size_t mismatches = 0;
  for (auto _ : state) {
    for (size_t r = 0; r < kRecords; ++r) {
      const uint8_t* host = &d.host[r * d.hostLen];
      pc.clear();
      ft::ConvertRecordToPc({host, d.hostLen}, pc, nullptr, nullptr);
      size_t pcOff = 0, hostOff = 0;
      for (size_t i = 0; i < d.fields.size(); ++i) {
        size_t len = static_cast<size_t>(d.fdf.fields[i].length);
        // The result needs no test here: a field converted wrongly shows up in the comparison of
        // the record.
        ft::ConvertFieldsToHost({pc.data() + pcOff, len}, {rec.data() + hostOff, d.fields[i].length},
                                d.fdf, static_cast<int>(i), d.fields[i], 0, 0);
        pcOff += len;
        hostOff += d.fields[i].length;
      }
      mismatches += std::memcmp(rec.data(), host, d.hostLen) != 0;
    }
  }
  if (mismatches) state.SkipWithError("round trip changed a record");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRecords * d.hostLen));
}

// Translates all host records in a single iconv call per iteration. The target code page comes
// before the source, as in iconv_open.
void Iconv(benchmark::State& state, const char* to, const char* from) {
  Setup();
  Data& d = data();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  // Code page 37 is a permutation of Latin-1, so every host byte converts
  // both ways (code page 850 lacks some of its controls and letters).
  std::vector<char> in(d.host.begin(), d.host.end());
  // Both code pages use one byte per character, so the output cannot run out of room.
  std::vector<char> out(in.size() * 4);
  for (auto _ : state) {
    // iconv moves the pointers and counts down the sizes, so they are set anew for each pass.
    char* ip = in.data();
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    // A call without buffers puts the descriptor back in its initial state.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t rc = iconv(cd, &ip, &il, &op, &ol);
    if (rc == static_cast<size_t>(-1) || il != 0) {
      state.SkipWithError("iconv stopped before the end");
      break;
    }
    benchmark::DoNotOptimize(op);
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_IconvCp37ToLatin1(benchmark::State& state) { Iconv(state, "ISO-8859-1", "IBM037"); }
// Reads the same host bytes as the benchmark above, only taken as Latin-1; the PC text is not
// used.
void BM_IconvLatin1ToCp37(benchmark::State& state) { Iconv(state, "IBM037", "ISO-8859-1"); }

// iconv on the bytes the PC to host conversion reads: the PC text records.
// bytes_per_second counts host record bytes, as the conversions above do.
void BM_IconvPcTextToCp37(benchmark::State& state) {
  Setup();
  Data& d = data();
  iconv_t cd = iconv_open("IBM037", "ISO-8859-1");
  std::vector<char> in(d.pc.begin(), d.pc.end());
  std::vector<char> out(in.size() * 2);
  for (auto _ : state) {
    char* ip = in.data();
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) {
      state.SkipWithError("iconv stopped before the end");
      break;
    }
    benchmark::DoNotOptimize(op);
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRecords * d.hostLen));
  // The input is the whole PC text, so this rate compares directly with the same counter of the
  // conversions above.
  state.counters["pc_bytes_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * in.size()), benchmark::Counter::kIsRate,
      benchmark::Counter::kIs1024);
}

}  // namespace

// An iteration handles a million records, so a time in milliseconds is also the nanoseconds per
// record: 80 ms means 80 ns each.
BENCHMARK(BM_HostToPcText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PcTextToHost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PcTextToHostRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTripChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvCp37ToLatin1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvLatin1ToCp37)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvPcTextToCp37)->Unit(benchmark::kMillisecond);
