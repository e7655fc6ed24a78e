// SCS interpreter: the shipped tables, the matcher, the input side, the
// time-sliced loop, hex-dump mode and the error ring.
#include <cstring>

#include "scs_fixture.h"

namespace scstest {
namespace {

TEST(ScsTables, ShippedTablesHaveTheirDocumentedShape) {
  auto cmd = scs::shipped_command_table();
  ASSERT_EQ(cmd.size(), 592u);
  int rows = 0;
  while (rows < 73 && cmd[rows * 8] != 0) ++rows;
  // A row whose first byte is 0 ends the table. Rows count from 0, so the last one is 71, the
  // highest that the matcher cases below expect.
  EXPECT_EQ(rows, 72);
  // Row 26: font and pitch, 2B D1 07 05, nine bytes.
  EXPECT_EQ(hex(&cmd[26 * 8], 8), "04 2B D1 07 05 00 00 09");
  // Row 46: a wildcard length byte, minimum 67.
  EXPECT_EQ(hex(&cmd[46 * 8], 8), "04 2B D2 FF 4C 00 00 43");
  auto ctl = scs::shipped_control_table();
  ASSERT_EQ(ctl.size(), 224u);
  size_t at = 0;
  // Each entry starts with its own length, so the next one is found only by walking from the
  // front. The 64 entries take 209 bytes, and the rest up to 224 must be zero.
  for (int n = 0; n < 64; ++n) at += 1 + ctl[at];
  EXPECT_EQ(at, 209u);
  for (size_t i = at; i < ctl.size(); ++i) EXPECT_EQ(ctl[i], 0) << i;
  // control_entry() reads the installed tables, not the shipped array checked above.
  scs::install_default_tables();
  auto e = scs::control_entry(24);
  EXPECT_EQ(hex(e.data(), e.size()), "02 81 18");
  e = scs::control_entry(30);
  EXPECT_EQ(hex(e.data(), e.size()), "03 F0 1E 48");
  e = scs::control_entry(9);
  EXPECT_EQ(hex(e.data(), e.size()), "04 F0 09 10 07");
}

struct MatchCase {
  const char* name;
  Bytes window;
  int want;  // row, -1 wait, -2 graphic, -3 unknown control
};

// The matcher's answer for a window holding exactly these bytes.
int match_window(const Bytes& window, const scs::PageLayout& layout) {
  scs::State& s = scs::st();
  std::memset(s.win, 0, sizeof s.win);
  // Writes straight into the interpreter's window, without the input side. The bytes must fit, as
  // nothing checks the size here.
  std::memcpy(s.win, window.data(), window.size());
  s.cur = 0;
  // The fill tells real bytes from the zeros behind them; a command cut off at this point has to
  // give -1 and not match the zeros. It goes back to 0 afterwards, so the planted bytes are not
  // run as input.
  s.fill = static_cast<int>(window.size());
  const int r = scs::ScsMatchCommand(layout);
  s.fill = 0;
  return r;
}

class Matcher : public Scs, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(Matcher, ClassifiesTheByteAtTheCursor) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(match_window(c.window, layout), c.want) << c.name;
}

// The row numbers are those of the shipped table. A split command gives -1 as long as more bytes
// could complete it: 35 05 C1 announces five data bytes and holds one. An unknown class gives -3,
// while a control that starts no row, such as 01, counts as a graphic.
INSTANTIATE_TEST_SUITE_P(
    Rows, Matcher,
    ::testing::Values(
        MatchCase{"blank", {0x40}, -2}, MatchCase{"letter", {0xC1}, -2},
        MatchCase{"required space", {0x41}, 69}, MatchCase{"syllable hyphen", {0xCA}, 70},
        MatchCase{"numeric space", {0xE1}, 71}, MatchCase{"control in no row", {0x01}, -2},
        MatchCase{"null", {0x00}, 0}, MatchCase{"new line", {0x15}, 10},
        MatchCase{"fixed before wildcard", {0x2B, 0xD1, 0x03, 0x81, 0x02}, 23},
        MatchCase{"wildcard row", {0x2B, 0xD1, 0x05, 0x8E, 0, 0, 0}, 27},
        MatchCase{"line spacing", {0x2B, 0xD2, 0x04, 0x15, 0x00, 0xF0}, 42},
        MatchCase{"pitch", {0x2B, 0xD2, 0x04, 0x29, 0x00, 0x0C}, 43},
        MatchCase{"tab stops", {0x2B, 0xD2, 0x03, 0x01, 0x01}, 36},
        MatchCase{"no parameter", {0x2B, 0xC1, 0x01}, 18},
        MatchCase{"presentation position", {0x34, 0xC0, 0x05}, 61},
        MatchCase{"split prefix", {0x2B, 0xD2}, -1},
        MatchCase{"split before length", {0x2B, 0xD2, 0x04, 0x15}, -1},
        MatchCase{"short position", {0x34, 0xC0}, -1},
        MatchCase{"transparent waits for its bytes", {0x35, 0x05, 0xC1}, -1},
        MatchCase{"unknown position kind", {0x34, 0x99, 0x01}, -3},
        MatchCase{"unknown attribute", {0x28, 0x41, 0x01}, -3},
        MatchCase{"unknown 2B D2 class", {0x2B, 0xD2, 0x03, 0x99, 0x00}, -3},
        MatchCase{"unknown 2B class", {0x2B, 0xC3, 0x02, 0x00}, -3}),
    [](const auto& info) {
      // Test names may not hold spaces, so these become underscores; the names must still differ
      // afterwards.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// A loaded table is matched in its own row order: a row with a length
// wildcard waits for its bytes even where a later row already matches, and
// only once that wildcard is satisfied do later bytes decide between rows.
TEST_F(Scs, ALoadedTableIsMatchedInRowOrderWithItsWildcards) {
  Bytes table(592, 0);
  // In each row the first byte is the number of pattern bytes, then comes the pattern, and the
  // last byte is the command's length or FF for one that varies. The rows left at zero end the
  // table.
  const uint8_t rows[][8] = {
      {2, 0xFF, 0x10, 0, 0, 0, 0, 0xFF},     // 0: any byte as a length, then 10
      {2, 0x05, 0x20, 0, 0, 0, 0, 3},        // 1: 05 20, three bytes
      {4, 0x2B, 0xD2, 0xFF, 0x30, 0, 0, 0xFF},  // 2: a 2B control with its length
  };
  for (size_t r = 0; r < std::size(rows); ++r) std::memcpy(&table[r * 8], rows[r], 8);
  ASSERT_TRUE(scs::load_command_table(table));
  const struct {
    const char* name;
    Bytes window;
    int want;
  } cases[] = {
      {"the wildcard row waits for five more bytes", {0x05, 0x20, 0x00}, -1},
      {"then the next row matches", {0x05, 0x20, 0, 0, 0, 0, 0}, 1},
      {"the wildcard row itself", {0x05, 0x10, 0, 0, 0, 0, 0}, 0},
      {"a 2B control waits for its length", {0x2B, 0xD2, 0x05, 0x30, 0}, -1},
      {"and matches once it is there", {0x2B, 0xD2, 0x05, 0x30, 0, 0, 0}, 2},
      {"no row takes it", {0x2B, 0xD2, 0x02, 0x31}, -3},
  };
  // For row 2 the length byte counts itself and what follows: 2B D2 05 needs 2 + 5 = 7 bytes, so
  // five wait and seven match. In the last case all 2 + 2 bytes are there, but 31 is not 30, so no
  // row is left.
  for (const auto& c : cases) EXPECT_EQ(match_window(c.window, layout), c.want) << c.name;
  scs::install_default_tables();
}

TEST_F(Scs, UnknownControlsNeverStallTheStream) {
  // Each unknown control is passed over (by its length byte for 2B ones)
  // and the letter after it prints.
  feed({0x2B, 0xD2, 0x05, 0x99, 0x01, 0x02, 0x03, 0xC1, 0x34, 0x99, 0x01, 0xC2, 0x28, 0x41,
        0x01, 0xC3, 0x2B, 0xC3, 0x03, 0x00, 0x00, 0xC4});
  finish();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().text, "ABCD");
  EXPECT_EQ(snap().fill, 0);
  // At least one report for each of the four unknown controls; the oldest is at index 0 and names
  // the byte that began it.
  ASSERT_GE(scs::error_count(), 4);
  EXPECT_EQ(scs::error_at(0).code, 1);
  EXPECT_EQ(scs::error_at(0).detail, 0x2B);
  EXPECT_EQ(scs::error_at(0).severity, 3);
}

TEST_F(Scs, CommandsLongerThanTheWindowAreConsumedAcrossRefills) {
  Bytes b = {0x2B, 0xD2, 0x40, 0x48};  // media control, 66 bytes in all
  // The length 40 hex counts itself but not 2B D2, so the command has 2 + 64 = 66 bytes.
  b.resize(66, 0x01);
  b.push_back(0xC1);
  b.insert(b.end(), {0x2B, 0xCA, 0x50});  // skipped control, 82 bytes
  // Filled with new line codes on purpose: if one byte too few were skipped, a line would end
  // between A and B.
  b.resize(b.size() + 79, 0x15);
  b.push_back(0xC2);
  feed(b);
  finish();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().text, "AB");
  EXPECT_EQ(snap().skip, 0);
}

TEST_F(Scs, TransparentDataLongerThanTheWindowPrintsAsData) {
  // Here the count covers the data alone and not itself: 40 hex is exactly the 64 bytes added
  // below. The 15 after them is a command again and ends the line.
  Bytes b = {0x35, 0x40};
  for (int i = 0; i < 64; ++i) b.push_back(0xC1 + i % 9);
  b.push_back(0x15);
  feed(b);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().text.substr(0, 9), "ABCDEFGHI");
  EXPECT_EQ(lines.back().text.size(), 64u);
}

