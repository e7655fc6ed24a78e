// The clipboard store inside one program: opening rules, ownership and the
// handles it frees, promises rendered on demand, registered formats, the
// outside provider, and the edit control's cut, copy and paste.
#include <cstring>
#include <string>
#include <vector>

#include "user/clipboard.h"
#include "win/clipboard.h"
#include "win/controls.h"
#include "win/gdi.h"
#include "win/memory.h"
#include "win/testing_memory.h"
#include "wintest.h"

namespace {

using wintest::Desktop;

// The block is strlen + 1 bytes long so that the NUL travels with the text: "hello" takes 6 bytes.
// The caller owns the block until SetClipboardData accepts it; from then on the clipboard frees
// it.
HGLOBAL text_block(const char* s) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(std::strlen(s) + 1));
  std::memcpy(GlobalLock(h), s, std::strlen(s) + 1);
  GlobalUnlock(h);
  return h;
}

// Copies the text out under the lock, so the string stays good after the block is freed or
// replaced. The scan stops at the NUL or, failing one, at the end of the block. A null handle
// gives "<null>", so a failed read shows up as a plain mismatch in the caller's comparison.
std::string block_text(HANDLE h) {
  if (!h) return "<null>";
  const char* p = static_cast<const char*>(GlobalLock(h));
  std::string s(p, strnlen(p, GlobalSize(h)));
  GlobalUnlock(h);
  return s;
}

// One whole open, read and close turn. It needs the clipboard closed beforehand, since an open
// held by another window gives "<busy>". The handle stays the clipboard's, so it is not freed
// here.
std::string read_text(HWND hwnd) {
  if (!OpenClipboard(hwnd)) return "<busy>";
  std::string s = block_text(GetClipboardData(CF_TEXT));
  CloseClipboard();
  return s;
}

struct Clipboard : Desktop {};

TEST_F(Clipboard, OpenEmptySetGetClose) {
  HWND a = top("A"), b = top("B");
  EXPECT_FALSE(EmptyClipboard());
  HGLOBAL refused = text_block("x");
  EXPECT_EQ(SetClipboardData(CF_TEXT, refused), 0) << "not open";
  // A refused handle never became the clipboard's, so the test still has to free it.
  GlobalFree(refused);
  ASSERT_TRUE(OpenClipboard(a));
  EXPECT_EQ(GetOpenClipboardWindow(), a);
  EXPECT_FALSE(OpenClipboard(b));  // one opener at a time
  ASSERT_TRUE(EmptyClipboard());
  // Emptying, not opening, is what makes the opener the owner, and the ownership lasts beyond
  // CloseClipboard.
  EXPECT_EQ(GetClipboardOwner(), a);
  HGLOBAL h = text_block("hello");
  EXPECT_EQ(SetClipboardData(CF_TEXT, h), h);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());

  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_EQ(GetClipboardData(CF_TEXT), 0) << "reading needs the clipboard open";
  EXPECT_EQ(read_text(b), "hello");
  EXPECT_EQ(GetClipboardOwner(), a) << "reading does not take ownership";
}

TEST_F(Clipboard, EmptyingFreesHandlesAndTellsTheOldOwner) {
  HWND a = top("A"), b = top("B");
  // Taken before anything is put, so the checks below compare differences and not absolute counts.
  auto before = nbwin::testing::memory_counts();
  ASSERT_TRUE(OpenClipboard(a));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, text_block("one"));
  SetClipboardData(CF_TEXT, text_block("two"));  // replaces and frees "one"
  HBITMAP bmp = CreateBitmap(4, 4, 1, 1, nullptr);
  SetClipboardData(CF_BITMAP, bmp);
  CloseClipboard();
  EXPECT_EQ(read_text(b), "two");
  // Two text blocks were allocated but the count rose by one, because "one" was freed when "two"
  // replaced it. The bitmap is a GDI object and adds nothing to this count.
  EXPECT_EQ(nbwin::testing::memory_counts().global_blocks, before.global_blocks + 1);

  // Cleared so that the count below covers only the takeover by the second window.
  wintest::log().clear();
  ASSERT_TRUE(OpenClipboard(b));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_EQ(wintest::count(a, WM_DESTROYCLIPBOARD), 1);
  EXPECT_EQ(GetClipboardOwner(), b);
  EXPECT_EQ(CountClipboardFormats(), 0);
  EXPECT_EQ(nbwin::testing::memory_counts().global_blocks, before.global_blocks);
  BITMAP info{};
  // GetObject returns 0 for a handle that no longer names an object.
  EXPECT_EQ(GetObject(bmp, sizeof info, &info), 0) << "the bitmap went with the clipboard";
}

