// Field conversion: golden tables both ways, round trips over every valid
// value, the number parser and normaliser, DIF and CSV emitters, record
// conversion modes and the converter messages.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <random>

#include "convert.h"
#include "ftfixture.h"

using namespace ft;
using fttest::Desc;
using fttest::FtTest;
using fttest::rec;

namespace {

using Bytes = std::vector<uint8_t>;

// Calls the converter for the descriptor's type; types without a case of their own, such as
// character and timestamp, are copied. A negative count becomes "<fail>", so that one string
// comparison covers success and failure.
std::string ToPc(const FieldDescriptor& d, const Bytes& host, char point = '.') {
  std::string pc;
  int n = -1;
  switch (d.type) {
    case kHostHex: n = HexFieldToPc(d, host.data(), pc); break;
    case kHostBinary: n = BinaryFieldToPc(d, host.data(), pc, point); break;
    case kHostZoned: n = ZonedFieldToPc(d, host.data(), pc, point); break;
    case kHostPacked: n = PackedFieldToPc(d, host.data(), pc, point); break;
    default: n = CopyFieldToPc(d, host.data(), pc); break;
  }
  if (n < 0) return "<fail>";
  // The count a converter returns must equal the length of the text it made.
  EXPECT_EQ(static_cast<size_t>(n), pc.size());
  return pc;
}

// `host` holds the field's bytes as they arrive, and `point` is handed to the converter as the
// decimal point.
struct ToPcCase {
  const char* name;
  FieldDescriptor d;
  Bytes host;
  char point;
  const char* expected;
};

// Packed and zoned text is as wide as the digits plus a sign and, with decimals, a point: 12 34 5B
// with 5 digits and 2 decimals gives the 7 characters "-123.45". The last byte holds the sign, B
// or D for minus and others for plus. Binary is little endian, 40 E2 01 00 being 123456, and its
// width follows the byte length: 6 characters for two bytes, 11 for four, one more with a point.
TEST_F(FtTest, HostToPcGolden) {
  const ToPcCase cases[] = {
      {"packed negative with decimals", Desc(kHostPacked, 3, 5, 2), {0x12, 0x34, 0x5B}, '.', "-123.45"},
      {"zoned negative", Desc(kHostZoned, 5, 5), {'0', '0', '0', '1', 0xB2}, '.', "   -12"},
      {"binary minus one", Desc(kHostBinary, 2, 4), {0xFF, 0xFF}, '.', "    -1"},
      {"binary zero with decimals", Desc(kHostBinary, 4, 9, 2), {0, 0, 0, 0}, '.', "         .00"},
      {"packed small with decimals", Desc(kHostPacked, 3, 5, 2), {0x00, 0x00, 0x5F}, '.', "    .05"},
      {"comma point", Desc(kHostPacked, 3, 5, 2), {0x12, 0x34, 0x53}, ',', " 123,45"},
      {"binary 16-bit min", Desc(kHostBinary, 2, 5), {0x00, 0x80}, '.', "-32768"},
      {"binary 16-bit max", Desc(kHostBinary, 2, 5), {0xFF, 0x7F}, '.', " 32767"},
      {"binary 32-bit min", Desc(kHostBinary, 4, 10), {0, 0, 0, 0x80}, '.', "-2147483648"},
      {"binary 32-bit little endian", Desc(kHostBinary, 4, 10, 3), {0x40, 0xE2, 0x01, 0}, '.', "     123.456"},
      {"zoned positive zone 3", Desc(kHostZoned, 4, 4, 1), {'1', '2', '3', 0x34}, '.', " 123.4"},
      {"zoned host minus zone D", Desc(kHostZoned, 3, 3), {'0', '4', 0xD2}, '.', " -42"},
      {"zoned other zones positive", Desc(kHostZoned, 3, 3), {'0', '4', 0xF2}, '.', "  42"},
      {"zoned zero", Desc(kHostZoned, 3, 3), {'0', '0', 0x30}, '.', "   0"},
      {"zoned negative zero", Desc(kHostZoned, 3, 3), {'0', '0', 0xB0}, '.', "  -0"},
      {"packed even digits", Desc(kHostPacked, 3, 4), {0x01, 0x23, 0x4F}, '.', " 1234"},
      {"packed host minus D", Desc(kHostPacked, 2, 3), {0x12, 0x3D}, '.', "-123"},
      {"packed one byte", Desc(kHostPacked, 1, 1), {0x7C}, '.', " 7"},
      {"hex", Desc(kHostHex, 3), {0x0A, 0xFF, 0x10}, '.', "0AFF10"},
      {"char copied", Desc(kHostChar, 4), {'A', 'B', ' ', ' '}, '.', "AB  "},
      {"timestamp copied", Desc(kHostTimestamp, 5), {'2', '0', '2', '6', '-'}, '.', "2026-"},
      {"zoned more digits than width", Desc(kHostZoned, 3, 2), {'1', '2', 0x33}, '.', "<fail>"},
      {"packed nibbles beyond digits", Desc(kHostPacked, 3, 4), {0x12, 0x34, 0x5F}, '.', "<fail>"},
  };
  for (const ToPcCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToPc(c.d, c.host, c.point), c.expected);
  }
  // The two that do not fit said so, once each.
  ASSERT_EQ(boxes().size(), 2u);
  EXPECT_EQ(boxes()[0].text, "Numeric data does not fit into range specified by digits.");
}

