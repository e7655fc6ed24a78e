// Painting: update regions as unions of rectangles, one WM_PAINT for many
// invalidations, erasing with the class brush, DCs clipped to what may be
// drawn, ScrollWindow, the frame, and a PNG snapshot of a drawn window.
#include <cstdio>
#include <fstream>
#include <string>

#include "win/gdi.h"
#include "wintest.h"

namespace {

using namespace wintest;
namespace t = nbwin::testing;

// One entry for each WM_PAINT that PaintProc handles, copied from its PAINTSTRUCT: the update
// rectangle in client coordinates and whether the background still needed erasing.
struct Paint {
  HWND hwnd;
  RECT rc;
  BOOL erase;
};

// The list is static because a window procedure is a plain function and cannot reach the fixture.
// It therefore outlives each test, and SetUp has to clear it.
std::vector<Paint>& paints() {
  static std::vector<Paint> p;
  return p;
}

COLORREF g_fill = RGB(255, 0, 0);  // what WM_PAINT fills the client with

LRESULT PaintProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Logged before any handling, so messages that BeginPaint sends, such as WM_ERASEBKGND, follow
  // their WM_PAINT in the log.
  log().push_back({h, m, w, l});
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint also validates the update region. Without it the window would stay invalid and
    // WM_PAINT would come again without end.
    HDC dc = BeginPaint(h, &ps);
    paints().push_back({h, ps.rcPaint, ps.fErase});
    RECT all;
    GetClientRect(h, &all);
    HBRUSH b = CreateSolidBrush(g_fill);
    FillRect(dc, &all, b);  // the DC clips to the update region
    DeleteObject(b);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

// Gives each test a visible 200 x 100 popup with no frame, already painted once, and two window
// classes that differ only in their background brush.
class Painting : public Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    paints().clear();
    g_fill = RGB(255, 0, 0);
    WNDCLASS wc{};
    wc.lpfnWndProc = &PaintProc;
    // A system colour index plus one stands for that colour's brush; the one added keeps index 0
    // apart from no brush.
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "Painted";
    ASSERT_NE(RegisterClass(&wc), 0);
    // Without a class brush DefWindowProc cannot erase, so BeginPaint reports fErase as TRUE for
    // this class.
    wc.hbrBackground = 0;
    wc.lpszClassName = "Unerased";
    ASSERT_NE(RegisterClass(&wc), 0);
    hwnd = CreateWindow("Painted", "Paint", WS_POPUP | WS_VISIBLE, 50, 50, 200, 100, 0, 0, 0,
                        nullptr);
    ASSERT_NE(hwnd, 0);
    // Creating and showing the window causes paints and messages of its own. They are run off
    // first and then cleared, so tests count from zero.
    t::run_until_idle();
    paints().clear();
    log().clear();
  }
  // Paints the window white by hand so later fills show.
  void whiten() {
    // A DC from GetDC is not clipped to the update region and validates nothing, so a test may
    // whiten the window between invalidating it and letting it paint.
    HDC dc = GetDC(hwnd);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(hwnd, dc);
  }
  HWND hwnd = 0;
};

TEST_F(Painting, ManyInvalidationsMakeOnePaintOfTheirUnion) {
  // c lies inside a, so it adds nothing. The smallest left and top are 10 and 10, the largest
  // right and bottom 60 and 40, which gives the wanted {10, 10, 60, 40}.
  RECT a{10, 10, 20, 20}, b{50, 30, 60, 40}, c{12, 12, 18, 18};
  InvalidateRect(hwnd, &a, FALSE);
  InvalidateRect(hwnd, &b, FALSE);
  InvalidateRect(hwnd, &c, FALSE);
  RECT u;
  EXPECT_TRUE(GetUpdateRect(hwnd, &u, FALSE));
  RECT want{10, 10, 60, 40};
  EXPECT_TRUE(EqualRect(&u, &want));
  whiten();
  t::run_until_idle();
  ASSERT_EQ(paints().size(), 1u);
  EXPECT_TRUE(EqualRect(&paints()[0].rc, &want));
  EXPECT_FALSE(GetUpdateRect(hwnd, &u, FALSE));
  // Drawing reached the invalid rectangles only: the box between them is
  // clipped to the union's bounding box, nothing outside it changed.
  EXPECT_EQ(t::pixel(hwnd, 15, 15), RGB(255, 0, 0));
  EXPECT_EQ(t::pixel(hwnd, 55, 35), RGB(255, 0, 0));
  EXPECT_EQ(t::pixel(hwnd, 5, 5), RGB(255, 255, 255));
  // Both white samples lie outside the bounding box, so the test says nothing about points between
  // a and b, such as (40, 20).
  EXPECT_EQ(t::pixel(hwnd, 70, 50), RGB(255, 255, 255));
}