// Builds a record whose header has 16 bytes before release 0500 and 6 + byte6 from then on. The
// length goes in front, high byte first, and includes the header: 20 payload bytes with a byte6 of
// 4 give 30, or 00 1E.
Bytes record(uint16_t release, Bytes payload, uint8_t byte6) {
  int header = release < 0x0500 ? 16 : 6 + byte6;
  Bytes r(static_cast<size_t>(header), 0);
  // A byte6 of 0 makes a header of 6, and with an empty payload there is no byte 6 to write.
  if (r.size() > 6) r[6] = byte6;
  r.insert(r.end(), payload.begin(), payload.end());
  r[0] = static_cast<uint8_t>(r.size() >> 8);
  r[1] = static_cast<uint8_t>(r.size());
  return r;
}

TEST_F(Scs, RecordPayloadFollowsTheHostRelease) {
  struct Case {
    uint16_t release;
    uint8_t byte6;
  } cases[] = {{0x0400, 0}, {0x0500, 4}, {0x0710, 4}};
  for (const Case& c : cases) {
    start(scs::kModel3812);
    Bytes payload(20, 0xC1);
    payload.back() = 0x15;
    Bytes r = record(c.release, payload, c.byte6);
    ASSERT_EQ(scs::post_record(r, c.release), scs::Status::Ok);
    run();
    // Taking the answer also removes it, so the next case starts with none pending.
    EXPECT_EQ(scs::take_pending_send(), scs::kSendAck);
    ASSERT_EQ(lines.size(), 1u) << c.release;
    EXPECT_EQ(lines[0].text, std::string(19, 'A'));
  }
}