// Digits above 9 are not dropped: each is added to '0', so A to D come out as ":;<=". Four bad
// digits in one field give a single box.
TEST_F(FtTest, InvalidPackedDigitWarnsOncePerField) {
  program().ProgressWindowOpen = true;
  EXPECT_EQ(ToPc(Desc(kHostPacked, 3, 5), {0xAB, 0xCD, 0x1F}), " :;<=1");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "An invalid digit was found in packed data.");
  EXPECT_EQ(boxes()[0].owner, MsgOwner::Progress);
  // With the progress window closed the bad digit is converted in the same way but no box is
  // added, so the count stays at 1.
  program().ProgressWindowOpen = false;
  EXPECT_EQ(ToPc(Desc(kHostPacked, 2, 3), {0xA0, 0x0F}), " :00");
  EXPECT_EQ(boxes().size(), 1u);
}

// An empty `expected` means the conversion must return -1. `box` is just the start of the message,
// because the record and field lines that follow have a test of their own.
struct ToHostCase {
  const char* name;
  FieldDescriptor d;
  const char* pc;  // the PC field (its length is the entry's PC length)
  char point;
  Bytes expected;  // empty: fails
  const char* box;  // start of the expected box, or ""
};

// A text field must show as many decimals as the host field has: " 12.50" becomes the digits
// 01250, while "12.5" and "1250" are refused. Signs are written as 3 for plus and B for minus. In
// the binary row -1.500 is stored as -1500, the bytes 24 FA FF FF. Leading zeros do not count as
// digits, so "007" fits a two-digit field.
TEST_F(FtTest, TextFieldToHostGolden) {
  // The converter shows its boxes only while the progress window is open; without this the message
  // checks would find none.
  program().ProgressWindowOpen = true;
  const ToHostCase cases[] = {
      {"zoned 12.50", Desc(kHostZoned, 5, 5, 2), " 12.50", '.', {'0', '1', '2', '5', 0x30}, ""},
      {"zoned 12.5 for 2 decimals", Desc(kHostZoned, 5, 5, 2), "  12.5", '.', {}, "Incorrect decimal point in the record."},
      {"no point with decimals", Desc(kHostZoned, 5, 5, 2), "  1250", '.', {}, "Incorrect decimal point in the record."},
      {"zoned negative", Desc(kHostZoned, 5, 5), "   -12", '.', {'0', '0', '0', '1', 0xB2}, ""},
      {"packed negative", Desc(kHostPacked, 3, 5, 2), "-123.45", '.', {0x12, 0x34, 0x5B}, ""},
      {"packed even digits", Desc(kHostPacked, 3, 4), " 1234", '.', {0x01, 0x23, 0x43}, ""},
      {"packed fraction only", Desc(kHostPacked, 3, 5, 2), "    .05", '.', {0x00, 0x00, 0x53}, ""},
      {"binary minus one", Desc(kHostBinary, 2, 4), "    -1", '.', {0xFF, 0xFF}, ""},
      {"binary with decimals", Desc(kHostBinary, 4, 9, 3), "   -1.500", '.', {0x24, 0xFA, 0xFF, 0xFF}, ""},
      {"comma setting", Desc(kHostPacked, 3, 5, 2), " 123,45", ',', {0x12, 0x34, 0x53}, ""},
      // With "," as the point a "." is no point at all: never 15 for 1.5.
      {"dot under comma setting", Desc(kHostZoned, 2, 2), "1.5", ',', {}, "Incorrect data found in the record."},
      {"comma under dot setting", Desc(kHostZoned, 2, 2), "1,5", '.', {}, "Incorrect data found in the record."},
      {"blank inside", Desc(kHostZoned, 3, 3), "1 2", '.', {}, "Incorrect data found in the record."},
      {"empty", Desc(kHostZoned, 3, 3), "   ", '.', {}, "Incorrect data found in the record."},
      {"leading zeros are not digits", Desc(kHostZoned, 2, 2), "007", '.', {'0', 0x37}, ""},
      {"plus sign", Desc(kHostZoned, 2, 2), " +7", '.', {'0', 0x37}, ""},
      {"ended at a zero byte", Desc(kHostZoned, 2, 2), "12\0""9", '.', {'1', 0x32}, ""},
  };
  for (const ToHostCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Boxes and decimal point outlast a case, so both are set again for each row.
    boxes().clear();
    statement_state().decimalPoint = c.point;
    // strlen would stop at the zero byte and give 2 instead of 4, and the row would no longer test
    // what follows the zero. The row is found by its name, so renaming it means changing this line
    // too.
    size_t len = std::string_view(c.name) == "ended at a zero byte" ? 4 : strlen(c.pc);
    FieldDescriptionEntry e{"AMT", 2, static_cast<int16_t>(len), 0};
    // The bytes start as 0xEE, so a byte the converter leaves unwritten shows up in the
    // comparison.
    Bytes host(c.d.length, 0xEE);
    int n = NumericFieldToHost(PcForm::Text, e, {c.pc, len}, host, c.d, 6, 10);
    if (c.expected.empty()) {
      EXPECT_EQ(n, -1);
    } else {
      EXPECT_EQ(n, c.d.length);
      EXPECT_EQ(host, c.expected);
    }
    if (*c.box) {
      ASSERT_EQ(boxes().size(), 1u);
      EXPECT_EQ(boxes()[0].text.substr(0, strlen(c.box)), c.box);
    } else {
      EXPECT_TRUE(boxes().empty());
    }
  }
}