TEST_F(Painting, InvalidatingOutsideTheClientOrWhileHiddenDoesNothing) {
  RECT out{500, 500, 600, 600};
  InvalidateRect(hwnd, &out, TRUE);
  // Left equals right, so this rectangle has height but no area.
  RECT empty{5, 5, 5, 9};
  InvalidateRect(hwnd, &empty, TRUE);
  t::run_until_idle();
  EXPECT_TRUE(paints().empty());
  ShowWindow(hwnd, SW_HIDE);
  InvalidateRect(hwnd, nullptr, TRUE);
  t::run_until_idle();
  EXPECT_TRUE(paints().empty());
  // Showing paints it all.
  ShowWindow(hwnd, SW_SHOWNA);
  // The invalidation made while hidden caused no paint; showing the window makes the whole client
  // area invalid.
  t::run_until_idle();
  ASSERT_EQ(paints().size(), 1u);
  RECT all{0, 0, 200, 100};
  EXPECT_TRUE(EqualRect(&paints()[0].rc, &all));
}

TEST_F(Painting, EraseOnlyWhenAsked) {
  struct Case {
    const char* cls;
    BOOL erase;
    int erase_messages;
    BOOL f_erase;  // PAINTSTRUCT.fErase
  } cases[] = {
      {"Painted", FALSE, 0, FALSE},
      {"Painted", TRUE, 1, FALSE},  // the class brush erased it
      {"Unerased", TRUE, 1, TRUE},  // no brush: the window must erase
  };
  for (const Case& c : cases) {
    // A new window for each row keeps rows apart; its first paints are run off before the counting
    // starts.
    HWND h = CreateWindow(c.cls, "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, 0, 0, 0, nullptr);
    t::run_until_idle();
    paints().clear();
    log().clear();
    RECT r{0, 0, 10, 10};
    InvalidateRect(h, &r, c.erase);
    t::run_until_idle();
    EXPECT_EQ(count(h, WM_ERASEBKGND), c.erase_messages) << c.cls << c.erase;
    ASSERT_EQ(paints().size(), 1u);
    // FALSE in the second row means DefWindowProc erased with the class brush during BeginPaint,
    // while in the first row no erasing was asked for.
    EXPECT_EQ(paints()[0].erase, c.f_erase) << c.cls << c.erase;
    DestroyWindow(h);
  }
}

TEST_F(Painting, ClassBrushErasesTheBackground) {
  // Three colours tell the outcomes apart: green left over means nothing was erased, blue means
  // WM_PAINT ran, and the window colour means only the brush was applied.
  g_fill = RGB(0, 0, 255);
  HDC dc = GetDC(hwnd);
  RECT r{0, 0, 200, 100};
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  FillRect(dc, &r, green);
  DeleteObject(green);
  ReleaseDC(hwnd, dc);
  // A paint that draws nothing itself shows the class brush (COLOR_WINDOW).
  WNDCLASS wc{};
  InvalidateRect(hwnd, nullptr, TRUE);
  // TRUE as the last argument sends WM_ERASEBKGND at once and leaves the region invalid, so the
  // brush can be seen before any WM_PAINT fills over it.
  ASSERT_TRUE(GetUpdateRect(hwnd, &r, TRUE));  // erases now
  EXPECT_EQ(t::pixel(hwnd, 100, 50), GetSysColor(COLOR_WINDOW));
  ValidateRect(hwnd, nullptr);
  (void)wc;
}

TEST_F(Painting, SetRedrawOffKeepsTheWindowFromPainting) {
  SendMessage(hwnd, WM_SETREDRAW, FALSE, 0);
  InvalidateRect(hwnd, nullptr, TRUE);
  t::run_until_idle();
  EXPECT_TRUE(paints().empty());
  SendMessage(hwnd, WM_SETREDRAW, TRUE, 0);
  // Invalidated again after redraw is back on, so the test does not depend on whether the earlier
  // request was kept.
  InvalidateRect(hwnd, nullptr, TRUE);
  t::run_until_idle();
  EXPECT_EQ(paints().size(), 1u);
}

TEST_F(Painting, ValidateRemovesPartsOfTheRegion) {
  RECT all{0, 0, 100, 100};
  InvalidateRect(hwnd, &all, FALSE);
  RECT top{0, 0, 100, 50};
  ValidateRect(hwnd, &top);
  RECT u;
  GetUpdateRect(hwnd, &u, FALSE);
  RECT want{0, 50, 100, 100};
  EXPECT_TRUE(EqualRect(&u, &want));
  // Overlaps the part already valid and reaches past the invalid area on the right; validating
  // more than is invalid must do no harm.
  RECT rest{0, 40, 200, 100};
  ValidateRect(hwnd, &rest);
  EXPECT_FALSE(GetUpdateRect(hwnd, &u, FALSE));
  t::run_until_idle();
  EXPECT_TRUE(paints().empty());
}

TEST_F(Painting, RegionInvalidation) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(30, 30, 40, 40);
  // The target region may also be one of the sources, so a becomes both squares while b stays as
  // it was.
  CombineRgn(a, a, b, RGN_OR);
  InvalidateRgn(hwnd, a, FALSE);
  RECT u;
  GetUpdateRect(hwnd, &u, FALSE);
  RECT want{0, 0, 40, 40};
  EXPECT_TRUE(EqualRect(&u, &want));
  // Shows that the region is kept as separate parts. Were only the box {0, 0, 40, 40} kept,
  // cutting out the corner square would leave an L shape whose bounds are still 40 x 40.
  ValidateRgn(hwnd, b);
  GetUpdateRect(hwnd, &u, FALSE);
  RECT left{0, 0, 10, 10};
  EXPECT_TRUE(EqualRect(&u, &left));
  t::run_until_idle();
  ASSERT_EQ(paints().size(), 1u);
  // InvalidateRgn does not take the region over, so the test still owns both handles and deletes
  // them.
  DeleteObject(a);
  DeleteObject(b);
}

