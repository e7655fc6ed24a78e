// The router library: the system table and default system from the
// settings, the host code page by translation language, the tables
// against iconv, the conversions, every verb against the stand-in stack
// and hostsim with the stack's codes turned into the router's results, the
// conversation table, the capabilities record and the sign-on.
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "routerfixture.h"
#include "win/dialog.h"
#include "win/help.h"
#include "win/testing_dialogs.h"
#include "win/testing_help.h"
#include "win/user.h"

namespace {

using namespace rtrtest;
using namespace nbwin::testing;

// ---- The system table and the default system ----

struct TableCase {
  // Used as the generated test's name, so it must be unique and made of letters, digits and
  // underscores only.
  const char* name;
  const char* ini;
  std::vector<std::string> systems;   // as listed, default first
  const char* default_system;         // padded
};

// Each row is a whole settings file with the list it must give. The default trades places with the
// system in slot 0 and pushes nothing down: with SYSD in slot 3 as default, SYSA, SYSB, SYSC, SYSD
// is listed as SYSD, SYSB, SYSC, SYSA. Names shorter than eight characters come out in upper case,
// so sysb is found as SYSB, and device numbers may be split by commas, blanks or tabs. A device
// with FTIgnore=y is left out.
const TableCase kTableCases[] = {
    {"transfer_table_only",
     "[ZGCFT]\nDefaultHostName=sysb\nPLU0=SYSA\nPLU1=SYSB\n", {"SYSB", "SYSA"}, "SYSB    "},
    {"devices_only",
     "[Common]\nDevList=1, 2\t3\n[Device1]\nAPPCPLUAlias=hostx\n[Device2]\nAPPCPLUAlias=HOSTY\nFTIgnore=y\n"
     "[Device3]\nAPPCPLUAlias=HOSTZ\n",
     {"HOSTX", "HOSTZ"}, "HOSTX   "},
    {"system_in_both_listed_once",
     "[Common]\nDevList=1\n[ZGCFT]\nPLU0=SYSA\nPLU1=SYSB\n[Device1]\nAPPCPLUAlias=SYSB\n",
     {"SYSB", "SYSA"}, "SYSB    "},
    {"first_device_is_the_default_without_a_default_host",
     "[Common]\nDevList=4\n[ZGCFT]\nPLU0=SYSA\n[Device4]\nAPPCPLUAlias=SYSC\n", {"SYSC", "SYSA"}, "SYSC    "},
    {"slot_0_is_the_default_without_either", "[ZGCFT]\nPLU0=SYSA\nPLU1=SYSB\n", {"SYSA", "SYSB"}, "SYSA    "},
    {"full_width_alias_keeps_its_case", "[ZGCFT]\nPLU0=lowercas\nPLU1=short\n", {"lowercas", "SHORT"}, "lowercas"},
    {"default_in_slot_3_listed_once_first",
     "[ZGCFT]\nDefaultHostName=SYSD\nPLU0=SYSA\nPLU1=SYSB\nPLU2=SYSC\nPLU3=SYSD\n",
     {"SYSD", "SYSB", "SYSC", "SYSA"}, "SYSD    "},
    {"the_table_stops_at_the_first_missing_alias", "[ZGCFT]\nPLU0=SYSA\nPLU2=SYSC\n", {"SYSA"}, "SYSA    "},
    {"a_default_host_not_configured_gives_way", "[ZGCFT]\nDefaultHostName=GONE\nPLU0=SYSA\n", {"SYSA"}, "SYSA    "},
    {"nothing_configured", "[Common]\nDevList=\n", {}, ""},
};

class SystemTable : public RouterTest, public ::testing::WithParamInterface<TableCase> {};

// The default is asked for both before and after the listing, because building the list must
// neither be needed to find the default nor change it.
TEST_P(SystemTable, ListsTheSystemsDefaultFirst) {
  ini(GetParam().ini);
  load();
  EXPECT_EQ(default_system(), GetParam().default_system);
  EXPECT_EQ(systems(), GetParam().systems);
  EXPECT_EQ(default_system(), GetParam().default_system);
}

INSTANTIATE_TEST_SUITE_P(Settings, SystemTable, ::testing::ValuesIn(kTableCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(RouterTest, WithoutAConfigurationFileNothingIsListed) {
  load();
  EXPECT_TRUE(systems().empty());
  EXPECT_EQ(default_system(), "");
  // Starts at a value other than zero, so that the zero checked below can only come from the call
  // clearing it on failure.
  uint32_t id = 1;
  EXPECT_EQ(r.allocate(0, 4096, 1, 0, nullptr, "ECHO", 0, nullptr, &id), kRtrSystemNotConfigured);
  EXPECT_EQ(id, 0u);
}

// A system named by the transfer table and a display device keeps the
// transfer table's settings: its mode and its stored sign-on.
TEST_F(RouterTest, TheTransferTableSettingsWinOverTheDevice) {
  // The two sections disagree on purpose. The device names the mode OTHER and asks for a logon
  // prompt, while slot 0 gives the mode blank, ASK0=n and a stored user. The host's log then shows
  // which section was used, and the mode also turns up there in upper case.
  ini("[Common]\nDevList=2\n[ZGCFT]\nPLU0=NB400SIM\nMOD0=blank\nASK0=n\nUID0=" + user_ + "\nPWD0=" +
      scrambled(password_) + "\n[Device2]\nAPPCPLUAlias=NB400SIM\nAPPCMode=OTHER\nAPPCPromptLogon=Y\n");
  load();
  uint32_t id = 0;
  // The null system name stands for the default system, here the only one configured.
  EXPECT_EQ(r.allocate(0, 4096, 1, 0, nullptr, "ECHO", 0, nullptr, &id), kRtrOk);
  const auto log = host_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].mode, "BLANK");
  EXPECT_EQ(log[0].user, user_);
  EXPECT_FALSE(log[0].security_failed);
  EXPECT_EQ(log[0].security, 2);
}

// ---- Host code page by translation language, PC code page ----

struct CcsidCase {
  const char* language;   // nullptr: not set
  uint16_t ccsid;
};

TEST_F(RouterTest, HostCodePageFollowsTheTranslationLanguage) {
  // The language is compared with its case: GR gives 273 but gr falls through to 500, like any
  // name that is not known. Only a setting that is absent altogether gives 37, the same as US.
  const CcsidCase cases[] = {{nullptr, 37}, {"US", 37}, {"GR", 273}, {"gr", 500}, {"FR", 297},
                             {"IT", 280}, {"NW", 277}, {"SP", 284}, {"SW", 278}, {"UK", 285},
                             {"PT", 37}, {"BG", 500}, {"SF", 500}, {"SG", 500}, {"XX", 500}};
  // 437 is not the 850 that the built-in tables are compared with further down, so finding it in
  // the blocks proves that the setting was read. It is written once, since the loop below rewrites
  // only the router's own settings.
  WritePrivateProfileString("boot.description", "codepage", "437", "SYSTEM.INI");
  for (const CcsidCase& c : cases) {
    SCOPED_TRACE(c.language ? c.language : "(none)");
    ini(std::string("[Common]\n") + (c.language ? std::string("XlateLanguage=") + c.language + "\n" : ""));
    load();
    // Starts the stack's record of blocks afresh for this row; otherwise the tables fetched for
    // earlier rows would be counted too and the check for exactly two would fail. The partner port
    // has to be set again after the reset and before the probe.
    sna_reset();
    sna_set_partner_port(hs_appc_port(server_));
    ASSERT_EQ(r.isrouterloaded(0), 1);
    // Collects the probe's table requests in the order they were issued. Each holds its source
    // code page at offset 10 and its target at offset 12, low byte first: 273 is 0x0111 and stands
    // as 0x11, 0x01.
    std::vector<std::vector<uint8_t>> tables;
    for (const auto& b : sna_blocks())
      if (b.size() == 20 && b[0] == kSnaGetCpConvertTable) tables.push_back(b);
    ASSERT_EQ(tables.size(), 2u);
    // Host to PC first, then PC to host.
    EXPECT_EQ(tables[0][10] | tables[0][11] << 8, c.ccsid);
    EXPECT_EQ(tables[0][12] | tables[0][13] << 8, 437);
    EXPECT_EQ(tables[1][10] | tables[1][11] << 8, 437);
    EXPECT_EQ(tables[1][12] | tables[1][13] << 8, c.ccsid);
    EXPECT_EQ(tables[1][19], 0xFF);
  }
}

// ---- The tables against iconv ----

// iconv's conversion of one byte, or -1 when it has none.
int iconv_byte(const char* from, const char* to, uint8_t byte) {
  iconv_t cd = iconv_open(to, from);
  // An unknown code page name gets an answer of its own, -2, so that the caller can stop there
  // instead of taking every byte for one without an equivalent.
  if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
  char in = static_cast<char>(byte), out[8];
  char* ip = &in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  const size_t n = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // A result that is not exactly one byte long counts as no equivalent, since a table cell holds
  // one byte. The cast to unsigned keeps bytes from 0x80 up positive: 0xC1 returns 193 and cannot
  // be mistaken for -1 or -2.
  return n == static_cast<size_t>(-1) || sizeof out - ol != 1 ? -1 : static_cast<uint8_t>(out[0]);
}

struct TableCheck {
  const char* name;
  // A pointer to the member of Router that holds the call, so that one loop can run all four
  // conversions on the fixture's router.
  PFN_EHNDT_CONVERT Router::*call;
  const char* from;
  const char* to;
  int fill;     // the cell of a byte without an equivalent
};

// The probe is deliberately not called here. It would replace the host tables with those fetched
// from the stack, and the comparison would no longer be with the built-in ones.
TEST_F(RouterTest, BuiltInTablesAreIconvsCodePages) {
  ini("[Common]\n");
  load();
  const TableCheck checks[] = {
      {"pc to host", &Router::ascii_to_ebcdic, "IBM850", "IBM037", 0xFF},
      {"host to pc", &Router::ebcdic_to_ascii, "IBM037", "IBM850", 0xFF},
      {"ansi to host", &Router::ansi_to_ebcdic, "ISO-8859-1", "IBM037", 0},
      {"host to ansi", &Router::ebcdic_to_ansi, "IBM037", "ISO-8859-1", 0},
  };
  for (const TableCheck& t : checks) {
    SCOPED_TRACE(t.name);
    int unmapped = 0;
    for (int b = 0; b < 256; ++b) {
      const uint8_t in = static_cast<uint8_t>(b);
      // Preset to neither of the two fill values, so that a call that writes nothing is not taken
      // for one that stored 0 or 0xFF.
      uint8_t out = 0x5A;
      // Set anew for each byte because the call uses it both ways: the room in the target goes in
      // and a count comes back, which is 0 for a byte without an equivalent.
      uint16_t size = 1;
      (r.*t.call)(0, &in, &out, 1, &size);
      const int want = iconv_byte(t.from, t.to, in);
      ASSERT_NE(want, -2);
      unmapped += want < 0;
      EXPECT_EQ(out, want < 0 ? t.fill : want) << "byte " << b;
    }
    // The ANSI tables map every byte; the code-page ones leave the
    // controls without an equivalent.
    EXPECT_EQ(unmapped == 0, t.fill == 0);
  }
}

// The host tables after the probe come from the stack for the configured
// language: German here.
TEST_F(RouterTest, ProbeFetchesTheTablesOfTheConfiguredCodePages) {
  // This test names no PC code page and expects 850 on that side. Only the host side moves away
  // from the built-in 037, so a table that the probe failed to replace shows up as wrong bytes.
  ini("[Common]\nXlateLanguage=GR\n");
  load();
  ASSERT_EQ(r.isrouterloaded(0), 1);
  // The control bytes below 0x20 are left out of this comparison.
  for (int b = 0x20; b < 256; ++b) {
    const uint8_t in = static_cast<uint8_t>(b);
    uint8_t out = 0;
    uint16_t size = 1;
    r.ascii_to_ebcdic(0, &in, &out, 1, &size);
    const int want = iconv_byte("IBM850", "IBM273", in);
    EXPECT_EQ(out, want < 0 ? 0xFF : want) << "byte " << b;
  }
}

TEST_F(RouterTest, ProbeAnswersZeroWhenTheStackIsNotRunning) {
  ini("[Common]\n");
  load();
  // The same loaded library must answer 0 while the stack is down and 1 as soon as it is back, so
  // a failed probe must not be remembered. The last check makes sure that probing leaves no
  // transaction program behind.
  sna_set_running(false);
  EXPECT_EQ(r.isrouterloaded(0), 0);
  sna_set_running(true);
  EXPECT_EQ(r.isrouterloaded(0), 1);
  EXPECT_EQ(sna_tps(), 0);
}

// ---- Conversions ----

struct ConversionCase {
  const char* name;
  PFN_EHNDT_CONVERT Router::*call;
  std::vector<uint8_t> source;
  uint16_t target_size;
  std::vector<uint8_t> target;   // the whole target after the call
  // The source length less the bytes without an equivalent, whatever the room in the target: three
  // bytes with one failing give 2, with two failing 1, and three good bytes into a target of two
  // still give 3.
  uint16_t size_out;
  // Zero for success, otherwise a position counted from 1: with the second of three bytes failing
  // it is 2. A failure on the first byte alone gives 0 when the target has room for the whole
  // source, so zero does not prove that every byte was converted; the size that comes back does
  // show the loss.
  uint16_t result;
};

TEST_F(RouterTest, ConversionsPadCountAndReportTheFirstFailure) {
  ini("[Common]\n");
  load();
  const uint8_t u = 0xEE;   // untouched
  // The code-page calls fill the rest of the target with the blank of the side they convert to,
  // 0x40 or a PC space, while the ANSI calls leave it as it was. A byte without an equivalent
  // becomes 0 in the ANSI rows and the conversion carries on behind it.
  const ConversionCase cases[] = {
      {"code page pads with host blanks", &Router::ascii_to_ebcdic, {'A', 'B'}, 5,
       {0xC1, 0xC2, 0x40, 0x40, 0x40}, 2, 0},
      {"code page pads with PC blanks", &Router::ebcdic_to_ascii, {0xC1, 0xC2}, 4, {'A', 'B', ' ', ' '}, 2, 0},
      {"ANSI does not pad", &Router::ansi_to_ebcdic, {'a', 'b'}, 4, {0x81, 0x82, u, u}, 2, 0},
      {"short target converts what fits", &Router::ebcdic_to_ansi, {0xC1, 0xC2, 0xC3}, 2, {'A', 'B'}, 3, 0},
      {"second byte fails", &Router::ansi_to_ebcdic, {'A', 0, 'B'}, 3, {0xC1, 0, 0xC2}, 2, 2},
      {"first byte failing is not reported", &Router::ansi_to_ebcdic, {0, 'A', 'B'}, 3, {0, 0xC1, 0xC2}, 2, 0},
      {"then the next failure is", &Router::ebcdic_to_ansi, {0, 0, 0xC1}, 3, {0, 0, 'A'}, 1, 2},
      {"a short target moves the position", &Router::ansi_to_ebcdic, {0, 'A', 'B'}, 2, {0, 0xC1}, 2, 2},
      {"empty source fills the target", &Router::ascii_to_ebcdic, {}, 2, {0x40, 0x40}, 0, 0},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled with the marker beforehand, so that comparing the whole target also proves which
    // bytes the call left alone.
    std::vector<uint8_t> target(c.target.size(), u);
    uint16_t size = c.target_size;
    EXPECT_EQ((r.*c.call)(0, c.source.data(), target.data(), static_cast<uint16_t>(c.source.size()), &size),
              c.result);
    EXPECT_EQ(target, c.target);
    EXPECT_EQ(size, c.size_out);
  }
}

// ---- Verbs against the stand-in stack ----

class Verbs : public RouterTest {
 protected:
  // The order matters: the settings must be in place before the library is loaded, and the probe
  // comes before the first verb. The stored sign-on keeps the dialog out of these tests, which
  // would otherwise have to answer it.
  void SetUp() override {
    RouterTest::SetUp();
    stored_signon_ini();
    load();
    ASSERT_EQ(r.isrouterloaded(0), 1);
  }
};

TEST_F(Verbs, AConversationSendsReceivesTurnsAndEnds) {
  const uint32_t id = echo();
  EXPECT_EQ(r.queryconvstate(0, id), kRtrSend);
  // The record opens with its own length, high byte first and counting those two bytes: 2 + 4
  // letters = 6.
  const std::vector<uint8_t> record = {0, 6, 'H', 'E', 'L', 'O'};
  uint16_t rts = 9;
  EXPECT_EQ(r.senddata(0, id, 6, record.data(), &rts), kRtrOk);
  EXPECT_EQ(rts, 0);
  // Receive-and-wait gives the turn; the record comes in two pieces.
  uint8_t buf[16] = {};
  // Each receive reports one thing only. With room for 4 of the 6 bytes the first says incomplete,
  // the second puts the last 2 behind them at buf + 4 and says complete, and a third is needed to
  // learn that the turn has come back. Until then the state stays at receive.
  uint16_t what = 99, length = 0;
  EXPECT_EQ(r.receiveandwait(0, id, 1, 4, buf, &what, &rts, &length), kRtrOk);
  EXPECT_EQ(what, kRtrWrDataIncomplete);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(r.queryconvstate(0, id), kRtrReceive);
  EXPECT_EQ(r.receiveandwait(0, id, 1, 16, buf + 4, &what, &rts, &length), kRtrOk);
  EXPECT_EQ(what, kRtrWrDataComplete);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 6), record);
  EXPECT_EQ(r.receiveandwait(0, id, 1, 16, buf, &what, &rts, &length), kRtrOk);
  EXPECT_EQ(what, kRtrWrSend);
  EXPECT_EQ(r.queryconvstate(0, id), kRtrSend);
  // Nothing waiting: "nothing yet", still receiving.
  EXPECT_EQ(r.preparetoreceive(0, id), kRtrOk);
  EXPECT_EQ(r.receiveimmediate(0, id, 1, 16, buf, &what, &rts, &length), kRtrNothingYet);
  EXPECT_EQ(r.queryconvstate(0, id), kRtrReceive);
  EXPECT_EQ(r.rqstosend(0, id), kRtrOk);

  uint16_t sync = 9;
  char t1[8], t2[8], t3[8], t4[10];
  // The names come back with a fixed width and no closing zero, hence the explicit lengths below.
  // The dots show which buffers the call writes: t1 must still hold them afterwards.
  std::memset(t1, '.', 8), std::memset(t2, '.', 8), std::memset(t3, '.', 8), std::memset(t4, '.', 10);
  EXPECT_EQ(r.getattributes(0, id, &sync, t1, t2, t3, t4), kRtrOk);
  EXPECT_EQ(sync, 0);
  EXPECT_EQ(std::string(t2, 8), "NB400SIM");
  EXPECT_EQ(std::string(t3, 8), "\xD8\xD7\xC3\xE2\xE4\xD7\xD7\x40");   // QPCSUPP in EBCDIC
  EXPECT_EQ(std::string(t1, 8), "........");

  EXPECT_EQ(r.deallocate(0, id, 2), kRtrOk);
  EXPECT_EQ(r.queryconvstate(0, id), kRtrNoState);
  EXPECT_EQ(r.flush(0, id), kRtrUnknownConversation);
  EXPECT_EQ(sna_conversations(), 0);
  EXPECT_EQ(sna_tps(), 0);
  const auto log = host_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].tp_name, "ECHO");
  EXPECT_EQ(log[0].conv_type, 1);
  // One record at the host, although it was fetched back in two pieces.
  EXPECT_EQ(log[0].records_in, 1);
}