// Positions are passed counting from 0 and shown counting from 1: record 6 is reported as 7. For a
// text file the last argument is the field's offset, so 10 with a length of 6 gives Start 11 and
// End 17. For DIF and CSV it is the field's index, and 3 is reported as field 4.
TEST_F(FtTest, NumericMessageTexts) {
  program().ProgressWindowOpen = true;
  FieldDescriptor d = Desc(kHostZoned, 5, 5, 2);
  FieldDescriptionEntry e{"AMOUNT", 2, 6, 2};
  Bytes host(5);
  std::string pc = "  12.5";
  ASSERT_EQ(NumericFieldToHost(PcForm::Text, e, pc, host, d, 6, 10), -1);
  ASSERT_EQ(NumericFieldToHost(PcForm::Dif, e, pc, host, d, 6, 3), -1);
  pc = "  1x.50";
  e.length = 7;
  ASSERT_EQ(NumericFieldToHost(PcForm::Csv, e, pc, host, d, 0, 0), -1);
  // The refusal rests on the declared length alone; the text passed here is just 7 characters
  // long.
  e.length = 34;
  ASSERT_EQ(NumericFieldToHost(PcForm::Text, e, pc, host, d, 0, 0), -1);
  ASSERT_EQ(boxes().size(), 4u);
  EXPECT_EQ(boxes()[0].text,
            "Incorrect decimal point in the record.\n\nRecord number: 7\nError range (in Bytes):\n"
            "Start: 11\nEnd: 17\nPC Field Name: AMOUNT\n");
  EXPECT_EQ(boxes()[1].text,
            "Incorrect decimal point in the record.\n\nRecord number: 7\nField Number: 4\n"
            "PC Field Name: AMOUNT\n");
  EXPECT_EQ(boxes()[2].text,
            "Incorrect data found in the record.\n\nRecord number: 1\nField Number: 1\n"
            "PC Field Name: AMOUNT");
  EXPECT_EQ(boxes()[3].text, "The PC field size exceeds the maximum field size for the AS/400.");
  EXPECT_EQ(boxes()[0].owner, MsgOwner::Progress);
  EXPECT_EQ(boxes()[0].icon, MsgIcon::Error);
}

// A value too large for its field can be cut to the largest one it holds, but only after the user
// agrees. The field has 3 digits with 1 decimal, so -1234.5 becomes -99.9, stored as 99 9B.
TEST_F(FtTest, TooManyDigitsAsks) {
  FieldDescriptor d = Desc(kHostPacked, 2, 3, 1);
  FieldDescriptionEntry e{"P", 2, 8, 1};
  std::string pc = " -1234.5";
  Bytes host(2);
  // Without the progress window nothing is shown and it counts as Cancel.
  EXPECT_EQ(NumericFieldToHost(PcForm::Text, e, pc, host, d, 0, 0), -1);
  EXPECT_TRUE(boxes().empty());
  program().ProgressWindowOpen = true;
  // An answer of 1 stands for OK and 0 for Cancel.
  rec().answers = {1};
  ASSERT_EQ(NumericFieldToHost(PcForm::Text, e, pc, host, d, 0, 0), 2);
  EXPECT_EQ(host, (Bytes{0x99, 0x9B}));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].buttons, MsgButtons::OkCancel);
  EXPECT_EQ(boxes()[0].text,
            "Too many digits in the field.\n\nRecord number: 1\nError range (in Bytes):\nStart: 1\n"
            "End: 9\nPC Field Name: P\n\nThe value will be maximized/minimized.  Select 'OK' to "
            "continue.");
  rec().answers = {0};
  EXPECT_EQ(NumericFieldToHost(PcForm::Text, e, pc, host, d, 0, 0), -1);
  // A binary field whose digits allow more than 16 bits hold is limited to them.
  rec().answers = {1, 1};
  // Five digits would allow 99999, but 16 bits end at 32767 and -32768. So 40000 becomes FF 7F and
  // -40000 becomes 00 80, instead of wrapping round to another number.
  FieldDescriptor b = Desc(kHostBinary, 2, 5);
  FieldDescriptionEntry eb{"B", 2, 6, 0};
  ASSERT_EQ(NumericFieldToHost(PcForm::Text, eb, std::string(" 40000"), host, b, 0, 0), 2);
  EXPECT_EQ(host, (Bytes{0xFF, 0x7F}));
  ASSERT_EQ(NumericFieldToHost(PcForm::Text, eb, std::string("-40000"), host, b, 0, 0), 2);
  EXPECT_EQ(host, (Bytes{0x00, 0x80}));
}

