// The scripted host as a real client sees it: records built by hand stand
// for the display, so each test shows what the host asks and answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "hostsim.h"
#include "telnet.h"
#include "textdoc.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}
bool has_text(const Bytes& record, const std::string& text) { return contains(record, hs_ebcdic(text)); }

// A read reply as the display sends it over TN5250: cursor, AID, fields.
Bytes reply(uint8_t aid, const std::vector<std::pair<std::pair<int, int>, std::string>>& fields = {}) {
  Bytes b = {0, 0, 0x12, 0xA0, 0, 0, 0x04, 0, 0, 0x00, 1, 1, aid};
  for (const auto& [at, text] : fields) {
    b.insert(b.end(), {0x11, static_cast<uint8_t>(at.first), static_cast<uint8_t>(at.second)});
    const Bytes e = hs_ebcdic(text);
    b.insert(b.end(), e.begin(), e.end());
  }
  b[0] = static_cast<uint8_t>(b.size() >> 8);
  b[1] = static_cast<uint8_t>(b.size());
  return b;
}

// The display's query reply: `text` sets its text capability bytes,
// `wide` its 27 x 132 bit.
Bytes query_reply(bool text, bool wide) {
  Bytes b(71, 0);
  const uint8_t head[] = {0x00, 71, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0x03};
  std::copy(std::begin(head), std::end(head), b.begin());
  b[12] = 0x88;
  b[14] = 71 - 13;
  b[15] = 0xD9;
  b[16] = 0x70;
  b[17] = 0x80;
  b[39] = 0x01;
  b[60] = wide ? 0x30 : 0x10;
  if (text) {
    b[63] = 0x09;
    b[64] = 0x70;
  }
  return b;
}

struct Host {
  HsHost h;
  Host(bool tn_wide = false) {
    h.settings.users["ALICE"] = "secret";
    h.tn_wide = tn_wide;
    hs_start(h, HsForm::Tn5250);
    h.output.clear();
  }
  // What the host sent for one record of the display.
  std::vector<Bytes> in(const Bytes& record) {
    hs_inbound(h, record);
    std::vector<Bytes> out;
    for (const HsOutput& o : h.output) out.push_back(o.record);
    h.output.clear();
    return out;
  }
  void sign_on() {
    in(reply(0xF1, {{{6, 53}, "ALICE"}, {{7, 53}, "secret"}}));
    ASSERT_EQ(h.screen, HsScreen::Menu);
  }
  std::vector<Bytes> option(const std::string& o) { return in(reply(0xF1, {{{20, 7}, o}})); }
};

const Bytes kQuery = {0x04, 0xF3, 0x00, 0x05, 0xD9, 0x70, 0x00};

// The document's text fields go only to a display that says, when asked,
// that it does text assist; the question is asked once per session.
TEST(HostsimText, TheDisplayIsAskedBeforeTextFieldsGoOut) {
  struct Case {
    const char* name;
    Bytes answer;
    bool document;
  };
  const Case cases[] = {
      {"a display with text assist", query_reply(true, false), true},
      {"a display without it", query_reply(false, false), false},
      {"a display that refuses the query", Bytes{0, 14, 0x12, 0xA0, 0, 0, 0x04, 0x80, 0, 0x03, 0x10, 0x05, 0x01, 0x23},
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Host host;
    host.sign_on();
    const auto asked = host.option("3");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(contains(asked[0], kQuery));
    EXPECT_NE(host.h.screen, HsScreen::TextDoc);
    const auto answer = host.in(k.answer);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(host.h.screen == HsScreen::TextDoc, k.document);
    EXPECT_EQ(answer[0] == hs_text_document(false), k.document);
    if (!k.document) {
      EXPECT_TRUE(has_text(answer[0], "TXT0001")) << "the menu says why";
    }
    if (k.document) {
      // The second visit from the menu is not asked again.
      host.h.screen = HsScreen::Menu;
      const auto again = host.option("3");
      ASSERT_EQ(again.size(), 1u);
      EXPECT_EQ(again[0], hs_text_document(false));
    }
  }
}

// A client that answers the page with something other than its text gets
// the page again a few times, then the menu: never an endless resend.
TEST(HostsimText, RecordsThatAreNoTextReplyEndTheDocument) {
  Host host;
  host.sign_on();
  host.option("3");
  ASSERT_EQ(host.in(query_reply(true, false)).size(), 1u);
  int pages = 0;
  for (int i = 0; i < 50 && host.h.screen == HsScreen::TextDoc; ++i) {
    const auto out = host.in(query_reply(true, false));  // a query reply where text was asked
    for (const Bytes& r : out) pages += r == hs_text_document(false);
  }
  EXPECT_EQ(pages, kHsTextResends);
  EXPECT_EQ(host.h.screen, HsScreen::Menu);
}

// "Work with items" has a 27 x 132 form for a display that has the size.
TEST(HostsimList, TheListHasAWideFormForWideDisplays) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "27 x 132" : "24 x 80");
    Host host(wide);
    host.sign_on();
    const auto first = host.option("2");
    ASSERT_EQ(first.size(), 1u);
    const Bytes clear_alternate = {0x04, 0x20, 0x00};
    EXPECT_EQ(contains(first[0], clear_alternate), wide);
    const int page = wide ? kHsListPageWide : kHsListPage;
    EXPECT_TRUE(has_text(first[0], "ITEM00" + std::to_string(page)));
    EXPECT_FALSE(has_text(first[0], "ITEM00" + std::to_string(page + 1)));
    EXPECT_EQ(has_text(first[0], "Last ordered"), wide);
    const auto next = host.in(reply(0xF5));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_TRUE(has_text(next[0], "ITEM00" + std::to_string(page + 1)));
  }
}