TEST_F(Scs, ARecordShorterThanItsHeaderIsRefused) {
  // The header would be 15 bytes, more than the whole record. Posting still succeeds; the refusal
  // comes from run(), as an error answer to the host.
  Bytes r = {0x00, 0x08, 0, 0, 0, 0, 0x09, 0};  // length 8, header 6 + 9
  ASSERT_EQ(scs::post_record(r, 0x0500), scs::Status::Ok);
  run();
  EXPECT_EQ(scs::take_pending_send(), scs::kSendError);
  EXPECT_EQ(snap().fill, 0);
  ASSERT_EQ(scs::error_count(), 1);
  EXPECT_EQ(scs::error_at(0).code, 2);
  // A length beyond the bytes that arrived is refused the same way.
  Bytes longer = record(0x0500, {0xC1, 0xC2}, 4);
  // The record has 12 bytes and now claims 64.
  longer[1] = 0x40;
  ASSERT_EQ(scs::post_record(longer, 0x0500), scs::Status::Ok);
  run();
  EXPECT_EQ(scs::take_pending_send(), scs::kSendError);
  // Too large to be accepted at all, so the call itself reports it and no run is needed.
  EXPECT_EQ(scs::post_record(Bytes(1025, 0), 0x0500), scs::Status::BadRecord);
}

