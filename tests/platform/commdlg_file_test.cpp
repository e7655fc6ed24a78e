// The open and save file dialogs on the headless desktop, driven through
// their controls over a small C: drive: filters, directories, the name
// checks and questions, the returned path pieces, and the errors.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport.h"
#include "win/commdlg.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/file.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "wintest.h"

namespace t = nbwin::testing;
namespace fs = std::filesystem;

namespace {

// Gives each test its own C: drive with three files and a subdirectory in the data folder. The
// result buffers are members because record() hands out pointers to them, and they must outlive
// the dialog call.
struct FileDialogs : wintest::Desktop {
  nbtest::ScopedWinDir windir;
  char file[260] = {};
  char title[64] = {};
  void SetUp() override {
    wintest::Desktop::SetUp();
    t::reset_dialogs();
    std::string c = windir.dir.path + "/c/data";
    fs::create_directories(c + "/sub");
    for (const char* n : {"a.txt", "b.txt", "c.dif"}) std::ofstream(c + "/" + n) << "x";
  }
  // Undoes SetUp in reverse, so the dialogs are reset while the desktop still exists.
  void TearDown() override {
    t::reset_dialogs();
    wintest::Desktop::TearDown();
  }
  // The filter is a run of label and pattern pairs, each ended by a NUL; the literal's own
  // terminator supplies the second NUL that ends the list. nFilterIndex counts from 1, so 1 picks
  // *.TXT. Whatever a test has put in the file buffer becomes the starting name.
  OPENFILENAME record(DWORD flags) {
    OPENFILENAME o{};
    o.lStructSize = sizeof o;
    o.hwndOwner = top();
    o.lpstrFilter = "Text Files (*.TXT)\0*.TXT\0DIF Files (*.DIF)\0*.DIF\0All (*.*)\0*.*\0";
    o.nFilterIndex = 1;
    o.lpstrFile = file;
    o.nMaxFile = sizeof file;
    o.lpstrFileTitle = title;
    o.nMaxFileTitle = sizeof title;
    o.lpstrInitialDir = "C:\\DATA";
    o.Flags = flags;
    return o;
  }
};

// Reads a list box entry by entry. LB_GETTEXT is given no buffer size, so each entry must fit in
// 64 bytes with its NUL. An error count of -1 gives an empty vector.
std::vector<std::string> items(HWND dlg, int id) {
  std::vector<std::string> v;
  int n = static_cast<int>(SendDlgItemMessage(dlg, id, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char buf[64] = {};
    SendDlgItemMessage(dlg, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    v.push_back(buf);
  }
  return v;
}

TEST_F(FileDialogs, OpenPicksAFileFromTheFilteredList) {
  OPENFILENAME o = record(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR);
  o.lpstrTitle = "Open Configuration File";
  // Set up before the call below, because GetOpenFileName does not return until the dialog has
  // ended; these steps run while it is open.
  t::on_next_modal([&](HWND dlg) {
    char cap[64];
    GetWindowText(dlg, cap, sizeof cap);
    EXPECT_STREQ(cap, "Open Configuration File");
    EXPECT_EQ(items(dlg, lst1), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(items(dlg, lst2), (std::vector<std::string>{"[..]", "[sub]"}));
    EXPECT_EQ(t::dlg_text(dlg, stc1), "c:\\data");
    // The file buffer is empty, so the edit shows the filter's pattern in place of a name.
    EXPECT_EQ(t::dlg_text(dlg, edt1), "*.TXT");
    EXPECT_FALSE(IsWindowVisible(t::dlg_item(dlg, chx1)));
    // Another filter lists other files.
    SendDlgItemMessage(dlg, cmb1, CB_SETCURSEL, 1, 0);
    // Setting the selection by message sends no notification, so the test sends the one a user's
    // choice would cause. Combo box indexes count from 0, so 1 is the second filter, *.DIF.
    SendMessage(dlg, WM_COMMAND, cmb1, MAKELPARAM(t::dlg_item(dlg, cmb1), CBN_SELCHANGE));
    EXPECT_EQ(items(dlg, lst1), std::vector<std::string>{"c.dif"});
    SendDlgItemMessage(dlg, cmb1, CB_SETCURSEL, 0, 0);
    SendMessage(dlg, WM_COMMAND, cmb1, MAKELPARAM(t::dlg_item(dlg, cmb1), CBN_SELCHANGE));
    SendDlgItemMessage(dlg, lst1, LB_SETCURSEL, 1, 0);
    SendMessage(dlg, WM_COMMAND, lst1, MAKELPARAM(t::dlg_item(dlg, lst1), LBN_SELCHANGE));
    EXPECT_EQ(t::dlg_text(dlg, edt1), "b.txt");
    t::dlg_press_ok(dlg);
  });
  ASSERT_TRUE(GetOpenFileName(&o));
  EXPECT_STREQ(file, "C:\\DATA\\B.TXT");
  // "C:\DATA\" is 8 characters, so the name starts at offset 8; "B" and the dot take 8 and 9, and
  // the extension starts at 10.
  EXPECT_EQ(o.nFileOffset, 8u);
  EXPECT_EQ(o.nFileExtension, 10u);
  EXPECT_STREQ(title, "B.TXT");
  EXPECT_EQ(o.nFilterIndex, 1u);
  EXPECT_TRUE(t::message_boxes().empty());
}

TEST_F(FileDialogs, NamesAreCheckedBeforeTheDialogEnds) {
  OPENFILENAME o = record(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
  // Answers are queued ahead, one for each of the two names that bring up a message box.
  t::answer_message_box(IDOK);
  t::answer_message_box(IDOK);
  t::on_next_modal([&](HWND dlg) {
    t::dlg_retype(dlg, edt1, "nothere.txt");
    t::dlg_press_ok(dlg);
    EXPECT_EQ(t::active_modal(), dlg);
    // A directory's name goes into it; a pattern becomes the list's.
    t::dlg_retype(dlg, edt1, "sub");
    t::dlg_press_ok(dlg);
    EXPECT_EQ(t::dlg_text(dlg, stc1), "c:\\data\\sub");
    // The dialog is in c:\data\sub by now, so "..\" leads back to c:\data, where the new pattern
    // finds c.dif.
    t::dlg_retype(dlg, edt1, "..\\*.dif");
    t::dlg_press_ok(dlg);
    EXPECT_EQ(items(dlg, lst1), std::vector<std::string>{"c.dif"});
    // A path out of the drive is refused.
    t::dlg_retype(dlg, edt1, "..\\..\\..\\..\\etc\\passwd");
    // From c:\data one step up reaches the root, so four steps climb past it.
    t::dlg_press_ok(dlg);
    EXPECT_EQ(t::active_modal(), dlg);
    t::dlg_press_cancel(dlg);
  });
  EXPECT_FALSE(GetOpenFileName(&o));
  // Cancel also returns FALSE; an extended error of 0 is what tells it from a failure.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  auto boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "NOTHERE.TXT\nFile not found.\nPlease verify the correct filename was given.");
  EXPECT_EQ(boxes[1].text, "..\\..\\..\\..\\ETC\\PASSWD\nThe filename is not valid.");
}

TEST_F(FileDialogs, SaveAsksBeforeReplacingAndAddsTheExtension) {
  OPENFILENAME o = record(OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY);
  o.lpstrDefExt = "ATO";
  std::strcpy(file, "a.txt");
  t::answer_message_box(IDNO);
  t::on_next_modal([&](HWND dlg) {
    EXPECT_EQ(t::dlg_text(dlg, edt1), "a.txt");
    t::dlg_press_ok(dlg);  // exists: "No" keeps the dialog open
    EXPECT_EQ(t::active_modal(), dlg);
    // The name has no extension, so "ATO" from lpstrDefExt is added. No such file exists in sub,
    // so no second question comes and one queued answer is enough.
    t::dlg_retype(dlg, edt1, "sub\\new");
    t::dlg_press_ok(dlg);
  });
  ASSERT_TRUE(GetSaveFileName(&o));
  EXPECT_STREQ(file, "C:\\DATA\\SUB\\NEW.ATO");
  auto boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "C:\\DATA\\A.TXT already exists.\nDo you want to replace it?");
  // Without OFN_NOCHANGEDIR the chosen directory becomes the current one.
  char cwd[128];
  EXPECT_GT(_getcwd(cwd, sizeof cwd) != nullptr, 0);
  EXPECT_STREQ(cwd, "C:\\DATA\\SUB");
}

TEST_F(FileDialogs, ErrorsAreReported) {
  OPENFILENAME o = record(0);
  o.nMaxFile = 8;  // "C:\DATA\A.TXT" needs 14
  t::on_next_modal([&](HWND dlg) {
    t::dlg_retype(dlg, edt1, "a.txt");
    t::dlg_press_ok(dlg);
  });
  EXPECT_FALSE(GetOpenFileName(&o));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  // When the buffer is too small, its first two bytes carry the size needed in place of a path: 13
  // characters and the NUL make 14.
  WORD need;
  std::memcpy(&need, file, 2);
  EXPECT_EQ(need, 14);

  // The record is zeroed first, so the hook flag is set with no hook procedure behind it.
  o = record(OFN_ENABLEHOOK);
  EXPECT_FALSE(GetOpenFileName(&o));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_NOHOOK));
  o = record(0);
  o.lStructSize = 12;
  EXPECT_FALSE(GetSaveFileName(&o));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));

  char t1[16];
  EXPECT_EQ(GetFileTitle("C:\\DATA\\REPORT.TXT", t1, sizeof t1), 0);
  EXPECT_STREQ(t1, "REPORT.TXT");
  // A buffer that is too small returns the size needed: "REPORT.TXT" is 10 characters, and the NUL
  // makes 11. Success returns 0, as above.
  EXPECT_EQ(GetFileTitle("C:\\DATA\\REPORT.TXT", t1, 4), 11);
}

}  // namespace
