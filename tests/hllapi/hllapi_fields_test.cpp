// The operator information area image, the attribute list and the field
// functions on a screen of the test's own: a protected title, two input
// fields (a plain one and a signed numeric one with its sign position), and
// a field attribute in the very last position. Also the host-update codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hllevents.h"
#include "hllfields.h"
#include "s5250.h"

namespace {

using namespace hll;

// 24 x 80 with the message row outside the presentation space: 1840 positions.
struct Screen {
  std::vector<uint8_t> ps = std::vector<uint8_t>(3696, 0x40);
  std::vector<uint8_t> table = std::vector<uint8_t>(kFieldRowSize * kFieldRowsMax, 0);
  uint8_t modified = 0;
  FieldSession f;

  Screen() {
    put_attr(2, 0x20);       // the title: protected, plain; two positions before it
    put_text(3, "ORDER ENTRY");
    put_attr(99, 0x24);      // field 1: positions 100-119 (1-based 101-120)
    put_attr(120, 0x20);
    put_attr(199, 0x24);     // field 2: 200-207, signed: its sign at 208
    put_attr(209, 0x20);
    put_attr(1839, 0x22);    // an attribute in the last position
    add_field(0x00, 100, 119);
    add_field(0x07, 200, 207);
    f.v.ps = ps.data();
    f.v.rows = 24;
    f.v.columns = 80;
    f.v.host_to_pc = s5250_default_host_to_pc().data();
    f.ps = ps.data();
    f.table = table.data();
    f.modified = &modified;
    f.pc_to_host = s5250_default_pc_to_host().data();
  }
  void put_attr(int at, uint8_t a) { ps[static_cast<size_t>(at)] = a; }
  void put_text(int at, const std::string& s) {
    for (char c : s) ps[static_cast<size_t>(at++)] = s5250_default_pc_to_host()[static_cast<uint8_t>(c)];
  }
  void add_field(uint8_t attr, int first, int last) {
    uint8_t* r = table.data() + static_cast<size_t>(f.count) * kFieldRowSize;
    r[kRowAttr] = attr;
    r[kRowFirst] = static_cast<uint8_t>(first);
    r[kRowFirst + 1] = static_cast<uint8_t>(first >> 8);
    r[kRowLast] = static_cast<uint8_t>(last);
    r[kRowLast + 1] = static_cast<uint8_t>(last >> 8);
    r[kRowNext] = static_cast<uint8_t>(f.count + 2);
    ++f.count;
  }
  std::string text(int first, int n) const {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(s5250_default_host_to_pc()[ps[static_cast<size_t>(first + i)]]);
    return s;
  }
  uint8_t field_attr(int row) const { return table[static_cast<size_t>(row) * kFieldRowSize + kRowAttr]; }
};

TEST(CopyOia, OnlyTheBitsOfTheIndicatorsThatAreOn) {
  struct Case {
    uint16_t ind1, inhibited, ind3, ind4, state;
    std::vector<std::pair<int, uint8_t>> set;
  } cases[] = {
      {0, 0, 0, 0, 0, {}},
      {0, 1, 0, 0, 0x8000, {{91, 0x20}}},
      {1, 0, 0, 0, 0, {{81, 0x14}}},
      {0, 0, 1, 1, 0, {{87, 0x80}, {96, 0x01}}},
      {0, 1, 0, 0, 0xC000, {{90, 0x04}, {91, 0x20}}},  // an operator error
      {0, 0, 0, 0, 0xA000, {{90, 0x04}}},
      {0, 0, 0, 0, 0x6000, {}},                         // not locked: neither counts
  };
  for (const Case& c : cases) {
    uint8_t want[103] = {0x39};
    for (auto [at, bits] : c.set) want[at] = bits;
    uint8_t got[103];
    std::memset(got, 0xEE, sizeof got);
    BuildOia(c.ind1, c.inhibited, c.ind3, c.ind4, c.state, got);
    EXPECT_EQ(std::memcmp(got, want, 103), 0) << c.ind1 << c.inhibited << c.ind3 << c.ind4 << " " << c.state;
  }
}

TEST(FieldList, InputFieldsOpenTheirAttributesAndModifiedOnesAreMarked) {
  Screen s;
  s.table[kRowAttr] |= kFieldModified;
  const std::vector<AttrEntry> list = BuildFieldList(s.f);
  const std::vector<std::pair<int, uint8_t>> want = {{0, 0xE0}, {3, 0xE0}, {100, 0xC1}, {121, 0xE0},
                                                     {200, 0xC0}, {210, 0xE0}, {1840, 0xF0}};
  ASSERT_EQ(list.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(list[i].position, want[i].first) << i;
    EXPECT_EQ(list[i].value, want[i].second) << i;
  }
  // Query Field Attribute takes the governing entry's value.
  uint16_t v = 0;
  EXPECT_EQ(QueryFieldAttribute(s.f, 110, v), 0);
  EXPECT_EQ(v, 0xC1);
  EXPECT_EQ(QueryFieldAttribute(s.f, 5, v), 0);
  EXPECT_EQ(v, 0xE0);
  EXPECT_EQ(QueryFieldAttribute(s.f, 0, v), 7);
  EXPECT_EQ(QueryFieldAttribute(s.f, 1841, v), 7);
}

TEST(FieldList, AnInputFieldAtTheFirstPositionOpensTheOpeningEntry) {
  Screen s;
  s.add_field(0x00, 0, 0);
  EXPECT_EQ(BuildFieldList(s.f)[0].value, 0xC0);
}

TEST(FindField, PositionAndLengthByDirectionAndKind) {
  Screen s;
  struct Case {
    const char* option;
    int position;
    int rc31, first, rc32, length;
  } cases[] = {
      {"TA", 110, 0, 101, 0, 20},
      {"TA", 5, 0, 4, 0, 96},      // the title's field runs to the input field's attribute
      {"NU", 5, 0, 101, 0, 20},    // the nearest following input field
      {"NU", 110, 0, 201, 0, 9},   // the signed field with its sign position
      {"NU", 205, 24, 0, 24, 0},
      {"PU", 205, 0, 101, 0, 20},
      {"PP", 1, 24, 0, 24, 0},     // before the first attribute
      {"PP", 110, 0, 4, 0, 96},
      {"NP", 110, 0, 122, 0, 78},
      {"NA", 110, 0, 122, 0, 78},
      {"PA", 110, 0, 4, 0, 96},
      {"PA", 1, 24, 0, 24, 0},
      {"TA", 1840, 24, 0, 0, 0},   // the last position's attribute opens nothing
      {"TA", 1500, 0, 211, 0, 1629},
  };
  for (const Case& c : cases) {
    int got = -1;
    EXPECT_EQ(FindField(s.f, c.option[0], c.option[1], c.position, false, got), c.rc31) << c.option << c.position;
    EXPECT_EQ(got, c.first) << c.option << c.position;
    EXPECT_EQ(FindField(s.f, c.option[0], c.option[1], c.position, true, got), c.rc32) << c.option << c.position;
    EXPECT_EQ(got, c.length) << c.option << c.position;
  }
  int got = 0;
  EXPECT_EQ(FindField(s.f, 'T', 'A', 0, false, got), 7);
  EXPECT_EQ(FindField(s.f, 'T', 'A', 1841, true, got), 7);
}

TEST(FindField, LastFieldOnTheScreenCountsToTheLastPosition) {
  Screen s;
  s.ps[1839] = 0x40;  // no attribute at the very end now
  int length = 0;
  EXPECT_EQ(FindField(s.f, 'T', 'A', 1500, true, length), 0);
  EXPECT_EQ(length, 1840 - 210);
}

TEST(WriteFunctions, ProtectedPositionsAreRefusedAndNothingIsWritten) {
  Screen s;
  const std::vector<uint8_t> before = s.ps;
  EXPECT_EQ(CopyStringToPs(s.f, "HELLO", 5), 5);     // in the title
  EXPECT_EQ(CopyStringToField(s.f, "HELLO", 5), 24);
  EXPECT_EQ(CopyStringToPs(s.f, "", 101), 2);
  EXPECT_EQ(CopyStringToPs(s.f, "A", 0), 7);
  EXPECT_EQ(CopyStringToPs(s.f, "A", 1841), 7);
  EXPECT_EQ(CopyStringToPs(s.f, std::string(1841, 'A'), 101), 2);
  s.f.v.inhibited = 1;
  EXPECT_EQ(CopyStringToPs(s.f, "A", 101), 5);
  EXPECT_EQ(CopyStringToField(s.f, "A", 101), 5);
  EXPECT_EQ(s.ps, before);
  EXPECT_EQ(s.modified, 0);
}

TEST(WriteFunctions, WrittenFieldsAreMarkedModified) {
  Screen s;
  EXPECT_EQ(CopyStringToPs(s.f, "SMITH", 103), 0);
  EXPECT_EQ(s.text(100, 7), "  SMITH");
  EXPECT_EQ(s.field_attr(0) & kFieldModified, kFieldModified);
  EXPECT_EQ(s.field_attr(1) & kFieldModified, 0);
  EXPECT_EQ(s.modified, 1);
}

TEST(WriteFunctions, CopyStringToFieldStartsAtTheFieldsFirstPositionAndCutsAtItsEnd) {
  Screen s;
  EXPECT_EQ(CopyStringToField(s.f, "JONES", 115), 0);
  EXPECT_EQ(s.text(100, 5), "JONES");
  // The signed field takes its sign position too, then the writing is cut.
  EXPECT_EQ(CopyStringToField(s.f, "1234567890", 203), 6);
  EXPECT_EQ(s.text(200, 9), "123456789");
  EXPECT_EQ(s.ps[209], 0x20);
}

TEST(WriteFunctions, AnAttributeOnTheWayStopsTheWritingWithTheCharactersBeforeItWritten) {
  Screen s;
  // From position 118 (1-based) on: 118, 119, 120 are the field's, 121 is an attribute.
  EXPECT_EQ(CopyStringToPs(s.f, "ABCDEF", 118), 6);
  EXPECT_EQ(s.text(117, 3), "ABC");
  EXPECT_EQ(s.ps[120], 0x20);
  EXPECT_EQ(s.ps[121], 0x40);
}

TEST(WriteFunctions, AStringBeyondTheEndOfThePresentationSpaceIsCut) {
  Screen s;
  s.ps[1839] = 0x40;
  s.add_field(0x00, 1830, 1839);
  EXPECT_EQ(CopyStringToPs(s.f, "0123456789AB", 1831), 6);
  EXPECT_EQ(s.text(1830, 10), "0123456789");
}

TEST(CopyFieldToString, FromTheFieldsFirstPositionAndNoFurther) {
  Screen s;
  ASSERT_EQ(CopyStringToField(s.f, "JONES", 101), 0);
  Options o;
  std::vector<uint8_t> out(8000, '#');
  int n = 0;
  EXPECT_EQ(CopyFieldToString(s.f, o, 110, 5, out.data(), n), 0);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 5), "JONES");
  EXPECT_EQ(CopyFieldToString(s.f, o, 110, 30, out.data(), n), 6);
  EXPECT_EQ(n, 20);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 20), "JONES               ");
  EXPECT_EQ(CopyFieldToString(s.f, o, 5, 5, out.data(), n), 24);
  EXPECT_EQ(CopyFieldToString(s.f, o, 0, 5, out.data(), n), 7);
}

