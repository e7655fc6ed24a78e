// Start-up request bytes per form against golden files, the session tag,
// the start-up response parser and the Telnet terminal type names.
#include <fstream>
#include <sstream>

#include "conv_fixture.h"

namespace {

// Checks the bytes of the start-up request and the verdicts on the response, both of which pass
// through buffers in the conversation state: a request is built into startup and read back from
// there, a response is copied into receive before it is parsed. Requests are compared as hex text,
// so byte lengths and offsets are doubled. Terminal type names and the limits of the receive
// buffer size are checked as well. A golden file that cannot be opened reads as an empty string,
// which fails the comparison.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(NB_SOURCE_DIR) + "/tests/conv/golden/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string request() {
  // The return value is the number of bytes built; only that much of the buffer belongs to this
  // request.
  const uint32_t n = BuildStartupRequest();
  return to_hex(std::vector<uint8_t>(conv_state().startup.begin(), conv_state().startup.begin() + n));
}

TEST_F(ConvTest, StartupRequestFormsMatchTheirGoldenFiles) {
  struct Case {
    const char* file;
    void (*set)(ConvSettings&);
    size_t length;
  };
  // Lengths are in bytes, written as sums of the record's parts. The controller form has 14 + 41 +
  // 13 + 47 = 115 bytes, so 230 hex digits; with three device names the third part takes 33 bytes
  // instead of 13.
  const Case cases[] = {
      {"startup_template.hex", [](ConvSettings&) {}, 154},
      {"startup_template_signon.hex",
       [](ConvSettings& s) {
         s.auto_signon = true;
         s.signon_user = "demo";
         s.signon_menu = "main";
         s.signon_library = "qgpl";
       },
       154},
      {"startup_wsf.hex", [](ConvSettings& s) { s.template_form = false; }, 14 + 75},
      {"startup_wsf_signon.hex",
       [](ConvSettings& s) {
         s.template_form = false;
         s.auto_signon = true;
         s.signon_user = "demo";
         s.signon_program = "orders";
       },
       14 + 140},
      {"startup_passthru_ctrl.hex",
       [](ConvSettings& s) {
         s.template_form = false;
         s.passthru = true;
         s.virt_ctrlr = "qpactl01";
       },
       14 + 41 + 13 + 47},
      {"startup_passthru_vdev.hex",
       [](ConvSettings& s) {
         s.template_form = false;
         s.passthru = true;
         s.cfg_vdevlist = true;
         s.vdev_list = {"dsp01", "dsp02", "dsp03"};
       },
       14 + 41 + 33 + 47},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Back to the defaults for each case, or flags such as passthru would carry over into the next
    // form.
    conv_settings() = ConvSettings{};
    c.set(conv_settings());
    const std::string got = request();
    EXPECT_EQ(got.size(), c.length * 2);
    EXPECT_EQ(got, golden(c.file));
  }
}

TEST_F(ConvTest, SessionTagFollowsTheDeviceNumber) {
  // The tag is two EBCDIC characters: a letter that moves on with every ten devices, starting at S
  // (e2), and the last digit of the number. Device 12 gives T and 2, so e3 f2; device 31 gives V
  // and 1, so e5 f1.
  const struct {
    int device;
    const char* tag;
  } cases[] = {{7, "e2f7"}, {12, "e3f2"}, {25, "e4f5"}, {31, "e5f1"}};
  for (const auto& c : cases) {
    host_context().device = c.device;
    const std::string r = request();
    // The tag ends the device block: record offset 14 + 41 + 32.
    EXPECT_EQ(r.substr((14 + 41 + 32) * 2, 4), c.tag) << c.device;
  }
}

TEST_F(ConvTest, UnreachableDeviceListEndsInTerm) {
  fake_bind();
  conv_settings().template_form = false;
  conv_settings().passthru = true;
  conv_settings().cfg_vdevlist = true;
  conv_settings().vdev_list_reachable = false;
  // Zero means that no request was built; the reason is left in the state and the information
  // text.
  EXPECT_EQ(BuildStartupRequest(), 0u);
  EXPECT_EQ(conv_state().state, kConvTerm);
  EXPECT_EQ(conv_state().comm.information_text, 1088u);
}

