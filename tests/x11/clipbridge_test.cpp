// The desktop's clipboard on the X11 desktop: text copied in our program
// pastes in an X program, and text an X program copies is what our
// programs read from the clipboard.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "win/clipboard.h"
#include "win/memory.h"
#include "win/testing.h"
#include "win/user.h"
#include "xsession.h"

namespace {

// Copies text from a window to the clipboard and reads it back with xclip, then lets xclip take
// the clipboard and reads its text with the same calls a program uses. Both ways check the
// conversion: CR LF and code page 1252 on our side, LF and UTF-8 on the X side. text_block builds
// the movable block, its NUL included, that SetClipboardData is given.
HGLOBAL text_block(const char* s) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(std::strlen(s) + 1));
  std::memcpy(GlobalLock(h), s, std::strlen(s) + 1);
  GlobalUnlock(h);
  return h;
}

TEST(X11ClipboardBridge, TextGoesBothWays) {
  std::string why;
  ASSERT_TRUE(xtest::start_server(why)) << why;
  nbwin::testing::reset_desktop();
  WNDCLASS wc{};
  wc.lpfnWndProc = &DefWindowProc;
  wc.lpszClassName = "BridgeWin";
  RegisterClass(&wc);
  HWND w = CreateWindow("BridgeWin", "Bridge", WS_OVERLAPPEDWINDOW, 10, 10, 100, 80, 0, 0, 0, nullptr);

  ASSERT_TRUE(OpenClipboard(w));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, text_block("Line 1\r\nGr\xFC\xDF" "e"));
  CloseClipboard();
  xtest::Run out = xtest::run_tool({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, "Line 1\nGr\xC3\xBC\xC3\x9F" "e");

  int pid = xtest::start_tool({"xclip", "-i", "-quiet", "-selection", "clipboard"},
                              "from xclip\nZ\xC3\xBCrich");
  // The loss of the selection is noticed as the loop turns; without this wait the read below could
  // still find our own text.
  ASSERT_TRUE(xtest::loop_until([&] { return GetClipboardOwner() == 0; }))
      << "the X program took the clipboard from us";
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(w));
  HANDLE h = GetClipboardData(CF_TEXT);
  ASSERT_NE(h, 0);
  const char* p = static_cast<const char*>(GlobalLock(h));
  EXPECT_EQ(std::string(p, strnlen(p, GlobalSize(h))), "from xclip\r\nZ\xFCrich");
  GlobalUnlock(h);
  CloseClipboard();
  xtest::stop_tool(pid);
  DestroyWindow(w);
}

}  // namespace