TEST_F(Clipboard, FormatsEnumerateInTheOrderPut) {
  HWND a = top("A");
  UINT link = RegisterClipboardFormat("Link");
  ASSERT_GE(link, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormat("LINK"), link) << "names compare ignoring case";
  EXPECT_EQ(RegisterWindowMessage("Link"), link) << "one table with registered messages";
  EXPECT_EQ(RegisterClipboardFormat(""), 0u);
  char name[8];
  // The result counts the characters without the NUL.
  EXPECT_EQ(GetClipboardFormatName(link, name, sizeof name), 4);
  EXPECT_STREQ(name, "Link");
  // Predefined formats have no registered name, so the answer is 0.
  EXPECT_EQ(GetClipboardFormatName(CF_TEXT, name, sizeof name), 0);

  ASSERT_TRUE(OpenClipboard(a));
  EmptyClipboard();
  // The registered format goes in first although its number is above CF_TEXT's, so neither numeric
  // order nor its reverse by accident of a sort could pass for "order put" without notice below.
  SetClipboardData(link, text_block("NB400|Session A|R1C1"));
  SetClipboardData(CF_TEXT, text_block("abc"));
  std::vector<UINT> seen;
  // Zero asks for the first format, each format asks for the one after it, and a zero answer ends
  // the walk.
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) seen.push_back(f);
  EXPECT_EQ(seen, (std::vector<UINT>{link, CF_TEXT}));
  CloseClipboard();
  EXPECT_EQ(EnumClipboardFormats(0), 0u) << "enumeration needs the clipboard open";
}

// A promise: the owner renders when the format is first read, and renders
// what is left when it goes.
LRESULT RenderProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The reader has the clipboard open at this moment, so the owner puts the data without opening
  // or emptying it.
  if (m == WM_RENDERFORMAT && w == CF_TEXT) SetClipboardData(CF_TEXT, text_block("rendered"));
  // Only CF_TEXT is supplied here, which leaves a promised "Link" without data when the owner
  // goes. The text differs from "rendered" so the test can tell which message produced it.
  if (m == WM_RENDERALLFORMATS) SetClipboardData(CF_TEXT, text_block("all"));
  return wintest::LogProc(h, m, w, l);
}

TEST_F(Clipboard, PromisesAreRenderedByTheOwner) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &RenderProc;
  wc.lpszClassName = "Renderer";
  ASSERT_TRUE(RegisterClass(&wc));
  HWND owner = CreateWindow("Renderer", "", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
  HWND reader = top("R");
  UINT link = RegisterClipboardFormat("Link");

  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  // A null handle makes the promise. The call returns the handle it was given, so 0 is the
  // expected answer here.
  EXPECT_EQ(SetClipboardData(CF_TEXT, 0), 0);
  SetClipboardData(link, 0);
  CloseClipboard();
  // A promised format counts as available, and asking about it does not make the owner render.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(wintest::count(owner, WM_RENDERFORMAT), 0);

  EXPECT_EQ(read_text(reader), "rendered");
  EXPECT_EQ(read_text(reader), "rendered");
  EXPECT_EQ(wintest::count(owner, WM_RENDERFORMAT), 1) << "rendered once, then kept";

  // The owner goes with "Link" still promised and not rendered by it.
  DestroyWindow(owner);
  EXPECT_EQ(wintest::count(owner, WM_RENDERALLFORMATS), 1);
  // The unkept promise is dropped with its owner, while CF_TEXT survives with the "all" text that
  // replaced "rendered".
  EXPECT_FALSE(IsClipboardFormatAvailable(link));
  EXPECT_EQ(read_text(reader), "all");
  EXPECT_EQ(GetClipboardOwner(), 0);
}

// Reached through the provider's user pointer. It keeps one format list for each change reported,
// and counts only the renders that delivered text.
struct FakeOutside {
  std::vector<std::vector<UINT>> changes;
  std::string offered = "from outside";
  int renders = 0;
};