// Two characters make one byte, in capitals or small letters. A character that is no hex digit
// fails without a box, while a length other than twice the host length fails with one.
TEST_F(FtTest, HexCharAndCopyToHost) {
  FieldDescriptor h = Desc(kHostHex, 2);
  FieldDescriptionEntry e{"H", 1, 4, 0};
  Bytes host(2);
  EXPECT_EQ(HexFieldToHost(e, std::string("0A1f"), host, h), 2);
  EXPECT_EQ(host, (Bytes{0x0A, 0x1F}));
  EXPECT_EQ(HexFieldToHost(e, std::string("0G00"), host, h), -1);
  EXPECT_TRUE(boxes().empty());
  e.length = 3;
  EXPECT_EQ(HexFieldToHost(e, std::string("0A1"), host, h), -1);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "The PC field size exceeds the maximum field size for the AS/400.");

  FieldDescriptor c = Desc(kHostChar, 3);
  FieldDescriptionEntry ec{"C", 1, 3, 0};
  Bytes h3(3);
  EXPECT_EQ(CharFieldToHost(ec, std::string("ab\""), h3, c), 3);
  EXPECT_EQ(h3, (Bytes{'a', 'b', '"'}));
  ec.length = 4;
  EXPECT_EQ(CharFieldToHost(ec, std::string("abcd"), h3, c), -1);
  // A raw PC field longer than its host field is refused, not run over.
  EXPECT_EQ(CopyFieldToHost(ec, std::string("abcd"), h3, c), -1);
  // A shorter raw field is filled up with zero bytes, and the result is the host field's length,
  // 3, not the 2 bytes that were given.
  ec.length = 2;
  EXPECT_EQ(CopyFieldToHost(ec, std::string("xy"), h3, c), 3);
  EXPECT_EQ(h3, (Bytes{'x', 'y', 0}));
}

// PCFT chooses the form: 1 is converted as text, 3 and 5 as number cells up to 65 characters wide,
// and 2 and 6 are copied unchanged. Types 4 and 7 convert nothing, and neither does an index past
// the table's three fields; these return 0, which is different from the -1 of a failed conversion.
TEST_F(FtTest, ConvertFieldsToHostDispatch) {
  FieldDescriptor h = Desc(kHostHex, 2), z = Desc(kHostZoned, 3, 3), c = Desc(kHostChar, 2);
  struct {
    uint16_t pcft;
    int index;
    const FieldDescriptor* d;
    int16_t pclen;
    std::string pc;
    int result;
    Bytes host;
  } cases[] = {
      {1, 0, &h, 4, "00FF", 2, {0x00, 0xFF}},
      {1, 1, &z, 4, "  -5", 3, {'0', '0', 0xB5}},
      {1, 2, &c, 2, "AB", 2, {'A', 'B'}},
      {5, 1, &z, 65, std::string(61, ' ') + "  -5", 3, {'0', '0', 0xB5}},
      {3, 1, &z, 65, "12", 3, {'0', '1', 0x32}},
      {2, 1, &z, 3, "123", 3, {'1', '2', '3'}},
      {6, 0, &h, 2, "\x0A\x0B", 2, {0x0A, 0x0B}},
      {4, 0, &h, 4, "00FF", 0, {}},
      {7, 0, &h, 4, "00FF", 0, {}},
      {1, 3, &h, 4, "00FF", 0, {}},
  };
  for (const auto& k : cases) {
    FieldDescriptionTable t;
    t.PCFT = k.pcft;
    t.fields = {{"H", 1, 4, 0}, {"Z", 2, 4, 0}, {"C", 1, 2, 0}};
    // The guard is for the row with index 3, which lies past the end of the vector.
    if (k.index < 3) t.fields[k.index].length = k.pclen;
    Bytes host(4, 0xEE);
    EXPECT_EQ(ConvertFieldsToHost(k.pc, host, t, k.index, *k.d, 0, 0), k.result)
        << k.pcft << " " << k.index;
    if (k.result > 0) {
      // The buffer is 4 bytes long and a field may be shorter, so just the bytes reported as
      // written are compared.
      EXPECT_EQ(Bytes(host.begin(), host.begin() + k.result), k.host) << k.pcft;
    }
  }
  FieldDescriptionTable t;
  t.PCFT = 1;
  t.fields = {{"U", 1, 2, 0}};
  Bytes host(4);
  // The PC type is convertible here, but the host type 7 is unknown, and that gives 0 as well.
  EXPECT_EQ(ConvertFieldsToHost(std::string("00"), host, t, 0, Desc(7, 2), 0, 0), 0);
}

// ---- round trips ----

std::string Trim(const std::string& s) { return s.substr(s.find_first_not_of(' ')); }

// host -> PC text -> host, as a text file field.
Bytes TextRoundTrip(const FieldDescriptor& d, const Bytes& host, char point) {
  // NumericFieldToHost reads the point from the statement state while ToPc gets it as an argument.
  // Both must be the same or the way back refuses the text.
  statement_state().decimalPoint = point;
  std::string pc = ToPc(d, host, point);
  FieldDescriptionEntry e{"F", 2, static_cast<int16_t>(pc.size()), static_cast<int16_t>(d.decimals)};
  Bytes back(d.length, 0xEE);
  // A failure gives an empty vector, which cannot equal a host field and so fails the caller's
  // comparison.
  if (NumericFieldToHost(PcForm::Text, e, pc, back, d, 0, 0) != d.length) return {};
  return back;
}

// host -> DIF or CSV number -> normalised cell -> host.
Bytes CellRoundTrip(const FieldDescriptor& d, const Bytes& host, PcForm form) {
  // Cells are written with the fixed cell point, whatever point the statement state holds.
  std::string pc = ToPc(d, host, kCellDecimalPoint);
  std::string norm;
  FieldDescriptionEntry e{"F", 2, 65, static_cast<int16_t>(d.decimals)};
  if (NormalizeNumericCell(Trim(pc), norm, d, e) < 0) return {};
  // Sets the number to the right of a cell 65 wide. The subtraction relies on a successful
  // normalising giving no more than 65 characters; a longer result would wrap the unsigned size.
  std::string cell = std::string(65 - norm.size(), ' ') + norm;
  Bytes back(d.length, 0xEE);
  if (NumericFieldToHost(form, e, cell, back, d, 0, 0) != d.length) return {};
  return back;
}

