// The data transforms: a table per transform, null buffers and lengths,
// and the loadable module's exports by name and ordinal.
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dtxform.h"
#include "win/module.h"

namespace {

using Bytes = std::vector<BYTE>;
using FieldFn = int16_t (*)(WORD, LPBYTE, const BYTE*, int16_t);

// The length of `in` is the field length handed to the transform, so a case can't state a length
// that disagrees with its bytes.
struct FieldCase {
  Bytes in;
  int16_t result;
  Bytes out;  // the whole output buffer afterwards, unwritten bytes 0xEE
};

// Compares the whole buffer and not just the converted bytes, so a write after the fault or into
// the guard byte fails the case. Every case gets a fresh buffer, which keeps one case's output out
// of the next.
void run_field_cases(const char* name, FieldFn fn, const std::vector<FieldCase>& cases) {
  for (const auto& c : cases) {
    Bytes out(c.in.size() + 1, 0xEE);  // one guard byte past the field
    // The loop must bind `c` by reference: the case number in the message is the distance between
    // its address and the start of the vector.
    EXPECT_EQ(fn(0, out.data(), c.in.data(), static_cast<int16_t>(c.in.size())), c.result)
        << name << " case " << (&c - cases.data());
    Bytes want = c.out;
    // Only the written bytes are listed in a case; the rest is padded here. For three input bytes
    // and `out` {0xF1}, the expected buffer is F1 EE EE EE.
    want.resize(c.in.size() + 1, 0xEE);
    EXPECT_EQ(out, want) << name << " case " << (&c - cases.data());
  }
}

// The last byte's zone carries the sign: B3 (zone B, digit 3) becomes D3, while 33 becomes F3. A
// fault answers 1 wherever it lies: 30 3A fails at its second byte and still gives 1.
TEST(Dtxform, PcZonedToHostZoned) {
  run_field_cases("DOSTOZONED", EHNDT_DOSTOZONED,
                  {
                      {{0x31, 0x32, 0xB3}, 0, {0xF1, 0xF2, 0xD3}},
                      {{0x31, 0x32, 0x33}, 0, {0xF1, 0xF2, 0xF3}},
                      {{0x31, 0x41, 0x33}, 1, {0xF1}},  // bytes before the fault are written
                      {{0xB9}, 0, {0xD9}},
                      {{0x35}, 0, {0xF5}},
                      {{0x30, 0x3A}, 1, {0xF0}},        // last digit above 9
                      {{0x2F, 0x30}, 1, {}},
                      {{0x39, 0xC4}, 0, {0xF9, 0xF4}},  // any zone but 0xB is positive
                  });
}

// Here a fault answers its 1-based position, unlike the opposite direction: F1 E2 F3 gives 2,
// because a byte before the last needs zone F even when its digit is good. On the last byte zones
// B and D both turn into B, and the other zones listed (C, F and 0) into 3.
TEST(Dtxform, HostZonedToPcZoned) {
  run_field_cases("ZONEDTODOS", EHNDT_ZONEDTODOS,
                  {
                      {{0xF1, 0xF2, 0xC3}, 0, {0x31, 0x32, 0x33}},
                      {{0xF1, 0xF2, 0xD3}, 0, {0x31, 0x32, 0xB3}},
                      {{0xF1, 0xE2, 0xF3}, 2, {0x31}},
                      {{0xF1, 0xF2, 0xBA}, 3, {0x31, 0x32}},  // last digit above 9
                      {{0xB7}, 0, {0xB7}},
                      {{0xF0}, 0, {0x30}},
                      {{0xFA, 0xF0}, 1, {}},
                      {{0xF9, 0xF9, 0xF9, 0x09}, 0, {0x39, 0x39, 0x39, 0x39}},
                  });
}

// The low nibble of the last byte is the sign: B becomes D, 3 becomes F. As with zoned data going
// to the host, the fault result is a flat 1, so 99 A1 3B gives 1 although the bad nibble is in the
// second byte.
TEST(Dtxform, PcPackedToHostPacked) {
  run_field_cases("DOSTOPACKED", EHNDT_DOSTOPACKED,
                  {
                      {{0x12, 0x3B}, 0, {0x12, 0x3D}},
                      {{0x12, 0x33}, 0, {0x12, 0x3F}},
                      {{0x9C}, 1, {}},             // 9 with sign C is refused
                      {{0x8C}, 0, {0x8F}},         // while 8 with sign C passes
                      {{0x9B}, 0, {0x9D}},
                      {{0x1A, 0x3B}, 1, {}},       // a non-digit nibble
                      {{0x99, 0xA1, 0x3B}, 1, {0x99}},
                  });
}

// Signs D and B both end as B, C and F both as 3, so a trip to the host and back keeps the sign
// but not the original nibble. Faults answer the 1-based byte: 12 34 A5 gives 3 with the first two
// bytes already written.
TEST(Dtxform, HostPackedToPcPacked) {
  run_field_cases("PACKEDTODOS", EHNDT_PACKEDTODOS,
                  {
                      {{0x12, 0x3D}, 0, {0x12, 0x3B}},
                      {{0x12, 0x3C}, 0, {0x12, 0x33}},
                      {{0x12, 0x3B}, 0, {0x12, 0x3B}},
                      {{0x1A, 0x3C}, 1, {}},
                      {{0x12, 0x34, 0xA5}, 3, {0x12, 0x34}},  // last digit nibble above 9
                      {{0x9F}, 0, {0x93}},
                      {{0x00, 0x0D}, 0, {0x00, 0x0B}},
                  });
}

TEST(Dtxform, NullBuffersAndEmptyFields) {
  BYTE buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  const BYTE in[2] = {0x31, 0x32};
  struct Case {
    const char* name;
    FieldFn fn;
    // The null answer depends on the direction: 1 for the transforms towards the host, -3 for
    // those towards the PC. An empty or negative length gives 1 in both.
    int16_t null_result;
  };
  const Case cases[] = {
      {"DOSTOZONED", EHNDT_DOSTOZONED, 1},
      {"ZONEDTODOS", EHNDT_ZONEDTODOS, -3},
      {"DOSTOPACKED", EHNDT_DOSTOPACKED, 1},
      {"PACKEDTODOS", EHNDT_PACKEDTODOS, -3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.fn(0, nullptr, in, 2), c.null_result) << c.name;
    EXPECT_EQ(c.fn(0, buf, nullptr, 2), c.null_result) << c.name;
    // No field: no last byte to carry the sign; nothing is read or written.
    EXPECT_EQ(c.fn(0, buf, in, 0), 1) << c.name;
    EXPECT_EQ(c.fn(0, buf, in, -5), 1) << c.name;
  }
  // One buffer serves all the calls above, so a write to its first byte by any of them shows here.
  EXPECT_EQ(buf[0], 0xEE);
}

// `count` is the number of output bytes, so the text needs twice as many digits. A fault answers
// the 1-based character: "0g" gives 2. A byte is stored only once both its digits are good, which
// is why "0g" leaves the buffer untouched while "12" with count 2 keeps 0x12 and answers 3.
TEST(Dtxform, HexText) {
  struct Case {
    const char* text;
    int16_t count;
    int16_t result;
    Bytes out;
  };
  const Case cases[] = {
      {"0aFf", 2, 0, {0x0A, 0xFF}},
      {"0g", 1, 2, {}},
      {"g0", 1, 1, {}},
      {"12345", 2, 0, {0x12, 0x34}},  // only 2 x count characters are read
      {"12", 2, 3, {0x12}},           // the NUL ends the text
      {"1", 1, 2, {}},
      {"", 1, 1, {}},
      {"AB", 0, 0, {}},
      {"AB", -1, 0, {}},
  };
  for (const auto& c : cases) {
    Bytes out(8, 0xEE);
    EXPECT_EQ(EHNDT_ASCIITOHEX(0, out.data(), c.text, c.count), c.result) << c.text;
    Bytes want = c.out;
    want.resize(8, 0xEE);
    EXPECT_EQ(out, want) << c.text;
  }
  BYTE b[1];
  EXPECT_EQ(EHNDT_ASCIITOHEX(0, nullptr, "00", 1), -3);
  EXPECT_EQ(EHNDT_ASCIITOHEX(0, b, nullptr, 1), -3);
  // Twice 16384 is 32768, one more than an int16_t holds. The buffer has one byte and the text two
  // digits, so acting on this count would run past both.
  EXPECT_EQ(EHNDT_ASCIITOHEX(0, b, "00", 16384), 1);  // refused unread
}

// Results are stored high byte first: -123 is FF 85. A value out of range answers -2, a bad
// character its 1-based position. A blank after the number ends it; a later digit then reports
// that blank ("12 3" gives 3), but another character reports itself ("1 +" gives 3, the plus).
TEST(Dtxform, TextToTwoByteBinary) {
  struct Case {
    const char* text;
    int16_t result;
    Bytes out;
  };
  const Case cases[] = {
      {" -123", 0, {0xFF, 0x85}},
      {"32768", -2, {}},
      {"-32768", 0, {0x80, 0x00}},
      {"32767", 0, {0x7F, 0xFF}},
      {"-32769", -2, {}},
      {"12 3", 3, {}},         // a digit after the ending blank: the blank's position
      {"12  3", 3, {}},        // the first such blank
      {"1+2", 2, {}},
      {"+-1", 2, {}},
      {"", 0, {0x00, 0x00}},
      {"-", 0, {0x00, 0x00}},  // a sign alone is 0
      {"   ", 0, {0x00, 0x00}},
      {"1234567", -2, {}},     // six characters read: 123456
      {"  +42  ", 0, {0x00, 0x2A}},
      {"12345x", 6, {}},
      {"123456x", -2, {}},     // the seventh character is never read
      {"4a", 2, {}},
      {"- 5", 2, {}},          // the blank after the sign ended the number
      {"1 +", 3, {}},
      {"0", 0, {0x00, 0x00}},
  };
  for (const auto& c : cases) {
    // Two result bytes and one guard byte.
    Bytes out(3, 0xEE);
    EXPECT_EQ(EHNDT_ASCII6TOBIN2(0, out.data(), c.text), c.result) << "'" << c.text << "'";
    Bytes want = c.out;
    want.resize(3, 0xEE);
    EXPECT_EQ(out, want) << "'" << c.text << "'";
  }
  BYTE b[2];
  EXPECT_EQ(EHNDT_ASCII6TOBIN2(0, nullptr, "1"), -3);
  EXPECT_EQ(EHNDT_ASCII6TOBIN2(0, b, nullptr), -3);
}

// Follows the two-byte rules with a limit of eleven characters, exactly the length of
// "-2147483648", so the smallest value can still be read whole. 70000 is 0x00011170, hence 00 01
// 11 70.
TEST(Dtxform, TextToFourByteBinary) {
  struct Case {
    const char* text;
    int16_t result;
    Bytes out;
  };
  const Case cases[] = {
      {"-2147483648", 0, {0x80, 0x00, 0x00, 0x00}},
      {"2147483648", -2, {}},
      {"2147483647", 0, {0x7F, 0xFF, 0xFF, 0xFF}},
      {"-1", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {" 70000", 0, {0x00, 0x01, 0x11, 0x70}},
      {"99999999999", -2, {}},
      {"123456789012", -2, {}},  // eleven characters read
      {"1 2", 2, {}},
      {"", 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Bytes out(5, 0xEE);
    EXPECT_EQ(EHNDT_ASCII11TOBIN4(0, out.data(), c.text), c.result) << "'" << c.text << "'";
    Bytes want = c.out;
    want.resize(5, 0xEE);
    EXPECT_EQ(out, want) << "'" << c.text << "'";
  }
}

TEST(Dtxform, PlaceholdersAnswerOne) {
  EXPECT_EQ(EHNDT_PACKEDTOASCII(0, 1, 2, 3, 4, 5), 1);
  EXPECT_EQ(EHNDT_ASCIITOPACKED(0, 1, 2, 3, 4, 5), 1);
  EXPECT_EQ(EHNDT_ZONEDTOASCII(0, 1, 2, 3, 4, 5), 1);
  EXPECT_EQ(EHNDT_ASCIITOZONED(0, 1, 2, 3, 4, 5), 1);
}

// The module as programs load it: every ordinal names an export it has.
TEST(Dtxform, ModuleExportsByNameAndOrdinal) {
  std::string path = std::string(NB_PROGRAM_DIR) + "/dtxform.so";
  // RTLD_NOW resolves the module's function references during the load, so a missing one fails
  // here with a message from dlerror and not at a later call.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto table = static_cast<const WinModuleOrdinal*>(dlsym(h, "win_module_ordinals"));
  ASSERT_NE(table, nullptr);
  // The comparison below is sensitive to order, so the table must list its rows by rising ordinal
  // exactly like this; 1 and 4 are not in use.
  const std::vector<std::pair<WORD, std::string>> want = {
      {2, "EHNDT_DOSTOZONED"},    {3, "EHNDT_PACKEDTODOS"},   {5, "EHNDT_PACKEDTOASCII"},
      {6, "EHNDT_ASCIITOHEX"},    {7, "EHNDT_ASCIITOPACKED"}, {8, "EHNDT_ASCII6TOBIN2"},
      {9, "EHNDT_ASCII11TOBIN4"}, {10, "EHNDT_DOSTOPACKED"},  {11, "EHNDT_ZONEDTOASCII"},
      {12, "EHNDT_ASCIITOZONED"}, {13, "EHNDT_ZONEDTODOS"}};
  std::vector<std::pair<WORD, std::string>> got;
  // A row with ordinal 0 ends the table; without it the walk would run on past the last row.
  for (const WinModuleOrdinal* row = table; row->ordinal; ++row) {
    got.emplace_back(row->ordinal, row->name);
    EXPECT_NE(dlsym(h, row->name), nullptr) << row->name;
  }
  EXPECT_EQ(got, want);
  // dlsym returns an untyped pointer, so the compiler can't check this cast: `FieldFn` has to
  // match the export's real signature.
  auto zoned = reinterpret_cast<FieldFn>(dlsym(h, "EHNDT_DOSTOZONED"));
  ASSERT_NE(zoned, nullptr);
  const BYTE in[2] = {0x34, 0xB2};
  BYTE out[2] = {};
  EXPECT_EQ(zoned(0, out, in, 2), 0);
  EXPECT_EQ(out[0], 0xF4);
  EXPECT_EQ(out[1], 0xD2);
  // Closed last because `table`, the row names and `zoned` all point into the module; `got` holds
  // its own copies.
  dlclose(h);
}

}  // namespace
