// The session screen model: geometry, field entries, the attribute plane,
// the reset state, the record header and the translation tables.
#include <iconv.h>

#include <fstream>
#include <map>
#include <sstream>

#include "engine_test_util.h"
#include "replay_res.h"

using namespace enginetest;

namespace {

// These tests check the screen model piece by piece: positions, field entries, attribute plane,
// reset state, record header, character tables and error table. The tests of screen state work on
// the one model that s5250_model() returns: they change it in place or feed it a host record, call
// the function under test and read the model back. The built-in tables are compared with
// independent sources, namely iconv, the translation file and the error resource, so a change to
// one side alone fails here.
class Model : public EngineTest {};

TEST_F(Model, OffsetToRowAndColumn) {
  struct Case {
    bool wide;
    int offset, row, col;
  };
  const Case cases[] = {
      {false, 0, 1, 1},   {false, 79, 1, 80},   {false, 80, 2, 1},     {false, 1919, 24, 80},
      {false, -1, 1, 1},  {true, 131, 1, 132},  {true, 132, 2, 1},     {true, 3563, 27, 132},
  };
  // Offsets count from 0, rows and columns from 1. With 80 columns 1919 = 23 * 80 + 79 is row 24,
  // column 80; with 132 columns 3563 = 26 * 132 + 131 is row 27, column 132. The negative offset
  // -1 is expected to give row 1, column 1.
  for (const auto& c : cases) {
    S5250Model& m = s5250_model();
    m.columns = c.wide ? 132 : 80;
    EXPECT_EQ(s5250_row_of(m, c.offset), c.row) << c.offset;
    EXPECT_EQ(s5250_col_of(m, c.offset), c.col) << c.offset;
  }
}

TEST_F(Model, ResetPresentationSpaceDefinesOnePseudoField) {
  // The subscriber captures nothing, so its counter has to be static. A static keeps its value
  // when the test is repeated in one process, hence the explicit zero.
  static int comm_messages;
  comm_messages = 0;
  s5250_events().comm_message_due.subscribe([](void*) { ++comm_messages; });
  s5250_model().kept_sense = {1, 2, 3, 4};
  s5250_model().sense_kept = true;
  ResetPresentationSpace();
  const S5250Model& m = s5250_model();
  EXPECT_EQ(m.field_count, 1);
  EXPECT_EQ(to_hex(s5250_field(m, 0), 24), "000000000100" "7f07" "0000" + std::string(28, '0'));
  EXPECT_EQ(m.home, 1);
  EXPECT_EQ(m.cursor, 1);
  EXPECT_EQ(m.level, 0);
  EXPECT_EQ(m.state[0], kStCommText);
  EXPECT_FALSE(m.sense_kept);
  EXPECT_EQ(comm_messages, 1);
  // In the reset form an attribute cell's plane byte is its own attribute.
  EXPECT_EQ(m.attribute_plane[0], 0x00);
  // Cell 1920 = 24 * 80 is the first cell of row 25, and 1999 is the last cell of that row.
  EXPECT_EQ(m.attribute_plane[1920], 0x02);
  EXPECT_EQ(m.attribute_plane[1999], 0x07);
}

TEST_F(Model, AttributePlaneFollowsAttributeCells) {
  S5250Model& m = s5250_model();
  m.ps.fill(0);
  // This attribute covers the cells before the first attribute cell, here 0 to 2.
  m.current_attribute = 0x01;
  m.ps[3] = 0x24;   // attribute 0x04
  m.ps[4] = 0xC1;
  m.ps[6] = 0x27;   // attribute 0x07
  m.ps[7] = 0x40;
  // Unlike the reset form, a rebuild gives an attribute cell itself 0x00 and starts its attribute
  // in the next cell. So 0x24 in cell 3 gives 0x00 there and 0x04 in cells 4 and 5, until cell 6
  // takes over.
  s5250_rebuild_attribute_plane(m);
  const uint8_t want[8] = {0x01, 0x01, 0x01, 0x00, 0x04, 0x04, 0x00, 0x07};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m.attribute_plane[i], want[i]) << i;
  // The last attribute found runs on to the end of the plane.
  EXPECT_EQ(m.attribute_plane[1999], 0x07);
}

