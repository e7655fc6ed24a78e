// The connection table of NB400.INI: read with its devices, edited
// headless and read back, the dialogs driven through the keyboard; the
// transfer password against the configuration lock.
#include "cfglock.h"
#include "ftconnect.h"
#include "programfixture.h"
#include "scramble.h"
#include "win/controls.h"
#include "win/testing_dialogs.h"

using namespace ft;
using fttest::ProgramTest;
namespace t = nbwin::testing;

namespace {

// Tests write NB400.INI through Ini, change the table with the connection calls and then look at
// both sides: Listed shows the table in memory, Key the file on disk. A test that reloads the
// table in between proves that the file alone carries the change.
class Connections : public ProgramTest {
 protected:
  // FindConfigFile takes the directory from this profile entry. No NB400.INI is written here, so a
  // test that does not write one runs without a configuration.
  void SetUp() override {
    ProgramTest::SetUp();
    WriteProfileString("Nimbo!AS400", "ConfigDir", "C:\\CFG");
  }
  // NB400.INI with these lines; the table loaded from it.
  void Ini(const std::string& text) {
    ini = Write("CFG/NB400.INI", text);
    connections().iniPath = FindConfigFile();
    // The file found must be the one just written. ASSERT leaves just this helper, not the calling
    // test, which goes on with the failure recorded.
    ASSERT_EQ(connections().iniPath, ini);
    LoadConnectionTable();
  }
  std::string Key(const char* section, const char* key) const {
    char v[64];
    GetPrivateProfileString(section, key, "<none>", v, sizeof v, ini.c_str());
    return v;
  }
  // Names in table order. The entries are padded with blanks to a fixed width; ShownName gives the
  // form without them.
  static std::vector<std::string> Listed() {
    std::vector<std::string> out;
    for (int i = 0; i < connections().count; ++i)
      out.push_back(ShownName(connections().entries[i].partnerLu));
    return out;
  }
  // Gives a password in the form the file stores. EXPECT is used because ASSERT cannot stand in a
  // function that returns a value.
  static std::string Scrambled(const char* clear) {
    std::string s;
    EXPECT_EQ(scramble_value(clear, s, 1), ScrambleStatus::Ok);
    return s;
  }
  // Path that Key reads from; empty until Ini or the test itself sets it.
  std::string ini;
};

// PLU2 is missing, so reading stops there and PLU3=LOST is not listed. Device1 names the same
// system as PLU0, "ABC" against "abc", and adds no second entry; Device3 is left out by FTIgnore.
// DevList may be parted by commas or blanks.
TEST_F(Connections, TableFromTheSectionAndTheDevices) {
  Ini("[ZGCFT]\r\nDefaultHostName=NOPE\r\nPLU0=abc\r\nLLU0=loc\r\nPLU1=abcdefgh\r\nASK1=no\r\n"
      "UID1=user\r\nPWD1=" + Scrambled("pw") + "\r\nPLU3=LOST\r\n"
      "[Common]\r\nDevList=1,2 3\r\n"
      "[Device1]\r\nAPPCPLUAlias=ABC\r\n"
      "[Device2]\r\nAPPCPLUAlias=dev2\r\nAPPCMode=m\r\nAPPCPromptLogon=No\r\nAPPCUserID=u\r\n"
      "APPCPassword=" + Scrambled("secret") + "\r\n"
      "[Device3]\r\nAPPCPLUAlias=DEV3\r\nFTIgnore=yes\r\n");
  // The section's records come first and the devices after them. The short "abc" is put in
  // capitals, while the name that fills its eight characters keeps its case.
  EXPECT_EQ(Listed(), std::vector<std::string>({"ABC", "abcdefgh", "DEV2"}));
  const auto& e = connections().entries;
  // LU names and modes are padded to 8 characters, user IDs and passwords to 10. Record 0 has no
  // mode and no ASK key, so it gets QPCSUPP and prompting.
  EXPECT_EQ(e[0].partnerLu, "ABC     ");
  EXPECT_EQ(e[0].localLu, "LOC     ");
  EXPECT_EQ(e[0].mode, "QPCSUPP ");
  EXPECT_EQ(e[0].prompt, 1);
  EXPECT_EQ(e[1].userId, "USER      ");
  EXPECT_EQ(e[1].password, "PW        ");
  EXPECT_EQ(e[2].device, 2);
  EXPECT_EQ(e[2].mode, "M       ");
  EXPECT_EQ(e[2].password, "SECRET    ");
  // A default that names no connection becomes the first one.
  EXPECT_EQ(Key("ZGCFT", "DefaultHostName"), "ABC");
}

// The records must stay numbered without a gap, because reading stops at the first missing PLU.
// Removing record 0 moves B from 1 to 0 and C from 2 to 1 with their keys, and then the keys
// numbered 2 are deleted.
TEST_F(Connections, RemovingRenumbersTheKeys) {
  Ini("[ZGCFT]\r\nDefaultHostName=B\r\nPLU0=A\r\nLLU0=LA\r\nPLU1=B\r\nLLU1=LB\r\nPLU2=C\r\nASK2=No\r\n"
      "UID2=UC\r\nPWD2=" + Scrambled("PC") + "\r\n");
  RemoveConnection(0);
  EXPECT_EQ(Key("ZGCFT", "PLU0"), "B");
  EXPECT_EQ(Key("ZGCFT", "LLU0"), "LB");
  EXPECT_EQ(Key("ZGCFT", "PLU1"), "C");
  EXPECT_EQ(Key("ZGCFT", "UID1"), "UC");
  EXPECT_EQ(Key("ZGCFT", "PLU2"), "<none>");
  EXPECT_EQ(Key("ZGCFT", "PWD2"), "<none>");
  // Moving records along does not change the default system.
  EXPECT_EQ(Key("ZGCFT", "DefaultHostName"), "B");
  LoadConnectionTable();
  EXPECT_EQ(Listed(), std::vector<std::string>({"B", "C"}));
  // The scrambled password has moved with its record and can still be read back.
  EXPECT_EQ(connections().entries[1].password, "PC        ");
}

// ABC is known from the section and from Device4. Deleting PLU0 alone would let the device bring
// it back at the next load, so the device is also marked with FTIgnore.
TEST_F(Connections, RemovingADevicesConnectionHidesTheDevice) {
  Ini("[ZGCFT]\r\nDefaultHostName=ABC\r\nPLU0=ABC\r\n[Common]\r\nDevList=4\r\n"
      "[Device4]\r\nAPPCPLUAlias=abc\r\n");
  EXPECT_EQ(Listed(), std::vector<std::string>({"ABC"}));
  RemoveConnection(0);
  EXPECT_EQ(Key("Device4", "FTIgnore"), "Yes");
  EXPECT_EQ(Key("ZGCFT", "PLU0"), "<none>");
  EXPECT_EQ(Key("ZGCFT", "DefaultHostName"), "");
  LoadConnectionTable();
  EXPECT_TRUE(Listed().empty());
}

// The new record takes the first free number, PLU2, and goes in at index 2, ahead of the devices,
// which move from 2 and 3 to 3 and 4. That is the order a reload gives, so the indexes agree
// before and after it.
TEST_F(Connections, AddingGoesAfterTheSectionsRecords) {
  Ini("[ZGCFT]\r\nPLU0=A\r\nPLU1=B\r\n[Common]\r\nDevList=1 2\r\n"
      "[Device1]\r\nAPPCPLUAlias=D1\r\n[Device2]\r\nAPPCPLUAlias=D2\r\n");
  ConnectionEdit e;
  e.partnerLu = "new";
  e.localLu = "loc";
  e.prompt = false;
  e.userId = "ME";
  e.password = "PASS";
  EXPECT_EQ(AddConnection(e, false), AddAnswer::Stored);
  EXPECT_EQ(Listed(), std::vector<std::string>({"A", "B", "NEW", "D1", "D2"}));
  EXPECT_EQ(connections().current, 2);
  EXPECT_EQ(Key("ZGCFT", "PLU2"), "NEW");
  EXPECT_EQ(Key("ZGCFT", "ASK2"), "No");
  EXPECT_EQ(Key("ZGCFT", "MOD2"), "QPCSUPP");
  // The password must not stand in the file as typed; the reload below shows that it can still be
  // recovered.
  EXPECT_NE(Key("ZGCFT", "PWD2"), "PASS");
  LoadConnectionTable();
  EXPECT_EQ(Listed(), std::vector<std::string>({"A", "B", "NEW", "D1", "D2"}));
  EXPECT_EQ(connections().entries[2].password, "PASS      ");
  // The same partner LU again: only the dialog's Yes replaces it.
  e.localLu = "OTHER";
  // The second argument permits replacing. Without it the existing record is left alone; with it
  // the record is changed in place and the count stays at 5.
  EXPECT_EQ(AddConnection(e, false), AddAnswer::NotChanged);
  EXPECT_EQ(AddConnection(e, true), AddAnswer::Replaced);
  EXPECT_EQ(Key("ZGCFT", "LLU2"), "OTHER");
  EXPECT_EQ(connections().count, 5);
}

// Record 0 has a stored sign-on, which is deleted once prompting is chosen. Entry 1 comes from
// Device7; editing writes it to the section as PLU1 with the device's mode BLANK, and its device
// number becomes -1. Device7 keeps its alias, but a device that matches a section record is not
// listed twice.
TEST_F(Connections, EditingMovesADeviceIntoTheSectionAndPromptDropsTheSignOn) {
  Ini("[ZGCFT]\r\nPLU0=A\r\nASK0=No\r\nUID0=U\r\nPWD0=" + Scrambled("P") +
      "\r\n[Common]\r\nDevList=7\r\n[Device7]\r\nAPPCPLUAlias=D7\r\nAPPCMode=BLANK\r\n");
  ConnectionEdit e;
  e.partnerLu = "A";
  e.prompt = true;
  EditConnection(0, e);
  EXPECT_EQ(Key("ZGCFT", "ASK0"), "Yes");
  EXPECT_EQ(Key("ZGCFT", "UID0"), "<none>");
  EXPECT_EQ(Key("ZGCFT", "PWD0"), "<none>");
  e.partnerLu = "D7";
  e.localLu = "L7";
  EditConnection(1, e);
  EXPECT_EQ(Key("ZGCFT", "PLU1"), "D7");
  EXPECT_EQ(Key("ZGCFT", "MOD1"), "BLANK");
  EXPECT_EQ(connections().entries[1].device, -1);
  EXPECT_EQ(Key("Device7", "APPCPLUAlias"), "D7");
}

// The table holds 32 connections, numbered 0 to 31. The refusal must come before anything is
// written, or the file would hold a PLU32 that the table has no room for.
TEST_F(Connections, AFullTableRefusesAnotherConnection) {
  std::string text = "[ZGCFT]\r\n";
  for (int i = 0; i < 32; ++i) text += "PLU" + std::to_string(i) + "=H" + std::to_string(i) + "\r\n";
  Ini(text);
  ASSERT_EQ(connections().count, 32);
  ConnectionEdit e;
  e.partnerLu = "ONEMORE";
  EXPECT_EQ(AddConnection(e, false), AddAnswer::Full);
  EXPECT_EQ(connections().count, 32);
  EXPECT_EQ(Key("ZGCFT", "PLU32"), "<none>");
}

TEST_F(Connections, DialogAddsAConnectionTypedByTheUser) {
  // Ini is not used here: the dialog has to find the file and load the table itself. The path is
  // still stored so that Key can read the result.
  ini = Write("CFG/NB400.INI", "[ZGCFT]\r\nPLU0=A\r\n");
  std::vector<std::string> listed;
  // Starts as true so that the later EXPECT_FALSE also fails if the handler for the edit box did
  // not run.
  bool okBeforeTyping = true;
  // The handlers are queued in the order in which the dialogs come up: the list, whose button 402
  // opens the edit box, then the edit box, then the list again with the new entry.
  t::on_next_modal([](HWND dlg) { t::dlg_click(dlg, 402); });
  t::on_next_modal([&](HWND edit) {
    okBeforeTyping = t::dlg_enabled(edit, IDOK);
    t::dlg_type(edit, 410, "host9");
    t::dlg_click(edit, IDOK);
  });
  t::on_next_modal([&](HWND dlg) {
    HWND list = t::dlg_item(dlg, 401);
    for (int i = 0; i < SendMessage(list, LB_GETCOUNT, 0, 0); ++i) {
      char s[32];
      // LB_GETTEXT is given no buffer size, so the array must be longer than the longest name in
      // the list.
      SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s));
      listed.push_back(s);
    }
    t::dlg_click(dlg, 1);
  });
  EXPECT_EQ(RunConnectionsDialog(0), 1);
  EXPECT_FALSE(okBeforeTyping);
  EXPECT_EQ(listed, std::vector<std::string>({"A", "HOST9"}));
  EXPECT_EQ(Key("ZGCFT", "PLU1"), "HOST9");
  EXPECT_EQ(Key("ZGCFT", "ASK1"), "Yes");
}

