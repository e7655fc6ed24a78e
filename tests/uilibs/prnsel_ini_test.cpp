// The printer selection library over WIN.INI fixtures: ports per printer,
// "None", a value without a driver, no printers, no or a broken default,
// and names longer than any buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "kernel/winini_hook.h"
#include "prnsel.h"
#include "testsupport.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"

namespace {

namespace t = nbwin::testing;

// [devices] in order, and [windows] device= (none when empty).
std::vector<std::pair<std::string, std::string>> g_devices;
std::string g_default;

// Answers WIN.INI lookups from the two globals, read afresh on each call, so a test can set them
// after SetUp. A null key asks for the section's key names, and nullopt means there is no such
// entry.
std::optional<std::string> answer(const char* section, const char* key) {
  if (strcasecmp(section, "windows") == 0) {
    // An empty g_default counts as a missing device= line, not as a line with an empty value.
    if (key && strcasecmp(key, "device") == 0 && !g_default.empty()) return g_default;
    return std::nullopt;
  }
  if (strcasecmp(section, "devices") != 0) return std::nullopt;
  if (!key) {
    std::string names;
    // Each name keeps its own terminator: LaserJet and Plotter give "LaserJet\0Plotter\0", 17
    // bytes.
    for (const auto& [k, v] : g_devices) names += k + '\0';
    return names;
  }
  for (const auto& [k, v] : g_devices)
    if (strcasecmp(k.c_str(), key) == 0) return v;
  return std::nullopt;
}

// Leaves all messages to the default handling; the owner window and the dialog's static class need
// no more.
LRESULT plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

class PrinterSelectIni : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before PRNSEL.DLL is loaded, so that the library's lookups meet the fixture's
    // answers.
    nbwin::profile::set_win_ini_answer(answer);
    g_devices.clear();
    g_default.clear();
    t::reset_desktop();
    t::reset_dialogs();
    t::clear_message_boxes();
    WNDCLASS dc{};
    // A private dialog class needs DefDlgProc and DLGWINDOWEXTRA extra bytes, where the dialog
    // manager keeps its state.
    dc.lpfnWndProc = DefDlgProc;
    dc.cbWndExtra = DLGWINDOWEXTRA;
    dc.lpszClassName = "VLMDialog";
    RegisterClass(&dc);
    WNDCLASS sc{};
    sc.lpfnWndProc = plain_proc;
    sc.lpszClassName = "VLMStatic";
    RegisterClass(&sc);
    owner = CreateWindow("VLMStatic", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0,
                         nullptr);
    lib = LoadLibrary("PRNSEL.DLL");
    ASSERT_GE(lib, 32);
    select = reinterpret_cast<PRINTSELPRNDIALOG_FN>(
        reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(PRNSEL_ORD_PRINTSELPRNDIALOG))));
    ASSERT_TRUE(select);
  }
  void TearDown() override {
    t::reset_desktop();
    FreeLibrary(lib);
  }
  // The visible and hidden lines the dialog shows, then Cancel.
  std::pair<std::vector<std::string>, std::vector<std::string>> shown() {
    std::pair<std::vector<std::string>, std::vector<std::string>> out;
    // The script has to be in place before select is called, since select does not return until
    // the dialog closes. It fills out by reference, which is safe because it runs during that
    // call.
    t::on_next_modal([&](HWND dlg) {
      // List 100 holds the lines the user sees, and list 101 the driver,device,port text at the
      // same index.
      for (auto [id, v] : {std::pair{100, &out.first}, std::pair{101, &out.second}}) {
        int n = static_cast<int>(SendDlgItemMessage(dlg, id, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
          char buf[300] = "";
          SendDlgItemMessage(dlg, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
          v->push_back(buf);
        }
      }
      // Without this the modal dialog would stay open and select would not return.
      SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    char a[PRNSEL_NAMEMAX] = "", b[PRNSEL_NAMEMAX] = "", c[PRNSEL_NAMEMAX] = "";
    EXPECT_EQ(select(owner, nullptr, a, b, c, PRNSEL_SHOWDIALOG), 2);
    return out;
  }
  nbtest::ScopedWinDir windir;
  HWND owner = 0;
  HINSTANCE lib = 0;
  PRINTSELPRNDIALOG_FN select = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(PrinterSelectIni, OneLinePerPortWithoutNone) {
  g_devices = {{"LaserJet", "HPPCL,LPT1:,none,FILE:"},
               {"Plotter", "HPGL,COM1:,None"},
               {"Broken", ",LPT2:"},  // no driver: the walk ends here
               {"After", "EPSON,LPT3:"}};
  auto [visible, hidden] = shown();
  // "HPPCL,LPT1:,none,FILE:" is a driver followed by three ports, of which "none" is dropped
  // whatever its case. "After" is well formed, but it follows the entry with the empty driver and
  // so is missing.
  EXPECT_EQ(visible, (Lines{"LaserJet (HPPCL) on LPT1:", "LaserJet (HPPCL) on FILE:", "Plotter (HPGL) on COM1:"}));
  EXPECT_EQ(hidden, (Lines{"HPPCL,LaserJet,LPT1:", "HPPCL,LaserJet,FILE:", "HPGL,Plotter,COM1:"}));
}

TEST_F(PrinterSelectIni, NoPrintersIsAnError) {
  char a[PRNSEL_NAMEMAX] = "", b[PRNSEL_NAMEMAX] = "", c[PRNSEL_NAMEMAX] = "";
  // SetUp left g_devices empty, so the call fails with a message box and no dialog script is
  // needed.
  EXPECT_EQ(select(owner, nullptr, a, b, c, PRNSEL_SHOWDIALOG), -1);
  auto boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "There are no printers listed in WIN.INI");
  EXPECT_EQ(boxes[0].caption, "Select Printer");
  EXPECT_EQ(boxes[0].icon, static_cast<UINT>(MB_ICONEXCLAMATION));
}

TEST_F(PrinterSelectIni, DefaultPrinterMustHaveThreeParts) {
  // The printer itself is installed in all cases; what varies is the device= line and the flags.
  g_devices = {{"LaserJet", "HPPCL,LPT1:"}};
  struct Case {
    const char* device_line;  // [windows] device=
    WORD flags;
    int result;
  } cases[] = {
      {"", PRNSEL_DEFAULTONLY, -1},
      {"", PRNSEL_READDEFAULT | PRNSEL_SHOWDIALOG, -1},  // the dialog never opens
      {"LaserJet,HPPCL", PRNSEL_DEFAULTONLY, -1},
      {"LaserJet,,LPT1:", PRNSEL_DEFAULTONLY, -1},
      {"LaserJet,HPPCL,LPT1:", PRNSEL_DEFAULTONLY, 1},
  };
  for (const Case& c : cases) {
    g_default = c.device_line;
    // Filled with "x" so that the successful case shows all three buffers were really overwritten.
    char drv[PRNSEL_NAMEMAX] = "x", dev[PRNSEL_NAMEMAX] = "x", port[PRNSEL_NAMEMAX] = "x";
    EXPECT_EQ(select(owner, nullptr, drv, dev, port, c.flags), c.result) << c.device_line;
    if (c.result == 1) {
      // The line reads device,driver,port, while the call hands back driver, device and port, so
      // the parts change places.
      EXPECT_STREQ(drv, "HPPCL");
      EXPECT_STREQ(dev, "LaserJet");
      EXPECT_STREQ(port, "LPT1:");
    }
  }
}

TEST_F(PrinterSelectIni, LongNamesAreCutToTheBuffers) {
  const std::string name(300, 'N');
  // Both the 300-character device name and the 240-character port travel through the lists before
  // they reach the caller.
  g_devices = {{name, "DRV," + std::string(240, 'P')}};
  char drv[PRNSEL_NAMEMAX] = "", dev[PRNSEL_NAMEMAX] = "", port[PRNSEL_NAMEMAX] = "";
  t::on_next_modal([](HWND dlg) {
    // LB_SETCURSEL sends no LBN_SELCHANGE, so OK has to work from the list's current selection.
    SendDlgItemMessage(dlg, 100, LB_SETCURSEL, 0, 0);
    SendMessage(dlg, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(select(owner, nullptr, drv, dev, port, PRNSEL_SHOWDIALOG), 1);
  EXPECT_STREQ(drv, "DRV");
  // The last byte of the buffer is the terminator, hence one character less than PRNSEL_NAMEMAX.
  EXPECT_EQ(std::strlen(dev), static_cast<size_t>(PRNSEL_NAMEMAX - 1));
  EXPECT_EQ(dev[0], 'N');
}

}  // namespace
