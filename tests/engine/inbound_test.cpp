// Inbound records: read replies by read command, AID and transport, the
// save-screen record and Restore Screen.
#include <functional>
#include <initializer_list>
#include <utility>
#include <random>

#include "engine_test_util.h"

using namespace enginetest;

namespace {

class Inbound : public EngineTest {};

// A negative response (flags1 ERR); an acknowledgement is not one.
bool negative(const Bytes& r) { return r.size() >= 8 && (r[7] & 0x80); }

// Goes by the stored `send_length`, not by the builder's return value, so a test can check the two
// against each other.
Bytes sent() {
  const S5250Model& m = s5250_model();
  return Bytes(m.send.begin(), m.send.begin() + m.send_length);
}

// The host's screen, then the operator's AID; returns the read reply.
Bytes answer(const std::string& body, uint8_t aid, uint16_t cursor = 0) {
  feed(record(kOpPutGet, hex(body)));
  S5250Model& m = s5250_model();
  // Set after the record is interpreted, because the host's screen may place the cursor itself.
  m.cursor = cursor;
  s5250_lock_keyboard(m);
  m.aid = aid;
  // Without an invitation the builder returns 0 and the answer is empty.
  const uint32_t n = s5250_build_read_reply();
  return Bytes(m.send.begin(), m.send.begin() + n);
}

// Two fields on row 2: "AB" then nulls (MDT on), and an untouched one.
const std::string kTwoFields =
    "0440 0411 0000 110201 1d 4800 20 0005 c1c2 110301 1d 4000 20 0003 c3 ";

// `reply` is the complete record in hex, header included. The first one reads: length 0x12 (10
// header bytes, 3 for cursor and AID, 5 for the field), cursor row 1 column 1 with AID F1, then 11
// 02 02 for the field's first data cell and C1 C2. The field starts in column 2 since its
// attribute byte takes column 1.
struct ReplyCase {
  const char* name;
  std::string body;
  uint8_t aid;
  bool appc, passthru;
  const char* reply;
};

TEST_F(Inbound, ReadReplies) {
  // In the F3 case `substr(15)` drops "0440 0411 0000 " from the shared screen so that a header
  // order can come before the fields. Its last byte, 04, is mask 3, whose bit 2 belongs to AID
  // 0x33. In the signed numeric case four cells give three bytes: the minus sign moves into the
  // zone of the last digit, F3 becoming D3. Over APPC byte 8 is 80 and a six-byte block follows
  // the header, unless pass-through is on.
  const std::vector<ReplyCase> cases = {
      {"Read MDT, Enter, modified field trimmed", kTwoFields + "0452 0000", 0xF1, false, false,
       "001212a0000004000003" "0101f1" "110202c1c2"},
      {"Read MDT, no field modified", "0440 0411 0000 110201 1d 4000 20 0003 0452 0000", 0xF1,
       false, false, "000d12a0000004000003" "0101f1"},
      {"Read MDT, F3 suppressed by mask 3", "0440 0411 0000 01 07 000000000000 04 " +
                                                kTwoFields.substr(15) + "0452 0000",
       0x33, false, false, "000d12a0000004000003" "010133"},
      {"Read MDT, Help never sends fields", kTwoFields + "0452 0000", 0xF3, false, false,
       "000d12a0000004000003" "0101f3"},
      {"Read MDT Alternate keeps nulls inside the data", "0440 0411 0000 110201 1d 4800 20 0005 c1 "
                                                         "110204 c2 0482 0000",
       0xF1, false, false, "001312a0000004000003" "0101f1" "110202c100c2"},
      {"Read MDT sends nulls inside as blanks", "0440 0411 0000 110201 1d 4800 20 0005 c1 "
                                                "110204 c2 0452 0000",
       0xF1, false, false, "001312a0000004000003" "0101f1" "110202c140c2"},
      {"signed numeric with a minus sign cell", "0440 0411 0000 110201 1d 4f00 20 0004 f1f2f360 "
                                                "0452 0000",
       0xF1, false, false, "001312a0000004000003" "0101f1" "110202f1f2d3"},
      {"transparent field", "0440 0411 0000 110201 1d 48008401 20 0003 c100c3 0452 0000", 0xF1,
       false, false, "001312a0000004000003" "0101f1" "100003c100c3"},
      {"Read MDT over APPC carries the cursor block", kTwoFields + "0452 0000", 0xF1, true, false,
       "001812a0000004008003" "060101f10000" "0101f1" "110202c1c2"},
      {"Read Input sends every field, untrimmed", kTwoFields + "0442 0000", 0xF1, false, false,
       "001512a0000004000003" "0101f1" "c1c2404040" "c34040"},
      {"Read Input over APPC: cursor block only", kTwoFields + "0442 0000", 0xF1, true, false,
       "001812a0000004008003" "060101f10000" "c1c2404040" "c34040"},
      {"Read Input, pass-through interface", kTwoFields + "0442 0000", 0xF1, true, true,
       "001512a0000004000003" "0101f1" "c1c2404040" "c34040"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s5250_reset_model();
    // Both flags are set for every case, so neither carries over from the one before.
    s5250_model().config.appc = c.appc;
    s5250_model().config.passthru = c.passthru;
    EXPECT_EQ(to_hex(answer(c.body, c.aid)), c.reply);
    // Building the reply uses up the AID, the invitation and the read command, so the same key
    // press can't be answered twice.
    EXPECT_EQ(s5250_model().aid, 0);
    EXPECT_EQ(s5250_model().invited, 0);
    EXPECT_EQ(s5250_model().read_type, 0);
  }
}

TEST_F(Inbound, ReplyOpcodeIsTheRecordsWhenNotInvitedByPutGet) {
  feed(record(kOpPut, hex(kTwoFields + "0452 0000")));
  S5250Model& m = s5250_model();
  EXPECT_EQ(m.reply_opcode, kOpPut);
  // Set by hand, so that the opcode is tested for a read that did not come with Put/Get, whose
  // replies carry 03.
  m.invited = 1;
  m.aid = 0xF1;
  // Guards the next line: offset 9 is part of the reply only if it has at least ten bytes.
  ASSERT_GT(s5250_build_read_reply(), 9u);
  EXPECT_EQ(m.send[9], kOpPut);
}

// The screen has fields but no read command, so an AID alone produces nothing.
TEST_F(Inbound, NoReplyWithoutAnInvitation) {
  feed(record(kOpPut, hex(kTwoFields)));
  s5250_model().aid = 0xF1;
  EXPECT_EQ(s5250_build_read_reply(), 0u);
}

TEST_F(Inbound, AidMasksSuppressFunctionKeyFields) {
  struct Case {
    uint8_t aid;
    int mask;  // 0..2 = mask 1..3
    uint8_t bit;
  };
  std::vector<Case> cases;
  // The 24 function keys run backwards through the masks: 31 to 38 use mask 3 and 39 to 3C the low
  // half of mask 2, B1 to B4 its high half and B5 to BC mask 1. Within a range the lowest key has
  // the lowest bit, so 0x33 is bit 04 of mask 3.
  for (int k = 0; k < 8; ++k) cases.push_back({static_cast<uint8_t>(0x31 + k), 2, static_cast<uint8_t>(1 << k)});
  for (int k = 0; k < 4; ++k) cases.push_back({static_cast<uint8_t>(0x39 + k), 1, static_cast<uint8_t>(1 << k)});
  for (int k = 0; k < 4; ++k) cases.push_back({static_cast<uint8_t>(0xB1 + k), 1, static_cast<uint8_t>(0x10 << k)});
  for (int k = 0; k < 8; ++k) cases.push_back({static_cast<uint8_t>(0xB5 + k), 0, static_cast<uint8_t>(1 << k)});
  S5250Model& m = s5250_model();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.aid);
    m.aid = c.aid;
    m.aid_masks = {};
    EXPECT_TRUE(AidSendsFields());
    m.aid_masks[c.mask] = c.bit;
    EXPECT_FALSE(AidSendsFields());
    // Now every bit of that mask is set except the key's own; the key must send again, which shows
    // that no neighbouring bit affects it.
    m.aid_masks[c.mask] = static_cast<uint8_t>(~c.bit);
    EXPECT_TRUE(AidSendsFields());
  }
  // Mask 1 still holds 0x7F from the last case. These keys and the ones below have no mask bit, so
  // their answers are fixed.
  for (uint8_t a : std::initializer_list<uint8_t>{0xBD, 0xF3, 0xF6, 0xF8}) {
    m.aid = a;
    EXPECT_FALSE(AidSendsFields()) << int(a);
  }
  for (uint8_t a : std::initializer_list<uint8_t>{0xF1, 0xF4, 0xF5}) {
    m.aid = a;
    EXPECT_TRUE(AidSendsFields()) << int(a);
  }
}

