// The data stream interpreter: records in, model and responses out.
#include <functional>
#include <string>
#include <vector>

#include "engine_test_util.h"

using namespace enginetest;

namespace {

// Gives the tests their own suite name and adds nothing to the fixture, so feed() and the setup
// come from EngineTest. Tests that loop over cases call s5250_reset_model() themselves, because
// the fixture cannot reset between the turns of a loop.
class Interpret : public EngineTest {};

// Turns a 1-based row and column, as the orders carry them, into a 0-based cell index: off(2, 5)
// is 1 * 80 + 4 = 84. It holds for the 80-column screen only; the wide-screen test works out its
// cells with 132.
int off(int row, int col) { return (row - 1) * 80 + (col - 1); }

// A record body that clears the screen and writes `orders` with CC1 CC2 00 00.
Bytes wtd(const std::string& orders) { return hex("0440 0411 0000 " + orders); }

// The orders are only the part after the Write to Display control characters; wtd() puts the Clear
// Unit and the command in front. The check then runs on the model as the whole record left it.
struct OrderCase {
  const char* name;
  std::string orders;
  std::function<void(const S5250Model&)> check;
};

TEST_F(Interpret, OrdersChangeTheModel) {
  const std::vector<OrderCase> cases = {
      {"SBA then data", "110205 c1c2",
       [](const S5250Model& m) {
         // SBA takes a row and a column byte, so 11 02 05 sets cell 84. Each data byte then moves
         // the write address on by one, which leaves it at 86, the cell after the last one
         // written.
         EXPECT_EQ(m.ps[off(2, 5)], 0xC1);
         EXPECT_EQ(m.ps[off(2, 6)], 0xC2);
         EXPECT_EQ(m.write_address, off(2, 7));
       }},
      {"SBA row 1 column 0 then an attribute sets only the current attribute", "110100 22",
       [](const S5250Model& m) {
         // Row 1 column 0 is the one accepted column 0 and stands for address -1, before the first
         // cell. The attribute 0x22 is kept as its low five bits, 0x02, and neither the screen nor
         // the address moves.
         EXPECT_EQ(m.current_attribute, 0x02);
         EXPECT_EQ(m.ps[0], 0x20);  // left by Clear Unit
         EXPECT_EQ(m.write_address, -1);
       }},
      {"SBA row 1 column 0 then a byte below 0x20 that is no order: taken, no attribute", "110100 22 05",
       [](const S5250Model& m) {
         EXPECT_EQ(m.current_attribute, 0x02) << "0x05 translates to no attribute";
         EXPECT_EQ(m.write_address, -1);
         EXPECT_EQ(m.pending_response_len, 0u) << "no negative response";
       }},
      {"RA fills up to and including the addressed cell", "110101 020105 c1",
       [](const S5250Model& m) {
         // The end address is inclusive: from cell 0 to row 1 column 5, which is cell 4, makes
         // five cells. The write address then rests on cell 5, just after the fill.
         for (int c = 0; c < 5; ++c) EXPECT_EQ(m.ps[c], 0xC1) << c;
         EXPECT_EQ(m.ps[5], 0x00);
         EXPECT_EQ(m.write_address, 5);
       }},
      {"EA type 00 erases characters", "110101 c1c2c3c4 110101 03010302 00",
       [](const S5250Model& m) {
         // The order reads row 1, column 3, length 2, type 00. The length byte counts itself, so 2
         // means a single type byte follows. Cells 0 to 2 are erased, and cell 3 shows that the
         // end address is inclusive.
         EXPECT_EQ(m.ps[0], 0x00);
         EXPECT_EQ(m.ps[2], 0x00);
         EXPECT_EQ(m.ps[3], 0xC4);
         EXPECT_EQ(m.write_address, 3);
       }},
      {"EA type 02 leaves the characters", "110101 c1c2c3c4 110101 03010302 02",
       [](const S5250Model& m) { EXPECT_EQ(m.ps[0], 0xC1); }},
      {"TD stores bytes as they are", "110101 10 0003 010415",
       [](const S5250Model& m) {
         // These three values would be orders or an escape in normal data. Inside transparent data
         // the two-byte count, here 3, decides how many bytes are stored before orders are looked
         // for again.
         EXPECT_EQ(m.ps[0], 0x01);
         EXPECT_EQ(m.ps[1], 0x04);
         EXPECT_EQ(m.ps[2], 0x15);
         EXPECT_EQ(m.write_address, 3);
       }},
      {"IC sets the home", "130305",
       [](const S5250Model& m) {
         EXPECT_EQ(m.insert_cursor, off(3, 5));
         EXPECT_EQ(m.home, off(3, 5));
       }},
      {"MC moves the cursor", "140305",
       [](const S5250Model& m) { EXPECT_EQ(m.cursor, off(3, 5)); }},
      {"WEA is consumed with its two parameters", "110101 12 01f0 c1",
       [](const S5250Model& m) {
         // If 01 and F0 were not taken as parameters, they would be read as an order and a data
         // byte, and C1 would not land in cell 0.
         EXPECT_EQ(m.ps[0], 0xC1);
         EXPECT_EQ(m.ps[1], 0x00);
       }},
      {"WDSF is skipped by its length", "110101 15 0005 d95000 c1",
       [](const S5250Model& m) { EXPECT_EQ(m.ps[0], 0xC1); }},
      {"SF defines an input field and closes it", "110201 1d 4000 24 0005",
       [](const S5250Model& m) {
         ASSERT_EQ(m.field_count, 1);
         // The attribute takes cell 80, where the order stood, so five data cells run from 81 to
         // 85 and the closing attribute 0x20 lands on 86. The write address is the first data
         // cell, so text that follows fills the field.
         EXPECT_EQ(m.ps[80], 0x24);
         EXPECT_EQ(s5250_field_start(m, 0), 81);
         EXPECT_EQ(s5250_field_end(m, 0), 85);
         EXPECT_EQ(m.ps[86], 0x20);
         EXPECT_EQ(m.write_address, 81);
       }},
      {"SF signed numeric keeps a sign cell", "110215 1d 4700 20 0005",
       [](const S5250Model& m) {
         ASSERT_EQ(m.field_count, 1);
         // Column 0x15 is 21, so the attribute is cell 100 and the five cells are 101 to 105. The
         // recorded end is 104: the last cell is kept for the sign and lies outside the stored
         // range, so code that clears or reads the field must add it.
         EXPECT_EQ(s5250_field_start(m, 0), 101);
         EXPECT_EQ(s5250_field_end(m, 0), 104);
       }},
      {"SF output-only makes no entry", "110201 1d 22 0005",
       [](const S5250Model& m) {
         // Without a field format word ahead of the attribute the order only writes the attribute.
         // No table entry is made, so such a field cannot be reached by index.
         EXPECT_EQ(m.field_count, 0);
         EXPECT_EQ(m.ps[80], 0x22);
       }},
      {"SF FCWs: resequence, transparent, modulus 11", "110201 1d 4800 8005 8401 b140 20 0003",
       [](const S5250Model& m) {
         ASSERT_EQ(m.field_count, 1);
         const uint8_t* e = s5250_field(m, 0);
         // This is not the received byte passed through. Only the low six bits are stored, 0x48
         // becoming 0x08, and the modulus 11 control word then adds 0x40. The modulus 10 case
         // below shows the same with 0x40 becoming 0x00 and then 0x80.
         EXPECT_EQ(e[kFeFfw1], 0x48);
         EXPECT_EQ(e[kFeReseq], 5);
         EXPECT_EQ(e[kFeFlags], kFfFlagTransparent);
         // The field arrives with its modified bit, 0x08, already on, so the screen-wide flag must
         // be set without any typing.
         EXPECT_TRUE(m.fields_modified);
       }},
      {"SF modulus 10 and an unknown FCW", "110201 1d 4000 b1a0 8801 20 0003",
       [](const S5250Model& m) { EXPECT_EQ(s5250_field(m, 0)[kFeFfw1], 0x80); }},
      {"SOH of length 7 takes resequence start and AID masks", "01 07 00 00 02 00 01 02 03",
       [](const S5250Model& m) {
         // The seven bytes after the length are 00 00 02 00 01 02 03: the third is the resequence
         // start, the fourth the error row and the last three the masks. An error row of 0 leaves
         // the default, 25.
         EXPECT_EQ(m.resequence_start, 2);
         EXPECT_EQ(m.aid_masks[0], 1);
         EXPECT_EQ(m.aid_masks[1], 2);
         EXPECT_EQ(m.aid_masks[2], 3);
         EXPECT_EQ(m.error_row, 25);
       }},
      {"SOH of length 2 sets neither resequence start nor masks", "01 02 00 00",
       [](const S5250Model& m) {
         EXPECT_EQ(m.resequence_start, 0);
         EXPECT_EQ(m.aid_masks[2], 0);
       }},
      {"control bytes that are no order are data", "110101 0e 1c 0f",
       [](const S5250Model& m) {
         EXPECT_EQ(m.ps[0], 0x0E);
         EXPECT_EQ(m.ps[1], 0x1C);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case needs a fresh model, since fields and addresses left by one case would change the
    // next. SCOPED_TRACE names the failing case, as the assertions sit in shared lambdas.
    s5250_reset_model();
    Bytes resp = feed(record(kOpPut, wtd(c.orders)));
    // A put record outside APPC gets no acknowledgement, so any bytes here are a negative
    // response. The hex dump then shows its sense code.
    EXPECT_TRUE(resp.empty()) << to_hex(resp);
    c.check(s5250_model());
  }
}

// Pins the raw bytes because other tests and code reach entries through the kFe offsets. The field
// is signed, so the start is 101 (0x65) and the end 104 (0x68), with the sign cell 105 left out.
TEST_F(Interpret, FieldTableEntryLayoutByteForByte) {
  feed(record(kOpPut, wtd("110215 1d 47e5 8003 8401 20 0005")));
  const uint8_t* e = s5250_field(s5250_model(), 0);
  // reserved, FFW1 (low six bits), FFW2, start LSB first, end LSB first,
  // resequence, flags, then 14 reserved bytes.
  EXPECT_EQ(to_hex(e, 24), "0000" "07" "e5" "6500" "6800" "03" "01" "0000000000000000000000000000");
}

TEST_F(Interpret, RedefinedFieldKeepsPlaceAndCount) {
  feed(record(kOpPut, wtd("110201 1d 4000 20 0005 110401 1d 4000 20 0003")));
  // This record has no Clear Unit, so the two fields are still in the table. An SF at the same
  // attribute cell updates the format words of entry 0, but the new length 9 is not taken: the end
  // stays at 85.
  feed(record(kOpPut, hex("0411 0000 110201 1d 6020 20 0009")));
  const S5250Model& m = s5250_model();
  ASSERT_EQ(m.field_count, 2);
  EXPECT_EQ(s5250_field(m, 0)[kFeFfw1], 0x20);
  EXPECT_EQ(s5250_field(m, 0)[kFeFfw2], 0x20);
  EXPECT_EQ(s5250_field_end(m, 0), 85);
}

TEST_F(Interpret, DefaultResequenceCountsOnlyEntriesMade) {
  // Output-only fields between input fields do not shift the chain.
  feed(record(kOpPut, wtd("110201 1d 22 0003 110301 1d 4000 20 0003 110401 1d 22 0003 "
                          "110501 1d 4000 20 0003")));
  const S5250Model& m = s5250_model();
  ASSERT_EQ(m.field_count, 2);
  // With no resequence control word an entry gets the 1-based number of the entry after it: the
  // first gets 2 and the second 3. Had the output-only fields been counted, these numbers would be
  // higher.
  EXPECT_EQ(s5250_field(m, 0)[kFeReseq], 2);
  EXPECT_EQ(s5250_field(m, 1)[kFeReseq], 3);
}

// The body is the whole record after the header, not wrapped by wtd(), because many cases break
// the command itself. Cases that need an empty field table begin with their own Clear Unit.
struct ErrorCase {
  const char* name;
  std::string body;
  const char* sense;
};

TEST_F(Interpret, BadInputGetsItsNegativeResponse) {
  std::string many_fields;
  // Twenty fields go on a row, four columns apart: attribute, one data cell, closing attribute and
  // a free cell, so none overlap. The last, i = 256, falls on row 13 column 65, well inside the
  // display, which leaves the full table as the only reason for an error.
  for (int i = 0; i < 257; ++i) {
    char buf[32];
    snprintf(buf, sizeof buf, "11%02x%02x 1d 4000 20 0001 ", 1 + i / 20, 1 + (i % 20) * 4);
    many_fields += buf;
  }
  // Several limits are met exactly. A field at row 24 column 71 has its attribute in cell 1910 and
  // its nine cells in 1911 to 1919, which fits; made signed numeric, its sign cell would be 1920,
  // on the message row. Likewise row 24 column 80 is cell 1919, so the first C1 fits and the
  // second fails.
  const std::vector<ErrorCase> cases = {
      {"data before any escape", "11", "10030101"},
      {"unknown command", "0499", "10030101"},
      {"escape without a command", "0440 04", "10030101"},
      {"WTD without its control characters", "0411 00", "10050121"},
      {"SBA row past the display", "0411 0000 11 1901", "10050122"},
      {"SBA row 2 column 0", "0411 0000 11 0200", "10050122"},
      {"SBA column past the row", "0411 0000 11 0151", "10050122"},
      {"SBA cut short", "0411 0000 11 01", "10050121"},
      {"IC column 0", "0411 0000 13 0100", "10050122"},
      {"MC row 0", "0411 0000 14 0001", "10050122"},
      {"RA backwards", "0411 0000 110105 020102 c1", "10050123"},
      {"RA cut short", "0411 0000 02 0105", "10050121"},
      {"EA length byte 1", "0411 0000 03 0105 01 00", "10050122"},
      {"EA attribute type 04", "0411 0000 03 0105 02 04", "1005012d"},
      {"EA types cut short", "0411 0000 03 0105 04 00", "10050121"},
      {"SOH length 0", "0411 0000 01 00", "1005012b"},
      {"SOH length 8", "0411 0000 01 08 0000000000000000", "1005012b"},
      {"SOH cut short", "0411 0000 01 05 0000", "10050121"},
      {"SF inside an existing field", "0440 0411 0000 110201 1d 4000 20 000a 110205 1d 4000 20 0002",
       "10050126"},
      {"SF before an existing field", "0440 0411 0000 110501 1d 4000 20 000a 110201 1d 4000 20 0002",
       "10050126"},
      {"a 257th field", "0440 0411 0000 " + many_fields, "10050129"},
      {"SF past the display", "0440 0411 0000 111846 1d 4000 20 0014", "10050128"},
      {"SF made signed numeric, its sign cell past the display",
       "0440 0411 0000 111847 1d 4000 20 0009 0411 0000 111847 1d 4700 20 0009", "10050128"},
      {"SF of length 0", "0440 0411 0000 110201 1d 4000 20 0000", "10050128"},
      {"SF cut short in its FCWs", "0440 0411 0000 110201 1d 4000 8001", "10050121"},
      {"SF without its length", "0440 0411 0000 110201 1d 20 00", "10050121"},
      {"data past the display", "0440 0411 0000 111850 c1c1", "1005012a"},
      {"TD past the display", "0440 0411 0000 11184f 10 0005 c1c1c1c1c1", "1005012a"},
      {"TD cut short", "0411 0000 10 0005 c1", "10050121"},
      {"WEA cut short", "0411 0000 12 01", "10050121"},
      {"WDSF length past the record", "0411 0000 15 0020 d95000", "10050121"},
      {"WDSF length 3", "0411 0000 15 0003 d9", "10050121"},
      {"attribute at row 1 column 0 not an attribute", "0411 0000 110100 c1", "10050122"},
      {"Roll bottom not below top", "0423 01 05 05", "1005012c"},
      {"Roll count larger than the region", "0423 05 05 07", "1005012c"},
      {"Roll cut short", "0423 01", "10050121"},
      {"CUA parameter not 0", "0420 01", "10030105"},
      {"CUA on a 24 x 80 device", "0420 00", "10030105"},
      {"CUA cut short", "0420", "10050121"},
      {"WSF class not D9", "04f3 0005 d870 00", "10050111"},
      {"WSF type 71", "04f3 0005 d971 00", "10050111"},
      {"WSF length past the record", "04f3 0010 d970 00", "10050121"},
      {"WSF length 4", "04f3 0004 d970 00", "10030101"},
      {"WSF query flag not 0", "04f3 0005 d970 01", "10030101"},
      {"WSF text field with no text-assist mode", "04f3 0006 d931 0000", "10050111"},
      {"WSF cut short", "04f3 0005 d9", "10050121"},
      {"Read MDT with more data", "0452 0000 00", "10030101"},
      {"Read MDT cut short", "0452 00", "10050121"},
      {"Save Screen followed by data", "0402 0440", "10030101"},
      {"Read Screen followed by data", "0462 00", "10030101"},
      {"Write Error Code with no data", "0421", "10050121"},
      {"Write Error Code with an escape right away", "0421 0440", "10030101"},
      {"Write Error Code with a bad cursor order", "0421 13 1a01 c1", "10030101"},
      {"Restore cut short", "0412", "10050121"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s5250_reset_model();
    // The attention byte and the invite are set beforehand so that the zeros checked below prove
    // that the error cleared them, and not that they were zero from the start.
    s5250_model().aid = 0xF1;
    s5250_model().invited = 1;
    Bytes resp = feed(record(kOpPutGet, hex(c.body)));
    // The reply is a 10-byte header and four sense bytes, 14 or 0x0E in all. Byte 7 carries the
    // flag 0x80 that marks an error, and the opcode in byte 9 is 0 even though the record was a
    // put/get.
    EXPECT_EQ(to_hex(resp), std::string("000e12a0000004800000") + c.sense);
    EXPECT_EQ(s5250_model().aid, 0);
    EXPECT_EQ(s5250_model().invited, 0);
    EXPECT_TRUE(s5250_model().sense_kept);
    // The sense is also kept in the model after it has been sent, and must be the same four bytes.
    EXPECT_EQ(to_hex(s5250_model().kept_sense.data(), 4), c.sense);
  }
}

// These commands do not answer through feed(). Save and the two immediate reads leave a number in
// pending_reply, the same number as the record opcode for that job, while the waiting reads store
// their command byte in read_type.
TEST_F(Interpret, CommandsThatQueueAReply) {
  struct Case {
    const char* body;
    uint8_t pending_reply, read_type;
  };
  const Case cases[] = {
      {"0402", 4, 0},         {"0462", 8, 0},         {"0472", 6, 0},
      {"0404 0402", 4, 0},    {"0482 0000", 0, 0x82}, {"0442 0000", 0, 0x42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    s5250_reset_model();
    EXPECT_TRUE(feed(record(kOpPut, hex(c.body))).empty());
    EXPECT_EQ(s5250_model().pending_reply, c.pending_reply);
    EXPECT_EQ(s5250_model().read_type, c.read_type);
  }
}

TEST_F(Interpret, ReadImmediateErrorIsReplacedByTheNextCommand) {
  // Save Screen and Read Screen followed by more data are refused with 10030101, but Read
  // Immediate followed by Clear Unit must send no negative response. The second record then shows
  // that a later Read Immediate still queues its reply.
  Bytes resp = feed(record(kOpPut, hex("0472 0440")));
  EXPECT_TRUE(resp.empty()) << to_hex(resp);
  resp = feed(record(kOpPut, hex("0472")));
  EXPECT_TRUE(resp.empty());
  EXPECT_EQ(s5250_model().pending_reply, 6);
}

TEST_F(Interpret, HeaderChecks) {
  Bytes ok = record(kOpPut, hex("0440"));
  EXPECT_EQ(CheckRecordHeader(ok.data(), static_cast<uint32_t>(ok.size())), 0);
  // The length in the first two bytes must equal the size passed in, so one byte more is refused.
  EXPECT_EQ(CheckRecordHeader(ok.data(), static_cast<uint32_t>(ok.size() + 1)), -2);
  // The length field agrees with the size here, so it is the header being shorter than 10 bytes
  // that is refused.
  Bytes tiny = hex("0006 12a0 0000");
  EXPECT_EQ(CheckRecordHeader(tiny.data(), 6), -2);
  Bytes other = ok;
  other[3] = 0xA1;
  EXPECT_EQ(CheckRecordHeader(other.data(), static_cast<uint32_t>(other.size())), -1);
  Bytes gds = ok;
  // The result 0x40 is the high half of the changed byte 4, 0x4F. This header is reported through
  // an event as well as the return value, so a caller sees neither 0 nor a negative number.
  gds[4] = 0x4F;
  // The handler is a lambda without captures, so the counter has to be static. It is set to 0 on a
  // separate line because an initialiser would run once only and a repeated test would start with
  // the old count.
  static int term_calls;
  term_calls = 0;
  s5250_events().end_requested.subscribe([](void*) { ++term_calls; });
  EXPECT_EQ(CheckRecordHeader(gds.data(), static_cast<uint32_t>(gds.size())), 0x40);
  EXPECT_EQ(term_calls, 1);
}

TEST_F(Interpret, HeaderLengthNot4IsACommunicationError) {
  static int kind, text, term;
  kind = text = term = 0;
  s5250_events().fault.subscribe([](void*, int k, int t) {
    kind = k;
    text = t;
    ++term;
  });
  Bytes r = record(kOpPut, hex("0440"));
  // Byte 6 is the length of the variable part of the header, which record() sets to 4.
  r[6] = 5;
  uint32_t before = s5250_model().ps_changes;
  EXPECT_TRUE(feed(r).empty());
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(text, 87);
  EXPECT_EQ(term, 1);
  // The body holds a Clear Unit, which would have changed the screen. An equal count proves that
  // the fault stopped the record before any command ran.
  EXPECT_EQ(s5250_model().ps_changes, before);
}

TEST_F(Interpret, PrefixBlockIsSkipped) {
  Bytes r = record(kOpPut, hex("03 aabb 0440 0411 0000 c1"));
  // The 0x80 bit in byte 8 says that a prefix block comes before the commands. Its first byte is a
  // length that counts itself: 03 covers 03 AA BB, and the escape after it is the first command.
  r[8] = 0x80;
  EXPECT_TRUE(feed(r).empty());
  EXPECT_EQ(s5250_model().ps[0], 0xC1);
  // A prefix length of 9 with three bytes present runs past the record and gets the same sense as
  // other input that is cut short.
  r = record(kOpPut, hex("09 aabb"));
  r[8] = 0x80;
  EXPECT_EQ(to_hex(feed(r)), "000e12a000000480000010050121");
}

TEST_F(Interpret, SystemRequestFlagRecordIsIgnoredOverTn5250) {
  uint32_t before = s5250_model().ps_changes;
  // Each part of the record would leave a trace if it were handled: the Clear Unit on the screen,
  // the unknown command 0x99 as a negative response and the opcode as an invite.
  Bytes resp = feed(record(kOpInvite, hex("0440 0499"), kFlags1Sysr));
  EXPECT_TRUE(resp.empty());
  EXPECT_EQ(s5250_model().ps_changes, before);
  EXPECT_EQ(s5250_model().invited, 0);
}

// These records have no body, so what is expected comes from the opcode, the first flag byte and
// the transport alone. The acknowledgement is a bare 10-byte header with the opcode repeated in
// its last byte.
struct OpcodeCase {
  const char* name;
  uint8_t opcode;
  uint8_t flags1;
  bool appc;
  const char* response;
  uint16_t invited;
  uint8_t read_type;
  uint8_t pending_reply;
};

TEST_F(Interpret, RecordOpcodes) {
  const std::vector<OpcodeCase> cases = {
      {"invite, read MDT alternate by flags", 1, 0x18, false, "", 1, 0x82, 0},
      {"invite, read MDT by flags", 1, 0x10, false, "", 1, 0x52, 0},
      {"invite, read input by default", 1, 0x00, false, "", 1, 0x42, 0},
      {"put over TN5250", 2, 0, false, "", 0, 0, 0},
      {"put over APPC is acknowledged", 2, 0, true, "000a12a0000004000002", 0, 0, 0},
      {"restore over APPC is acknowledged", 5, 0, true, "000a12a0000004000005", 0, 0, 0},
      {"put/get", 3, 0x10, false, "", 1, 0x52, 0},
      {"save", 4, 0, false, "", 0, 0, 4},
      {"read immediate", 6, 0, false, "", 0, 0, 6},
      {"read screen", 8, 0, false, "", 0, 0, 8},
      {"opcode 13 reads the screen", 13, 0, false, "", 0, 0, 8},
      {"cancel invite is acknowledged over TN5250 too", 10, 0, false, "000a12a000000400000a", 0, 0, 0},
      {"opcodes 7 and 9 do nothing", 7, 0, false, "", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s5250_reset_model();
    // This has to come after the reset, so that the setting for this case is the one in force when
    // the record is fed.
    s5250_model().config.appc = c.appc;
    Bytes resp = feed(record(c.opcode, {}, c.flags1));
    EXPECT_EQ(to_hex(resp), c.response);
    EXPECT_EQ(s5250_model().invited, c.invited);
    EXPECT_EQ(s5250_model().read_type, c.read_type);
    EXPECT_EQ(s5250_model().pending_reply, c.pending_reply);
  }
}

TEST_F(Interpret, MessageLightOpcodes) {
  static int beeps;
  beeps = 0;
  s5250_events().alarm.subscribe([](void*) { ++beeps; });
  uint32_t before = s5250_model().status_changes;
  feed(record(kOpMsgOn, {}));
  EXPECT_TRUE(s5250_model().message_waiting);
  EXPECT_EQ(beeps, 1);
  feed(record(kOpMsgOff, {}));
  EXPECT_FALSE(s5250_model().message_waiting);
  // Both records must count as a status change, one for the light going on and one for it going
  // off, so the count rises by at least two.
  EXPECT_GT(s5250_model().status_changes, before + 1);
}

TEST_F(Interpret, ReadCommandKeepsOpcodeAndUnlocks) {
  feed(record(kOpPutGet, hex("0440 0411 0000 0452 0000")));
  const S5250Model& m = s5250_model();
  EXPECT_EQ(m.read_type, 0x52);
  EXPECT_EQ(m.reply_opcode, 3);
  EXPECT_EQ(m.invited, 1);
  // The Write to Display before it has a CC2 of 00, which does not unlock. It is the read command
  // that frees the keyboard and sets the invite.
  EXPECT_FALSE(s5250_keyboard_locked(m));
  EXPECT_FALSE(m.keyboard_inhibited);
  // An operator error shown keeps the keyboard locked.
  s5250_model().state[0] = kStLocked | kStOperatorError;
  feed(record(kOpPutGet, hex("0442 0000")));
  EXPECT_TRUE(s5250_keyboard_locked(s5250_model()));
  // The read is still recorded while the error keeps the keyboard locked, so only the unlocking is
  // held back.
  EXPECT_EQ(s5250_model().read_type, 0x42);
}

// The expected result for fields A, B and C. There is no member for the modified bit of C, which
// starts off, and b_null is false in every row because a bypass field is not nulled.
struct Cc1Case {
  uint8_t cc1;
  bool a_mdt, a_null, b_mdt, b_null, c_null;
};

TEST_F(Interpret, Cc1ResetsAndNullsFields) {
  // A: input, MDT on; B: bypass, MDT on; C: input, MDT off.
  const std::string setup =
      "110201 1d 4800 20 0003 c1c1c1 110301 1d 6800 20 0003 c2c2c2 110401 1d 4000 20 0003 c3c3c3";
  // The top three bits select the action. 0x40 clears the modified bit of input fields and 0x60
  // that of bypass fields too; 0x80 nulls modified input fields, 0xA0 all input fields. With 0xC0,
  // A is nulled and also loses its modified bit, so the nulling must look at the bit before it is
  // cleared.
  const std::vector<Cc1Case> cases = {
      {0x20, true, false, true, false, false},  {0x40, false, false, true, false, false},
      {0x60, false, false, false, false, false}, {0x80, true, true, true, false, false},
      {0xA0, false, true, true, false, true},   {0xC0, false, true, true, false, false},
      {0xE0, false, true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cc1);
    s5250_reset_model();
    feed(record(kOpPut, wtd(setup)));
    char body[16];
    snprintf(body, sizeof body, "0411 %02x00", c.cc1);
    feed(record(kOpPut, hex(body)));
    const S5250Model& m = s5250_model();
    EXPECT_EQ((s5250_field(m, 0)[kFeFfw1] & kFfwMdt) != 0, c.a_mdt);
    EXPECT_EQ((s5250_field(m, 1)[kFeFfw1] & kFfwMdt) != 0, c.b_mdt);
    // Each field's attribute is in column 1, so column 2 is its first data cell and stands for the
    // whole field.
    EXPECT_EQ(m.ps[off(2, 2)] == 0, c.a_null);
    EXPECT_EQ(m.ps[off(3, 2)] == 0, c.b_null);
    EXPECT_EQ(m.ps[off(4, 2)] == 0, c.c_null);
    // The screen-wide flag has to be worked out again after the bits are cleared: with 0x40 only B
    // is still modified and the flag must stay on.
    EXPECT_EQ(m.fields_modified, c.a_mdt || c.b_mdt);
    EXPECT_TRUE(s5250_keyboard_locked(m));
  }
}

TEST_F(Interpret, NullingASignedFieldTakesTheSignCell) {
  feed(record(kOpPut, wtd("110201 1d 4f00 20 0004 f1f2f360")));
  feed(record(kOpPut, hex("0411 8000")));
  const S5250Model& m = s5250_model();
  // Cells 81 to 83 are the field's stored range and 84 is the sign cell, which held 0x60. Clearing
  // only from start to end would leave an old sign behind.
  for (int c = off(2, 2); c <= off(2, 5); ++c) EXPECT_EQ(m.ps[c], 0) << c;
}

struct CursorCase {
  const char* name;
  std::string body;
  int row, col;
  bool locked;
};

TEST_F(Interpret, Cc2AndTheCursorAfterWriteToDisplay) {
  // CC2 0x08 unlocks the keyboard, and the unlock is what places the cursor. A Move Cursor order
  // comes first, then the home from Insert Cursor, then the first field that is not bypass, then
  // row 1 column 1. The locked case stays on row 1 column 2, where Clear Unit put it.
  const std::vector<CursorCase> cases = {
      {"no orders: first input field", "0440 0411 0008 110301 1d 6000 20 0005 110501 1d 4000 20 0005 "
                                       "0411 0008",
       5, 2, false},
      {"IC before the first input field is the home", "0440 0411 0008 130201 110501 1d 4000 20 0005",
       2, 1, false},
      {"IC after the first input field", "0440 0411 0008 130701 110501 1d 4000 20 0005", 7, 1, false},
      {"no fields and no IC: row 1 column 1", "0440 0411 0008 110501 c1", 1, 1, false},
      {"MC wins over the home", "0440 0411 0008 140a0a 110501 1d 4000 20 0005", 10, 10, false},
      {"CC2 0x40 leaves the cursor", "0440 0411 0008 140a0a 0411 0048 130202", 10, 10, false},
      {"a locked keyboard keeps the cursor", "0440 0411 0000 110501 1d 4000 20 0005", 1, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s5250_reset_model();
    feed(record(kOpPut, hex(c.body)));
    const S5250Model& m = s5250_model();
    EXPECT_EQ(s5250_row_of(m, m.cursor), c.row);
    EXPECT_EQ(s5250_col_of(m, m.cursor), c.col);
    EXPECT_EQ(s5250_keyboard_locked(m), c.locked);
  }
}

TEST_F(Interpret, Cc2IndicatorsAndBeep) {
  static int beeps;
  beeps = 0;
  s5250_events().alarm.subscribe([](void*) { ++beeps; });
  // 0x15 is 0x10, 0x04 and 0x01 together and gives three effects in one write. The 0x22 below is
  // the two bits that switch the message light and the blinking cursor off again.
  feed(record(kOpPut, hex("0411 0015")));
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(s5250_model().message_waiting);
  EXPECT_TRUE(s5250_model().blink_cursor);
  feed(record(kOpPut, hex("0411 0022")));
  EXPECT_FALSE(s5250_model().message_waiting);
  EXPECT_FALSE(s5250_model().blink_cursor);
}

TEST_F(Interpret, ClearUnitState) {
  feed(record(kOpPut, wtd("110201 1d 4800 20 0003 c1")));
  feed(record(kOpPut, hex("0440")));
  const S5250Model& m = s5250_model();
  // The 25 rows are 24 for display and one for messages, so the message row is cells 1920 to 1999.
  // It gets an attribute at each end, and cell 0 gets one too, which is why the cursor starts on
  // cell 1.
  EXPECT_EQ(m.rows, 25);
  EXPECT_EQ(m.columns, 80);
  EXPECT_EQ(m.field_count, 0);
  EXPECT_EQ(m.ps[0], 0x20);
  EXPECT_EQ(m.ps[1920], 0x22);
  EXPECT_EQ(m.ps[1999], 0x27);
  EXPECT_EQ(m.ps[81], 0x00);
  EXPECT_EQ(m.cursor, 1);
  EXPECT_EQ(m.error_row, 25);
  EXPECT_TRUE(s5250_keyboard_locked(m));
  // The message row's plane follows its two attribute cells.
  EXPECT_EQ(m.attribute_plane[1920], 0);
  EXPECT_EQ(m.attribute_plane[1921], 0x02);
  EXPECT_EQ(m.attribute_plane[1998], 0x02);
  EXPECT_EQ(m.attribute_plane[1999], 0);
}

TEST_F(Interpret, ClearUnitAlternateWidensAndClearUnitNarrows) {
  static int refits;
  refits = 0;
  s5250_events().geometry_changed.subscribe([](void*) { ++refits; });
  s5250_model().config.device_caps = kCapWide;
  // Row 27 column 132 exists only on the wide screen, so the write works only if Clear Unit
  // Alternate has changed the size before the next command is read. The Insert Cursor cell is 26 *
  // 132 + 113 = 3545.
  EXPECT_TRUE(feed(record(kOpPut, hex("0420 00 0411 0000 111b84 c1 131b72"))).empty());
  const S5250Model& m = s5250_model();
  EXPECT_NE(m.home, 1);  // the Insert Cursor order's cell, past the narrow screen
  EXPECT_EQ(m.rows, 28);
  EXPECT_EQ(m.columns, 132);
  EXPECT_EQ(m.geometry_flags, 0x08);
  EXPECT_EQ(m.ps[26 * 132 + 131], 0xC1);
  EXPECT_EQ(m.ps[27 * 132], 0x22);
  EXPECT_EQ(m.ps[28 * 132 - 1], 0x27);
  EXPECT_EQ(refits, 1);
  feed(record(kOpPut, hex("0440")));
  EXPECT_EQ(m.columns, 80);
  EXPECT_EQ(m.home, 1);  // a saved screen must restore on the narrow screen
  EXPECT_EQ(refits, 2);
  // The screen is already narrow, so this clear must not raise the event again.
  feed(record(kOpPut, hex("0440")));
  EXPECT_EQ(refits, 2);
}

TEST_F(Interpret, ClearFormatTableKeepsTheScreen) {
  // The setup gives the command something to remove: a field, its modified bit and an Insert
  // Cursor address. The C1 it writes must survive.
  feed(record(kOpPut, wtd("110201 1d 4800 20 0003 c1 130303")));
  feed(record(kOpPut, hex("0450")));
  const S5250Model& m = s5250_model();
  EXPECT_EQ(m.field_count, 0);
  EXPECT_FALSE(m.fields_modified);
  EXPECT_EQ(m.insert_cursor, -1);
  EXPECT_EQ(m.ps[81], 0xC1);
}

// Before row 1 every data byte up to 0x3F is taken; the current attribute
// stays a translated attribute whatever the byte, so a save of the screen
// restores as it was.
TEST_F(Interpret, EveryByteBeforeRowOneKeepsTheCurrentAttributeAnAttribute) {
  // The reference is taken once and read after each reset, so it relies on the reset clearing the
  // model in place.
  const S5250Model& m = s5250_model();
  for (int b = 0; b <= 0x3F; ++b) {
    // Leaves out the order codes and the escape 0x04, which would be read as commands or wait for
    // parameters and not be taken as data.
    if (b == 0x01 || b == 0x02 || b == 0x03 || b == 0x04 || (b >= 0x10 && b <= 0x15) || b == 0x1D) continue;
    SCOPED_TRACE(b);
    s5250_reset_model();
    char orders[16];
    snprintf(orders, sizeof orders, "110100 %02x", b);
    EXPECT_TRUE(feed(record(kOpPut, wtd(orders))).empty()) << "no negative response";
    EXPECT_LE(m.current_attribute, 0x1F);
  }
}

TEST_F(Interpret, WriteErrorCode) {
  feed(record(kOpPut, wtd("110201 c1")));
  feed(record(kOpPut, hex("0421 22 c5d9d9 20")));
  const S5250Model& m = s5250_model();
  EXPECT_EQ(m.ps[1920], 0x22);
  EXPECT_EQ(m.ps[1921], 0xC5);
  EXPECT_EQ(m.ps[1924], 0x20);
  // Both top bits must be set in the state at the current level, together with the geometry flag
  // and the inhibited keyboard; the error shows in all three.
  EXPECT_EQ(m.state[m.level] & 0xC000, 0xC000);
  EXPECT_EQ(m.geometry_flags & 0x01, 0x01);
  EXPECT_TRUE(m.keyboard_inhibited);

  // Cursor orders before the text, and in place of a text byte.
  s5250_reset_model();
  // Neither cursor order takes up a cell of the message row, so C1 and C2 lie next to each other.
  // The later order decides the cursor.
  feed(record(kOpPut, hex("0421 130305 c1c2 130406")));
  EXPECT_EQ(m.ps[1920], 0xC1);
  EXPECT_EQ(m.ps[1921], 0xC2);
  EXPECT_EQ(m.cursor, off(4, 6));

  // Text longer than the row is cut at the row: its first 80 bytes fill
  // the message row, the rest lands nowhere, and the next command runs.
  s5250_reset_model();
  std::string longtext;
  // Ten bytes too many are sent as C9, a value used nowhere else here, so any of them that is
  // stored can be found.
  for (int i = 0; i < 90; ++i) longtext += i < 80 ? (i % 2 ? "c1" : "c2") : "c9";
  // The Roll after the text is valid only if reading picks up again exactly at its escape. An
  // empty response shows that the surplus was consumed and not taken for commands.
  EXPECT_TRUE(feed(record(kOpPut, hex("0421" + longtext + "0423 01 03 06"))).empty());
  for (int c = 0; c < 80; ++c) EXPECT_EQ(m.ps[1920 + c], c % 2 ? 0xC1 : 0xC2) << c;
  for (int i = 2000; i < 2000 + 10; ++i) EXPECT_EQ(m.ps[i], 0x00) << "past the row " << i;
  for (int i = 0; i < 1920; ++i) ASSERT_NE(m.ps[i], 0xC9) << "cut text elsewhere " << i;
}

TEST_F(Interpret, RollUpAndDown) {
  feed(record(kOpPut, wtd("110301 c1 110401 c2 110501 c3 110601 c4")));
  feed(record(kOpPut, hex("0423 01 03 06")));  // up one, rows 3 to 6
  const S5250Model& m = s5250_model();
  EXPECT_EQ(m.ps[off(3, 1)], 0xC2);
  EXPECT_EQ(m.ps[off(4, 1)], 0xC3);
  EXPECT_EQ(m.ps[off(5, 1)], 0xC4);
  EXPECT_EQ(m.ps[off(6, 1)], 0xC4);  // the vacated row keeps its contents
  // The 0x80 bit means down and the rest is the count, so 82 is down two. Before it rows 3 to 6
  // hold C2 C3 C4 C4; row 3 then moves to row 5 and row 4 to row 6.
  feed(record(kOpPut, hex("0423 82 03 06")));  // down two
  EXPECT_EQ(m.ps[off(5, 1)], 0xC2);
  EXPECT_EQ(m.ps[off(6, 1)], 0xC3);
}

// The 5250 query reply, one byte per offset.
TEST_F(Interpret, QueryReplyTextAssistFormOverTn5250) {
  Bytes resp = feed(record(kOpPutGet, hex("04f3 0005 d970 00")));
  // The record length 0x47 is 71 bytes. The inner length 0x3A is 58 and counts from its own first
  // byte at offset 13 to the end, so a change in size has to be made in both.
  EXPECT_EQ(to_hex(resp),
            "004712a0000004000003"  // header, the record's opcode
            "0000" "88" "003a" "d970" "80"
            "0600" "010200" "00000000000000000000000000000000"
            "01" "f3f1f7f9" "f0f0f2" "02" "01" "00" "00000000" "0100" "00" "0000"
            "62" "10" "00000970" "000000000000");
  EXPECT_EQ(s5250_model().invited, 0);  // the reply answers the put/get
}

struct DeviceCase {
  bool text_assist, appc;
  uint8_t caps;
  const char* type_model;  // bytes 40-46
  uint8_t screen;          // byte 60
};

TEST_F(Interpret, QueryReplyDeviceTypes) {
  // The transport, the text-assist setting and the display's abilities together choose the type.
  // The screen byte is simpler: 0x10, plus 0x20 when wide, plus 0x01 when colour, so wide without
  // colour is 0x30.
  const std::vector<DeviceCase> cases = {
      {true, false, kCapWide | kCapColour, "f3f4f7f740c6c3", 0x31},
      {true, false, kCapWide, "f3f4f7f740c6c3", 0x30},
      {true, false, kCapColour, "f3f1f7f9f0f0f2", 0x11},
      {true, true, kCapWide | kCapColour, "f3f4f8f740c8c3", 0x31},
      {true, true, 0, "f3f4f8f740c8c7", 0x10},
      {false, false, kCapWide | kCapColour, "f3f4f7f740c6c3", 0x31},
      {false, false, kCapWide, "f3f1f8f0f0f0f2", 0x30},
      {false, false, kCapColour, "f3f1f7f9f0f0f2", 0x11},
      {false, true, kCapColour, "f3f1f9f740c3f1", 0x11},
      {false, false, 0, "f3f1f9f640c1f1", 0x10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type_model);
    s5250_reset_model();
    // The members are filled by position and start with appc, while DeviceCase starts with
    // text_assist. Both are bool, so a swap would compile without a word.
    s5250_model().config = S5250Config{c.appc, c.text_assist, c.caps, 0x02, false};
    Bytes resp = feed(record(kOpPutGet, hex("04f3 0005 d970 00")));
    ASSERT_EQ(resp.size(), 71u);
    EXPECT_EQ(to_hex(resp.data() + 40, 7), c.type_model);
    EXPECT_EQ(resp[60], c.screen);
    EXPECT_EQ(resp[17], 0x80);
    EXPECT_EQ(resp[18], c.text_assist ? 0x06 : 0x02);
    EXPECT_EQ(resp[47], 0x02);
  }
}

TEST_F(Interpret, QueryReplyWinsOverTheAcknowledgement) {
  s5250_model().config.appc = true;
  Bytes resp = feed(record(kOpPut, hex("04f3 0005 d970 00")));
  // A put over APPC would otherwise return the 10-byte acknowledgement. Exactly 71 bytes means the
  // query reply is sent in its place and not with it.
  EXPECT_EQ(resp.size(), 71u);
}

TEST_F(Interpret, TextFieldsGoToTheTextAssistParser) {
  static size_t seen;
  seen = 0;
  // The port is static so that the pointer stays valid after the test body. The result 0 accepts
  // the fields, and 10 becomes a negative response with sense 1005011c.
  static const S5250Ports ports = {.parse_text_fields = [](void*, std::span<const uint8_t> f) {
    seen = f.size();
    return f[3] == 0x32 ? 10 : 0;
  }};
  s5250_connect_ports(&ports, nullptr);
  EXPECT_TRUE(feed(record(kOpPut, hex("04f3 0006 d931 0000 0440"))).empty());
  // Six bytes of field and two of the escape and command behind it. The parser is given everything
  // left, so it must go by the length in the field itself.
  EXPECT_EQ(seen, 8u);  // the field and the rest of the record
  EXPECT_EQ(to_hex(feed(record(kOpPut, hex("04f3 0006 d932 0000")))), "000e12a00000048000001005011c");
}

TEST_F(Interpret, PcCommandTriggerWithoutLauncherHidesAndSendsEnter) {
  // Marker at cells 2 to 6, cell 1 = 0: nothing is started.
  feed(record(kOpPutGet, hex("0440 0411 0000 110101 27 00 fcd7c3d640 838082 00 81 c1c2 110301 22 c1 "
                             "0452 0000")));
  const S5250Model& m = s5250_model();
  EXPECT_EQ(m.aid, 0xF1);
  // The read command at the end would normally unlock the keyboard. Here the answer has already
  // been given with F1, so it stays locked.
  EXPECT_TRUE(s5250_keyboard_locked(m));
  EXPECT_EQ(m.ps[off(3, 1)], 0x27);  // attributes hidden
  EXPECT_EQ(m.invited, 1);
}

TEST_F(Interpret, PcCommandTriggerStartsThroughTheLauncher) {
  // Records each start in order. Returning 2 makes every start look failed, which is what brings
  // on the second attempt.
  static std::vector<std::string> runs;
  runs.clear();
  static const S5250Ports ports = {.win_exec = [](void*, const char* cmd) -> std::optional<unsigned> {
    runs.push_back(cmd);
    return 2;  // file not found: the second form follows
  }};
  s5250_connect_ports(&ports, nullptr);
  // Cell 1 nonzero, type 0x80, command "dir".
  feed(record(kOpPutGet, hex("0440 0411 0000 110101 27 80 fcd7c3d640 838082 00 80 8489 99 00 "
                             "0452 0000")));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], "dir");
  EXPECT_EQ(runs[1], "NB400PCO.EXE S \"dir\"");
  // Cell 15 held the 00 that ends the command text, after 84 89 99 in cells 12 to 14.
  EXPECT_EQ(s5250_model().ps[15], 0x37);
  // A quote in the text is never placed inside the quoted argument.
  runs.clear();
  s5250_reset_model();
  feed(record(kOpPutGet, hex("0440 0411 0000 110101 27 80 fcd7c3d640 838082 00 80 847f99 00 "
                             "0452 0000")));
  // 0x7F is the quote in EBCDIC. The launcher still reports failure, so the second form would
  // follow as before if the quote did not prevent it.
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(Interpret, MarkerScreenIsNoticed) {
  static int seen;
  seen = 0;
  static const S5250Ports ports = {.marker_screen_text = [](void*) { return "ABC"; }};
  s5250_connect_ports(&ports, nullptr);
  s5250_events().marker_screen_seen.subscribe([](void*) { ++seen; });
  // C1 C2 C3 is ABC in EBCDIC, the text the port returns. The second record differs in its last
  // letter only and must not raise the event.
  feed(record(kOpPut, hex("0440 0411 0008 110514 c1c2c3")));
  EXPECT_EQ(seen, 1);
  feed(record(kOpPut, hex("0440 0411 0008 110514 c1c2c4")));
  EXPECT_EQ(seen, 1);
}

TEST_F(Interpret, NothingIsWrittenPastTheScreenInUse) {
  // A field ending on the last display cell sets no closing attribute on
  // the message row.
  feed(record(kOpPut, wtd("11184b 1d 4000 20 0005")));
  const S5250Model& m = s5250_model();
  ASSERT_EQ(m.field_count, 1);
  // The attribute is on row 24 column 75, cell 1914, so five cells end on 1919. The closing
  // attribute would be cell 1920, which must still hold the 0x22 from Clear Unit.
  EXPECT_EQ(s5250_field_end(m, 0), 1919);
  EXPECT_EQ(m.ps[1920], 0x22);
}

TEST_F(Interpret, ErrorsUseTheLoadedSenseTable) {
  static std::array<uint8_t, kS5250ErrorTableSize> table;
  table = s5250_builtin_error_table();
  // Entries are four sense bytes each, so this is the last byte of entry 2, counted from 0.
  // Changing one byte of a copy shows that the reply, 10030101 with the built-in table, is taken
  // from the loaded one.
  table[2 * 4 + 3] = 0x99;
  static const S5250Ports ports = {.load_rcdata = [](void*, const char* name) {
    return std::string(name) == "ERROR" ? std::span<const uint8_t>(table) : std::span<const uint8_t>();
  }};
  s5250_connect_ports(&ports, nullptr);
  EXPECT_EQ(to_hex(feed(record(kOpPut, hex("0499")))), "000e12a000000480000010030199");
}

}  // namespace