// A minus zero comes back as zero through a spreadsheet number.
bool IsNegativeZero(const FieldDescriptor& d, const Bytes& host) {
  // True when the text has a minus but no digit from 1 to 9, as in "  -0" or "-.00".
  std::string pc = ToPc(d, host);
  return pc.find_first_of("123456789") == std::string::npos && pc.find('-') != std::string::npos;
}

// Goes through the 65536 values of a 16-bit field with 0, 2 and 5 decimals, and through edge and
// random values of a 32-bit one. Nothing may be lost on the way and no box may appear.
TEST_F(FtTest, BinaryRoundTripEveryValue) {
  for (uint16_t dec : std::initializer_list<uint16_t>{0, 2, 5}) {
    FieldDescriptor d = Desc(kHostBinary, 2, 5, dec);
    // The counter is an int because a 16-bit one could not pass 32767, and the loop would have no
    // proper end.
    for (int v = -32768; v <= 32767; ++v) {
      Bytes host = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
      // ASSERT stops at the first wrong value; EXPECT could report tens of thousands. The rounds
      // with 2 decimals use the comma, so both points are covered.
      ASSERT_EQ(TextRoundTrip(d, host, dec == 2 ? ',' : '.'), host) << v << " dec " << dec;
      if (v % 97 == 0) {
        ASSERT_EQ(CellRoundTrip(d, host, PcForm::Dif), host) << v;
      }
    }
  }
  // The fixed seed gives the same values in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (uint16_t dec : std::initializer_list<uint16_t>{0, 4, 10}) {
    FieldDescriptor d = Desc(kHostBinary, 4, 10, dec);
    // Zero, one, minus one and the two ends of the range are put in by hand, since random values
    // would hardly hit them.
    std::vector<uint32_t> values = {0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF};
    for (int i = 0; i < 20000; ++i) values.push_back(static_cast<uint32_t>(rng()));
    for (uint32_t u : values) {
      Bytes host = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                    static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
      ASSERT_EQ(TextRoundTrip(d, host, '.'), host) << u;
      ASSERT_EQ(CellRoundTrip(d, host, PcForm::Csv), host) << u;
    }
  }
  EXPECT_TRUE(boxes().empty());
}

// A random valid value of up to `digits` digits, as a digit string.
std::string RandomDigits(std::mt19937& rng, int digits) {
  // One value in eight is the largest, to test the full width. Otherwise 0 to `digits` random
  // digits follow leading zeros, so zero and short numbers occur too.
  if (rng() % 8 == 0) return std::string(digits, '9');  // the largest
  int n = std::uniform_int_distribution<int>(0, digits)(rng);
  std::string s(digits - n, '0');
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
  return s;
}

// One character per digit, with the sign in the upper half of the last byte: "12" with a minus
// gives 31 B2. The string must not be empty.
Bytes Zoned(const std::string& digits, bool neg) {
  Bytes b(digits.begin(), digits.end());
  b.back() = static_cast<uint8_t>((b.back() & 15) | (neg ? 0xB0 : 0x30));
  return b;
}

// n bytes hold 2n - 1 digits and the sign. "1234" in 3 bytes is filled up to "01234" and, with a
// plus, gives 01 23 43. There may be no more than 2n - 1 digits, or the count of leading zeros
// would wrap.
Bytes Packed(const std::string& digits, int n, bool neg) {
  std::string nib = std::string(2 * n - 1 - digits.size(), '0') + digits;
  Bytes b(n, 0);
  for (int i = 0; i < 2 * n - 1; ++i)
    b[i / 2] = static_cast<uint8_t>(b[i / 2] | (nib[i] - '0') << (i % 2 ? 0 : 4));
  // The loop leaves the last half byte at 0, so the sign can be put in with a plain OR.
  b[n - 1] |= neg ? 0xB : 0x3;
  return b;
}

// The expected host bytes are built by Zoned and Packed and not by the converters, so an error
// made alike in both directions would still show.
TEST_F(FtTest, ZonedAndPackedRoundTrips) {
  std::mt19937 rng(11);
  for (int digits = 1; digits <= kMaxDigits; ++digits) {
    // No decimals, one, half of the digits and all of them; the last leaves nothing before the
    // point.
    for (int dec : {0, 1, digits / 2, digits}) {
      if (dec > digits) continue;
      FieldDescriptor z = Desc(kHostZoned, static_cast<uint16_t>(digits), static_cast<int16_t>(digits),
                               static_cast<uint16_t>(dec));
      // The fewest bytes that hold the digits and the sign: 5 digits take 3 bytes, and 4 digits
      // also take 3, with one half byte left at zero.
      int n = digits / 2 + 1;
      FieldDescriptor p = Desc(kHostPacked, static_cast<uint16_t>(n), static_cast<int16_t>(digits),
                               static_cast<uint16_t>(dec));
      for (int i = 0; i < 200; ++i) {
        std::string v = RandomDigits(rng, digits);
        bool neg = rng() % 2;
        Bytes zh = Zoned(v, neg), ph = Packed(v, n, neg);
        SCOPED_TRACE(testing::Message() << "digits " << digits << " dec " << dec << " "
                                        << (neg ? "-" : "+") << v);
        // A text file's numeric field holds at most 33 characters.
        if (digits <= 31) {
          // 31 digits with a sign and a point make just those 33 characters. Zoned goes through
          // with "." and packed with ",", so both settings are used.
          ASSERT_EQ(TextRoundTrip(z, zh, '.'), zh);
          ASSERT_EQ(TextRoundTrip(p, ph, ','), ph);
        }
        // The text trip keeps a minus zero and has already been checked. A cell loses its sign, so
        // its bytes could not come back the same.
        if (IsNegativeZero(z, zh)) continue;
        ASSERT_EQ(CellRoundTrip(z, zh, PcForm::Dif), zh);
        ASSERT_EQ(CellRoundTrip(p, ph, PcForm::Csv), ph);
      }
    }
  }
  EXPECT_TRUE(boxes().empty());
}