TEST_F(Inbound, ResequenceOrder) {
  // Three fields; chain 3 -> 1 -> 2 from resequence start 3.
  feed(record(kOpPut, hex("0440 0411 0000 01 03 000003 "
                          "110201 1d 4000 8002 20 0002 110301 1d 4000 80ff 20 0002 "
                          "110401 1d 4000 8001 20 0002")));
  // Field numbers in the host's data count from 1 and the indexes here from 0. Start 3 gives index
  // 2; that field's 8001 leads to index 0, the 8002 there to index 1, and 80FF ends the walk with
  // -1.
  EXPECT_EQ(NextFieldInOrder(-1), 2);
  EXPECT_EQ(NextFieldInOrder(2), 0);
  EXPECT_EQ(NextFieldInOrder(0), 1);
  EXPECT_EQ(NextFieldInOrder(1), -1);
  // A loop or an unknown number ends the walk.
  S5250Model& m = s5250_model();
  // Field 2 now points back to field 3, where the chain began. Following it would never end, so
  // the walk has to notice it.
  s5250_field(m, 1)[kFeReseq] = 3;
  EXPECT_EQ(NextFieldInOrder(1), -1);
  s5250_field(m, 1)[kFeReseq] = 9;
  EXPECT_EQ(NextFieldInOrder(1), -1);
  // With no start number the chain is ignored and the fields follow in table order.
  m.resequence_start = 0;
  EXPECT_EQ(NextFieldInOrder(-1), 0);
  EXPECT_EQ(NextFieldInOrder(0), 1);
}