TEST_F(Painting, PaintWaitsForAnEmptyQueueUpdateWindowDoesNot) {
  InvalidateRect(hwnd, nullptr, FALSE);
  // Posted after the invalidation and yet fetched first, because WM_PAINT is only made up when no
  // other message waits.
  PostMessage(hwnd, WM_USER, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  // Calls the window procedure directly, without the queue. BeginPaint then validates the window,
  // so the PeekMessage below finds nothing.
  UpdateWindow(hwnd);
  EXPECT_EQ(paints().size(), 1u);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  UpdateWindow(hwnd);  // nothing invalid: no paint
  EXPECT_EQ(paints().size(), 1u);
}

TEST_F(Painting, ChildrenPaintAfterTheirParent) {
  HWND c = CreateWindow("Painted", "", WS_CHILD | WS_VISIBLE, 20, 20, 40, 30, hwnd,
                        static_cast<HMENU>(1), 0, nullptr);
  t::run_until_idle();
  paints().clear();
  InvalidateRect(hwnd, nullptr, FALSE);
  t::run_until_idle();
  ASSERT_EQ(paints().size(), 2u);
  EXPECT_EQ(paints()[0].hwnd, hwnd);
  EXPECT_EQ(paints()[1].hwnd, c);
  // A parent's rectangle reaches the child in the child's coordinates.
  paints().clear();
  // The child starts at (20, 20), so the corner (30, 25) becomes (10, 5) in its coordinates; the
  // far corner is cut to the child's size of 40 x 30.
  RECT r{30, 25, 200, 100};
  InvalidateRect(hwnd, &r, FALSE);
  t::run_until_idle();
  ASSERT_EQ(paints().size(), 2u);
  RECT want{10, 5, 40, 30};
  EXPECT_TRUE(EqualRect(&paints()[1].rc, &want));
  // A child's own invalidation paints the child alone, clipped to it.
  paints().clear();
  whiten();
  // A colour not used so far, so the pixels below can only come from this last paint.
  g_fill = RGB(0, 128, 0);
  InvalidateRect(c, nullptr, FALSE);
  t::run_until_idle();
  ASSERT_EQ(paints().size(), 1u);
  EXPECT_EQ(paints()[0].hwnd, c);
  EXPECT_EQ(t::pixel(hwnd, 25, 25), RGB(0, 128, 0));
  // The child ends at x = 60, so x = 65 is the parent's own area and must stay white.
  EXPECT_EQ(t::pixel(hwnd, 65, 25), RGB(255, 255, 255));
  EXPECT_EQ(t::pixel(c, 0, 0), RGB(0, 128, 0));
}

TEST_F(Painting, DcsDrawWhereTheWindowIs) {
  HWND c = CreateWindow("Painted", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 20, 40, 30, hwnd,
                        static_cast<HMENU>(1), 0, nullptr);
  t::run_until_idle();
  whiten();
  HDC dc = GetDC(c);
  ASSERT_NE(dc, 0);
  // Larger than the client area on all sides, so whatever stays unpainted shows the DC's clipping.
  RECT big{-50, -50, 500, 500};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(dc, &big, blue);
  DeleteObject(blue);
  EXPECT_EQ(ReleaseDC(c, dc), 1);
  // The first call gave the DC back, so a second release of the same handle reports 0.
  EXPECT_EQ(ReleaseDC(c, dc), 0);
  // The child's client area (inside its border) only.
  EXPECT_EQ(t::pixel(c, 0, 0), RGB(0, 0, 255));
  // The one-pixel border moves the child's client origin from (20, 20) to (21, 21) in the parent.
  EXPECT_EQ(t::pixel(hwnd, 21, 21), RGB(0, 0, 255));
  EXPECT_NE(t::pixel(hwnd, 20, 20), RGB(0, 0, 255));  // the border
  EXPECT_EQ(t::pixel(hwnd, 70, 21), RGB(255, 255, 255));
  // A window DC starts at the window's corner.
  HDC wdc = GetWindowDC(c);
  SetPixel(wdc, 0, 0, RGB(255, 0, 255));
  ReleaseDC(c, wdc);
  // With false, coordinates count from the window's corner and not the client's, so this is the
  // same screen pixel as (20, 20) in the parent.
  EXPECT_EQ(t::pixel(c, 0, 0, false), RGB(255, 0, 255));
  EXPECT_EQ(t::pixel(hwnd, 20, 20), RGB(255, 0, 255));
  // The desktop's DC.
  HDC screen = GetDC(0);
  EXPECT_NE(screen, 0);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1024);
  ReleaseDC(0, screen);
}