// The allocate block carries the fields at their places, the credentials
// in EBCDIC; the password is wiped from the block afterwards.
TEST_F(Verbs, AllocateBlockFields) {
  const uint8_t pip[3] = {7, 8, 9};
  uint32_t id = 0;
  ASSERT_EQ(r.allocate(0, 4096, 1, 1, "NB400SIM", "ECHO", 3, pip, &id), kRtrOk);
  std::vector<uint8_t> b;
  // Keeps the last block that matches. The size is tested along with the verb code, so the fixed
  // offsets below are only used on a block of the full 180 bytes.
  for (const auto& x : sna_blocks())
    if (x.size() == 180 && x[0] == kSnaAllocate) b = x;
  ASSERT_EQ(b.size(), 180u);
  EXPECT_EQ(b[2], 1);
  EXPECT_EQ(b[22], 1);
  EXPECT_EQ(b[23], 1);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 44), "NB400SIM");
  // The program name keeps its PC letters but is filled up with the host blank 0x40. The user id
  // further on is EBCDIC throughout: C4 C5 D4 D6 is DEMO, followed by six host blanks to make ten.
  EXPECT_EQ(std::string(b.begin() + 52, b.begin() + 60), "ECHO\x40\x40\x40\x40");
  EXPECT_EQ(b[116], 2);
  EXPECT_EQ(std::string(b.begin() + 138, b.begin() + 148), "\xC4\xC5\xD4\xD6\x40\x40\x40\x40\x40\x40");
  // The length of the program's start data, low byte first, matching the three bytes passed in.
  EXPECT_EQ(b[148] | b[149] << 8, 3);
  EXPECT_EQ(r.deallocate(0, id, 1), kRtrOk);
}