TEST_F(Inbound, ReadImmediateAndReadScreen) {
  feed(record(kOpPut, hex(kTwoFields + "0472")));
  S5250Model& m = s5250_model();
  // Cell 81 on 80 columns is row 2, column 2, the 02 02 in the reply. The byte after it is 00
  // because no key was pressed.
  m.cursor = 81;
  ASSERT_EQ(m.pending_reply, 6);
  uint32_t n = s5250_build_pending_reply();
  EXPECT_EQ(to_hex(sent()), "001512a0000004000006" "020200" "c1c2404040" "c34040");
  EXPECT_EQ(n, 0x15u);
  feed(record(kOpReadScreen, {}));
  n = s5250_build_pending_reply();
  // 24 x 80 cells after the header: 1930 bytes, or 0x078A as the length field shows.
  ASSERT_EQ(n, 10u + 1920u);
  EXPECT_EQ(to_hex(m.send.data(), 10), "078a12a0000004000008");
  EXPECT_EQ(m.send[10 + 80], 0x20);  // the attribute at row 2, column 1, as stored
  EXPECT_EQ(m.send[10 + 81], 0xC1);
  EXPECT_EQ(m.pending_reply, 0);
}

// Asks for the save directly by setting the pending reply to 4, without a host record, so the
// model is saved just as the test left it.
Bytes save_record() {
  S5250Model& m = s5250_model();
  m.pending_reply = 4;
  const uint32_t n = s5250_build_pending_reply();
  return Bytes(m.send.begin(), m.send.begin() + n);
}