TEST_F(Painting, ScrollWindowMovesPixelsAndInvalidatesWhatCameIn) {
  whiten();
  HDC dc = GetDC(hwnd);
  // A line one pixel high at y = 10. Scrolled up by 4 it lands on y = 6, and the bottom four rows,
  // 96 to 100, become invalid.
  RECT row{0, 10, 200, 11};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &row, red);
  DeleteObject(red);
  ReleaseDC(hwnd, dc);
  ScrollWindow(hwnd, 0, -4, nullptr, nullptr);
  EXPECT_EQ(t::pixel(hwnd, 50, 6), RGB(255, 0, 0));
  EXPECT_EQ(t::pixel(hwnd, 50, 10), RGB(255, 255, 255));
  RECT u;
  ASSERT_TRUE(GetUpdateRect(hwnd, &u, FALSE));
  RECT want{0, 96, 200, 100};
  EXPECT_TRUE(EqualRect(&u, &want));
  // Sideways within a rectangle: pixels outside it stay.
  t::run_until_idle();
  // Running until idle first paints the strip from the scroll above, so it cannot add to the next
  // update rectangle; whitening then covers that red fill.
  whiten();
  dc = GetDC(hwnd);
  SetPixel(dc, 10, 50, RGB(0, 0, 0));
  SetPixel(dc, 150, 50, RGB(0, 0, 0));
  ReleaseDC(hwnd, dc);
  RECT area{0, 0, 100, 100};
  // The area is both what scrolls and the clip. The pixel at x = 10 moves to 15, the one at 150
  // lies outside and stays, and columns 0 to 5 come in invalid.
  ScrollWindow(hwnd, 5, 0, &area, &area);
  EXPECT_EQ(t::pixel(hwnd, 15, 50), RGB(0, 0, 0));
  EXPECT_EQ(t::pixel(hwnd, 150, 50), RGB(0, 0, 0));
  GetUpdateRect(hwnd, &u, FALSE);
  RECT strip{0, 0, 5, 100};
  EXPECT_TRUE(EqualRect(&u, &strip));
}