TEST_F(Clipboard, OutsideProviderSeesChangesAndRendersOnDemand) {
  FakeOutside fake;
  nbwin::clipboard::Provider p;
  p.user = &fake;
  p.changed = [](void* u, const std::vector<UINT>& f) {
    static_cast<FakeOutside*>(u)->changes.push_back(f);
  };
  p.render = [](void* u, UINT format, std::vector<uint8_t>& out) {
    auto* f = static_cast<FakeOutside*>(u);
    if (format != CF_TEXT) return false;
    ++f->renders;
    out.assign(f->offered.begin(), f->offered.end());
    // The string's range leaves out its terminator, and CF_TEXT data ends at a NUL.
    out.push_back(0);
    return true;
  };
  nbwin::clipboard::set_provider(&p);
  HWND a = top("A");

  // Ours changes: the provider hears once, at close, and can read the bytes.
  ASSERT_TRUE(OpenClipboard(a));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, text_block("ours"));
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(nbwin::clipboard::render_bytes(CF_TEXT, bytes)) << "not while being changed";
  CloseClipboard();
  ASSERT_EQ(fake.changes.size(), 1u);
  EXPECT_EQ(fake.changes[0], (std::vector<UINT>{CF_TEXT}));
  ASSERT_TRUE(nbwin::clipboard::render_bytes(CF_TEXT, bytes));
  // The explicit length of 5 keeps the NUL in the expected string; built from the literal alone it
  // would stop at 4 characters.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("ours\0", 5));
  EXPECT_EQ(read_text(a), "ours");
  EXPECT_EQ(fake.changes.size(), 1u) << "reading is no change";

  // Outside takes it: our owner hears, the text is fetched once on demand.
  wintest::log().clear();
  // Only format numbers are handed over. The text itself is fetched by the first read, which is
  // why the render count is still 0 after the availability check.
  nbwin::clipboard::take_outside({CF_TEXT, CF_BITMAP});
  EXPECT_EQ(wintest::count(a, WM_DESTROYCLIPBOARD), 1);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(fake.renders, 0);
  EXPECT_EQ(read_text(a), "from outside");
  EXPECT_EQ(read_text(a), "from outside");
  // Two reads, one render: the fetched text is kept for the second.
  EXPECT_EQ(fake.renders, 1);
  ASSERT_TRUE(OpenClipboard(a));
  EXPECT_EQ(GetClipboardData(CF_BITMAP), 0) << "bitmaps do not travel as bytes";
  CloseClipboard();
  // The provider points at locals of this test, so it has to be unregistered before they go out of
  // scope.
  nbwin::clipboard::set_provider(nullptr);
}

TEST_F(Clipboard, EditControlCutsCopiesAndPastesThroughIt) {
  HWND dlg = top("Dlg");
  HWND e = CreateWindow("Edit", "hello world", WS_CHILD | WS_VISIBLE, 0, 0, 200, 20, dlg,
                        static_cast<HMENU>(1), 0, nullptr);
  HWND other = top("Other");
  // The low word is the start and the high word the end, which is not included: 0 to 5 selects
  // "hello".
  SendMessage(e, EM_SETSEL, 0, MAKELPARAM(0, 5));
  SendMessage(e, WM_COPY, 0, 0);
  EXPECT_EQ(read_text(other), "hello");

  // Text another window put there is pasted; the block ends at its NUL.
  ASSERT_TRUE(OpenClipboard(other));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, text_block("HOST"));
  CloseClipboard();
  SendMessage(e, EM_SETSEL, 0, MAKELPARAM(0, 5));
  // Pasting replaces the selection, so "hello" gives way to "HOST" and " world" stays.
  SendMessage(e, WM_PASTE, 0, 0);
  char buf[64];
  GetWindowText(e, buf, sizeof buf);
  EXPECT_STREQ(buf, "HOST world");

  // While another window holds it open, cut keeps the text in place.
  ASSERT_TRUE(OpenClipboard(other));
  SendMessage(e, EM_SETSEL, 0, MAKELPARAM(0, 4));
  SendMessage(e, WM_CUT, 0, 0);
  // The cut has already been handled, since SendMessage returns only afterwards. Closing here lets
  // read_text open the clipboard below.
  CloseClipboard();
  GetWindowText(e, buf, sizeof buf);
  EXPECT_STREQ(buf, "HOST world");
  EXPECT_EQ(read_text(other), "HOST");

  // A password edit never copies.
  HWND pw = CreateWindow("Edit", "secret", WS_CHILD | ES_PASSWORD, 0, 30, 200, 20, dlg,
                         static_cast<HMENU>(2), 0, nullptr);
  // An end of -1 selects the whole text, so the copy has a selection to refuse.
  SendMessage(pw, EM_SETSEL, 0, MAKELPARAM(0, -1));
  SendMessage(pw, WM_COPY, 0, 0);
  EXPECT_EQ(read_text(other), "HOST");
}

}  // namespace