// The save record as a host gives it back: a record carrying its commands.
Bytes restore_record(const Bytes& save) {
  // Drops the old header, and over APPC the six-byte block after it as well, so the body starts at
  // 04 12; `record` then puts a new header in front.
  const size_t skip = s5250_model().config.appc ? 16 : 10;
  return record(kOpRestore, Bytes(save.begin() + static_cast<long>(skip), save.end()));
}

TEST_F(Inbound, NullScreenCodesAsRuns) {
  S5250Model& m = s5250_model();
  m.ps.fill(0);
  const Bytes save = save_record();
  // After the state: 5 words, field count 0, then N and the groups.
  const size_t at = 10 + 3 + 20 + 10 + 2;
  const Bytes groups(save.begin() + static_cast<long>(at + 2), save.end());
  EXPECT_EQ(to_hex(save.data() + at, 2), "0018");
  // A run is 00, a count and the value, with a count of at most 255. 2000 cells make seven runs of
  // 255 and one of 215 (D7): eight groups of three bytes, the 0x18 above.
  EXPECT_EQ(to_hex(groups), "00ff00" "00ff00" "00ff00" "00ff00" "00ff00" "00ff00" "00ff00" "00d700");
  // Filled with something other than null, so the restore has to write the nulls and can't pass by
  // leaving the cells alone.
  m.ps.fill(0x40);
  EXPECT_TRUE(feed(restore_record(save)).empty());
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(m.ps[i], 0) << i;
}

TEST_F(Inbound, RunLengthEdges) {
  S5250Model& m = s5250_model();
  // A full literal group of 255, then two cells left over.
  for (int i = 0; i < 2000; ++i) m.ps[i] = static_cast<uint8_t>(0x40 + (i % 2));
  Bytes save = save_record();
  m.ps.fill(0);
  EXPECT_TRUE(feed(restore_record(save)).empty());
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(m.ps[i], 0x40 + (i % 2)) << i;
  // The last cells equal: a run that ends exactly at the last cell.
  for (int i = 0; i < 2000; ++i) m.ps[i] = static_cast<uint8_t>(i < 1990 ? 0x40 + (i % 2) : 0xC1);
  // Cells 1990 to 1999 are equal, so the record ends in a run of ten: count 0A, value C1. Cell
  // 1989 is odd and keeps 0x41, which shows below that the run did not start too early.
  save = save_record();
  EXPECT_EQ(to_hex(save.data() + save.size() - 2, 2), "0ac1");
  m.ps.fill(0);
  EXPECT_TRUE(feed(restore_record(save)).empty());
  EXPECT_EQ(m.ps[1999], 0xC1);
  EXPECT_EQ(m.ps[1989], 0x41);
}

// Compares the parts a save record has to bring back. Only the cells of the current geometry
// count; what lies beyond them in `ps` is not looked at.
void expect_same_session(const S5250Model& a, const S5250Model& b) {
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.cursor, b.cursor);
  EXPECT_EQ(a.home, b.home);
  EXPECT_EQ(a.insert_cursor, b.insert_cursor);
  EXPECT_EQ(a.aid_masks, b.aid_masks);
  EXPECT_EQ(a.resequence_start, b.resequence_start);
  EXPECT_EQ(a.field_count, b.field_count);
  EXPECT_EQ(a.fields, b.fields);
  EXPECT_EQ(a.read_type, b.read_type);
  EXPECT_EQ(a.level, b.level);
  EXPECT_EQ(a.cc1, b.cc1);
  EXPECT_EQ(a.cc2, b.cc2);
  EXPECT_TRUE(std::equal(a.ps.begin(), a.ps.begin() + a.rows * a.columns, b.ps.begin()));
}