TEST_F(Scs, ACommandSplitBetweenRecordsWaitsForItsRest) {
  Bytes a = record(0x0500, {0xC1, 0x2B, 0xD2, 0x04}, 4);
  Bytes b = record(0x0500, {0x15, 0x01, 0x68, 0xC2}, 4);  // line spacing 360 twips
  ASSERT_EQ(scs::post_record(a, 0x0500), scs::Status::Ok);
  run();
  // A has printed and 2B D2 04 is held back; the spacing may not change before its value arrives.
  EXPECT_EQ(snap().fill, 3);
  EXPECT_EQ(snap().spacing, 12);
  ASSERT_EQ(scs::post_record(b, 0x0500), scs::Status::Ok);
  run();
  // 0168 is 360 twips, and 360 / 20 = 18 units.
  EXPECT_EQ(snap().spacing, 18);
  EXPECT_EQ(snap().fill, 0);
  finish();
  EXPECT_EQ(lines.back().text, "AB");
}

TEST_F(Scs, ALengthByteInTheNextRecordIsWaitedFor) {
  // 2B FE ends the first record; its length byte comes with the next.
  Bytes a = record(0x0500, {0xC1, 0x2B, 0xFE}, 4);
  Bytes b = record(0x0500, {0x05, 0xC2, 0xC2, 0xC2, 0xC2, 0xC3}, 4);
  ASSERT_EQ(scs::post_record(a, 0x0500), scs::Status::Ok);
  run();
  ASSERT_EQ(scs::post_record(b, 0x0500), scs::Status::Ok);
  run();
  finish();
  // The length 05 counts itself, so it takes the four C2 bytes with it and C is the next to print.
  // Taking the missing length as 0 would let the Bs through.
  EXPECT_EQ(lines.back().text, "AC");
}

struct CountingReader {
  Bytes data;
  size_t pos = 0;
  std::vector<int> reads;
};
int counting_read(void* ctx, uint8_t* buf, int max) {
  auto& r = *static_cast<CountingReader*>(ctx);
  size_t n = std::min(static_cast<size_t>(max), r.data.size() - r.pos);
  std::memcpy(buf, r.data.data() + r.pos, n);
  r.pos += n;
  r.reads.push_back(static_cast<int>(n));
  return static_cast<int>(n);
}

TEST_F(Scs, ACaptureFileIsReadInPiecesAndClosedOnAShortOne) {
  CountingReader r;
  r.data.assign(512, 0x40);
  scs::open_capture(counting_read, &r);
  run();
  // Two full pieces of 256 use up the 512 bytes, and the file is closed only when the third read
  // comes back short.
  EXPECT_EQ(r.reads, (std::vector<int>{256, 256, 0}));
  EXPECT_FALSE(scs::ScsHasWork(layout));
}

uint32_t g_now = 0;
// Each look at the clock costs a millisecond, so the slice of 1 set by start() soon runs out.
uint32_t ticking() { return g_now++; }