struct MapCase {
  uint16_t primary;
  uint32_t secondary;
  uint16_t result;
};

// Every row of the stack's codes, through a verb that reports them as
// they come.
TEST_F(Verbs, StackCodesBecomeTheRoutersResults) {
  // Codes that are not known have fallbacks which depend on the primary code: an unlisted
  // secondary gives 99 under primaries 1 and 3 but 44 under 2, and an unlisted primary gives 20.
  // With primary 0 the secondary is ignored, as the 0x1234 in the first row shows.
  const MapCase rows[] = {
      {0, 0x1234, 0}, {1, 1, 21}, {1, 2, 21}, {1, 3, 81}, {1, 0x11, 24}, {1, 0x12, 25}, {1, 0x13, 55},
      {1, 0x16, 27}, {1, 0x31, 29}, {1, 0x51, 30}, {1, 0xB5, 32}, {1, 0xC4, 32}, {1, 0xD5, 32},
      {1, 0xD7, 26}, {1, 0x99, 99}, {2, 0x41, 40}, {2, 0xB1, 41}, {2, 0xC1, 41}, {2, 0xD1, 41},
      {2, 0xE1, 42}, {2, 0x52, 43}, {2, 0x53, 43}, {2, 0x61, 43}, {2, 0xA3, 43}, {2, 0xF2, 43},
      {2, 0x77, 44}, {3, 4, 50}, {3, 5, 51}, {3, 0x084C0000, 52}, {3, 0x10086021, 53},
      {3, 0x084B6031, 54}, {3, 0x080F6051, 55}, {3, 0x10086034, 56}, {3, 0x10086031, 57},
      {3, 0x10086032, 58}, {3, 0x10086041, 59}, {3, 0x99, 99}, {5, 0, 70}, {6, 0, 70}, {7, 0, 70},
      {9, 0, 70}, {0xC, 0, 2}, {0x11, 0, 2}, {0xD, 0, 3}, {0x12, 0, 3}, {0x21, 0, 3}, {0xE, 0, 4},
      {0x13, 0, 4}, {0xF, 0, 5}, {0x10, 0, 6}, {0x14, 0, 7}, {0xF002, 0, 8}, {0x0008, 0, 20},
      {0xF004, 0, 20},
  };
  const uint32_t id = echo();
  for (const MapCase& m : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << m.primary << "/" << m.secondary);
    // Applies to the next flush, so every row needs its own injection followed by one call. The
    // conversation is shared by all rows: no code reported by a flush, not even a failure, may
    // drop it from the router's table, or the following rows and the final deallocation would
    // answer unknown conversation.
    sna_inject(kSnaFlush, m.primary, m.secondary);
    EXPECT_EQ(r.flush(0, id), m.result);
  }
  EXPECT_EQ(r.deallocate(0, id, 1), kRtrOk);
}

