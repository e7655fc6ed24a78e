// The transfer request engine against a scripted transfer function: what
// it asks the function, how it waits out a busy function, and the boxes its
// error report shows.
#include <cstring>
#include <deque>

#include "ftengine.h"
#include "ftfixture.h"

using namespace ft;
using fttest::FtTest;
using fttest::rec;

namespace {

// Every field has a default, so an answer names only the fields it needs:
// {primary}, {primary, message, secondary} or all four.
struct Answer {
  uint16_t primary = 0;
  std::string message{};
  uint16_t secondary = 0;
  std::vector<uint8_t> data{};  // put at the buffer's start
};

// Copies what one request was given, so a test can still read it after the engine's buffer has
// been overwritten by the answer or by a later request.
struct Call {
  uint8_t function;
  uint16_t dataLength;
  std::string system;
  uint8_t conversion;
  std::string data;
};

// Answers are used up from the front, while calls grows by one entry per request. The message text
// lives here because the engine is handed a pointer to it, not a copy.
struct Script {
  std::deque<Answer> answers;
  std::vector<Call> calls;
  std::string message;
  bool router = true;
  int routerProbes = 0;
};

// The scripted functions are plain function pointers that ignore their first argument, so the
// state they share with the tests has to be reachable without one.
Script& script() {
  static Script s;
  return s;
}

// Stands in for the transfer function. It logs the request first, then takes an answer, runs the
// callback and fills the outputs, so the log shows the buffer as the engine sent it.
uint16_t Scripted(void*, int (*callback)(void), uint32_t* conv, uint8_t fn, uint8_t* buf, uint16_t,
                  uint16_t len, const char* system, uint8_t conversion, const char** msg,
                  uint16_t* msgLen, uint16_t* secondary) {
  Script& s = script();
  s.calls.push_back({fn, len, system ? system : "", conversion,
                     std::string(reinterpret_cast<char*>(buf), len)});
  // With no answers left this default stands: primary code 0, no message and no data. A test
  // therefore scripts only the requests whose outcome matters to it.
  Answer a;
  if (!s.answers.empty()) {
    a = s.answers.front();
    s.answers.pop_front();
  }
  // The callback runs while the request is still in progress, after it has been logged. A nested
  // request that got this far would add a second entry to calls and use up the next answer.
  if (callback) callback();
  // Only a successful function 1 hands out a handle; the start test looks for this same value in
  // the engine.
  if (fn == 1 && a.primary == 0) *conv = 0x1234;
  // The copy is not checked against the buffer's size, so scripted data has to fit the engine's
  // buffer.
  if (!a.data.empty()) std::memcpy(buf, a.data.data(), a.data.size());
  // The local answer dies on return, so the text is moved to storage that stays valid until the
  // next request or script reset.
  s.message = a.message;
  *msg = s.message.c_str();
  *msgLen = static_cast<uint16_t>(s.message.size());
  *secondary = a.secondary;
  return a.primary;
}

int Router(void*) {
  ++script().routerProbes;
  return script().router ? 1 : 0;
}

// Builds a 34-byte field template: type, length, a zero, the name from byte 3 padded with blanks
// to byte 32, and a closing zero. The name's own terminator is not copied, and names must fit in
// 30 characters.
std::vector<uint8_t> Template(uint8_t type, uint8_t len, const char* name) {
  std::vector<uint8_t> t(34, ' ');
  t[0] = type;
  t[1] = len;
  t[2] = 0;
  std::memcpy(t.data() + 3, name, std::strlen(name));
  t[33] = 0;
  return t;
}

class EngineTest : public FtTest {
 protected:
  // The engine's own settings come after reset_engine so that the reset cannot undo them. The
  // empty pump lets a busy wait run without real windows; tests that watch the wait replace it.
  void SetUp() override {
    FtTest::SetUp();
    script() = Script{};
    set_transfer_library({Scripted, Router, nullptr});
    reset_engine();
    engine().systemName = "SYS1";
    engine().pump = [] {};
  }
  void TearDown() override {
    reset_transfer_library();
    reset_engine();
    FtTest::TearDown();
  }
};

// The trailing blank counts: the statement is 18 characters long with it. The second close still
// returns 1, but the call count stays at two, the start and the one release.
TEST_F(EngineTest, StartSendsTheStatementAndTheSystem) {
  ASSERT_EQ(StartTransferRequest("SELECT * FROM A/B "), 1);
  ASSERT_EQ(script().calls.size(), 1u);
  const Call& c = script().calls[0];
  EXPECT_EQ(c.function, 1);
  EXPECT_EQ(c.data, "SELECT * FROM A/B ");
  EXPECT_EQ(c.dataLength, 18);
  EXPECT_EQ(c.system, "SYSTEM(SYS1)");
  EXPECT_EQ(engine().handle, 0x1234u);
  EXPECT_EQ(CloseTransferRequest(), 1);
  EXPECT_EQ(script().calls.back().function, 7);
  EXPECT_EQ(engine().handle, 0u);
  // Nothing open: nothing to release.
  EXPECT_EQ(CloseTransferRequest(), 1);
  EXPECT_EQ(script().calls.size(), 2u);
}

TEST_F(EngineTest, RouterAbsentMakesNoCall) {
  script().router = false;
  EXPECT_EQ(StartTransferRequest("SELECT * FROM A/B "), 0);
  EXPECT_TRUE(script().calls.empty());
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Trellis/Router or other connection to the AS/400 was not found.");
}

// Three busy answers and a success make four calls with one pump between neighbours, hence three
// pumps. The static counter is needed because the lambda captures nothing, and it is zeroed for
// repeated runs.
TEST_F(EngineTest, BusyIsRetriedWhileTheWindowsWork) {
  static int pumps;
  pumps = 0;
  engine().pump = [] { ++pumps; };
  script().answers = {{kTfBusy}, {kTfBusy}, {kTfBusy}, {0}};
  EXPECT_EQ(StartTransferRequest("X"), 1);
  EXPECT_EQ(script().calls.size(), 4u);
  EXPECT_EQ(pumps, 3);
  EXPECT_TRUE(boxes().empty());
}

// The flag is raised by the pump itself, so the cancel arrives during the first wait. The two
// remaining answers are never asked for, and giving up shows no box.
TEST_F(EngineTest, CancelEndsTheWaitForABusyFunction) {
  static bool cancel;
  cancel = false;
  engine().pump = [] { cancel = true; };
  engine().cancelled = [] { return cancel; };
  script().answers = {{kTfBusy}, {kTfBusy}, {0}};
  EXPECT_EQ(StartTransferRequest("X"), 0);
  EXPECT_EQ(script().calls.size(), 1u);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(EngineTest, TemplatesFillTheDescriptorTable) {
  script().answers = {{0, "", 0, Template(kHostChar, 10, "NAME")},
                      {0, "", 0, Template(kHostPacked, 5, "AMOUNT")},
                      {kTfNoMore}};
  ASSERT_EQ(ReadTemplates(), 1);
  ASSERT_EQ(program().descriptors.count, 2);
  EXPECT_EQ(program().descriptors.entries[0].name, "NAME");
  EXPECT_EQ(program().descriptors.entries[1].type, kHostPacked);
  // No fields at all.
  script().answers = {{kTfNoMore}};
  // The second read starts the table afresh: the count drops from 2 to 0 and still counts as
  // success.
  ASSERT_EQ(ReadTemplates(), 1);
  EXPECT_EQ(program().descriptors.count, 0);
}

TEST_F(EngineTest, MoreTemplatesThanTheTableHoldsAreRefused) {
  // One template more than the table holds: the last one must be refused without being stored, so
  // the count stays at the maximum.
  for (int i = 0; i < kMaxFieldDescriptors + 1; ++i)
    script().answers.push_back({0, "", 0, Template(kHostChar, 1, "F")});
  EXPECT_EQ(ReadTemplates(), 0);
  EXPECT_EQ(program().descriptors.count, kMaxFieldDescriptors);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "The AS/400 file has more fields than can be transferred.");
}

TEST_F(EngineTest, ReceiveConvertsAndEndsAtNoMore) {
  program().descriptors.count = 1;
  program().descriptors.entries[0] = fttest::Desc(kHostZoned, 3, 3, 0, "N");
  // 0xB3 carries the minus sign in its high half and the digit 3 in its low half, giving "-123",
  // whose length 4 is the result. The next two answers give 0 for the end and -1 for an error;
  // only the error shows a box.
  script().answers = {{0, "", 0, {'1', '2', 0xB3}}, {kTfNoMore}, {0x2012}};
  std::string pc;
  EXPECT_EQ(ReceiveHostRecord(pc, 1), 4);
  EXPECT_EQ(pc, "-123");
  EXPECT_EQ(script().calls[0].conversion, 1);
  EXPECT_EQ(ReceiveHostRecord(pc, 1), 0);
  EXPECT_EQ(ReceiveHostRecord(pc, 1), -1);
  EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(EngineTest, UnknownHostTypeStopsTheRecord) {
  program().descriptors.count = 1;
  // No answer is scripted, so the request itself succeeds and the failure comes from converting
  // type 9.
  program().descriptors.entries[0] = fttest::Desc(9, 4, 0, 0, "ODD");
  std::string pc;
  EXPECT_EQ(ReceiveHostRecord(pc, 1), -1);
  EXPECT_EQ(fttest::rec().boxes.size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Unknown AS/400 data type found.");
}

TEST_F(EngineTest, WarningOnTemplatesFailsWhateverTheAnswer) {
  // Answer 1 makes ReportTransferError return 1 in the OK/Cancel rows of kReports, yet reading
  // templates must still fail.
  rec().answers = {1};
  script().answers = {{kTfWarning}};
  EXPECT_EQ(ReadTemplates(), 0);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].buttons, MsgButtons::OkCancel);
}

TEST_F(EngineTest, SendPutsTheRecordInTheBuffer) {
  // This local hides the rec() helper inside the test.
  std::vector<uint8_t> rec{'a', 'b', 'c'};
  EXPECT_EQ(SendHostRecord(rec, 0x11), 1);
  EXPECT_EQ(script().calls[0].function, 6);
  EXPECT_EQ(script().calls[0].data, "abc");
  EXPECT_EQ(script().calls[0].conversion, 0x11);
  script().answers = {{0x2005}};
  EXPECT_EQ(SendHostRecord(rec, 1), 0);
  ASSERT_EQ(boxes().size(), 1u);
}

TEST_F(EngineTest, OptionsRequestIsEndedAndReleased) {
  program().profile.DATEFORMAT = 4;
  EXPECT_EQ(SendOptionsRequest(), 1);
  ASSERT_EQ(script().calls.size(), 3u);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the rest of the statement open.
  EXPECT_EQ(script().calls[0].data.rfind("OPTIONS IGNDECERR(N) ", 0), 0u);
  EXPECT_EQ(script().calls[1].function, 4);
  EXPECT_EQ(script().calls[2].function, 7);
}

// The same number can mean different bytes by direction: 6 gives 0x11 when receiving but 0 when
// sending.
TEST_F(EngineTest, ConversionBytes) {
  EXPECT_EQ(ConversionForReceive(kPcText), 1);
  EXPECT_EQ(ConversionForReceive(kPcNoConversion), 0);
  EXPECT_EQ(ConversionForReceive(6), 0x11);
  EXPECT_EQ(ConversionForSend(6), 0);
  EXPECT_EQ(ConversionForSend(8), 0x11);
  EXPECT_EQ(ConversionForSend(1), 1);
}

struct ReportCase {
  uint16_t primary;
  const char* message;
  bool batch;
  bool hostMessageOption;
  int answer;  // OK/Cancel box answer
  int result;
  MsgButtons buttons;
  const char* text;  // nullptr: no box
};

// Codes print in hex without leading zeros, so 0x0300 shows as 300, and there a fixed text
// replaces the host's message. 0x0400 asks OK or Cancel, except in batch, where it goes on without
// a box. With the host message option on, "IWS  -9812" is broadcast instead of shown, but "IWS
// 98120" is not taken for it.
const ReportCase kReports[] = {
    {0x3000, "Syntax error.", false, false, 0, 0, MsgButtons::Ok,
     "Primary return code = 3000\nSecondary return code = 7\n\nSyntax error."},
    {0x0300, "anything", false, false, 0, 0, MsgButtons::Ok,
     "Primary return code = 300\nSecondary return code = 7\n\nUntranslatable data found in translated record."},
    {0x5050, "", false, false, 0, 0, MsgButtons::Ok,
     "Primary return code = 5050\nSecondary return code = 7\n\nSystem name is incorrect or inactive"},
    {0x7777, "", false, false, 0, 0, MsgButtons::Ok,
     "Primary return code = 7777\nSecondary return code = 7\n\nUndefined error occurred"},
    {0x0400, "", false, false, 1, 1, MsgButtons::OkCancel,
     "Primary return code = 400\nSecondary return code = 7\n\nUndefined error occurred"},
    {0x0400, "", false, false, 0, 0, MsgButtons::OkCancel,
     "Primary return code = 400\nSecondary return code = 7\n\nUndefined error occurred"},
    {0x0400, "", true, false, 0, 1, MsgButtons::Ok, nullptr},
    {0x3100, "Job ended. IWS  -9812", false, true, 0, 0, MsgButtons::Ok, nullptr},
    {0x3100, "Job ended. IWS 98120", false, true, 0, 0, MsgButtons::Ok,
     "Primary return code = 3100\nSecondary return code = 7\n\nJob ended. IWS 98120"},
    {0x3100, "Job ended. IWS9812", false, false, 0, 0, MsgButtons::Ok,
     "Primary return code = 3100\nSecondary return code = 7\n\nJob ended. IWS9812"},
};

TEST_F(EngineTest, ReportTransferError) {
  int i = 0;
  for (const ReportCase& c : kReports) {
    SCOPED_TRACE(i++);
    rec().boxes.clear();
    rec().answers = {c.answer};
    engine().BatchOption = c.batch;
    engine().HostMessageOption = c.hostMessageOption;
    engine().broadcasts = 0;
    engine().broadcast_host_message = [] {};
    script().answers = {{c.primary, c.message, 7}};
    // The report takes no arguments; it describes the result this request left in the engine.
    CallTransferFunction(3, 0, nullptr, 0);
    EXPECT_EQ(ReportTransferError(), c.result);
    if (!c.text) {
      EXPECT_TRUE(boxes().empty());
      // Both boxless rows end here, but only the host message row may broadcast; the batch row
      // must leave the count at 0.
      EXPECT_EQ(engine().broadcasts, c.hostMessageOption ? 1 : 0);
      continue;
    }
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, c.text);
    EXPECT_EQ(boxes()[0].buttons, c.buttons);
  }
}

TEST_F(EngineTest, HostMessageIsCutAtItsLength) {
  script().answers = {{0x3100, "twelve chars and more", 0}};
  CallTransferFunction(1, 0, nullptr, 0);
  // The text behind the pointer is longer than 12 characters, so the report has to go by the
  // stored length and not by the terminator.
  engine().result.length = 12;
  ReportTransferError();
  EXPECT_EQ(boxes()[0].text, "Primary return code = 3100\nSecondary return code = 0\n\ntwelve chars");
}

TEST_F(EngineTest, ARequestFromInsideARequestIsRefused) {
  static int nested;
  // Starting at -1 tells a nested request that was refused with 0 from one that never ran.
  nested = -1;
  engine().pump = [] {
    nested = CallTransferFunction(2, 0, nullptr, 0);
  };
  MakeCallbackInstance();
  EXPECT_EQ(CallTransferFunction(2, 0, nullptr, 0), 1);
  FreeCallbackInstance();
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(script().calls.size(), 1u);
}

}  // namespace