TEST(SearchField, WithinTheFieldByScopeAndDirection) {
  Screen s;
  ASSERT_EQ(CopyStringToField(s.f, "ABAB", 101), 0);
  Options all, from, back;
  from.scope = 5;
  back.direction = 7;
  struct Case {
    const Options* o;
    std::string text;
    int position, rc, found;
  } cases[] = {
      {&all, "AB", 115, 0, 101},
      {&back, "AB", 115, 0, 103},
      {&from, "AB", 102, 0, 103},
      {&from, "AB", 104, 24, 0},
      {&all, "ORDER", 101, 24, 0},  // elsewhere on the screen only
      {&all, "AB", 5, 24, 0},       // not in an input field
      {&all, "", 101, 2, 0},
      {&all, "AB", 0, 7, 0},
  };
  for (const Case& c : cases) {
    int found = -1;
    EXPECT_EQ(SearchField(s.f, *c.o, c.text, c.position, found), c.rc) << c.text << c.position;
    EXPECT_EQ(found, c.found) << c.text << c.position;
  }
}

TEST(FieldOrder, TheHostsOrderIsFollowedAndALoopEnds) {
  Screen s;
  s.add_field(0x00, 300, 309);
  uint8_t* rows = s.table.data();
  // Host order: 3, 1, then the end; field 2 is outside it.
  s.f.first = 3;
  rows[2 * kFieldRowSize + kRowNext] = 1;
  rows[0 * kFieldRowSize + kRowNext] = 0xFF;
  EXPECT_EQ(NextField(s.f, -1), 2);
  EXPECT_EQ(NextField(s.f, 2), 0);
  EXPECT_EQ(NextField(s.f, 0), -1);
  EXPECT_EQ(FieldAt(s.f, 205), -1);
  EXPECT_EQ(FieldAt(s.f, 305), 2);
  // A loop in the host's order: every field is still looked at once.
  rows[0 * kFieldRowSize + kRowNext] = 3;
  EXPECT_EQ(FieldAt(s.f, 205), -1);
  EXPECT_EQ(FieldAt(s.f, 105), 0);
  // A count beyond the table is held to the table.
  s.f.first = 0;
  s.f.count = 60000;
  EXPECT_EQ(FieldAt(s.f, 9999), -1);
}

TEST(HostUpdate, OnlyWatchedCountersCount) {
  struct Case {
    uint16_t status, ps;
    uint32_t status_now, ps_now;
    uint16_t want;
  } cases[] = {
      {1, 1, 5, 7, 0}, {1, 1, 6, 7, 21}, {1, 1, 5, 8, 22}, {1, 1, 6, 8, 23},
      {0, 1, 6, 7, 0}, {0, 1, 6, 8, 22}, {1, 0, 5, 8, 0},  {1, 0, 6, 8, 21},
  };
  for (const Case& c : cases) {
    Reg g{};
    g.watch_status = c.status;
    g.watch_ps = c.ps;
    g.seen_status = 5;
    g.seen_ps = 7;
    EXPECT_EQ(HostUpdate(g, c.status_now, c.ps_now), c.want) << c.status << c.ps << c.status_now << c.ps_now;
  }
}

}  // namespace