TEST_F(Painting, FrameShowsActivation) {
  HWND a = CreateWindow("Painted", "Framed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300, 300, 200,
                        0, 0, 0, nullptr);
  t::run_until_idle();
  // The colours below hold only for an active window, so the test stops here if creation did not
  // activate it.
  ASSERT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(t::pixel(a, 0, 0, false), GetSysColor(COLOR_WINDOWFRAME));
  EXPECT_EQ(t::pixel(a, 2, 100, false), GetSysColor(COLOR_ACTIVEBORDER));
  COLORREF caption = t::pixel(a, 40, 6, false);
  EXPECT_EQ(caption, GetSysColor(COLOR_ACTIVECAPTION));
  // Activating the popup makes the framed window inactive, and the same caption point must then
  // show the other colour.
  SetActiveWindow(hwnd);
  t::run_until_idle();
  EXPECT_EQ(t::pixel(a, 40, 6, false), GetSysColor(COLOR_INACTIVECAPTION));
}

TEST_F(Painting, MinimisedWindowsShowTheirIcon) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &PaintProc;
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
  // The icon is what separates this class from Painted, whose hIcon is left at 0.
  wc.hIcon = LoadIcon(0, IDI_APPLICATION);
  ASSERT_NE(wc.hIcon, 0);
  wc.lpszClassName = "WithIcon";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND with = CreateWindow("WithIcon", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, 0,
                           0, 0, nullptr);
  HWND without = CreateWindow("Painted", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                              0, 0, 0, nullptr);
  t::run_until_idle();
  paints().clear();
  ShowWindow(with, SW_MINIMIZE);
  ShowWindow(without, SW_MINIMIZE);
  t::run_until_idle();
  // The class icon is drawn for the window; without one the window paints
  // its icon area itself.
  ASSERT_EQ(paints().size(), 1u);
  // Only the window without a class icon gets WM_PAINT when minimised, and its update rectangle is
  // exactly one icon in size.
  EXPECT_EQ(paints()[0].hwnd, without);
  RECT icon{0, 0, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
  EXPECT_TRUE(EqualRect(&paints()[0].rc, &icon));
  RECT r;
  GetWindowRect(with, &r);
  EXPECT_EQ(r.right - r.left, 32);
  EXPECT_GT(r.top, 700);  // along the bottom of the screen
  // Counts pixels that differ from the desktop colour, which proves that something was drawn
  // without fixing what the icon looks like.
  int drawn = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (t::pixel(with, x, y, false) != GetSysColor(COLOR_BACKGROUND)) ++drawn;
  EXPECT_GT(drawn, 0);
  EXPECT_GE(count(with, WM_ICONERASEBKGND), 1);
}