TEST_F(Inbound, SaveAndRestoreRoundTrips) {
  for (bool appc : {false, true}) {
    for (bool wide : {false, true}) {
      SCOPED_TRACE(std::string(appc ? "APPC " : "TN5250 ") + (wide ? "27x132" : "24x80"));
      s5250_reset_model();
      S5250Model& m = s5250_model();
      m.config.appc = appc;
      m.config.device_caps = wide ? kCapWide : 0;
      feed(record(kOpPut, hex(std::string(wide ? "0420 00" : "0440") +
                              " 0411 0000 01 07 00 00 02 00 11 22 33 110201 1d 4800 20 0005 c1c2 "
                              "110301 1d 4f00 8001 20 0004 f1f2 130305 0452 0000")));
      // Values the screen above would not set by itself, so that losing them in the save would
      // show.
      m.state[1] = 0x4802;
      m.level = 1;
      // A copy, because `m` refers to the live model, which the next records change.
      const S5250Model before = m;
      const Bytes save = save_record();
      EXPECT_EQ(save[8], appc ? 0x80 : 0x00);
      EXPECT_EQ(save[9], 4);
      // Replaces screen, fields and pending read, and in the wide cases the geometry too, so the
      // restore has real differences to undo.
      feed(record(kOpPut, hex("0440 0411 0000 110505 c1c1c1")));
      EXPECT_FALSE(negative(feed(restore_record(save))));
      expect_same_session(before, m);
      EXPECT_EQ(m.state[1], 0x4802);
    }
  }
}

TEST_F(Inbound, RandomScreensRoundTripWithinTheBound) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937 rng(5250);
  S5250Model& m = s5250_model();
  m.config.device_caps = kCapWide;
  for (int round = 0; round < 40; ++round) {
    s5250_reset_model();
    feed(record(kOpPut, hex("0420 00")));
    const int runs = round % 4;  // from noise to long runs
    for (int i = 0; i < 28 * 132; ++i) {
      // Round % 4 picks the material: 0 gives arbitrary bytes, nulls included, 1 only two
      // different values and so the most runs, 3 six values.
      m.ps[i] = runs == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(0x40 + (rng() % (runs * 2)));
    }
    const std::array<uint8_t, kS5250PsSize> want = m.ps;
    const Bytes save = save_record();
    ASSERT_LE(save.size(), static_cast<size_t>(kS5250SendBufferSize));
    // The header's length must agree with the bytes returned, high byte first.
    EXPECT_EQ((save[0] << 8 | save[1]), static_cast<int>(save.size()));
    m.ps.fill(0);
    ASSERT_TRUE(feed(restore_record(save)).empty());
    EXPECT_EQ(m.ps, want);
  }
}

TEST_F(Inbound, LargestSaveRecordFitsTheSendBuffer) {
  S5250Model& m = s5250_model();
  m.config.appc = true;
  m.config.device_caps = kCapWide;
  feed(record(kOpPut, hex("0420 00")));
  // 256 fields and a screen with no runs at all.
  m.field_count = kS5250MaxFields;
  for (int i = 0; i < kS5250MaxFields; ++i) {
    // Starts 13 apart and ends 9 further keep the fields in rising order without overlap, as a
    // restore demands. The last one ends at 3325, inside the 3696 cells of 28 x 132.
    s5250_set_field_start(m, i, static_cast<uint16_t>(i * 13 + 1));
    s5250_set_field_end(m, i, static_cast<uint16_t>(i * 13 + 10));
  }
  // No two neighbours are equal, so nothing shrinks into runs. With 24 bytes per field the table
  // takes 6144 bytes and the screen at least 3696, which already exceeds the 9216 checked below.
  for (int i = 0; i < 28 * 132; ++i) m.ps[i] = static_cast<uint8_t>(0x40 + i % 2);
  const Bytes save = save_record();
  EXPECT_GT(save.size(), 9216u);
  EXPECT_LE(save.size(), static_cast<size_t>(kS5250SendBufferSize));
  EXPECT_EQ((save[0] << 8 | save[1]), static_cast<int>(save.size()));
  const S5250Model before = m;
  m.ps.fill(0);
  EXPECT_FALSE(negative(feed(restore_record(save))));
  expect_same_session(before, m);
}