TEST_F(Model, AttributePlaneCanLiveInTheSessionsBlock) {
  // The 0xEE filling makes a plane byte written by the engine stand out from an untouched one.
  std::vector<uint8_t> block(kS5250PsSize, 0xEE);
  s5250_set_attribute_plane(block.data());
  // The record puts attribute 0x24 in the first cell and a character in the second, so plane byte
  // 1 becomes 0x04.
  feed(record(kOpPut, hex("0440 0411 0000 110101 24 c1")));
  EXPECT_EQ(block[1], 0x04);
  s5250_reset_model();
  EXPECT_EQ(s5250_model().attribute_plane, block.data());
  // The block is local to this test, so the model must go back to its own plane before the block
  // is destroyed.
  s5250_set_attribute_plane(nullptr);
  EXPECT_EQ(s5250_model().attribute_plane, s5250_model().own_plane.data());
}

TEST_F(Model, HostCharactersToAndFromThePc) {
  // Several host codes show as a blank, 0x40 among them; the expected answer is the lowest, 0x00.
  EXPECT_EQ(AsciiToHost(' '), 0x00);   // host codes 0x00-0x1F show as blanks
  EXPECT_EQ(AsciiToHost('A'), 0xC1);
  EXPECT_EQ(AsciiToHost('0'), 0xF0);
  EXPECT_EQ(AsciiToHost(0x80), 0x6F);  // no host code: the PC-to-host value
  char text[] = "Ab\xE4";
  ConvertToEbcdic(text);
  EXPECT_EQ(to_hex(reinterpret_cast<uint8_t*>(text), 3), "c18243");
}

TEST_F(Model, RecordHeaderBytes) {
  HostRecordHeader h;
  h.length = 0x0123;
  h.gds_flags = 0x40;
  h.flags1 = 0x80;
  h.flags2 = 0x80;
  h.opcode = 3;
  std::array<uint8_t, 10> b{};
  s5250_write_header(h, b);
  // In order: length 0123, record type 12a0, GDS flags 40, the bytes 00 04, the two flag bytes 80
  // 80 and opcode 03.
  EXPECT_EQ(to_hex(b.data(), 10), "012312a0400004808003");
  HostRecordHeader back;
  ASSERT_TRUE(s5250_read_header(b, back));
  EXPECT_EQ(back.length, 0x0123);
  EXPECT_EQ(back.record_type, 0x12A0);
  EXPECT_EQ(back.opcode, 3);
  // Nine bytes are one short of a header, so the read must report failure.
  EXPECT_FALSE(s5250_read_header(std::span<const uint8_t>(b.data(), 9), back));
}

// One byte through iconv; -1 when it has no equivalent.
int iconv_byte(const char* from, const char* to, uint8_t in) {
  // iconv_open takes the target character set first, the reverse of this function's parameters.
  iconv_t cd = iconv_open(to, from);
  // -2 keeps a conversion that iconv does not offer apart from a byte without an equivalent.
  if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
  char src = static_cast<char>(in), dst = 0;
  char* ip = &src;
  char* op = &dst;
  size_t il = 1, ol = 1;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  return (r == static_cast<size_t>(-1) || ol != 0) ? -1 : static_cast<uint8_t>(dst);
}

TEST_F(Model, BuiltInTablesAreCodePage37AndWindows1252) {
  // Without this check a missing conversion would look like an unmapped byte in the loops below,
  // which treat every negative result alike.
  ASSERT_NE(iconv_byte("IBM037", "WINDOWS-1252", 0xC1), -2) << "iconv lacks IBM037";
  const auto& h2p = s5250_default_host_to_pc();
  const auto& p2h = s5250_default_pc_to_host();
  for (int c = 0; c < 0x20; ++c) EXPECT_EQ(h2p[c], 0x20) << c;
  // Host codes 0x20 to 0x3F translate to the attributes 0x00 to 0x1F, for example 0x24 to 0x04.
  for (int c = 0x20; c < 0x40; ++c) EXPECT_EQ(h2p[c], c - 0x20) << c;
  for (int c = 0x40; c < 256; ++c) {
    const int want = iconv_byte("IBM037", "WINDOWS-1252", static_cast<uint8_t>(c));
    EXPECT_EQ(h2p[c], want < 0 ? 0xA0 : want) << c;
    EXPECT_GE(h2p[c], 0x20) << c;  // never mistaken for an attribute
  }
  for (int c = 0; c < 256; ++c) {
    const int want = iconv_byte("WINDOWS-1252", "IBM037", static_cast<uint8_t>(c));
    EXPECT_EQ(p2h[c], want < 0 ? 0x6F : want) << c;
  }
}

