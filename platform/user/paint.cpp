// Painting: update regions kept as unions of rectangles, WM_PAINT made when
// the queue is empty, BeginPaint/EndPaint with WM_NCPAINT and
// WM_ERASEBKGND, window and client DCs handed to the GDI on the top-level
// window's surface, ScrollWindow, and the plain frame and caption the
// headless desktop draws.
#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "desktop/backend.h"
#include "desktop/client.h"
#include "gdi/region.h"
#include "gdi/target.h"
#include "user/internal.h"
#include "user/ui_hooks.h"
#include "win/gdi.h"

namespace nbwin::user {
namespace {

// Past this many rectangles an update region becomes its bounding box.
constexpr size_t kMaxUpdateRects = 32;

// The two maps hold the same keys: open_dc fills both, and close_dc and forget_dcs remove from
// both. DCs that draw_frame opens directly from the GDI are not listed here.
struct State {
  std::map<HDC, HWND> dcs;  // DCs handed out by GetDC, GetWindowDC, BeginPaint
  std::map<HDC, RECT> dc_clips;  // where each can draw, surface pixels
};

State& st() {
  static State s;
  return s;
}

bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The client area in its own coordinates, with the origin at 0, 0; client_in_window gives it
// relative to the window's corner.
RECT client_box(const Window& w) {
  RECT c = client_in_window(w);
  return {0, 0, c.right - c.left, c.bottom - c.top};
}

// A COLORREF keeps red in the low byte, then green, then blue, so 0x0000FF is pure red.
void set_rgb(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                       ((c >> 16) & 0xFF) / 255.0);
}

void fill(cairo_t* cr, int x, int y, int w, int h, COLORREF c) {
  // Frame arithmetic on a very small window can give negative sizes, which cairo would draw as a
  // mirrored rectangle.
  if (w <= 0 || h <= 0) return;
  set_rgb(cr, c);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

void flush_top(Window* top, const RECT& r) {
  if (top && desktop::backend().flush) desktop::backend().flush(top->hwnd, r);
}

// Opens a DC on the top-level window's surface with its origin at w's client or window corner. The
// limit is in w's coordinates and is shifted to surface pixels before it narrows the clip. The
// result is 0 without a surface; close_dc must follow to drop the entries and flush.
HDC open_dc(Window& w, bool client, const RECT* limit) {
  SurfacePlace sp = place_of(w, client);
  if (!sp.top || !sp.top->surface) return 0;
  RECT clip = sp.clip;
  if (limit) {
    RECT l = *limit;
    OffsetRect(&l, sp.x, sp.y);
    IntersectRect(&clip, &clip, &l);
  }
  // A hidden window still gets a DC, but with an empty clip, so its drawing calls reach no pixels.
  if (!visible_chain(w)) clip = RECT{};
  HDC dc = gdi::open_surface_dc(sp.top->surface, sp.x, sp.y, clip, w.hwnd);
  if (dc) {
    st().dcs[dc] = w.hwnd;
    st().dc_clips[dc] = clip;
  }
  return dc;
}

void close_dc(HDC dc) {
  auto it = st().dcs.find(dc);
  if (it == st().dcs.end()) return;
  // The handle is kept instead of a pointer, as the window may be gone by now; win(h) then gives
  // null and nothing is flushed.
  HWND h = it->second;
  st().dcs.erase(it);
  RECT drawn = st().dc_clips[dc];
  st().dc_clips.erase(dc);
  gdi::close_surface_dc(dc);
  // Only what the DC could reach goes to the screen (one row, not the
  // whole window, after a keystroke).
  if (Window* w = win(h); w && !IsRectEmpty(&drawn)) flush_top(top_of(w), drawn);
}

// Walks the tree depth first, parent before children, and stops at the first window that owes a
// WM_PAINT. On the way it sends WM_NCPAINT to windows with only a dirty frame and draws minimised
// icons. The filter limits which window can be found, not this side work.
bool paint_order(Window& w, HWND filter, HWND& found) {
  if (!visible_chain(w)) return false;
  // A window that also has an update region is left out here, because BeginPaint sends its
  // WM_NCPAINT.
  if (w.nc_dirty && w.update.empty() && w.hwnd != desktop()) {
    HWND h = w.hwnd;
    SendMessage(h, WM_NCPAINT, 1, 0);
    // The handler may destroy the window, so it is looked up again by handle before the flag is
    // cleared.
    if (Window* again = win(h)) again->nc_dirty = false;
    else return false;
  }
  if ((w.style & WS_MINIMIZE) && w.cls->icon && !w.update.empty()) {
    // The icon stands for the window: no WM_PAINT, and nothing inside.
    w.update.clear();
    w.erase = false;
    draw_frame(w.hwnd);
    return false;
  }
  if (!w.update.empty() && (!filter || filter == w.hwnd)) {
    found = w.hwnd;
    return true;
  }
  if (w.style & WS_MINIMIZE) return false;  // an icon shows no children
  // A copy, because message handlers below may add or remove children during the walk.
  std::vector<HWND> kids = w.children;
  // Bottom of the z-order first, so windows on top paint last.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if (Window* c = win(*it))
      if (paint_order(*c, filter, found)) return true;
  return false;
}

}  // namespace

// Cuts r out of every entry. An overlapped entry leaves up to four pieces: full-width bands above
// and below, then the sides at the height of the overlap. Taking {2,2,5,5} from {0,0,10,10} leaves
// {0,0,10,2}, {0,5,10,10}, {0,2,2,5} and {5,2,10,5}. The pieces never overlap each other.
void rects_sub(std::vector<RECT>& list, const RECT& r) {
  std::vector<RECT> out;
  out.reserve(list.size() + 4);
  for (const RECT& e : list) {
    RECT i;
    if (!IntersectRect(&i, &e, &r)) {
      out.push_back(e);
      continue;
    }
    if (e.top < i.top) out.push_back({e.left, e.top, e.right, i.top});
    if (i.bottom < e.bottom) out.push_back({e.left, i.bottom, e.right, e.bottom});
    if (e.left < i.left) out.push_back({e.left, i.top, i.left, i.bottom});
    if (i.right < e.right) out.push_back({i.right, i.top, e.right, i.bottom});
  }
  list.swap(out);
}

void rects_add(std::vector<RECT>& list, const RECT& r) {
  if (empty(r)) return;
  for (const RECT& e : list) {
    RECT u;
    UnionRect(&u, &e, &r);
    // The union equals e only when e contains r. A rectangle covered by several entries together
    // is not caught here and simply goes through the split below.
    if (EqualRect(&u, &e)) return;  // already covered
  }
  // Cutting r out first keeps the entries disjoint when it is appended.
  rects_sub(list, r);
  list.push_back(r);
  // The bounding box may cover pixels nobody invalidated; that costs extra painting but loses
  // none.
  if (list.size() > kMaxUpdateRects) {
    RECT box = rects_bound(list);
    list.assign(1, box);
  }
}

RECT rects_bound(const std::vector<RECT>& list) {
  RECT box{};
  // UnionRect ignores empty rectangles, so the empty start does not pull the box to the origin. An
  // empty list gives an empty box.
  for (const RECT& e : list) UnionRect(&box, &box, &e);
  return box;
}

// Adds rect, or the whole client area when it is null, to the update region after clipping it to
// the client area. Requests for a hidden window or one with no_redraw set are dropped, not saved
// up. With children set, the overlap is passed down through the visible children.
void invalidate(Window& w, const RECT* rect, bool erase, bool children) {
  if (!visible_chain(w) || w.no_redraw) return;
  RECT cl = client_box(w);
  RECT r = cl;
  if (rect && !IntersectRect(&r, rect, &cl)) return;
  if (empty(r)) return;
  rects_add(w.update, r);
  if (erase) w.erase = true;
  if (!children) return;
  for (HWND h : w.children) {
    Window* c = win(h);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    RECT part;
    if (!IntersectRect(&part, &r, &c->rect)) continue;
    // Child rectangles are in the parent's client coordinates, and so is client_area. For a child
    // at {10,10,110,60} with a one-pixel frame and a dirty parent area {0,0,50,50}, the part is
    // {10,10,50,50} and its client share {11,11,50,50}. They differ, so the frame is dirty too,
    // and the child gets {0,0,39,39} in its own coordinates.
    RECT inner = client_in_window(*c);
    RECT client_area{c->rect.left + inner.left, c->rect.top + inner.top, c->rect.left + inner.right,
                     c->rect.top + inner.bottom};
    RECT ci{};
    bool in_client = IntersectRect(&ci, &part, &client_area);
    if (!in_client || !EqualRect(&ci, &part)) c->nc_dirty = true;  // frame touched
    if (in_client) {
      OffsetRect(&ci, -client_area.left, -client_area.top);
      // Children get erase set whatever the caller asked for on the parent.
      invalidate(*c, &ci, true, true);
    }
  }
}

void invalidate_all(Window& w) {
  w.nc_dirty = true;
  // The recursion is done by the loop below, which also marks every frame dirty, so invalidate is
  // told to leave the children alone.
  invalidate(w, nullptr, true, false);
  for (HWND h : w.children)
    if (Window* c = win(h)) invalidate_all(*c);
}

// A window with only a dirty frame does not count.
bool needs_paint(const Window& w) { return !w.update.empty(); }

// Returns 0 when no window owes a paint. The search can send messages, so a caller must not hold
// Window pointers across this call.
HWND next_paint(HWND filter) {
  Window* d = win(desktop());
  if (!d) return 0;
  HWND found = 0;
  paint_order(*d, filter, found);
  return found;
}

// The screen as it is seen: the desktop with the visible top-level windows
// on it, bottom first, for reading back through the desktop's DC.
cairo_surface_t* compose_screen(HWND hwnd) {
  Window* d = win(desktop());
  // Gives null for a window other than the desktop. The surface returned otherwise is new and
  // belongs to the caller.
  if (!d || hwnd != d->hwnd || !d->surface) return nullptr;
  int w = cairo_image_surface_get_width(d->surface), h = cairo_image_surface_get_height(d->surface);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(out);
  // SOURCE replaces pixels instead of blending, so upper windows fully cover those below.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_surface_flush(d->surface);
  cairo_set_source_surface(cr, d->surface, 0, 0);
  cairo_paint(cr);
  for (auto it = d->children.rbegin(); it != d->children.rend(); ++it) {
    Window* top = win(*it);
    if (!top || !top->surface || !visible_chain(*top)) continue;
    cairo_surface_flush(top->surface);
    cairo_set_source_surface(cr, top->surface, top->rect.left, top->rect.top);
    cairo_paint(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(out);
  return out;
}

// Gives the desktop and top-level windows a surface of their current size, at least 1 by 1, and
// takes it away from all others, which draw on their top-level window's surface. It must run again
// after a resize.
void surface_for(Window& w) {
  bool wants = w.hwnd == desktop() || is_top(w);
  if (!wants) {
    drop_surface(w);
    return;
  }
  int width = std::max(1, static_cast<int>(w.rect.right - w.rect.left));
  int height = std::max(1, static_cast<int>(w.rect.bottom - w.rect.top));
  if (w.surface && cairo_image_surface_get_width(w.surface) == width &&
      cairo_image_surface_get_height(w.surface) == height)
    return;
  cairo_surface_t* s = desktop::backend().create_surface(w.hwnd, width, height);
  // When creation fails the old surface stays in use.
  if (!s) return;
  if (w.surface) {
    // Keep what is still valid; the rest gets painted.
    cairo_t* cr = cairo_create(s);
    // The old pixels stay anchored at the top left corner, and the old surface is destroyed only
    // after the copy.
    cairo_set_source_surface(cr, w.surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    desktop::backend().destroy_surface(w.hwnd, w.surface);
  }
  w.surface = s;
}

void drop_surface(Window& w) {
  if (!w.surface) return;
  desktop::backend().destroy_surface(w.hwnd, w.surface);
  w.surface = nullptr;
}

// Closes the DCs still open on a window without flushing them to the screen, unlike close_dc. The
// handles are collected first, because erasing from the map while looping over it would invalidate
// the iterator.
void forget_dcs(HWND hwnd) {
  std::vector<HDC> mine;
  for (auto& [dc, h] : st().dcs)
    if (h == hwnd) mine.push_back(dc);
  for (HDC dc : mine) {
    st().dcs.erase(dc);
    st().dc_clips.erase(dc);
    gdi::close_surface_dc(dc);
  }
}

LRESULT erase_background(HDC hdc, const RECT& rect, HBRUSH brush) {
  FillRect(hdc, &rect, brush);
  return 1;
}

void draw_frame(HWND hwnd) {
  Window* w = win(hwnd);
  if (!w || hwnd == desktop()) return;
  // Cleared before the early return below, so a hidden window's frame does not stay dirty after
  // this call.
  w->nc_dirty = false;
  SurfacePlace sp = place_of(*w, false);
  if (!sp.top || !sp.top->surface || !visible_chain(*w)) return;
  int W = w->rect.right - w->rect.left, H = w->rect.bottom - w->rect.top;
  RECT ci = client_in_window(*w);
  if (w->style & WS_MINIMIZE) {
    // A minimised window is its icon: the class icon drawn here, or what
    // the window paints itself when its class has none.
    if (HICON icon = w->cls->icon) {
      HDC dc = gdi::open_surface_dc(sp.top->surface, sp.x, sp.y, sp.clip, hwnd);
      if (dc) {
        SendMessage(hwnd, WM_ICONERASEBKGND, dc, 0);
        DrawIcon(dc, 0, 0, icon);
        gdi::close_surface_dc(dc);
      }
      flush_top(sp.top, sp.clip);
    }
    return;
  }
  cairo_surface_flush(sp.top->surface);
  cairo_t* cr = cairo_create(sp.top->surface);
  cairo_rectangle(cr, sp.clip.left, sp.clip.top, sp.clip.right - sp.clip.left,
                  sp.clip.bottom - sp.clip.top);
  cairo_clip(cr);
  // The client area is the window's own; paint only around it.
  cairo_rectangle(cr, sp.x, sp.y, W, H);
  // The outer rectangle and the client rectangle inside it form one path; the even-odd rule leaves
  // just the ring between them. The negative width only reverses the direction, which that rule
  // ignores.
  cairo_rectangle(cr, sp.x + ci.right, sp.y + ci.top, ci.left - ci.right, ci.bottom - ci.top);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr);
  cairo_translate(cr, sp.x, sp.y);
  Window* top = top_of(w);
  bool active = top && top->caption_active;
  COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
  int f = ci.left;  // frame width (the same on every side)
  if (f > 0) {
    fill(cr, 0, 0, W, H, frame);
    if (f > 1) {
      COLORREF border = GetSysColor(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER);
      fill(cr, 1, 1, W - 2, H - 2, border);
      if (w->style & WS_THICKFRAME) {
        set_rgb(cr, frame);
        cairo_set_line_width(cr, 1);
        // The half-pixel offsets centre the line on whole pixels, so it is not smeared over two.
        // With f = 4 the left edge runs at 3.5 and fills pixel column 3, just outside the client
        // area.
        cairo_rectangle(cr, f - 0.5, f - 0.5, W - 2 * f + 1, H - 2 * f + 1);
        cairo_stroke(cr);
      }
    }
  }
  int y = f;
  // WS_CAPTION is made of two style bits, WS_BORDER among them, so the whole mask is compared; a
  // plain bordered window must not get a caption.
  if ((w->style & WS_CAPTION) == WS_CAPTION) {
    // With SM_CYCAPTION at 20, ch is 19: 18 rows of caption colour, then one row of frame colour.
    int ch = GetSystemMetrics(SM_CYCAPTION) - 1;
    int cw = W - 2 * f;
    fill(cr, f, y, cw, ch - 1, GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    fill(cr, f, y + ch - 1, cw, 1, frame);
    int box = GetSystemMetrics(SM_CXSIZE);
    // These move inwards as boxes are placed, and what remains between them is the room for the
    // title.
    int left = f, right = W - f;
    if (w->style & WS_SYSMENU) {
      fill(cr, left, y, box, ch - 1, GetSysColor(COLOR_BTNFACE));
      fill(cr, left + 4, y + ch / 2 - 2, box - 8, 3, GetSysColor(COLOR_BTNTEXT));
      fill(cr, left + box, y, 1, ch - 1, frame);
      left += box + 1;
    }
    // Arrow glyphs: up for maximise, down for minimise, both for restore.
    auto arrow = [&](int x, int y0, bool up) {
      set_rgb(cr, GetSysColor(COLOR_BTNTEXT));
      // Four rows of 2, 4, 6 and 8 pixels make the triangle, the narrow row on top for up and at
      // the bottom for down.
      for (int i = 0; i < 4; ++i) {
        int row = up ? y0 + i : y0 + 3 - i;
        cairo_rectangle(cr, x + box / 2 - 1 - i, row, 2 * i + 2, 1);
      }
      cairo_fill(cr);
    };
    if (w->style & WS_MAXIMIZEBOX) {
      right -= box;
      fill(cr, right, y, box, ch - 1, GetSysColor(COLOR_BTNFACE));
      fill(cr, right - 1, y, 1, ch - 1, frame);
      if (w->style & WS_MAXIMIZE) {
        arrow(right, y + ch / 2 - 5, true);
        arrow(right, y + ch / 2 + 1, false);
      } else {
        arrow(right, y + ch / 2 - 2, true);
      }
      right -= 1;
    }
    if (w->style & WS_MINIMIZEBOX) {
      right -= box;
      fill(cr, right, y, box, ch - 1, GetSysColor(COLOR_BTNFACE));
      fill(cr, right - 1, y, 1, ch - 1, frame);
      arrow(right, y + ch / 2 - 2, false);
      right -= 1;
    }
    // The cairo context is closed before the GDI draws the title on the same surface. The new one
    // opened after it has the window clip but not the client cut-out, so the later fills must keep
    // outside the client area by their own coordinates.
    cairo_destroy(cr);
    cr = nullptr;
    if (!w->text.empty() && right > left) {
      RECT cap{left, y, right, y + ch - 1};
      RECT clip = cap;
      OffsetRect(&clip, sp.x, sp.y);
      IntersectRect(&clip, &clip, &sp.clip);
      HDC dc = gdi::open_surface_dc(sp.top->surface, sp.x, sp.y, clip, hwnd);
      if (dc) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        DrawText(dc, w->text.c_str(), static_cast<int>(w->text.size()), &cap,
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        gdi::close_surface_dc(dc);
      }
    }
    y += ch;
    cr = cairo_create(sp.top->surface);
    cairo_rectangle(cr, sp.clip.left, sp.clip.top, sp.clip.right - sp.clip.left,
                    sp.clip.bottom - sp.clip.top);
    cairo_clip(cr);
    cairo_translate(cr, sp.x, sp.y);
  }
  // Whatever height is left between caption and client area is the menu strip.
  if (ci.top > y) fill(cr, f, y, W - 2 * f, ci.top - y, GetSysColor(COLOR_MENU));
  if (w->style & WS_VSCROLL)
    fill(cr, ci.right, ci.top, W - f - ci.right, ci.bottom - ci.top, GetSysColor(COLOR_SCROLLBAR));
  if (w->style & WS_HSCROLL)
    fill(cr, ci.left, ci.bottom, W - f - ci.left, H - f - ci.bottom, GetSysColor(COLOR_SCROLLBAR));
  cairo_destroy(cr);
  cairo_surface_mark_dirty(sp.top->surface);
  if (ui_hooks().draw_nonclient && (ci.top > y || (w->style & (WS_VSCROLL | WS_HSCROLL)))) {
    // Menus and window scroll bars draw their own parts of the frame.
    HDC dc = gdi::open_surface_dc(sp.top->surface, sp.x, sp.y, sp.clip, hwnd);
    if (dc) {
      ui_hooks().draw_nonclient(hwnd, dc);
      gdi::close_surface_dc(dc);
    }
  }
  // The DCs opened above bypass close_dc, so the frame reaches the screen through this flush.
  flush_top(sp.top, sp.clip);
}

}  // namespace nbwin::user

using namespace nbwin::user;

extern "C" {

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  if (!ps) return 0;
  *ps = PAINTSTRUCT{};
  Window* w = win(hwnd);
  if (!w) return 0;
  caret_hide_for_paint(hwnd);
  if (w->nc_dirty) {
    SendMessage(hwnd, WM_NCPAINT, 1, 0);
    // The handler may have destroyed the window, so the pointer is fetched again.
    if (!(w = win(hwnd))) return 0;
    w->nc_dirty = false;
  }
  RECT box = rects_bound(w->update);
  RECT cl = client_box(*w);
  // The region can lie outside the client area if the window shrank after it was invalidated; the
  // DC then gets an empty clip.
  if (!IntersectRect(&box, &box, &cl)) box = RECT{};
  bool erase = w->erase;
  // Cleared before WM_ERASEBKGND goes out, so anything invalidated while erasing or painting
  // starts a new region and is not lost.
  w->update.clear();
  w->erase = false;
  HDC dc = open_dc(*w, true, &box);
  ps->hdc = dc;
  ps->rcPaint = box;
  ps->fErase = FALSE;
  // fErase is TRUE only when the handler returned zero, which leaves the erasing to the program's
  // paint code.
  if (erase && dc) ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, dc, 0) ? FALSE : TRUE;
  return dc;
}

void EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (ps && ps->hdc) close_dc(ps->hdc);
  // Runs even without a DC, to match the caret_hide_for_paint in BeginPaint.
  caret_show_after_paint(hwnd);
}

void InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase) {
  ensure_init();
  Window* w = win(hwnd ? hwnd : desktop());
  if (!w && hwnd && nbwin::desktop::connected() && nbwin::desktop::is_shared(hwnd)) {
    // Another program's window repaints in that program.
    nbwin::desktop::wire::Writer d;
    // The message body is one flag byte, followed by the four coordinates only when the flag is 1.
    d.u8(rect ? 1 : 0);
    if (rect)
      for (LONG v : {rect->left, rect->top, rect->right, rect->bottom}) d.u32(static_cast<uint32_t>(v));
    LRESULT r = 0;
    nbwin::desktop::send(hwnd, 0, erase ? 1 : 0, 0, nbwin::desktop::wire::Op::Invalidate, r, d.data());
    return;
  }
  if (!w) return;
  // Top-level windows and their children are marked with frames and erasing, whatever erase says;
  // the desktop's own region is left as it is.
  if (!hwnd) {
    // The whole desktop: every window repaints.
    for (HWND h : w->children)
      if (Window* c = win(h)) invalidate_all(*c);
    return;
  }
  invalidate(*w, rect, erase != FALSE, true);
}

void InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
  Window* w = win(hwnd);
  if (!w) return;
  if (!region) {
    invalidate(*w, nullptr, erase != FALSE, true);
    return;
  }
  std::vector<RECT> rects;
  if (!nbwin::gdi::region_rects(region, rects)) return;
  for (const RECT& r : rects) invalidate(*w, &r, erase != FALSE, true);
}

void ValidateRect(HWND hwnd, LPCRECT rect) {
  Window* w = win(hwnd);
  if (!w) return;
  if (!rect) {
    w->update.clear();
    w->erase = false;
    return;
  }
  rects_sub(w->update, *rect);
  // The pending erase is dropped only once nothing is left to paint; a partly validated window
  // still needs its background.
  if (w->update.empty()) w->erase = false;
}

void ValidateRgn(HWND hwnd, HRGN region) {
  Window* w = win(hwnd);
  if (!w) return;
  if (!region) {
    ValidateRect(hwnd, nullptr);
    return;
  }
  std::vector<RECT> rects;
  if (!nbwin::gdi::region_rects(region, rects)) return;
  for (const RECT& r : rects) rects_sub(w->update, r);
  if (w->update.empty()) w->erase = false;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
  Window* w = win(hwnd);
  if (!w) {
    if (rect) *rect = RECT{};
    return FALSE;
  }
  RECT box = rects_bound(w->update);
  if (rect) *rect = box;
  if (w->update.empty()) return FALSE;
  // The flag is cleared before the message is sent, so a later BeginPaint does not erase again.
  // The update region itself stays, and the handler's result is ignored.
  if (erase && w->erase) {
    w->erase = false;
    HDC dc = open_dc(*w, true, &box);
    if (dc) {
      SendMessage(hwnd, WM_ERASEBKGND, dc, 0);
      close_dc(dc);
    }
  }
  return TRUE;
}