struct ReceiveCase {
  uint16_t primary;
  uint16_t what_word;
  uint16_t result;
  uint16_t what;        // 99: not written
  uint16_t state;
};

TEST_F(Verbs, ReceiveResultsWhatReceivedAndStates) {
  // A receive does not translate every code as flush does: 0x0010 gives 70 here but 6 there, and
  // 0x0009 gives 1 instead of 70. A what-received word that is not known leaves both the caller's
  // variable and the state alone, so 99 and the send state of a new conversation remain. An error
  // with primary 0x0002 leaves the state unchanged too.
  const ReceiveCase rows[] = {
      {0, 0x0001, 0, kRtrWrSend, kRtrSend},
      {0, 0x0002, 0, kRtrWrConfirm, kRtrConfirmState},
      {0, 0x0003, 0, kRtrWrConfirmSend, kRtrConfirmSendState},
      {0, 0x0004, 0, kRtrWrConfirmDealloc, kRtrConfirmDeallocState},
      {0, 0x0100, 0, kRtrWrData, kRtrReceive},
      {0, 0x0200, 0, kRtrWrDataComplete, kRtrReceive},
      {0, 0x0400, 0, kRtrWrDataIncomplete, kRtrReceive},
      {0, 0x0777, 0, 99, kRtrSend},
      {0x0002, 0, 43, 99, kRtrSend},
      {0x0009, 0, 1, 99, kRtrReset},
      {0x000C, 0, 2, 99, kRtrReceive},
      {0x0011, 0, 2, 99, kRtrReceive},
      {0x000D, 0, 3, 99, kRtrReceive},
      {0x0012, 0, 3, 99, kRtrReceive},
      {0x000E, 0, 4, 99, kRtrReceive},
      {0x0013, 0, 4, 99, kRtrReceive},
      {0x0014, 0, 7, 99, kRtrReceive},
      {0x0010, 0, 70, 99, kRtrReset},
      {0x0006, 0, 70, 99, kRtrReset},
  };
  for (const ReceiveCase& c : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.primary << "/" << c.what_word);
    // A new conversation for each row, because the expected state is reached from send and some
    // rows end in reset.
    const uint32_t id = echo();
    sna_inject(kSnaReceiveAndWait, c.primary, 0, 1, c.what_word);
    uint8_t buf[8];
    uint16_t what = 99, rts = 0, length = 0;
    EXPECT_EQ(r.receiveandwait(0, id, 0, sizeof buf, buf, &what, &rts, &length), c.result);
    EXPECT_EQ(what, c.what);
    EXPECT_EQ(r.queryconvstate(0, id), c.state);
    // The result is not checked, since the rows leave the conversation in different states. What
    // counts is that the entry is freed, which the count after the loop confirms.
    r.deallocate(0, id, 2);
  }
  EXPECT_EQ(sna_conversations(), 0);
}