TEST_F(Scs, ARunStopsOnceTheSliceIsUsedAndTheNextRunGoesOn) {
  CountingReader r;
  for (int i = 0; i < 40; ++i) {
    r.data.insert(r.data.end(), 60, 0xC1);
    r.data.push_back(0x15);
  }
  scs::open_capture(counting_read, &r);
  scs::set_clock(ticking);
  g_now = 100;
  scs::set_run_start(100);
  // Called directly, because run() would go on until all input is done and hide the stop after one
  // slice.
  scs::ScsRun(layout);
  size_t after_one = lines.size();
  EXPECT_LT(after_one, 40u);
  EXPECT_TRUE(scs::ScsHasWork(layout));
  // Each pass begins a new slice at the present time; with the old start the slice would be used
  // up from the outset. The count keeps a stalled loop from hanging the test.
  for (int i = 0; i < 2000 && scs::ScsHasWork(layout); ++i) {
    scs::set_run_start(g_now);
    scs::ScsRun(layout);
  }
  EXPECT_EQ(lines.size(), 40u);
}

TEST_F(Scs, HexDumpPrintsFortyBytesALineAndABreakPerRecord) {
  scs::set_hex_dump(true);
  Bytes payload(100);
  for (int i = 0; i < 100; ++i) payload[i] = static_cast<uint8_t>(0xC1 + i % 9);
  payload[0] = 0x25;  // a line feed byte shows as "."
  ASSERT_EQ(scs::post_record(record(0x0500, payload, 4), 0x0500), scs::Status::Ok);
  run();
  ASSERT_EQ(lines.size(), 4u);  // 40, 40 and 20 bytes, then the break
  const Line& first = lines[0];
  EXPECT_EQ(first.text.substr(0, 8), "25C2C3C4");
  // Forty bytes take 80 hex digits. The character part has its stars at 86 and 127 with forty
  // characters between them, and the line end at 128 and 129 makes 130 characters, so end_col is
  // 131.
  EXPECT_EQ(first.text[86], '*');
  EXPECT_EQ(first.text.substr(87, 4), ".BCD");
  EXPECT_EQ(first.text[127], '*');
  EXPECT_EQ(first.text.substr(128, 2), "\r\n");
  EXPECT_EQ(first.end_col, 131);
  // The third line begins with byte 80, and 80 % 9 = 8 makes it C9. Its 20 bytes fill 40 digits,
  // and the hex part goes on with blanks.
  EXPECT_EQ(lines[2].text.substr(0, 40), "C9C1C2C3C4C5C6C7C8C9C1C2C3C4C5C6C7C8C9C1");
  EXPECT_EQ(lines[2].text.substr(40, 4), "    ");
  EXPECT_EQ(lines[3].text, "\r\n");
}

TEST_F(Scs, TheErrorRingKeepsTheLastTwentyAndSeverityTwoStops) {
  int shown = 0;
  count_warnings(shown);
  for (int i = 0; i < 25; ++i) (void)scs::ScsError(5, 9, static_cast<uint16_t>(i), 1, 3);
  EXPECT_EQ(scs::error_count(), 20);
  // Of details 0 to 24 the first five have dropped out, and index 0 is the oldest one kept.
  EXPECT_EQ(scs::error_at(0).detail, 5);
  EXPECT_EQ(scs::error_at(19).detail, 24);
  EXPECT_EQ(shown, 0);
  // Severity 1 shows a box and returns its answer, the 1 from count_warnings(); the severity 3
  // reports above showed none.
  EXPECT_EQ(scs::ScsError(5, 0, 4, 1, 1), 1);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(scs::stopped());
  (void)scs::ScsDispatch(73, layout);
  // Row 73 is past the last command row, so the dispatcher reports error 3 and does not stop.
  scs::ErrorReport e = scs::error_at(scs::error_count() - 1);
  EXPECT_EQ(e.code, 3);
  EXPECT_EQ(e.severity, 3);
  (void)scs::ScsError(5, 7, 0, 1, 2);
  EXPECT_TRUE(scs::stopped());
  EXPECT_EQ(shown, 2);
}

}  // namespace
}  // namespace scstest