// Paints at once by sending messages, without waiting for next_paint: this window first, then its
// children from the bottom up. The window is looked up again after each send, and the children are
// copied, since handlers may destroy either.
void UpdateWindow(HWND hwnd) {
  Window* w = win(hwnd);
  if (!w || !visible_chain(*w)) return;
  if (w->nc_dirty && w->update.empty()) {
    SendMessage(hwnd, WM_NCPAINT, 1, 0);
    if (!(w = win(hwnd))) return;
    w->nc_dirty = false;
  }
  if (!w->update.empty()) SendMessage(hwnd, WM_PAINT, 0, 0);
  if (!(w = win(hwnd))) return;
  std::vector<HWND> kids = w->children;
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) UpdateWindow(*it);
}

void ScrollWindow(HWND hwnd, int dx, int dy, LPCRECT scrollRect, LPCRECT clipRect) {
  Window* w = win(hwnd);
  if (!w) return;
  RECT cl = client_box(*w);
  RECT area = cl, clip = cl;
  if (scrollRect && !IntersectRect(&area, scrollRect, &cl)) return;
  if (clipRect && !IntersectRect(&clip, clipRect, &cl)) return;
  RECT box;
  // The box is where pixels may change: the scrolled area inside the clip.
  if (!IntersectRect(&box, &area, &clip)) return;
  // The early returns all come before this, which keeps it paired with the ShowCaret at the end.
  HideCaret(hwnd);
  // Pixels that stay visible move; client coordinates.
  RECT dst = area;
  // In a 100 by 100 client area with dy = -10, dst is {0,0,100,90}, and the strip {0,90,100,100}
  // is left to be painted.
  OffsetRect(&dst, dx, dy);
  IntersectRect(&dst, &dst, &box);
  SurfacePlace sp = place_of(*w, true);
  if (!empty(dst) && sp.top && sp.top->surface && visible_chain(*w)) {
    RECT sdst = dst;
    OffsetRect(&sdst, sp.x, sp.y);
    IntersectRect(&sdst, &sdst, &sp.clip);
    cairo_surface_t* s = sp.top->surface;
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    int sw = cairo_image_surface_get_width(s), sh = cairo_image_surface_get_height(s);
    RECT bounds{0, 0, sw, sh};
    IntersectRect(&sdst, &sdst, &bounds);
    int width = sdst.right - sdst.left;
    if (data && width > 0) {
      auto copy_row = [&](int y) {
        int sy = y - dy;
        int sx = sdst.left - dx;
        // A row whose source reaches outside the surface is skipped, which keeps the copy inside
        // the buffer.
        if (sy < 0 || sy >= sh || sx < 0 || sx + width > sw) return;
        memmove(data + y * stride + sdst.left * 4, data + sy * stride + sx * 4,
                static_cast<size_t>(width) * 4);
      };
      // Moving down copies from the last row up, so no source row is overwritten before it is
      // read; moving up goes the other way. Overlap within one row is handled by memmove.
      if (dy > 0)
        for (int y = sdst.bottom - 1; y >= sdst.top; --y) copy_row(y);
      else
        for (int y = sdst.top; y < sdst.bottom; ++y) copy_row(y);
      cairo_surface_mark_dirty(s);
      flush_top(sp.top, sdst);
    }
  }
  // The update region moves with the pixels.
  std::vector<RECT> moved, kept = w->update;
  for (const RECT& r : w->update) {
    RECT in;
    // Dirty parts inside the scrolled area are shifted and clipped to the box: {0,20,100,30} with
    // dy = -10 becomes {0,10,100,20}. Their old places are then cut out through kept.
    if (IntersectRect(&in, &r, &area)) {
      OffsetRect(&in, dx, dy);
      if (IntersectRect(&in, &in, &box)) moved.push_back(in);
    }
  }
  rects_sub(kept, area);
  w->update = kept;
  for (const RECT& r : moved) rects_add(w->update, r);
  // What scrolled in owes a paint.
  std::vector<RECT> exposed{box};
  rects_sub(exposed, dst);
  for (const RECT& r : exposed) invalidate(*w, &r, true, false);
  // Child windows move only when the whole client area scrolls.
  if (!scrollRect) {
    std::vector<HWND> kids = w->children;
    for (HWND k : kids)
      if (Window* c = win(k))
        SetWindowPos(k, 0, c->rect.left + dx, c->rect.top + dy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowCaret(hwnd);
}

HDC GetDC(HWND hwnd) {
  ensure_init();
  Window* w = win(hwnd ? hwnd : desktop());
  if (!w) return 0;
  return open_dc(*w, true, nullptr);
}

HDC GetWindowDC(HWND hwnd) {
  ensure_init();
  Window* w = win(hwnd ? hwnd : desktop());
  if (!w) return 0;
  return open_dc(*w, false, nullptr);
}

// The window argument is ignored, as the DC alone identifies its entry. A DC that is unknown or
// already released gives 0.
int ReleaseDC(HWND, HDC hdc) {
  if (!st().dcs.count(hdc)) return 0;
  close_dc(hdc);
  return 1;
}

}  // extern "C"