// ---- number parsing and normalising ----

TEST_F(FtTest, ParseDecimalTextTable) {
  // `digits` comes back without the point, and `pos` counts the digits before it: "  -1.5" gives
  // "15", sign -1 and position 1. Blanks are accepted in front of the number and after its sign,
  // but not at the end.
  struct {
    const char* text;
    char point;
    int ok;
    const char* digits;
    int sign, pos;
  } cases[] = {
      {"123", '.', 1, "123", 1, 3},     {"  -1.5", '.', 1, "15", -1, 1},
      {"+ 7", '.', 1, "7", 1, 1},       {".05", '.', 1, "05", 1, 0},
      {"12.", '.', 1, "12", 1, 2},      {"1,5", ',', 1, "15", 1, 1},
      {"1.5", ',', 0, "", 1, 0},        {"1,5", '.', 0, "", 1, 0},
      {"1.2.3", '.', 0, "", 1, 0},      {"", '.', 0, "", 1, 0},
      {"   ", '.', 0, "", 1, 0},        {"-", '.', 0, "", 1, 0},
      {".", '.', 0, "", 1, 0},          {"12 ", '.', 0, "", 1, 0},
      {"--1", '.', 0, "", 1, 0},        {"1e5", '.', 0, "", 1, 0},
  };
  for (const auto& c : cases) {
    std::string digits;
    int sign = 0, pos = 0;
    int ok = ParseDecimalText(c.text, digits, sign, pos, c.point);
    EXPECT_EQ(ok, c.ok) << c.text;
    // For refused text the other outputs are not compared; their values in the table are mere
    // fillers.
    if (ok) {
      EXPECT_EQ(digits, c.digits) << c.text;
      EXPECT_EQ(sign, c.sign) << c.text;
      EXPECT_EQ(pos, c.pos) << c.text;
    }
  }
}

// The result has exactly the field's decimals and no zero before the point: "0.05" becomes ".05"
// and "12" becomes "12.00". Halves are rounded away from zero, 12.345 to 12.35, and a carry may
// lengthen the number, 9.96 to 10.0. A value that rounds to zero loses its minus. A very small
// exponent gives zero, while a very large one is refused.
TEST_F(FtTest, NormalizeNumericCellTable) {
  struct {
    const char* cell;
    int dec;
    const char* expected;  // nullptr: -1 after a box
  } cases[] = {
      {"1.5E+03", 0, "1500"}, {"12.345", 2, "12.35"}, {"12.7", 0, "13"},
      {"0.05", 2, ".05"},     {"9.96", 1, "10.0"},    {"-99.96", 1, "-100.0"},
      {"12", 2, "12.00"},     {"0", 0, "0"},          {"0.000", 3, ".000"},
      {"-0", 2, ".00"},       {"0.4", 0, "0"},        {"0.7", 0, "1"},
      {"-0.7", 0, "-1"},      {"-0.001", 2, ".00"},   {"1.5e2", 1, "150.0"},
      {"15E-1", 1, "1.5"},    {"1E-30000", 2, ".00"}, {"00012.50", 2, "12.50"},
      {"9.999", 2, "10.00"},  {"1E+30000", 0, nullptr}, {"1E", 0, nullptr},
      {"1Ex", 0, nullptr},    {"1,5", 1, nullptr},    {"abc", 0, nullptr},
      {"", 0, nullptr},
  };
  for (const auto& c : cases) {
    boxes().clear();
    FieldDescriptor d = Desc(kHostPacked, 5, 9, static_cast<uint16_t>(c.dec));
    FieldDescriptionEntry e{"N", 2, 65, static_cast<int16_t>(c.dec)};
    std::string out;
    int n = NormalizeNumericCell(c.cell, out, d, e);
    if (c.expected) {
      EXPECT_EQ(out, c.expected) << c.cell;
      EXPECT_EQ(n, static_cast<int>(out.size())) << c.cell;
      EXPECT_TRUE(boxes().empty()) << c.cell;
    } else {
      EXPECT_EQ(n, -1) << c.cell;
      EXPECT_EQ(boxes().size(), 1u) << c.cell;
    }
  }
}