struct StateCase {
  const char* name;
  uint16_t verb;
  uint16_t primary;
  uint16_t result;
  uint16_t state;
};

TEST_F(Verbs, SendAndSendErrorMoveTheState) {
  // The result and the state are decided separately. Codes that say the partner has the turn move
  // the state to receive, while busy, abend and a failed conversation move it to reset. Send-error
  // reports 0x0010 as 6, as flush does and receive does not.
  const StateCase rows[] = {
      {"send", kSnaSendData, 0, 0, kRtrSend},
      {"send while the partner sends", kSnaSendData, 0x0013, 4, kRtrReceive},
      {"send purging", kSnaSendData, 0x000E, 4, kRtrReceive},
      {"send busy", kSnaSendData, 0xF002, 8, kRtrReset},
      {"send abend", kSnaSendData, 0x0006, 70, kRtrReset},
      {"send error", kSnaSendError, 0, 0, kRtrSend},
      {"send error truncating", kSnaSendError, 0x000D, 3, kRtrReceive},
      {"send error failing", kSnaSendError, 0x0010, 6, kRtrReset},
  };
  for (const StateCase& c : rows) {
    SCOPED_TRACE(c.name);
    const uint32_t id = echo();
    sna_inject(c.verb, c.primary, 0);
    const uint8_t data[2] = {0, 2};
    uint16_t rts = 9;
    const uint16_t got = c.verb == kSnaSendData ? r.senddata(0, id, 2, data, &rts) : r.senderror(0, id, &rts);
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(rts, 0);
    EXPECT_EQ(r.queryconvstate(0, id), c.state);
    r.deallocate(0, id, 2);
  }
}

// Confirmed moves the confirm states on even when the verb failed.
TEST_F(Verbs, ConfirmedEndsTheConfirmStates) {
  const struct {
    uint16_t what_word;
    uint16_t primary;
    uint16_t after;
  } rows[] = {{0x0002, 0, kRtrReceive}, {0x0003, 0x0002, kRtrSend}, {0x0004, 0x0002, kRtrReset}};
  // The injected receive is only there to bring the conversation into one of the three confirm
  // states. Confirmed then leads from confirm to receive, from confirm-send to send and from
  // confirm-deallocate to reset. The second and third rows fail with 2/0x52, which becomes 43, and
  // must still arrive there.
  for (const auto& c : rows) {
    const uint32_t id = echo();
    sna_inject(kSnaReceiveAndWait, 0, 0, 1, c.what_word);
    uint8_t buf[4];
    uint16_t what = 0, rts = 0, length = 0;
    ASSERT_EQ(r.receiveandwait(0, id, 0, 4, buf, &what, &rts, &length), kRtrOk);
    sna_inject(kSnaConfirmed, c.primary, 0x52);
    EXPECT_EQ(r.confirmed(0, id), c.primary == 0 ? 0 : 43);
    EXPECT_EQ(r.queryconvstate(0, id), c.after);
    r.deallocate(0, id, 2);
  }
}

TEST_F(Verbs, CallsOnAnUnknownConversation) {
  uint16_t rts = 0, what = 0, length = 0, sync = 0;
  uint8_t buf[4];
  // An id that was never handed out. Every verb must look it up before doing anything else, so the
  // null buffers passed to some of them do no harm; the state query has no result code and answers
  // with the no-state value.
  const uint32_t id = 0x7777;
  EXPECT_EQ(r.confirm(0, id, &rts), kRtrUnknownConversation);
  EXPECT_EQ(r.confirmed(0, id), kRtrUnknownConversation);
  EXPECT_EQ(r.deallocate(0, id, 1), kRtrUnknownConversation);
  EXPECT_EQ(r.flush(0, id), kRtrUnknownConversation);
  EXPECT_EQ(r.getattributes(0, id, &sync, nullptr, nullptr, nullptr, nullptr), kRtrUnknownConversation);
  EXPECT_EQ(r.preparetoreceive(0, id), kRtrUnknownConversation);
  EXPECT_EQ(r.receiveimmediate(0, id, 0, 4, buf, &what, &rts, &length), kRtrUnknownConversation);
  EXPECT_EQ(r.receiveandwait(0, id, 0, 4, buf, &what, &rts, &length), kRtrUnknownConversation);
  EXPECT_EQ(r.rqstosend(0, id), kRtrUnknownConversation);
  EXPECT_EQ(r.senddata(0, id, 0, nullptr, &rts), kRtrUnknownConversation);
  EXPECT_EQ(r.senderror(0, id, &rts), kRtrUnknownConversation);
  EXPECT_EQ(r.queryconvstate(0, id), kRtrNoState);
  using Start = uint16_t (*)(HWND, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                             uint16_t, uint16_t);
  EXPECT_EQ(entry<Start>(r.lib, "RTRAPPC_REMOTEPROGRAMSTART")(0, 1, 2, 3, 4, 5, 6, 7, 8, 9), 7);
}