// No handler is queued, since a message takes the place of the dialog when there is no NB400.INI.
TEST_F(Connections, DialogWithoutConfigurationSaysSo) {
  EXPECT_EQ(RunConnectionsDialog(0), 1);
  EXPECT_EQ(Boxes(), std::vector<std::string>({LoadText(2400)}));
}

// ---- The transfer password ----

TEST_F(Connections, LockPasswordCheck) {
  // A null value deletes the entry. The checks then go up step by step: no configuration file, a
  // file without a Control value, and a file with one.
  WriteProfileString("Nimbo!AS400", "ConfigDir", nullptr);
  EXPECT_EQ(CheckLockPassword("X"), LockCheck::NoConfigFile);
  WriteProfileString("Nimbo!AS400", "ConfigDir", "C:\\CFG");
  Write("CFG/NB400.INI", "[Common]\r\nObject1=2\r\n");
  EXPECT_EQ(CheckLockPassword("X"), LockCheck::NoPassword);
  Write("CFG/NB400.INI", "[Common]\r\nObject1=2\r\nControl=qrs\r\n");
  // The lock's stored form cannot be turned back here yet: it stays shut.
  EXPECT_EQ(CheckLockPassword("X"), LockCheck::NotAvailable);
}

// Object1=2 locks the receive and 4 opens it. In the locked run the typed password is refused, so
// the transfer returns 0 and writes no file.
TEST_F(Connections, LockedReceiveAsksAndStaysLocked) {
  Write("CFG/NB400.INI", "[Common]\r\nObject1=2\r\nControl=qrs\r\n");
  // The current ports are copied and one of them is replaced, so the others go on working as the
  // fixture set them.
  RunPorts ports = run_ports();
  ports.password_dialog = AskTransferPassword;
  set_run_ports(ports);
  NewProfile();
  shell().pcFileText = "C:\\OUT.TXT";
  shell().fileText = "NB400DEMO/CUSTOMER";
  shell().hostText = "NB400SIM";
  bool okBeforeTyping = true;
  t::on_next_modal([&](HWND dlg) {
    okBeforeTyping = t::dlg_enabled(dlg, IDOK);
    t::dlg_type(dlg, 205, "secret");
    t::dlg_click(dlg, IDOK);
  });
  EXPECT_EQ(RunProfileTransfer(), 0);
  EXPECT_FALSE(okBeforeTyping);
  EXPECT_EQ(Boxes(), std::vector<std::string>({LoadText(2579)}));
  EXPECT_EQ(Read("OUT.TXT"), "<missing>");
  // Unlocked, the same run goes ahead without a question.
  Write("CFG/NB400.INI", "[Common]\r\nObject1=4\r\nControl=qrs\r\n");
  // No dialog handler is queued for this run. The new NB400.INI takes effect without a reload, so
  // the lock is looked up again for each run.
  EXPECT_EQ(RunProfileTransfer(), 1);
  EXPECT_NE(Read("OUT.TXT").find("Arlen Fabrics"), std::string::npos);
}

// The lock password is typed as it was set: the box keeps its letters' case.
TEST_F(Connections, LockPasswordIsTypedWithItsCase) {
  Write("CFG/NB400.INI",
        "[Common]\r\nObject1=2\r\nControl=" + lock_hash_password("Pass Word") + "\r\n");
  RunPorts ports = run_ports();
  ports.password_dialog = AskTransferPassword;
  set_run_ports(ports);
  NewProfile();
  shell().pcFileText = "C:\\OUT.TXT";
  shell().fileText = "NB400DEMO/CUSTOMER";
  shell().hostText = "NB400SIM";
  t::on_next_modal([&](HWND dlg) {
    // The password has capitals, small letters and a blank. If the edit box changed their case,
    // the text would no longer match the stored form and the run would return 0.
    t::dlg_type(dlg, 205, "Pass Word");
    t::dlg_click(dlg, IDOK);
  });
  EXPECT_EQ(RunProfileTransfer(), 1);
  EXPECT_NE(Read("OUT.TXT").find("Arlen Fabrics"), std::string::npos);
}

}  // namespace