// The normaliser gets no position as an argument; it takes record and field from the program
// state, where 4 and 1 are shown as 5 and 2. Unlike the text converter, it asks even though no
// progress window is open, and then the main window owns the box.
TEST_F(FtTest, NormalizeTooLongAsksForTheLargestValue) {
  program().ReaderRecord = 4;
  program().ReaderField = 1;
  FieldDescriptor d = Desc(kHostPacked, 4, 7, 2);
  FieldDescriptionEntry e{"AMT", 2, 65, 2};
  std::string out;
  rec().answers = {1};
  // Seven digits with two decimals allow 99999.99 at most, so the value becomes that with its
  // minus, 9 characters in all.
  ASSERT_EQ(NormalizeNumericCell("-1E80", out, d, e), 9);
  EXPECT_EQ(out, "-99999.99");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].owner, MsgOwner::Main);
  // 63 is the length of the expected beginning; the rest of the message is left unchecked.
  EXPECT_EQ(boxes()[0].text.substr(0, 63),
            "Too many digits in the field.\n\nRecord number: 5\nField Number: 2");
  rec().answers = {0};
  EXPECT_EQ(NormalizeNumericCell(std::string(70, '9'), out, d, e), -1);
  // 62 integer digits, the point and two decimals are exactly 65 characters;
  // a rounding carry past that asks too.
  EXPECT_EQ(NormalizeNumericCell(std::string(62, '9') + ".99", out, d, e), 65);
  rec().answers = {0};
  // .995 rounds up and carries through all 62 nines, giving a 1 with 62 zeros, the point and two
  // decimals: 66 characters, one too many.
  EXPECT_EQ(NormalizeNumericCell(std::string(62, '9') + ".995", out, d, e), -1);
}

// Adds one at the given index and carries to the left, passing over the point or comma: in "12.39"
// the 9 becomes 0 and the 3 becomes 4. When the digits run out, a 1 goes in behind the sign and
// the result is 1, which tells the caller that the text has grown. "199" finds room for its carry
// and returns 0.
TEST_F(FtTest, RoundUpDigitsTable) {
  struct {
    const char* text;
    int pos;
    const char* expected;
    int carry;
  } cases[] = {
      {"12.34", 4, "12.35", 0}, {"12.39", 4, "12.40", 0}, {"9.99", 3, "10.00", 1},
      {"-9.9", 3, "-10.0", 1},  {".99", 2, "1.00", 1},    {"-", 0, "-1", 1},
      {"", -1, "1", 1},         {"199", 2, "200", 0},     {"1,99", 3, "2,00", 0},
  };
  for (const auto& c : cases) {
    std::string t = c.text;
    EXPECT_EQ(RoundUpDigits(t, c.pos), c.carry) << c.text;
    EXPECT_EQ(t, c.expected) << c.text;
  }
}

// ---- DIF and CSV output, record conversion ----

TEST_F(FtTest, DifCellsAndCsvValues) {
  // A DIF number loses its leading blanks and is written as "0,value" with a V line. Text is
  // written as "1,0" with a quoted line, without its trailing blanks and with inner quotes
  // doubled.
  DifArea dif;
  AppendDifCell(dif, "  -12", true);
  AppendDifCell(dif, "AB  ", false);
  AppendDifCell(dif, "say \"hi\" ", false);
  EXPECT_EQ(dif.cells, "0,-12\r\nV\r\n1,0\r\n\"AB\"\r\n1,0\r\n\"say \"\"hi\"\"\"\r\n");
  // Just the first character of the separator ";x" is used, and none stands before the first
  // value. A text of blanks still gives an empty pair of quotes, so the columns stay in place.
  CsvArea csv{"", ";x"};
  AppendCsvValue(csv, "  1.5", true);
  AppendCsvValue(csv, "a\"b ", false);
  AppendCsvValue(csv, "   ", false);
  EXPECT_EQ(csv.line, "1.5;\"a\"\"b\";\"\"");
}

// A record of four fields, one for each kind of conversion, laid out as the descriptors say: 4
// bytes of text, 3 packed, 2 binary and 1 hex, 10 bytes in all.
struct RecordFixture : FtTest {
  void SetUp() override {
    FtTest::SetUp();
    auto& t = program().descriptors;
    t.entries[0] = Desc(kHostChar, 4, 0, 0, "NAME");
    t.entries[1] = Desc(kHostPacked, 3, 5, 2, "AMT");
    t.entries[2] = Desc(kHostBinary, 2, 4, 0, "QTY");
    t.entries[3] = Desc(kHostHex, 1, 0, 0, "FLAG");
    t.count = 4;
    record = {'A', '"', ' ', ' ', 0x12, 0x34, 0x5B, 0x07, 0x00, 0xC1};
    // The buffer is far longer than the record, so the converter has to take the record's length
    // from the descriptors and not from the buffer.
    record.resize(kTransferBufferSize);
  }
  Bytes record;
};