// The 33rd conversation finds the table full before anything starts: no
// conversation is left at the stack or the host that nobody could end.
TEST_F(Verbs, TheThirtyThirdConversationIsRefused) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < 32; ++i) ids.push_back(echo());
  // Taken once all 32 entries are in use. An unchanged count after the refusal shows that the
  // router looked for a free entry before it issued any verb. The last allocation of the test
  // shows that freed entries can be used again.
  const size_t blocks = sna_blocks().size();
  uint32_t id = 5;
  EXPECT_EQ(r.allocate(0, 4096, 1, 0, "NB400SIM", "ECHO", 0, nullptr, &id), kRtrTableFull);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(sna_blocks().size(), blocks);
  EXPECT_EQ(sna_conversations(), 32);
  for (uint32_t c : ids) EXPECT_EQ(r.deallocate(0, c, 1), kRtrOk);
  EXPECT_EQ(sna_conversations(), 0);
  EXPECT_NE(echo(), 0u);
}

// A failed allocation ends the transaction program it started.
TEST_F(Verbs, AFailedAllocationLeavesNothingStarted) {
  // Fails the allocate verb itself, which is issued after the transaction program has been
  // started. The pair 3/0x10086021 becomes 53, as in the table of codes above.
  sna_inject(kSnaAllocate, 3, 0x10086021);
  uint32_t id = 5;
  EXPECT_EQ(r.allocate(0, 4096, 1, 0, "NB400SIM", "ECHO", 0, nullptr, &id), 53);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(sna_tps(), 0);
  EXPECT_EQ(sna_conversations(), 0);
}

struct CheckCase {
  const char* name;
  uint16_t conv_type, sync_level;
  const char* system;
  const char* tp;
  const char* mode;
  uint16_t security;
  const char* user;
  const char* password;
  uint16_t result;
};

// The checks of an extended allocation, in their order: each refusal
// issues no verb at all.
TEST_F(Verbs, ExtendedAllocationChecksInOrder) {
  const std::string long_tp(65, 'T');
  // A row leaves later fields wrong as well, so its result tells which check comes first. The
  // first row is wrong in everything and gives 28 for the system; with the system put right the
  // conversation type gives 24, then the sync level 25, and so on through program name, mode,
  // security, user id and password. Moving a check in the router changes these results.
  const CheckCase cases[] = {
      {"system not configured first", 2, 2, "OTHER", "", "TOOLONGMODE", 3, "", "", 28},
      {"conversation type", 2, 2, "NB400SIM", "", "TOOLONGMODE", 3, "", "", 24},
      {"sync level", 1, 2, "NB400SIM", "", "TOOLONGMODE", 3, "", "", 25},
      {"names compared as given", 1, 1, "nb400sim", "ECHO", "QPCSUPP", 2, "DEMO", "DEMO400", 28},
      {"TP name empty", 1, 1, "NB400SIM", "", "TOOLONGMODE", 3, "", "", 23},
      {"TP name too long", 1, 1, "NB400SIM", long_tp.c_str(), "QPCSUPP", 3, "", "", 23},
      {"mode too long", 1, 1, "NB400SIM", "ECHO", "TOOLONGMODE", 3, "", "", 99},
      {"security", 1, 1, "NB400SIM", "ECHO", "QPCSUPP", 3, "", "", 34},
      {"user id empty", 1, 1, "NB400SIM", "ECHO", "QPCSUPP", 2, "", "", 79},
      {"user id too long", 1, 1, "NB400SIM", "ECHO", "QPCSUPP", 2, "ELEVENCHARS", "", 79},
      {"password empty", 1, 1, "NB400SIM", "ECHO", "QPCSUPP", 2, "DEMO", "", 80},
      {"password too long", 1, 1, "NB400SIM", "ECHO", "QPCSUPP", 2, "DEMO", "ELEVENCHARS", 80},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t blocks = sna_blocks().size();
    uint32_t id = 5;
    EXPECT_EQ(r.extended(0, 4096, c.conv_type, c.sync_level, c.system, c.tp, c.mode, c.security, c.user,
                         c.password, 0, nullptr, &id),
              c.result);
    EXPECT_EQ(id, 0u);
    // No new block means the refusal came before any transaction program was started, so there is
    // nothing to clean up.
    EXPECT_EQ(sna_blocks().size(), blocks);
  }
  // Given values: no sign-on dialog, the default system stays.
  uint32_t id = 0;
  EXPECT_EQ(r.extended(0, 4096, 0, 1, "NB400SIM", "ECHO", "qpcsupp", 2, "demo", "demo400", 0, nullptr, &id),
            kRtrOk);
  EXPECT_EQ(r.queryconvstate(0, id), kRtrSend);
  EXPECT_EQ(r.deallocate(0, id, 0), kRtrOk);
  // The user id was given in lower case and reaches the host in upper case, unlike the system
  // name, which has to match exactly.
  EXPECT_EQ(host_log().back().user, "DEMO");
}

// ---- Capabilities ----

