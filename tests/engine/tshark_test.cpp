// Wire check: the records of a scripted TN5250 exchange, host and PC sides,
// go into a pcap, and tshark's Telnet and TN5250 dissectors must decode them
// with no malformed packets and no expert errors or warnings.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine_test_util.h"
#include "pcap_writer.h"
#include "testsupport.h"

using namespace enginetest;

namespace {

class Wire : public EngineTest {};

// The host writes a record; the session's answers follow as the driver would
// send them.
void host_says(PcapWriter& w, const Bytes& host_record) {
  w.host_record(host_record);
  const Bytes resp = feed(host_record);
  if (!resp.empty()) w.client_record(resp);
}

void answer_with(PcapWriter& w, uint8_t aid) {
  S5250Model& m = s5250_model();
  s5250_lock_keyboard(m);
  m.aid = aid;
  const uint32_t n = s5250_build_read_reply();
  ASSERT_GT(n, 0u);
  w.client_record(Bytes(m.send.begin(), m.send.begin() + n));
}

TEST_F(Wire, TsharkDecodesTheExchangeCleanly) {
  if (!have_tshark()) GTEST_SKIP() << "tshark is not installed";
  PcapWriter w;
  w.negotiate("IBM-3179-2");
  // The query and its reply.
  host_says(w, record(kOpPutGet, hex("04f3 0005 d970 00")));
  ASSERT_EQ(w.packets(), 8u);
  host_says(w, record(kOpMsgOff, {}));
  // A screen with input fields; the operator types and presses Enter.
  host_says(w, record(kOpPutGet, hex("0440 0411 0018 01 07 000000000000 00 "
                                    "110201 c4c1e3c5 110210 1d 4800 20 000a "
                                    "110310 1d 4f00 20 0005 "
                                    "110410 1d 4000 8401 20 0004 "
                                    "130210 0452 0000")));
  S5250Model& m = s5250_model();
  m.ps[(2 - 1) * 80 + 16] = 0xF1;  // typed into the first field
  m.ps[(2 - 1) * 80 + 17] = 0xF2;
  s5250_field(m, 0)[kFeFfw1] |= kFfwMdt;
  m.ps[(3 - 1) * 80 + 16] = 0xF5;
  m.ps[(3 - 1) * 80 + 20] = 0x60;  // minus in the sign cell
  s5250_field(m, 1)[kFeFfw1] |= kFfwMdt;
  m.fields_modified = true;
  m.cursor = (2 - 1) * 80 + 18;
  answer_with(w, 0xF1);
  // A record the session refuses: the negative response.
  host_says(w, record(kOpPutGet, hex("0411 0000 11 1a01")));
  // Cancel invite and its acknowledgement.
  host_says(w, record(kOpCancelInvite, {}));
  // Read MDT again, answered with a function key.
  host_says(w, record(kOpPutGet, hex("0411 0008 0452 0000")));
  answer_with(w, 0x33);
  // The recorded PUB400 sign-on, when the recordings are at hand.
  if (!nbtest::testdata_dir().empty()) {
    for (const Bytes& r : unframe(recording_rx(nbtest::testdata_dir() +
                                               "/real-hosts/pub400-signon.jsonl"))) {
      host_says(w, r);
    }
    answer_with(w, 0xF1);
  }

  nbtest::ScratchDir dir;
  const std::string pcap = dir.path + "/session.pcap";
  ASSERT_TRUE(w.write(pcap));
  // NB_WIRE_PCAP=file keeps a copy for a look in Wireshark.
  if (const char* keep = std::getenv("NB_WIRE_PCAP")) w.write(keep);

  const std::string detail = tshark("-r " + pcap + " -V");
  ASSERT_NE(detail.find("TN5250"), std::string::npos) << "not dissected as TN5250";
  EXPECT_EQ(detail.find("Malformed"), std::string::npos) << detail;
  EXPECT_EQ(detail.find("[Expert Info (Error"), std::string::npos);
  EXPECT_EQ(detail.find("[Expert Info (Warning"), std::string::npos);
  EXPECT_NE(detail.find("Query Reply"), std::string::npos);
  EXPECT_NE(detail.find("Other WSF or any other 5250 Emulator (0x0600)"), std::string::npos);
  EXPECT_NE(detail.find("Maximum number of input fields: 256"), std::string::npos);
  EXPECT_NE(detail.find("Row 1/Col 1 support"), std::string::npos);

  const std::string expert = tshark("-r " + pcap + " -q -z expert");
  EXPECT_EQ(expert.find("Errors"), std::string::npos) << expert;
  EXPECT_EQ(expert.find("Warns"), std::string::npos) << expert;
  EXPECT_EQ(expert.find("Warnings"), std::string::npos) << expert;

  // What the dissector read out of the PC's records.
  const std::string aids = tshark("-r " + pcap + " -T fields -e tn5250.aid -Y \"tcp.srcport == 40023\"");
  EXPECT_NE(aids.find("0xf1"), std::string::npos) << aids;
  EXPECT_NE(aids.find("0x33"), std::string::npos) << aids;
  EXPECT_NE(aids.find("0x88"), std::string::npos) << aids;
}

}  // namespace