// One way to damage a good restore body, with the sense code expected for it.
struct HostileCase {
  const char* name;
  std::function<void(Bytes&)> spoil;  // on the body after "04 12"
  const char* sense;
};

TEST_F(Inbound, HostileRestoreRecordsChangeNothing) {
  feed(record(kOpPut, hex(kTwoFields)));
  const Bytes save = save_record();
  const Bytes body(save.begin() + 10, save.end());  // 04 12 00 ...
  // Offsets into body: form byte at 2, state from 3, words at 23, count at 33.
  const std::vector<HostileCase> cases = {
      {"cut inside the state", [](Bytes& b) { b.resize(12); }, "10050121"},
      {"cut inside the field table", [](Bytes& b) { b.resize(40); }, "10050121"},
      {"cut inside the screen", [](Bytes& b) { b.resize(b.size() - 3); }, "10050121"},
      {"field count 300", [](Bytes& b) { b[33] = 0x01; b[34] = 0x2C; }, "10050127"},
      {"state level 9", [](Bytes& b) { b[19] = 9; }, "10050127"},
      {"cursor past the screen", [](Bytes& b) { b[3] = 0x0F; b[4] = 0xA0; }, "10050127"},
      {"home past the screen", [](Bytes& b) { b[21] = 0xFF; }, "10050127"},
      {"insert cursor past the display", [](Bytes& b) { b[17] = 0x07; b[18] = 0x90; }, "10050127"},
      {"unknown read type", [](Bytes& b) { b[6] = 0x99; }, "10050127"},
      {"error row 0", [](Bytes& b) { b[9] = 0; }, "10050127"},
      {"field end past the display", [](Bytes& b) { b[35 + 6] = 0xFF; b[35 + 7] = 0x0F; }, "10050127"},
      {"field start after its end", [](Bytes& b) { b[35 + 4] = 0x60; }, "10050127"},
      {"fields out of screen order",
       [](Bytes& b) { for (int k = 0; k < 24; ++k) std::swap(b[35 + k], b[59 + k]); }, "10050127"},
      {"group count past the screen data", [](Bytes& b) { b[b.size() - 2] = 0xFF; }, "10050127"},
      {"screen length past the data",
       [](Bytes& b) { const size_t at = 35 + 2 * 24; b[at] = 0x7F; }, "10050121"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Spoils a copy, so the damage does not add up from case to case.
    Bytes b = body;
    c.spoil(b);
    S5250Model& m = s5250_model();
    const S5250Model before = m;
    // The refusal is a 14-byte record: ten of header with the error flag 80 at offset 7, then four
    // of sense code.
    EXPECT_EQ(to_hex(feed(record(kOpRestore, b))), std::string("000e12a0000004800000") + c.sense);
    // Nothing may be half restored: a fault found late, in the screen data, must leave even the
    // state and fields as they were.
    expect_same_session(before, m);
  }
  // Unspoilt, it restores.
  EXPECT_TRUE(feed(record(kOpRestore, body)).empty());
}

// With form byte 01 no saved state follows, so the bytes after it are read as ordinary commands:
// clear, write, and C1 in the first cell.
TEST_F(Inbound, TextFormRestoreGoesOnWithTheNextCommand) {
  EXPECT_TRUE(feed(record(kOpRestore, hex("0412 01 0440 0411 0000 c1"))).empty());
  EXPECT_EQ(s5250_model().ps[0], 0xC1);
}

}  // namespace
