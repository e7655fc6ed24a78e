// End to end: the engine with the demonstration adapter and hostsim
// through start-up, sign-on (a wrong password first), the menu, data
// entry, the list that rolls, help and the end of the session.
#include "conv_fixture.h"
#include "e2e_screen.h"

namespace {

using e2e::fill;
using e2e::row;
using e2e::screen_has;

class EndToEnd : public ConvTest {
 protected:
  void SetUp() override {
    ConvTest::SetUp();
    ASSERT_EQ(LoadAdapterLibrary(99), 1);
    e2e::SignOn demo;
    ASSERT_TRUE(e2e::demo_sign_on(hs_settings_path(nbtest::program_dir()), demo));
    user_ = demo.user;
    password_ = demo.password;
  }
  void TearDown() override {
    UnloadAdapterLibrary();
    ConvTest::TearDown();
  }
  // Runs the conversation until the host has given the turn and invited input.
  void until_input() {
    if (!e2e::until_input([this] { step(); }, 200) && !e2e::session_ended()) FAIL() << "no input was invited";
  }
  void aid(uint8_t a) {
    e2e::press(a);
    until_input();
  }
  std::string user_, password_;
};

TEST_F(EndToEnd, SignOnMenuDataEntryListHelpAndEnd) {
  conv_state().connected = true;
  until_input();
  EXPECT_TRUE(screen_has("Sign On"));
  EXPECT_TRUE(screen_has("NB400SIM"));
  EXPECT_EQ(conv_state().comm.status_text, 1145u);
  ASSERT_EQ(s5250_model().field_count, 2);

  e2e::sign_on(user_, "wrong");
  until_input();
  EXPECT_TRUE(screen_has("CPF1107 Password not correct"));
  EXPECT_FALSE(screen_has("wrong"));

  e2e::sign_on(user_, password_);
  until_input();
  ASSERT_TRUE(screen_has("Main Menu")) << row(1) << "|" << row(25);
  fill(0, "7");
  aid(0xF1);
  EXPECT_TRUE(screen_has("CPD0030 Selection or command 7 not valid"));

  fill(0, "1");
  aid(0xF1);
  ASSERT_TRUE(screen_has("Order Entry"));
  const S5250Model& m = s5250_model();
  ASSERT_EQ(m.field_count, 6);
  // Shift types as the host defined them: alphanumeric, numeric only with
  // the self-check, digits only, signed numeric, alphabetic only, numeric.
  const uint8_t shifts[] = {0, 3, 5, 7, 1, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s5250_field(m, i)[kFeFfw1] & kFfwShiftMask, shifts[i]) << i;
  EXPECT_TRUE(s5250_field(m, 1)[kFeFfw1] & kFfwMod11);
  EXPECT_EQ(s5250_field(m, 4)[kFeFfw2] & 0x0F, 0x08 | 0x07);

  fill(0, "Smith");
  fill(1, "1234567");  // fails the check
  fill(4, "ABC");
  aid(0xF1);
  EXPECT_TRUE(screen_has("ORD0002"));
  fill(0, "Smith");
  fill(1, "0000019");  // 1 x 2 = 2, check 11 - 2 = 9
  fill(2, "5");
  fill(4, "ABC");
  aid(0xF1);
  EXPECT_TRUE(screen_has("Order 0001 added for Smith."));

  aid(0x33);  // F3: back to the menu
  ASSERT_TRUE(screen_has("Main Menu"));
  fill(0, "2");
  aid(0xF1);
  EXPECT_TRUE(screen_has("ITEM0001"));
  EXPECT_TRUE(screen_has("More..."));
  aid(0xF5);  // Page Down
  EXPECT_TRUE(screen_has("ITEM0011"));
  aid(0xF5);
  aid(0xF5);
  EXPECT_TRUE(screen_has("CPF5199"));
  EXPECT_TRUE(screen_has("Bottom"));
  aid(0xF4);  // Page Up
  EXPECT_TRUE(screen_has("ITEM0011"));
  aid(0xF3);  // Help
  EXPECT_TRUE(screen_has("Page Up and Page Down roll the list"));
  aid(0xF1);
  EXPECT_TRUE(screen_has("ITEM0011"));

  // The user ends the session: end record, the host deallocates.
  conv_state().connected = false;
  for (int i = 0; i < 20 && conv_state().state != kConvReset; ++i) step();
  EXPECT_EQ(conv_state().state, kConvReset);
  EXPECT_TRUE(dialogs_seen().empty());
}

}  // namespace