TEST(HostsimFields, SignedNumbersCarryTheSignInTheLastZone) {
  struct Case {
    std::string in;
    bool ok;
    const char* value;
  };
  const Case cases[] = {
      {"15}", true, "-150"},  // 0xD0: the last digit 0, negative
      {"12J", true, "-121"},
      {"150", true, "150"},
      {"  42", true, "42"},
      {"12A", true, "121"},   // 0xC1: positive zone
      {"", false, ""},
      {"1J5", false, ""},     // a sign zone before the last digit
      {"1.5", false, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    std::string v;
    EXPECT_EQ(hs_signed_number(k.in, v), k.ok);
    if (k.ok) {
      EXPECT_EQ(v, k.value);
    }
  }
  // Through the order screen: the amount is logged as the number it is.
  Host host;
  host.sign_on();
  host.option("1");
  host.in(reply(0xF1, {{{5, 30}, "Smith"}, {{8, 30}, "15}"}, {{9, 30}, "ABC"}}));
  ASSERT_EQ(host.h.order_log.size(), 1u);
  EXPECT_EQ(host.h.order_log[0], "Smith|||-150|ABC|");
}

// A wrong password: the message is text on the message row (row 24), not
// an error code, so the keyboard stays usable.
TEST(HostsimSignOn, AWrongPasswordIsTextOnTheMessageRow) {
  Host host;
  const auto out = host.in(reply(0xF1, {{{6, 53}, "ALICE"}, {{7, 53}, "wrong"}}));
  ASSERT_EQ(out.size(), 1u);
  const Bytes sba_message_row = {0x11, 23, 80, 0x22};
  EXPECT_TRUE(contains(out[0], sba_message_row));
  EXPECT_TRUE(has_text(out[0], "CPF1107 Password not correct for user profile."));
  EXPECT_FALSE(contains(out[0], Bytes{0x04, 0x21})) << "no Write Error Code";
}

// ---- NEW-ENVIRON over a plain socket -------------------------------------------

constexpr uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253;

struct Peer {
  int fd = -1;
  Bytes got;
  explicit Peer(uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~Peer() {
    if (fd >= 0) ::close(fd);
  }
  void send(const Bytes& b) { ASSERT_EQ(::send(fd, b.data(), b.size(), 0), static_cast<ssize_t>(b.size())); }
  // Reads until `want` has come (true) or 3 s passed.
  bool wait_for(const Bytes& want) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!contains(got, want)) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      uint8_t buf[4096];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      got.insert(got.end(), buf, buf + n);
    }
    return true;
  }
};

TEST(HostsimTelnet, NewEnvironIsAskedARefusalTakenAndTheDeviceNameUsed) {
  struct Case {
    const char* name;
    bool will;
    const char* device;  // as the client offers it
    const char* shown;   // on the sign-on screen
  };
  const Case cases[] = {
      {"refused", false, nullptr, "DSP01"},
      {"the device name offered", true, "mydsp01", "MYDSP01"},
      {"a name no device may have", true, "A B", "DSP01"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HsTnOptions o;
    HsTnServer* server = hs_tn_start(o);
    ASSERT_NE(server, nullptr);
    {
      Peer p(hs_tn_port(server));
      ASSERT_GE(p.fd, 0);
      ASSERT_TRUE(p.wait_for({IAC, DO, 39, IAC, DO, 24})) << "DO NEW-ENVIRON first, then DO TERMINAL-TYPE";
      if (k.will) {
        p.send({IAC, WILL, 39});
        ASSERT_TRUE(p.wait_for({IAC, SB, 39, 1}));
        Bytes is = {IAC, SB, 39, 0, 3};
        for (char c : std::string("DEVNAME")) is.push_back(static_cast<uint8_t>(c));
        is.push_back(1);
        for (char c : std::string(k.device)) is.push_back(static_cast<uint8_t>(c));
        is.insert(is.end(), {IAC, SE});
        p.send(is);
      } else {
        p.send({IAC, WONT, 39});
      }
      p.send({IAC, WILL, 24});
      ASSERT_TRUE(p.wait_for({IAC, SB, 24, 1, IAC, SE}));
      Bytes tt = {IAC, SB, 24, 0};
      for (char c : std::string("IBM-3179-2")) tt.push_back(static_cast<uint8_t>(c));
      tt.insert(tt.end(), {IAC, SE});
      p.send(tt);
      ASSERT_TRUE(p.wait_for({IAC, WILL, 0}));
      p.send({IAC, WILL, 25, IAC, DO, 25, IAC, WILL, 0, IAC, DO, 0});
      ASSERT_TRUE(p.wait_for({IAC, 239})) << "the sign-on screen";
      EXPECT_TRUE(has_text(p.got, std::string("Display . . . . . :   ") + k.shown));
    }
    hs_tn_stop(server);
  }
}

}  // namespace