TEST_F(Model, TranslationFileMatchesTheBuiltInTable) {
  std::ifstream in(std::string(NB_PROGRAM_DIR) + "/dspxlate.us");
  ASSERT_TRUE(in) << "dspxlate.us not in the program directory";
  std::map<std::string, std::string> keys;
  bool display = false;
  for (std::string line; std::getline(in, line);) {
    // getline leaves the carriage return of a CRLF line in place, and "[Display]" would then not
    // compare equal.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      display = line == "[Display]";
      continue;
    }
    const auto eq = line.find('=');
    if (display && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  const auto& h2p = s5250_default_host_to_pc();
  for (int r = 0; r < 16; ++r) {
    char key[8];
    // Each key holds one row of 16 codes: Xlate0C holds 0xC0 to 0xCF. The key takes 7 characters,
    // so the buffer of 8 just fits it and its terminator.
    snprintf(key, sizeof key, "Xlate0%X", r);
    ASSERT_TRUE(keys.count(key)) << key;
    const std::string& v = keys[key];
    // The last number starts at 15 * 3 = 45 and has two digits, which makes 47 characters the
    // least a row can have.
    ASSERT_GE(v.size(), 47u) << key;
    for (int i = 0; i < 16; ++i) {
      // A hexadecimal number starts every 3 characters.
      const int got = std::stoi(v.substr(i * 3, 2), nullptr, 16);
      EXPECT_EQ(got, h2p[r * 16 + i]) << key << " " << i;
    }
  }
}

TEST_F(Model, TranslationFileOverTn5250RebuildsTheInverse) {
  std::array<uint8_t, 256> t = s5250_default_host_to_pc();
  t[0x10] = 0x41;  // below 0x40 is forced back to the fixed part
  t[0x5B] = 0xA4;  // '$' becomes the currency sign (above 160: no inverse)
  t[0x4A] = '$';   // and the old cent sign position shows '$'
  t[0xC1] = 0x07;  // a character may not translate like an attribute
  s5250_set_host_to_pc(t, true);
  const S5250Model& m = s5250_model();
  EXPECT_EQ(m.host_to_pc[0x10], 0x20);
  EXPECT_EQ(m.host_to_pc[0xC1], 0x20);
  EXPECT_EQ(m.host_to_pc[0x2F], 0x0F);
  // Host code 0x5B no longer shows '$', so the inverse has to lead to 0x4A, the position that now
  // does.
  EXPECT_EQ(m.pc_to_host['$'], 0x4A);
  EXPECT_EQ(m.pc_to_host['B'], 0xC2);
}

TEST_F(Model, ErrorResourceHoldsTheSenseCodes) {
  const auto table = replay_load_rcdata("nb400dsp.res", "ERROR", std::string(NB_PROGRAM_DIR) + "/");
  // The size is asserted first because std::equal below reads the built-in table for as many bytes
  // as the resource has.
  ASSERT_EQ(table.size(), static_cast<size_t>(kS5250ErrorTableSize));
  const auto& builtin = s5250_builtin_error_table();
  EXPECT_TRUE(std::equal(table.begin(), table.end(), builtin.begin()));
  // An entry takes 4 bytes, so entry 12 starts at byte 48; entries 33 to 35 are expected to be all
  // zero.
  EXPECT_EQ(to_hex(table.data() + 12 * 4, 4), "10050121");
  EXPECT_EQ(to_hex(table.data() + 33 * 4, 12), std::string(24, '0'));
}

}  // namespace