TEST_F(RouterTest, CapabilitiesRecord) {
  ini("[Common]\n");
  load();
  struct Case {
    const char* name;
    // Byte 0 is for the answer, byte 1 must be 23, and bytes 2 and 3 hold the length of the whole
    // record, low byte first. Items follow, each with a two-byte length that counts itself, a type
    // byte and its data: 4 + 6 + 5 + 4 + 3 = 22 in the first row.
    std::vector<uint8_t> record;
    uint16_t result;
    std::vector<uint8_t> after;
  };
  // The call fills in items of types 2, 3 and 4 and passes over the others. In these rows byte 0
  // becomes 0 when exactly one item is of neither type 2 nor type 4: the first row has two such
  // items, types 3 and 7, and gets 1, the second has only type 9 and gets 0. A refused record
  // comes back unchanged.
  const Case cases[] = {
      {"types 2, 3 and 4",
       {9, 23, 22, 0, 6, 0, 2, 9, 9, 9, 5, 0, 3, 9, 9, 4, 0, 4, 9, 3, 0, 7},
       0,
       {1, 23, 22, 0, 6, 0, 2, 0, 0, 4, 5, 0, 3, 1, 0, 4, 0, 4, 0, 3, 0, 7}},
      {"one item more than types 2 and 4", {9, 23, 14, 0, 6, 0, 2, 9, 9, 9, 4, 0, 9, 9}, 0,
       {0, 23, 14, 0, 6, 0, 2, 0, 0, 4, 4, 0, 9, 9}},
      {"zero length ends the walk", {9, 23, 12, 0, 0, 0, 2, 9, 9, 9, 9, 9}, 0, {1, 23, 12, 0, 0, 0, 2, 9, 9, 9, 9, 9}},
      {"an item too short is not written", {9, 23, 8, 0, 4, 0, 2, 9}, 0, {1, 23, 8, 0, 4, 0, 2, 9}},
      {"wrong id", {9, 22, 8, 0, 4, 0, 2, 9}, 20, {9, 22, 8, 0, 4, 0, 2, 9}},
      {"too short", {9, 23, 4, 0}, 99, {9, 23, 4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the call writes its answers into the record it is given.
    std::vector<uint8_t> rec = c.record;
    EXPECT_EQ(r.getcapabilities(0, rec.data()), c.result);
    EXPECT_EQ(rec, c.after);
  }
}

// ---- Sign-on ----

class SignOn : public RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    // ASK0=Y with no stored user makes the first allocation open the dialog.
    ini("[ZGCFT]\nPLU0=NB400SIM\nASK0=Y\n");
    load();
    ASSERT_EQ(r.isrouterloaded(0), 1);
    reset_dialogs();
  }
  void TearDown() override {
    // Drops an answer that a test prepared but never used, before the next test could meet it.
    reset_dialogs();
    RouterTest::TearDown();
  }
  // The dialog is answered with these, by the keyboard.
  void answer(const std::string& user, const std::string& password) {
    // Has to be set up before the allocation, because that call does not return until the dialog
    // is closed. The strings are captured by value since answer() has returned by the time the
    // dialog runs; the results go into the fixture. The OK button is sampled on opening, after the
    // user id and after the password.
    on_next_modal([=, this](HWND dlg) {
      char title[64] = {};
      GetWindowText(dlg, title, sizeof title);
      titles.push_back(title);
      ok_enabled.push_back(dlg_enabled(dlg, IDOK));
      dlg_type(dlg, 1000, user.c_str());
      ok_enabled.push_back(dlg_enabled(dlg, IDOK));
      dlg_type(dlg, 1001, password.c_str());
      ok_enabled.push_back(dlg_enabled(dlg, IDOK));
      dlg_press_ok(dlg);
    });
  }
  uint16_t allocate(uint32_t& id) { return r.allocate(0, 4096, 1, 0, nullptr, "ECHO", 0, nullptr, &id); }
  std::vector<std::string> titles;
  std::vector<bool> ok_enabled;
};

TEST_F(SignOn, TheDialogAsksOnceAndTheHostChecksWhatWasTyped) {
  answer("demo", "demo400");
  uint32_t id = 0;
  ASSERT_EQ(allocate(id), kRtrOk);
  EXPECT_EQ(titles, std::vector<std::string>{"AS/400 Sign-on - NB400SIM"});
  // OK stays disabled until both fields have text.
  EXPECT_EQ(ok_enabled, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(host_log().back().user, "DEMO");
  EXPECT_FALSE(host_log().back().security_failed);
  // Signed on: the next allocation asks nothing.
  uint32_t second = 0;
  EXPECT_EQ(allocate(second), kRtrOk);
  EXPECT_EQ(titles.size(), 1u);
  r.deallocate(0, id, 1);
  r.deallocate(0, second, 1);
}

TEST_F(SignOn, CancelAndCloseEndTheAllocation) {
  on_next_modal([](HWND dlg) { dlg_press_cancel(dlg); });
  uint32_t id = 5;
  // No verb may be left open after the user backs out: the id is cleared, the host has seen
  // nothing and no transaction program remains. Closing the window counts as cancelling.
  EXPECT_EQ(allocate(id), kRtrSignOnCancelled);
  EXPECT_EQ(id, 0u);
  on_next_modal([](HWND dlg) { SendMessage(dlg, WM_CLOSE, 0, 0); });
  EXPECT_EQ(allocate(id), kRtrSignOnCancelled);
  EXPECT_TRUE(host_log().empty());
  EXPECT_EQ(sna_tps(), 0);
}

// A password the host refuses makes the user sign on again.
TEST_F(SignOn, ARefusedPasswordAsksAgain) {
  answer("demo", "wrong");
  uint32_t id = 0;
  // A refusal by the host gives the same result as a cancelled dialog, although OK was pressed.
  // The router does not ask again within the same call; the next allocation opens the dialog,
  // which is why the titles count two after two calls.
  EXPECT_EQ(allocate(id), kRtrSignOnCancelled);
  answer("demo", "demo400");
  EXPECT_EQ(allocate(id), kRtrOk);
  EXPECT_EQ(titles.size(), 2u);
  const auto log = host_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].security_failed);
  EXPECT_FALSE(log[1].security_failed);
  // A failure on the conversation asks for the sign-on again too.
  sna_inject(kSnaFlush, 0x0010, 0);
  EXPECT_EQ(r.flush(0, id), kRtrConvFailureNoRetry);
  r.deallocate(0, id, 2);
  answer("demo", "demo400");
  EXPECT_EQ(allocate(id), kRtrOk);
  EXPECT_EQ(titles.size(), 3u);
  r.deallocate(0, id, 1);
}

TEST_F(SignOn, HelpOpensTheSignOnTopic) {
  clear_help_requests();
  on_next_modal([](HWND dlg) {
    // Help leaves the dialog open, so it still has to be cancelled for the allocation to return.
    dlg_click(dlg, 1002);
    dlg_press_cancel(dlg);
  });
  uint32_t id = 0;
  EXPECT_EQ(allocate(id), kRtrSignOnCancelled);
  const auto help = help_requests();
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].file, "QUILNUS.HLP");
  EXPECT_EQ(help[0].command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(help[0].data, 980u);
}

