// Wire check: the text reply after an edit of the scripted host's document
// goes into a TN5250 pcap, and tshark's Telnet and TN5250 dissectors must
// decode it with no malformed packet and no expert errors or warnings, and
// read its cursor and AID as written. The text save and the host's records
// stay out: this dissector does not know the Write Text Screen layout (it
// stops after byte 7) nor the text form of Restore Screen, and reads an
// audit window entry's text as two bytes longer than its length says.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pcap_writer.h"
#include "testsupport.h"
#include "text_fixture.h"
#include "textdoc.h"

namespace texttest {
namespace {

using enginetest::have_tshark;
using enginetest::tshark;

Bytes record_bytes() { return Bytes(TextRecord().begin(), TextRecord().end()); }

TEST_F(TextTest, TsharkDecodesTextRecordsCleanly) {
  if (!have_tshark()) GTEST_SKIP() << "tshark is not installed";
  enginetest::PcapWriter w;
  w.negotiate("IBM-3477-FC");
  const Bytes doc = hs_text_document();
  ASSERT_GE(s5250_interpret(doc), 0);
  ASSERT_EQ(m().pending_response_len, 0);
  const int at = 4 * 80 + 11;
  m().ps[at] = 0xD9;  // 'R'
  t().attrs[at + 1] = CellAttr{0x02, true, 0x20, true};
  MarkRowChanged(at, LeftMarginPos(5), RightMarginPos(5));
  ASSERT_TRUE(BuildTextReply(at + 1, 0xF1));
  w.client_record(record_bytes());
  nbtest::ScratchDir dir;
  const std::string pcap = dir.path + "/text.pcap";
  ASSERT_TRUE(w.write(pcap));
  if (const char* keep = std::getenv("NB_WIRE_PCAP")) w.write(keep);
  const std::string detail = tshark("-r " + pcap + " -V");
  ASSERT_NE(detail.find("TN5250"), std::string::npos) << "not dissected as TN5250";
  EXPECT_EQ(detail.find("Malformed"), std::string::npos) << detail;
  EXPECT_EQ(detail.find("[Expert Info (Error"), std::string::npos) << detail;
  EXPECT_EQ(detail.find("[Expert Info (Warning"), std::string::npos) << detail;
  EXPECT_NE(detail.find("Row Address: 5"), std::string::npos) << detail;
  EXPECT_NE(detail.find("Column Address: 13"), std::string::npos) << detail;
  EXPECT_NE(detail.find("Enter or Record Adv (0xf1)"), std::string::npos) << detail;
  EXPECT_NE(detail.find("TN5250 Logical Record Length: " + std::to_string(TextRecord().size())),
            std::string::npos)
      << detail;
  const std::string expert = tshark("-r " + pcap + " -q -z expert");
  EXPECT_EQ(expert.find("Errors"), std::string::npos) << expert;
  EXPECT_EQ(expert.find("Warns"), std::string::npos) << expert;
}

}  // namespace
}  // namespace texttest