TEST_F(ConvTest, StartupResponseParser) {
  HsSettings s;
  auto full = hs_startup_response(s, "DSP01", true, "I902");
  auto refused = hs_startup_response(s, "DSP01", false, "8915");
  auto unknown = hs_startup_response(s, "DSP01", false, "Q123");
  std::vector<uint8_t> short_info(full.begin(), full.begin() + 30);
  // The record begins with its own two-byte length, so this is set to match the cut to 30 bytes.
  short_info[1] = 30;
  short_info[10] = 0x00;
  std::vector<uint8_t> bad_id = full;
  bad_id[3] = 0xA1;
  std::vector<uint8_t> not_positive = full;
  not_positive[4] = 0x10;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
    const char* code;
  };
  // Zero is acceptance and other results are text numbers. The last three records are rejected
  // before their code is read, so the code stays empty; the short one yields its code but still
  // counts as not accepted.
  const Case cases[] = {
      {"accepted", full, 0, "I902"},
      {"refused with a listed code", refused, 1118, "8915"},
      {"refused with an unknown code", unknown, 1194, "Q123"},
      {"only the code of a short information part", short_info, 1145, "I902"},
      {"wrong record id", bad_id, 1191, ""},
      {"not positive", not_positive, 1192, ""},
      {"too short to read", {0x00, 0x03, 0x12}, 1191, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset, a code from an earlier case would still be there when an empty one is
    // expected.
    conv_state().comm = CommRecord{};
    conv_state().awaiting_startup = true;
    std::copy(c.bytes.begin(), c.bytes.end(), conv_state().receive.begin());
    EXPECT_EQ(ParseStartupResponse(static_cast<uint32_t>(c.bytes.size())), c.result);
    EXPECT_EQ(conv_state().comm.response_code, c.code);
    // Only acceptance ends the wait; even 1145, with its code I902, leaves the flag set.
    EXPECT_EQ(conv_state().awaiting_startup, c.result != 0);
  }
  // The last case left a rejected record and an empty comm record behind, so a good response is
  // parsed again before the status texts are read.
  std::copy(full.begin(), full.end(), conv_state().receive.begin());
  ASSERT_EQ(ParseStartupResponse(static_cast<uint32_t>(full.size())), 0);
  EXPECT_EQ(comm_status_control_text(103), "NB400SIM    AS/400    V2R2M0");
  EXPECT_EQ(comm_status_control_text(104), "DSP01");
  EXPECT_EQ(comm_status_control_text(105), "DSP01  /  QUSER  /  000001");
  EXPECT_EQ(comm_status_control_text(106), "");
}

TEST_F(ConvTest, TerminalTypeNames) {
  struct Case {
    const char* type;
    const char* model;
    const char* name;
  };
  // Leading zeros and blanks of the model are dropped: "0002" becomes 2 and "  A1" becomes A1. A
  // type that is not recognised leaves the name as it was.
  const Case cases[] = {{"3196", "  A1", "IBM-3196-A1"}, {"3179", "0002", "IBM-3179-2"},
                        {"3180", "0002", "IBM-3180-2"},  {"3477", "  FC", "IBM-3477-FC"},
                        {"3487", "  HC", "unchanged"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> req(154, 0);
    for (int i = 0; i < 4; ++i) {
      // The type takes four EBCDIC characters from offset 31, and the model the next four from
      // offset 35.
      req[31 + i] = AsciiToHost(static_cast<uint8_t>(c.type[i]));
      req[35 + i] = AsciiToHost(static_cast<uint8_t>(c.model[i]));
    }
    std::string name = "unchanged";
    TerminalTypeName(name, req);
    EXPECT_EQ(name, c.name) << c.type;
  }
  std::string name = "kept";
  // Twenty bytes end before the type at offset 31, so the name must stay unchanged.
  TerminalTypeName(name, std::vector<uint8_t>(20, 0));
  EXPECT_EQ(name, "kept");
}

TEST_F(ConvTest, ReceiveBufferSizeIsChecked) {
  std::string warned;
  // The lambda below captures nothing, so that it can serve as a plain function pointer; it
  // reaches the local string through this static one.
  static std::string* sink = &warned;
  ui_ports().warning = [](void*, const char* t) { *sink = t; };
  // Both sizes lie just outside the permitted range: 32768 is refused while 32767, tried below, is
  // accepted. A refusal returns 0 and gives a warning.
  for (int size : {6143, 32768}) {
    conv_settings().rcv_buff_size = size;
    warned.clear();
    EXPECT_EQ(AllocReceiveBuffers(), 0);
    EXPECT_EQ(warned, host_text(1560));
  }
  conv_settings().rcv_buff_size = 32767;
  EXPECT_EQ(AllocReceiveBuffers(), 1);
  EXPECT_EQ(conv_state().receive.size(), 32767u);
}

}  // namespace