// Draws text, a pen line and a stretched bitmap at fixed places; the snapshot test samples those
// same coordinates, so the two must change together.
LRESULT ShowcaseProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    SetTextColor(dc, RGB(0, 0, 128));
    SetBkMode(dc, TRANSPARENT);
    // The length is given by hand and must match the string's 34 characters.
    TextOut(dc, 10, 10, "Sign On  System . . . . : S1234567", 34);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(200, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveTo(dc, 10, 40);
    LineTo(dc, 290, 40);
    LineTo(dc, 290, 150);
    // A pen must not be deleted while a DC still has it selected, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(pen);
    // An 8 x 8 checkerboard bitmap, stretched.
    static const BYTE bits[] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0,
                                0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
    // Rows of such a bitmap are padded to 16 bits, so each 8-pixel row takes two bytes and the
    // second is padding.
    HBITMAP bmp = CreateBitmap(8, 8, 1, 1, bits);
    SetTextColor(dc, RGB(0, 0, 0));  // mono bits 0 take the text colour, 1 the background
    SetBkColor(dc, RGB(255, 255, 255));
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ oldbmp = SelectObject(mem, bmp);
    // Eight pixels stretched to 64 make cells 8 wide: the first covers x = 20 to 27 and the next
    // starts at 28, where the test looks for the other colour.
    StretchBlt(dc, 20, 60, 64, 64, mem, 0, 0, 8, 8, SRCCOPY);
    SelectObject(mem, oldbmp);
    DeleteDC(mem);
    DeleteObject(bmp);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

TEST_F(Painting, SnapshotOfADrawnWindow) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &ShowcaseProc;
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "Showcase";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND h = CreateWindow("Showcase", "Snapshot", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 320,
                        220, 0, 0, 0, nullptr);
  t::run_until_idle();
  std::string path = std::string(NB_PROGRAM_DIR) + "/platform_paint_window.png";
  ASSERT_TRUE(t::snapshot_png(h, path, false));
  std::ifstream f(path, std::ios::binary);
  // Zeroed so that a file shorter than eight bytes fails the comparison instead of leaving stray
  // values.
  char sig[8] = {};
  f.read(sig, 8);
  EXPECT_EQ(std::string(sig, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // What was drawn is where it was drawn.
  EXPECT_EQ(t::pixel(h, 150, 40), RGB(200, 0, 0));   // the line
  EXPECT_EQ(t::pixel(h, 290, 100), RGB(200, 0, 0));
  EXPECT_EQ(t::pixel(h, 20, 60), RGB(255, 255, 255));  // bitmap: white cell (bit 1)
  EXPECT_EQ(t::pixel(h, 28, 60), RGB(0, 0, 0));        // black cell (bit 0)
  EXPECT_EQ(t::pixel(h, 5, 5), RGB(255, 255, 255));    // erased by the class brush
  // Counts pixels of exactly the text colour in the text's rows, so the check does not depend on
  // the font's shapes.
  int ink = 0;
  for (int y = 10; y < 26; ++y)
    for (int x = 10; x < 200; ++x)
      if (t::pixel(h, x, y) == RGB(0, 0, 128)) ++ink;
  EXPECT_GT(ink, 100);  // the text
  std::string client = std::string(NB_PROGRAM_DIR) + "/platform_paint_client.png";
  EXPECT_TRUE(t::snapshot_png(h, client, true));
  // A handle that belongs to no window must make the snapshot return false.
  EXPECT_FALSE(t::snapshot_png(0x7777, client, true));
}

}  // namespace