// The converted record is 19 characters: 4 of text, 7 for the amount, 6 for the 16-bit number and
// 2 hex digits. It is made for DIF and CSV too, beside their cells. The count query leaves even a
// text file's record unconverted, while a listing converts for every file type shown and uses the
// PC's point.
TEST_F(RecordFixture, RecordToPcByFileType) {
  statement_state().decimalPoint = ',';
  // The length is given because the bytes contain a zero, at which a plain literal would end.
  const std::string raw("A\"  \x12\x34\x5B\x07\x00\xC1", 10);
  struct {
    int16_t type;
    bool count, listing;
    std::string pc;
    const char* dif;
    const char* csv;
  } cases[] = {
      {kPcText, false, false, "A\"  -123,45     7C1", "", ""},
      // DIF and CSV numbers always take "." whatever the PC's point.
      {kPcDif, false, false, "A\"  -123.45     7C1",
       "1,0\r\n\"A\"\"\"\r\n0,-123.45\r\nV\r\n0,7\r\nV\r\n1,0\r\n\"C1\"\r\n", ""},
      {kPcCsv, false, false, "A\"  -123.45     7C1", "", "\"A\"\"\",-123.45,7,\"C1\""},
      {kPcRandom, false, false, raw, "", ""},
      {kPcNoConversion, false, false, raw, "", ""},
      {kPcText, true, false, raw, "", ""},
      // A listing converts by host type and makes no cells.
      {kPcRandom, false, true, "A\"  -123,45     7C1", "", ""},
      {kPcDif, false, true, "A\"  -123,45     7C1", "", ""},
  };
  // File type and both modes are set anew for each row, since they stay in the program state from
  // the row before.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << c.count << c.listing);
    program().profile.PCFILETYPE = c.type;
    program().CountQueryActive = c.count;
    program().CatalogueListingActive = c.listing;
    std::string pc;
    DifArea dif;
    CsvArea csv{"", ","};
    EXPECT_EQ(ConvertRecordToPc(record, pc, &dif, &csv), static_cast<int>(c.pc.size()));
    EXPECT_EQ(pc, c.pc);
    EXPECT_EQ(dif.cells, c.dif);
    EXPECT_EQ(csv.line, c.csv);
  }
}

TEST_F(RecordFixture, RecordFailures) {
  std::string pc;
  // An unknown type in the middle makes the whole record fail, with one box.
  program().descriptors.entries[2].type = 7;
  EXPECT_EQ(ConvertRecordToPc(record, pc, nullptr, nullptr), -1);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Unknown AS/400 data type found.");
  // Fields beyond the 4096-byte record are never read.
  program().descriptors.entries[2] = Desc(kHostChar, 4090);
  boxes().clear();
  // The lengths add up to 4 + 3 + 4090 + 1 = 4098, past the limit, although the single field of
  // 4090 would be allowed by itself.
  EXPECT_EQ(ConvertRecordToPc(record, pc, nullptr, nullptr), -1);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Total length of record exceeds 4096 bytes.");
  // A host file without fields gives an empty PC record.
  program().descriptors.count = 0;
  // The failed calls may have left text in the string, so it is cleared before the empty case.
  pc.clear();
  EXPECT_EQ(ConvertRecordToPc(record, pc, nullptr, nullptr), 0);
}

// A template is 34 bytes: the type, two bytes whose meaning depends on the type, the name padded
// with blanks from byte 3, and the digits in the last byte. For a packed field the two bytes are
// length and decimals, here 5 and 2.
TEST_F(FtTest, FieldTemplates) {
  Bytes t(34, ' ');
  t[0] = kHostPacked;
  t[1] = 5;
  t[2] = 2;
  memcpy(&t[3], "AMOUNT", 6);
  t[33] = 9;
  FieldDescriptor d;
  ASSERT_TRUE(ParseFieldTemplate(t, d));
  EXPECT_EQ(d.type, kHostPacked);
  EXPECT_EQ(d.length, 5);
  EXPECT_EQ(d.decimals, 2);
  EXPECT_EQ(d.digits, 9);
  EXPECT_EQ(d.name, "AMOUNT");
  // Nine digits are just what 5 packed bytes hold, 2 * 5 - 1.
  EXPECT_TRUE(ValidDescriptor(d));
  // For a character field the same two bytes form one length, low byte first: 0x10 + 0x01 * 256 =
  // 272, with no decimals. The digits byte is signed, so 0xFF reads as -1.
  t[0] = kHostChar;
  t[1] = 0x10;
  t[2] = 0x01;
  t[33] = 0xFF;
  ASSERT_TRUE(ParseFieldTemplate(t, d));
  EXPECT_EQ(d.length, 272);
  EXPECT_EQ(d.decimals, 0);
  EXPECT_EQ(d.digits, -1);
  // One byte short of a whole template is refused, so the digits byte at the end is not read from
  // beyond the data.
  EXPECT_FALSE(ParseFieldTemplate(std::span(t).first(33), d));
  // The limits as pairs of good and bad: a binary field of 3 bytes, more decimals than the type
  // allows, a packed field without digits, an empty character field and an unknown type are
  // refused. The largest accepted are 63 packed digits in 32 bytes, all of them decimals, and 4096
  // characters, the size of a whole record.
  struct {
    FieldDescriptor d;
    bool valid;
  } v[] = {
      {Desc(kHostBinary, 3, 5), false},      {Desc(kHostBinary, 2, 4, 6), false},
      {Desc(kHostZoned, 5, 5, 6), false},    {Desc(kHostZoned, 64, 63), false},
      {Desc(kHostPacked, 32, 63, 63), true}, {Desc(kHostPacked, 3, 0), false},
      {Desc(kHostChar, 0), false},           {Desc(kHostChar, 4096), true},
      {Desc(9, 4), false},
  };
  for (const auto& c : v)
    EXPECT_EQ(ValidDescriptor(c.d), c.valid) << int(c.d.type) << " " << c.d.length;
}

}  // namespace