// Without the resource library the probe says so once, and an allocation
// that needs the dialog cannot be signed on.
TEST_F(RouterTest, WithoutTheResourceLibraryNoSignOn) {
  nbtest::ScratchDir dir;
  std::filesystem::copy_file(NB_PROGRAM_DIR "/rtrappc.so", dir.path + "/rtrappc.so");
  // One system needs the dialog and the other has its sign-on stored, so the same library without
  // its resources must refuse the first and still connect the second.
  ini("[ZGCFT]\nPLU0=NB400SIM\nASK0=Y\nPLU1=OTHER\nASK1=N\nUID1=DEMO\nPWD1=" + scrambled("demo400") + "\n");
  load(dir.path);
  nbtest::ScopedProgDir here(dir.path);
  EXPECT_EQ(r.isrouterloaded(0), 0);
  EXPECT_EQ(r.isrouterloaded(0), 1);
  uint32_t id = 0;
  EXPECT_EQ(r.allocate(0, 4096, 1, 0, "NB400SIM", "ECHO", 0, nullptr, &id), kRtrSignOnCancelled);
  // A stored sign-on needs no dialog.
  EXPECT_EQ(r.allocate(0, 4096, 1, 0, "OTHER", "ECHO", 0, nullptr, &id), kRtrOk);
  EXPECT_EQ(host_log().back().user, "DEMO");
  r.deallocate(0, id, 1);
  // Done while the scratch directory still exists; the directory object goes away only at the end
  // of the test.
  unload();
}

// The stored password is kept scrambled in NB400.INI and read back.
TEST_F(RouterTest, TheStoredPasswordSignsOn) {
  stored_signon_ini();
  load();
  ASSERT_EQ(r.isrouterloaded(0), 1);
  const uint32_t id = echo();
  const auto log = host_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_FALSE(log[0].security_failed);
  EXPECT_EQ(log[0].user, user_);
  // The successful allocation made the system the default.
  EXPECT_EQ(default_system(), "NB400SIM");
  r.deallocate(0, id, 1);
}

}  // namespace

namespace {

using namespace rtrtest;

// The installed language comes from DEFAULT.INI beside the programs, as
// for every program of the system, and names the resource library; the
// program directory's NB400.INI is asked only when DEFAULT.INI does not say.
TEST_F(RouterTest, TheInstalledLanguageNamesTheResourceLibrary) {
  struct Case {
    const char* default_ini;   // nullptr: no DEFAULT.INI
    const char* program_ini;   // nullptr: no NB400.INI in the program directory
    // The answer of the first probe: 1 when the resource library for the language was found, 0
    // when it was not.
    int first_probe;
  };
  // Only the US library is copied, so GR shows up as a failed first probe. In the first row
  // DEFAULT.INI says US and beats the GR of NB400.INI; in the third there is no DEFAULT.INI and
  // the GR counts; with neither file the language is US.
  const Case cases[] = {
      {"[Configuration]\nDistLanguage=US\n", "[Configuration]\nDistLanguage=GR\n", 1},
      {"[Configuration]\nDistLanguage=GR\n", nullptr, 0},
      {nullptr, "[Configuration]\nDistLanguage=GR\n", 0},
      {nullptr, nullptr, 1},
  };
  ini("[Common]\n");
  for (const Case& c : cases) {
    nbtest::ScratchDir dir;
    for (const char* f : {"rtrappc.so", "RTRAPPCR.US"})
      std::filesystem::copy_file(std::string(NB_PROGRAM_DIR) + "/" + f, dir.path + "/" + f);
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete before the library is loaded and reads it.
    if (c.default_ini) std::ofstream(dir.path + "/DEFAULT.INI") << c.default_ini;
    if (c.program_ini) std::ofstream(dir.path + "/NB400.INI") << c.program_ini;
    WriteProfileString("Nimbo!AS400", "ProgramDir", "P:\\");
    load(dir.path);
    nbtest::ScopedProgDir here(dir.path);
    EXPECT_EQ(r.isrouterloaded(0), c.first_probe) << (c.default_ini ? c.default_ini : "-");
    // Each row needs the library loaded afresh from its own directory, so it is released before
    // the next one.
    unload();
  }
}

}  // namespace

namespace {

using namespace rtrtest;

// The adapter binds the calls by ordinal, the transfer program by name:
// both reach the same call.
TEST_F(RouterTest, OrdinalsAndNamesReachTheSameCalls) {
  ini("[Common]\n");
  load();
  const struct {
    int ordinal;
    const char* name;
  } exports[] = {
      {3, "RTRAPPC_ALLOCATE"}, {4, "RTRAPPC_CONFIRM"}, {5, "RTRAPPC_CONFIRMED"}, {6, "RTRAPPC_DEALLOCATE"},
      {7, "RTRAPPC_FLUSH"}, {8, "RTRAPPC_GETATTRIBUTES"}, {9, "RTRAPPC_PREPARETORECEIVE"},
      {10, "RTRAPPC_RECEIVEIMMEDIATE"}, {11, "RTRAPPC_RECEIVEANDWAIT"}, {12, "RTRAPPC_RQSTOSEND"},
      {13, "RTRAPPC_SENDDATA"}, {14, "RTRAPPC_SENDERROR"}, {15, "EHNDT_ASCIITOEBCDIC"},
      {16, "EHNDT_EBCDICTOASCII"}, {17, "RTRAPPC_QUERYSYSTEMS"}, {18, "RTRAPPC_EXTENDEDALLOCATE"},
      {19, "RTRAPPC_GETCAPABILITIES"}, {20, "RTRAPPC_ISROUTERLOADED"}, {21, "RTRAPPC_QUERYCONVSTATE"},
      {25, "RTRAPPC_GETDEFAULTSYSTEM"}, {26, "EHNDT_EBCDICTOANSI"}, {27, "EHNDT_ANSITOEBCDIC"},
      {28, "RTRAPPC_REMOTEPROGRAMSTART"}, {41, "ROUTERSODLGPROC"},
  };
  for (const auto& e : exports) {
    const FARPROC by_name = GetProcAddress(r.lib, e.name);
    // Checked separately, since two missing entries would compare as equal in the next check.
    EXPECT_NE(by_name, nullptr) << e.name;
    EXPECT_EQ(GetProcAddress(r.lib, MAKEINTRESOURCE(e.ordinal)), by_name) << e.ordinal;
  }
  // Ordinal 23, the router's user-id query, is not one of them.
  EXPECT_EQ(GetProcAddress(r.lib, MAKEINTRESOURCE(23)), nullptr);
}

}  // namespace
