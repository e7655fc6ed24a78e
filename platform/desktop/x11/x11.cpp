// The X11 desktop: one X window per top-level window. The window's cairo
// image surface (in shared memory when the server offers it) is put on the
// X window after each paint and on Expose; X key and pointer events become
// the layer's input; the window manager's moves, close box, iconify and
// focus come back as the layer's own operations.
//
// Where a window manager runs it draws caption and frame, and the X window
// shows the part of the surface below them (menu bar and client area);
// without one the X window shows the whole surface, frame included, and
// the platform's own frame does the work.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/backend.h"
#include "desktop/x11/keymap.h"
#include "desktop/x11/selection.h"
#include "desktop/x11/x11_internal.h"
#include "gdi/target.h"
#include "kernel/codepage.h"
#include "user/internal.h"
#include "win/gdi.h"
#include "win/resource.h"
#include "win/user.h"

namespace nbwin::desktop::x11 {
namespace {

// A surface and the X image over its pixels.
struct Image {
  cairo_surface_t* surface = nullptr;
  // Null for the desktop window's surface, which is never put on the server; present returns early
  // then.
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool shared = false;
  unsigned char* data = nullptr;  // owned when not shared
};

// What we last told the server about one top-level window. window_changed compares new geometry
// with it to send only differences, and on_configure uses it to recognise the echo of our own
// request.
struct Top {
  Window xw = 0;
  bool mapped = false;       // as we asked
  bool decorated = false;    // the window manager draws the frame
  // Zero unless decorated. Surface pixel (inset_l, inset_t) is the X window's pixel (0, 0):
  // present subtracts the insets to find its target, and Expose adds them to get back to surface
  // coordinates.
  int inset_l = 0, inset_t = 0, inset_r = 0, inset_b = 0;  // surface shown
  int x = 0, y = 0, w = 0, h = 0;  // X geometry last asked for
  bool iconic = false;
  // Fixed when the X window is created; such a window bypasses the window manager.
  bool override = false;
};

// All state of the one connection. open_x11 creates it and hands out the address of its table, so
// it has to stay alive as long as the backend is in use.
struct State {
  Conn c;
  Visual* visual = nullptr;
  int depth = 0;
  bool shm = false;
  bool evdev = false;
  bool wm = false;
  GC gc = 0;
  // tops and by_x mirror each other: ensure_top adds to both and window_destroyed removes from
  // both.
  std::map<HWND, Top> tops;
  std::map<Window, HWND> by_x;
  // Held by pointer: a shared image keeps the address of its segment info.
  std::map<cairo_surface_t*, std::unique_ptr<Image>> images;
  std::map<std::string, Atom> atoms;
  Cursor cursor = 0;
  std::map<HCURSOR, Cursor> cursors;
  // An invisible window over the allowed rectangle, named in pointer grabs as the area the pointer
  // may not leave; 0 when the pointer is free.
  Window confine = 0;
  // The top-level window holding the mouse capture, kept so that confine_pointer can renew the
  // grab with a new boundary.
  HWND capture = 0;
  bool focus_left = false;  // a FocusOut not yet followed by a FocusIn of ours
  bool altgr_down = false;
  bool bridge_pending = false;
  unsigned numlock = 0;  // the modifier bit NumLock sets
  bool numlock_known = false;
  Backend table{};
};

// Null until open_x11 succeeds. conn, hwnd_of, xwin_of, event_fd, events_queued and pump may be
// called before that; atom and wait_for need it set.
State* g = nullptr;

// Replaces Xlib's default handler, which would end the process. Errors arrive some time after the
// request that caused them, so there is no caller to tell.
int on_error(Display* dpy, XErrorEvent* e) {
  // Requests on windows that went away meanwhile are harmless; anything
  // else is reported and the program goes on.
  if (e->error_code == BadWindow || e->error_code == BadMatch) return 0;
  char text[128];
  XGetErrorText(dpy, e->error_code, text, sizeof text);
  std::fprintf(stderr, "nbwin: X error %s (request %d)\n", text, e->request_code);
  return 0;
}

// Set by on_shm_error, which create_surface installs just around its attach request, since
// XShmAttach cannot report a refusal by the server through its return value.
int shm_failed = 0;
int on_shm_error(Display*, XErrorEvent*) {
  shm_failed = 1;
  return 0;
}

Top* top_of(HWND hwnd) {
  auto it = g->tops.find(hwnd);
  return it == g->tops.end() ? nullptr : &it->second;
}

// For properties of type STRING, which are Latin-1. A character beyond U+00FF becomes '?': é
// (U+00E9) stays one byte, the euro sign (U+20AC) is replaced.
std::string latin1_of(const std::string& ansi) {
  std::string out;
  for (unsigned char ch : ansi) {
    char32_t u = cp::ansi_to_unicode(ch);
    out.push_back(u <= 0xFF ? static_cast<char>(u) : '?');
  }
  return out;
}

// The part of the surface the X window shows.
void insets_for(HWND hwnd, Top& t) {
  user::Window* w = user::win(hwnd);
  t.inset_l = t.inset_t = t.inset_r = t.inset_b = 0;
  if (!w || !t.decorated) return;
  RECT c = user::client_in_window(*w);
  // The client area's left offset is the frame's width, taken as the same on all four sides.
  int f = c.left;
  t.inset_l = t.inset_r = t.inset_b = f;
  // The top also hides the caption but leaves the menu bar shown. With a frame of 4 and
  // SM_CYCAPTION of 20 the inset is 4 + 19 = 23.
  t.inset_t = f + ((w->style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) - 1 : 0);
}

// WS_CAPTION is made of two bits, so both are compared; a plain non-zero test would also accept a
// window with just a border.
bool wants_decoration(DWORD style) { return g->wm && (style & WS_CAPTION) == WS_CAPTION; }

// Xlib takes format 32 data as an array of long, whatever the size of long, and Atom has that
// size. An empty list writes an empty property, which clears earlier values.
void set_atom_prop(Window xw, const char* prop, const std::vector<Atom>& values) {
  XChangeProperty(g->c.dpy, xw, atom(prop), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
}

// Writes the title twice: Latin-1 for the older properties, UTF-8 for the _NET_ ones, which keep
// characters that Latin-1 lacks. Titles are cut to what fits in the buffer with its terminating
// zero.
void apply_title(HWND hwnd, Top& t) {
  char buf[512];
  int n = GetWindowText(hwnd, buf, sizeof buf);
  std::string ansi(buf, n > 0 ? static_cast<size_t>(n) : 0);
  std::string utf8 = cp::ansi_to_utf8(ansi);
  std::string l1 = latin1_of(ansi);
  Display* d = g->c.dpy;
  XChangeProperty(d, t.xw, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(l1.data()), static_cast<int>(l1.size()));
  XChangeProperty(d, t.xw, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
  XChangeProperty(d, t.xw, XA_WM_ICON_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(l1.data()), static_cast<int>(l1.size()));
  XChangeProperty(d, t.xw, atom("_NET_WM_ICON_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
}

// The class icon as _NET_WM_ICON: drawn on black and on white, a pixel
// that stays the same is the icon's own; one that changes is where the
// screen shows through (or is inverted), transparent here.
void apply_icon(HWND hwnd, Top& t) {
  user::Window* w = user::win(hwnd);
  HICON icon = w && w->cls ? w->cls->icon : 0;
  Display* d = g->c.dpy;
  if (!icon) {
    XDeleteProperty(d, t.xw, atom("_NET_WM_ICON"));
    return;
  }
  constexpr int kSize = 32;
  cairo_surface_t* on[2];
  for (int i = 0; i < 2; ++i) {
    on[i] = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSize, kSize);
    cairo_t* cr = cairo_create(on[i]);
    // The first pass paints black (0, 0, 0), the second white (1, 1, 1).
    cairo_set_source_rgb(cr, i, i, i);
    cairo_paint(cr);
    cairo_destroy(cr);
    RECT clip{0, 0, kSize, kSize};
    if (HDC dc = gdi::open_surface_dc(on[i], 0, 0, clip, hwnd)) {
      DrawIcon(dc, 0, 0, icon);
      gdi::close_surface_dc(dc);
    }
    cairo_surface_flush(on[i]);
  }
  // The property starts with width and height, then the pixels row by row. The elements are
  // unsigned long because Xlib reads format 32 data that way, even where long has 64 bits.
  std::vector<unsigned long> prop = {kSize, kSize};
  for (int y = 0; y < kSize; ++y) {
    auto* b = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(on[0]) +
                                                y * cairo_image_surface_get_stride(on[0]));
    auto* wt = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(on[1]) +
                                                 y * cairo_image_surface_get_stride(on[1]));
    for (int x = 0; x < kSize; ++x) {
      uint32_t px = b[x] & 0xFFFFFF;
      // Red on both backgrounds gives 0xFFFF0000, opaque red. A pixel that reads 000000 on black
      // and FFFFFF on white gives 0, fully transparent.
      prop.push_back(px == (wt[x] & 0xFFFFFF) ? (0xFF000000u | px) : 0);
    }
  }
  cairo_surface_destroy(on[0]);
  cairo_surface_destroy(on[1]);
  XChangeProperty(d, t.xw, atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(prop.data()),
                  static_cast<int>(prop.size()));
}

// Owner, kind, top-most and size hints as the window's styles say.
void apply_attributes(HWND hwnd, Top& t) {
  user::Window* w = user::win(hwnd);
  if (!w) return;
  Display* d = g->c.dpy;
  apply_title(hwnd, t);
  apply_icon(hwnd, t);
  HWND owner = w->owner;
  // An owner that has no X window yet counts as none, and a hint left from before is removed.
  if (Top* o = owner ? top_of(owner) : nullptr)
    XSetTransientForHint(d, t.xw, o->xw);
  else
    XDeleteProperty(d, t.xw, XA_WM_TRANSIENT_FOR);
  const char* type = "_NET_WM_WINDOW_TYPE_NORMAL";
  if (t.override) type = owner ? "_NET_WM_WINDOW_TYPE_POPUP_MENU" : "_NET_WM_WINDOW_TYPE_TOOLTIP";
  else if ((w->style & WS_POPUP) && owner) type = "_NET_WM_WINDOW_TYPE_DIALOG";
  set_atom_prop(t.xw, "_NET_WM_WINDOW_TYPE", {atom(type)});
  std::vector<Atom> states;
  if (w->exstyle & WS_EX_TOPMOST) states.push_back(atom("_NET_WM_STATE_ABOVE"));
  if (w->style & WS_MAXIMIZE) {
    states.push_back(atom("_NET_WM_STATE_MAXIMIZED_VERT"));
    states.push_back(atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
  }
  if ((w->style & WS_POPUP) && owner) states.push_back(atom("_NET_WM_STATE_SKIP_TASKBAR"));
  set_atom_prop(t.xw, "_NET_WM_STATE", states);
  XSizeHints* sh = XAllocSizeHints();
  sh->flags = PPosition | USPosition | PWinGravity;
  // With static gravity the position means the X window's own origin, not that of the frame the
  // window manager puts round it. t.x and t.y are kept in just those terms.
  sh->win_gravity = StaticGravity;
  sh->x = t.x;
  sh->y = t.y;
  // A window without a sizing frame gets equal minimum and maximum, say 292 by 173 for both, so
  // that the window manager does not let the user resize it.
  if (!(w->style & WS_THICKFRAME)) {
    sh->flags |= PMinSize | PMaxSize;
    sh->min_width = sh->max_width = std::max(1, t.w);
    sh->min_height = sh->max_height = std::max(1, t.h);
  }
  XSetWMNormalHints(d, t.xw, sh);
  XFree(sh);
  XWMHints* wh = XAllocWMHints();
  wh->flags = InputHint | StateHint;
  wh->input = True;
  wh->initial_state = (w->style & WS_MINIMIZE) ? IconicState : NormalState;
  XSetWMHints(d, t.xw, wh);
  XFree(wh);
}

// Finds or creates the X window, 1 by 1 and unmapped until window_changed gives it a place. The
// reference stays good while other windows come and go, as map nodes do not move; window_destroyed
// ends it.
Top& ensure_top(HWND hwnd) {
  if (Top* t = top_of(hwnd)) return *t;
  Top& t = g->tops[hwnd];
  user::Window* w = user::win(hwnd);
  DWORD style = w ? w->style : 0;
  t.decorated = wants_decoration(style);
  // Captionless popups such as menus are placed by us without the window manager's say. Without a
  // window manager nothing would intercept them, so the flag is not needed.
  t.override = g->wm && (style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION;
  XSetWindowAttributes a{};
  // With no background the server does not clear exposed areas first, so there is no flash before
  // present fills them.
  a.background_pixmap = None;
  // On a resize the server keeps the old contents at the top left instead of discarding them.
  a.bit_gravity = NorthWestGravity;
  a.override_redirect = t.override ? True : False;
  a.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                 ButtonReleaseMask | PointerMotionMask | StructureNotifyMask | FocusChangeMask |
                 PropertyChangeMask;
  a.colormap = DefaultColormap(g->c.dpy, g->c.screen);
  unsigned long mask = CWBackPixmap | CWBitGravity | CWOverrideRedirect | CWEventMask | CWColormap;
  t.xw = XCreateWindow(g->c.dpy, g->c.root, 0, 0, 1, 1, 0, g->depth, InputOutput, g->visual, mask,
                       &a);
  g->by_x[t.xw] = hwnd;
  // Asks for the close box to arrive as a message, which handle turns into input_close. Without
  // this protocol a window manager may simply cut the program's connection.
  Atom protocols[] = {atom("WM_DELETE_WINDOW")};
  XSetWMProtocols(g->c.dpy, t.xw, protocols, 1);
  XClassHint* ch = XAllocClassHint();
  char res_name[] = "nb400", res_class[] = "NB400";
  ch->res_name = res_name;
  ch->res_class = res_class;
  XSetClassHint(g->c.dpy, t.xw, ch);
  XFree(ch);
  // cursor_changed reaches just the windows that exist at the time, so a new one takes the current
  // cursor here.
  if (g->cursor) XDefineCursor(g->c.dpy, t.xw, g->cursor);
  if (w && (w->exstyle & WS_EX_ACCEPTFILES)) dnd_set_aware(t.xw, true);
  return t;
}

Image* image_of(cairo_surface_t* s) {
  auto it = g->images.find(s);
  return it == g->images.end() ? nullptr : it->second.get();
}

// Puts surface pixels [r] (surface coordinates) on the window.
void present(HWND hwnd, const RECT& r) {
  Top* t = top_of(hwnd);
  user::Window* w = user::win(hwnd);
  // Pixels skipped here are not lost: window_changed puts the whole surface when the window is
  // shown.
  if (!t || !w || !w->surface || !t->mapped || t->iconic) return;
  Image* im = image_of(w->surface);
  if (!im || !im->image) return;
  int sw = cairo_image_surface_get_width(w->surface), sh = cairo_image_surface_get_height(w->surface);
  RECT shown{t->inset_l, t->inset_t, sw - t->inset_r, sh - t->inset_b};
  RECT d;
  // With insets of 4 at the left and 23 at the top, a dirty area from (0, 0) to (100, 50) is cut
  // to (4, 23)-(100, 50) and put at the window's (0, 0), 96 by 27.
  if (!IntersectRect(&d, &r, &shown)) return;
  // Cairo may hold back drawing; it has to be in memory before X reads the pixels directly.
  cairo_surface_flush(w->surface);
  int dx = d.left - t->inset_l, dy = d.top - t->inset_t;
  unsigned dw = static_cast<unsigned>(d.right - d.left), dh = static_cast<unsigned>(d.bottom - d.top);
  // The shared put sends no pixels over the connection and, with the last argument False, asks for
  // no completion event. The server may therefore read the memory later, which destroy_surface
  // allows for.
  if (im->shared)
    XShmPutImage(g->c.dpy, t->xw, g->gc, im->image, d.left, d.top, dx, dy, dw, dh, False);
  else
    XPutImage(g->c.dpy, t->xw, g->gc, im->image, d.left, d.top, dx, dy, dw, dh);
  XFlush(g->c.dpy);
}

// ---- the table ----

cairo_surface_t* create_surface(HWND hwnd, int width, int height) {
  // The desktop window has no X window, so its surface is plain memory without an X image.
  bool shown = hwnd != GetDesktopWindow();
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  // Enters g->images only at the very end. On the early returns the holder frees itself, but X and
  // shared memory resources must be released by hand.
  auto holder = std::make_unique<Image>();
  Image& im = *holder;
  if (shown && g->shm) {
    XImage* xi = XShmCreateImage(g->c.dpy, g->visual, g->depth, ZPixmap, nullptr, &im.shm,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height));
    // Cairo and X use the same memory, so their row lengths must agree; otherwise the unshared
    // path is taken, where the stride is given to X.
    if (xi && xi->bytes_per_line == stride) {
      im.shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(xi->bytes_per_line) * height,
                            IPC_CREAT | 0600);
      if (im.shm.shmid >= 0) {
        void* addr = shmat(im.shm.shmid, nullptr, 0);
        if (addr != reinterpret_cast<void*>(-1)) {
          im.shm.shmaddr = xi->data = static_cast<char*>(addr);
          // This binds the server alone, which has no need to write to the pixels.
          im.shm.readOnly = True;
          shm_failed = 0;
          // The first sync lets errors of earlier requests reach the normal handler; the second
          // makes the answer to the attach arrive while on_shm_error is installed. A server that
          // cannot reach the segment, as on another machine, thus leads to the unshared path.
          XSync(g->c.dpy, False);
          auto old = XSetErrorHandler(&on_shm_error);
          XShmAttach(g->c.dpy, &im.shm);
          XSync(g->c.dpy, False);
          XSetErrorHandler(old);
          if (!shm_failed) {
            im.shared = true;
            im.image = xi;
          } else {
            shmdt(addr);
          }
        }
        // Gone once both sides detach.
        shmctl(im.shm.shmid, IPC_RMID, nullptr);
      }
    }
    // XDestroyImage would free the data pointer as well, and here it may hold the address of the
    // segment, which never came from malloc.
    if (!im.shared && xi) {
      xi->data = nullptr;
      XDestroyImage(xi);
    }
  }
  unsigned char* data = nullptr;
  if (im.shared) {
    data = reinterpret_cast<unsigned char*>(im.shm.shmaddr);
    std::memset(data, 0, static_cast<size_t>(stride) * height);
  } else {
    // Zeroed like the shared segment, so a new surface starts black on both paths.
    im.data = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(stride), height));
    if (!im.data) return nullptr;
    data = im.data;
    if (shown) {
      // The X image borrows the pixels; im.data remains the owner and is what gets freed.
      im.image = XCreateImage(g->c.dpy, g->visual, g->depth, ZPixmap, 0,
                              reinterpret_cast<char*>(data), static_cast<unsigned>(width),
                              static_cast<unsigned>(height), 32, stride);
    }
  }
  cairo_surface_t* s = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, width, height,
                                                           stride);
  // Cairo reports failure through the status of the returned object, not through null, so that
  // object is destroyed too and all that was set up is undone.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    if (im.image) {
      im.image->data = nullptr;
      XDestroyImage(im.image);
    }
    if (im.shared) {
      XShmDetach(g->c.dpy, &im.shm);
      shmdt(im.shm.shmaddr);
    }
    std::free(im.data);
    return nullptr;
  }
  im.surface = s;
  // The surface pointer is the key by which present and destroy_surface find the X image again.
  g->images[s] = std::move(holder);
  return s;
}

// After cairo_surface_destroy the pointer serves just as a map key and is not followed. The pixels
// must outlive the surface, so they go after it, and the entry that im points into goes last.
void destroy_surface(HWND, cairo_surface_t* s) {
  Image* im = image_of(s);
  cairo_surface_destroy(s);
  if (!im) return;
  if (im->shared) {
    // The server may still read a put in flight.
    XSync(g->c.dpy, False);
    XShmDetach(g->c.dpy, &im->shm);
    XSync(g->c.dpy, False);
    shmdt(im->shm.shmaddr);
  }
  if (im->image) {
    // The pixels are released by shmdt or by free below; cleared here, the pointer is not freed a
    // second time. When the image is shared im->data is null and free does nothing.
    im->image->data = nullptr;
    XDestroyImage(im->image);
  }
  std::free(im->data);
  g->images.erase(s);
}

// Brings the X window in line with the layer's window: r is its whole rectangle on the screen,
// frame included. Geometry is sent before mapping, so that the window appears in its place, and
// the pixels come last, since present skips an unmapped window.
void window_changed(HWND hwnd, bool visible, const RECT& r) {
  Top& t = ensure_top(hwnd);
  user::Window* w = user::win(hwnd);
  if (!w) return;
  Display* d = g->c.dpy;
  bool iconic = (w->style & WS_MINIMIZE) != 0;
  if (visible && iconic) {
    // The window manager shows the icon; without one the layer's own icon
    // is drawn on the X window at the icon's place.
    if (g->wm) {
      if (!t.iconic) {
        // Set before the request goes out, so that the UnmapNotify it causes is not taken in
        // handle for an iconify by the user.
        t.iconic = true;
        // Iconifying works on a window the window manager already looks after, so one never shown
        // is mapped first.
        if (!t.mapped) {
          apply_attributes(hwnd, t);
          XMapWindow(d, t.xw);
          t.mapped = true;
        }
        XIconifyWindow(d, t.xw, g->c.screen);
      }
      XFlush(d);
      return;
    }
  }
  bool was_iconic = t.iconic;
  t.iconic = false;
  bool deco = wants_decoration(w->style) && !iconic;
  if (deco != t.decorated) t.decorated = deco;
  // Reads t.decorated, so it has to follow the update above.
  insets_for(hwnd, t);
  int x = r.left + t.inset_l, y = r.top + t.inset_t;
  // X refuses a window of zero size, hence at least 1. With insets 4, 23, 4, 4 a 300 by 200 window
  // at (100, 50) becomes an X window of 292 by 173 at (104, 73).
  int width = std::max(1, static_cast<int>(r.right - r.left) - t.inset_l - t.inset_r);
  int height = std::max(1, static_cast<int>(r.bottom - r.top) - t.inset_t - t.inset_b);
  // The new values are stored before the request, so the ConfigureNotify that answers it finds no
  // difference in on_configure.
  if (x != t.x || y != t.y || width != t.w || height != t.h) {
    t.x = x;
    t.y = y;
    t.w = width;
    t.h = height;
    XMoveResizeWindow(d, t.xw, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  }
  if (visible && !t.mapped) {
    // Window managers read the hints when a window is mapped, so they are written first.
    apply_attributes(hwnd, t);
    XMapRaised(d, t.xw);
    t.mapped = true;
  } else if (visible && was_iconic) {
    // Mapping an iconified window again is how a program asks the window manager to restore it.
    XMapRaised(d, t.xw);
  } else if (!visible && t.mapped) {
    XUnmapWindow(d, t.xw);
    if (g->wm && !t.override) {
      // ICCCM: a withdrawn window is announced to the window manager.
      XEvent ev{};
      ev.xunmap.type = UnmapNotify;
      ev.xunmap.event = g->c.root;
      ev.xunmap.window = t.xw;
      XSendEvent(d, g->c.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    }
    // By the time our own UnmapNotify is read this is false, and handle does not mistake it for an
    // iconify.
    t.mapped = false;
  }
  if (visible && w->surface) {
    RECT all{0, 0, cairo_image_surface_get_width(w->surface),
             cairo_image_surface_get_height(w->surface)};
    present(hwnd, all);
  }
  XFlush(d);
}

void flush(HWND hwnd, const RECT& dirty) { present(hwnd, dirty); }

int event_fd() {
  if (!g) return -1;
  // The caller will sleep on this descriptor; requests still buffered would otherwise wait, and so
  // would the answers to them.
  XFlush(g->c.dpy);
  return ConnectionNumber(g->c.dpy);
}

// Xlib may already have read events off the socket into its own queue. Polling the descriptor
// would not show those, so they are asked for separately.
bool events_queued() { return g && XEventsQueued(g->c.dpy, QueuedAfterFlush) > 0; }

void beep(UINT) {
  XBell(g->c.dpy, 0);
  XFlush(g->c.dpy);
}

// An id not listed here gives the left arrow.
unsigned stock_shape(int id) {
  switch (id) {
    case 32513: return XC_xterm;
    case 32514: return XC_watch;
    case 32515: return XC_crosshair;
    case 32516: return XC_sb_up_arrow;
    case 32640: return XC_fleur;
    case 32641: return XC_icon;
    case 32642: return XC_bottom_right_corner;
    case 32643: return XC_bottom_left_corner;
    case 32644: return XC_sb_h_double_arrow;
    case 32645: return XC_sb_v_double_arrow;
  }
  return XC_left_ptr;
}

// Little-endian reads byte by byte, independent of alignment and machine order: bytes 34 12 give
// 0x1234.
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p) { return rd16(p) | (static_cast<uint32_t>(rd16(p + 2)) << 16); }

// A module's monochrome cursor resource: hot spot, then a DIB twice the
// cursor's height holding the XOR mask over the AND mask.
Cursor resource_cursor(HINSTANCE inst, const char* name) {
  // A name such as "#123" stands for the numeric resource id 123.
  LPCSTR rname = name[0] == '#' ? MAKEINTRESOURCE(std::atoi(name + 1)) : name;
  HRSRC gr = FindResource(inst, rname, RT_GROUP_CURSOR);
  if (!gr) return 0;
  DWORD gsize = SizeofResource(inst, gr);
  HGLOBAL gl = LoadResource(inst, gr);
  auto* dir = static_cast<const uint8_t*>(LockResource(gl));
  // There must be room for the 6-byte header and one 14-byte entry, and the entry count at offset
  // 4 must not be zero.
  if (!dir || gsize < 6 + 14 || rd16(dir + 4) == 0) return 0;
  // The first entry: 14 bytes, the resource id in the last two.
  uint16_t id = rd16(dir + 6 + 12);
  HRSRC cr = FindResource(inst, MAKEINTRESOURCE(id), RT_CURSOR);
  if (!cr) return 0;
  DWORD size = SizeofResource(inst, cr);
  auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(inst, cr)));
  // 4 bytes of hot spot and at least a 40-byte bitmap header.
  if (!p || size < 4 + 40) return 0;
  int hx = rd16(p), hy = rd16(p + 2);
  const uint8_t* bih = p + 4;
  uint32_t hsize = rd32(bih);
  int w = static_cast<int32_t>(rd32(bih + 4));
  int h2 = static_cast<int32_t>(rd32(bih + 8));
  int bpp = rd16(bih + 14);
  // An odd height cannot hold two equal masks, and a negative one would mean top-down rows, which
  // the loop below does not read. The upper limits keep the size sums small.
  if (hsize < 40 || bpp != 1 || w <= 0 || w > 256 || h2 <= 0 || h2 > 512 || (h2 & 1)) return 0;
  int h = h2 / 2;
  // DIB rows are padded to 4 bytes: 32 pixels take 4 bytes, 33 take 8.
  size_t stride = static_cast<size_t>((w + 31) / 32 * 4);
  size_t off = 4 + hsize + 2 * 4;  // two palette entries
  // Both masks must lie inside the resource. For 32 by 32 with a 40-byte header that is 52 + 4 *
  // 64 = 308 bytes.
  if (off + stride * h2 > size) return 0;
  const uint8_t* xor_bits = p + off;
  const uint8_t* and_bits = xor_bits + stride * h;
  // X wants rows top down, least significant bit first.
  size_t xstride = static_cast<size_t>((w + 7) / 8);
  std::vector<char> src(xstride * h), mask(xstride * h);
  for (int y = 0; y < h; ++y) {
    // DIB rows run bottom up, so the top row, y = 0, is read from row h - 1.
    int sy = h - 1 - y;
    for (int x = 0; x < w; ++x) {
      // The leftmost pixel is the highest bit. For x = 10 this reads bit 5 of byte 1, while the X
      // bitmaps written below use bit 2 of byte 1.
      bool xr = (xor_bits[sy * stride + x / 8] >> (7 - x % 8)) & 1;
      bool an = (and_bits[sy * stride + x / 8] >> (7 - x % 8)) & 1;
      // AND 0: drawn, XOR 1 white / 0 black. AND 1 XOR 1 (invert): black.
      bool shown = !an || xr;
      bool black = an ? true : !xr;
      if (shown) mask[y * xstride + x / 8] |= static_cast<char>(1 << (x % 8));
      if (shown && black) src[y * xstride + x / 8] |= static_cast<char>(1 << (x % 8));
    }
  }
  Display* d = g->c.dpy;
  Pixmap ps = XCreateBitmapFromData(d, g->c.root, src.data(), static_cast<unsigned>(w),
                                    static_cast<unsigned>(h));
  Pixmap pm = XCreateBitmapFromData(d, g->c.root, mask.data(), static_cast<unsigned>(w),
                                    static_cast<unsigned>(h));
  // A set bit in the source bitmap takes the foreground, black; a clear one takes white. The mask
  // decides whether the pixel is drawn at all.
  XColor black{}, white{};
  white.red = white.green = white.blue = 0xFFFF;
  // X rejects a hot spot outside the bitmap, so it is held to the last column and row.
  Cursor c = XCreatePixmapCursor(d, ps, pm, &black, &white, static_cast<unsigned>(std::min(hx, w - 1)),
                                 static_cast<unsigned>(std::min(hy, h - 1)));
  XFreePixmap(d, ps);
  XFreePixmap(d, pm);
  return c;
}

// Makes an X cursor once for a handle, the module's own picture first and a stock shape failing
// that, and sets it on all our windows. Without a cursor the windows fall back to their parent's.
void cursor_changed(HCURSOR h) {
  Cursor c = 0;
  if (h) {
    auto it = g->cursors.find(h);
    if (it != g->cursors.end()) {
      c = it->second;
    } else {
      CursorInfo info;
      if (cursor_info(h, info)) {
        if (info.instance) c = resource_cursor(info.instance, info.name);
        if (!c) c = XCreateFontCursor(g->c.dpy, stock_shape(info.stock));
      }
      // A failure is stored too, as 0, so the same handle is not looked up again.
      g->cursors[h] = c;
    }
  }
  g->cursor = c;
  for (auto& [hwnd, t] : g->tops) {
    if (c)
      XDefineCursor(g->c.dpy, t.xw, c);
    else
      XUndefineCursor(g->c.dpy, t.xw);
  }
  XFlush(g->c.dpy);
}

// A window without an X window is skipped; its attributes are written when window_changed first
// maps it.
void attributes_changed(HWND hwnd) {
  Top* t = top_of(hwnd);
  if (!t) return;
  apply_attributes(hwnd, *t);
  XFlush(g->c.dpy);
}

void window_destroyed(HWND hwnd) {
  Top* t = top_of(hwnd);
  if (!t) return;
  if (g->capture == hwnd) {
    XUngrabPointer(g->c.dpy, CurrentTime);
    g->capture = 0;
  }
  // Once this entry is gone, events still queued for the window are dropped by handle. The entry
  // in tops goes last, because t points into it.
  g->by_x.erase(t->xw);
  XDestroyWindow(g->c.dpy, t->xw);
  XFlush(g->c.dpy);
  g->tops.erase(hwnd);
}

// X confines the pointer just for the length of a grab, so a boundary without a capture needs a
// grab of its own, on the boundary window. With neither, the grab is released. The True argument
// lets our other windows go on receiving their own pointer events.
void grab(HWND hwnd) {
  Display* d = g->c.dpy;
  Top* t = hwnd ? top_of(hwnd) : nullptr;
  unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  if (t && t->mapped)
    XGrabPointer(d, t->xw, True, mask, GrabModeAsync, GrabModeAsync, g->confine, None, CurrentTime);
  else if (g->confine)
    XGrabPointer(d, g->confine, True, mask, GrabModeAsync, GrabModeAsync, g->confine, None,
                 CurrentTime);
  else
    XUngrabPointer(d, CurrentTime);
  XFlush(d);
}

void capture_changed(HWND hwnd) {
  // The capture may be set on a child window, but X windows exist for top-level ones, so the
  // search goes up to the top.
  user::Window* w = hwnd ? user::top_of(user::win(hwnd)) : nullptr;
  g->capture = w ? w->hwnd : 0;
  grab(g->capture);
}

void warp_pointer(int x, int y) {
  XWarpPointer(g->c.dpy, None, g->c.root, 0, 0, 0, 0, x, y);
  XFlush(g->c.dpy);
}

// A null or empty rectangle lifts the limit.
void confine_pointer(const RECT* r) {
  Display* d = g->c.dpy;
  if (g->confine) {
    XDestroyWindow(d, g->confine);
    g->confine = 0;
  }
  if (r && r->right > r->left && r->bottom > r->top) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    // The boundary window is input only, so nothing of it is seen. It must be mapped, as a grab
    // fails on a boundary that is not viewable, and it is lowered so as not to cover our windows.
    g->confine = XCreateWindow(d, g->c.root, r->left, r->top,
                               static_cast<unsigned>(r->right - r->left),
                               static_cast<unsigned>(r->bottom - r->top), 0, 0, InputOnly,
                               CopyFromParent, CWOverrideRedirect, &a);
    XMapWindow(d, g->confine);
    XLowerWindow(d, g->confine);
  }
  // The old grab named the window destroyed above, so it is renewed with the new boundary or
  // without one.
  grab(g->capture);
}

void activated(HWND hwnd) {
  Top* t = hwnd ? top_of(hwnd) : nullptr;
  // The server refuses to focus a window that is not viewable.
  if (!t || !t->mapped || t->iconic) return;
  Display* d = g->c.dpy;
  if (g->wm) {
    // A window manager decides about the focus itself, so it is asked by message. The time of the
    // last input lets it judge whether the request follows from something the user did.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = t->xw;
    ev.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 1;  // from an application
    ev.xclient.data.l[1] = static_cast<long>(g->c.last_time);
    XSendEvent(d, g->c.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  } else {
    XRaiseWindow(d, t->xw);
    XSetInputFocus(d, t->xw, RevertToParent, CurrentTime);
  }
  XFlush(d);
}

void accept_files(HWND hwnd, bool accept) {
  // May be called before the window was ever shown, so the X window is created if need be.
  Top& t = ensure_top(hwnd);
  dnd_set_aware(t.xw, accept);
  XFlush(g->c.dpy);
}

// ---- events ----

unsigned numlock_mask() {
  unsigned& mask = g->numlock;
  // The answer is cached, as it takes questions to the server; MappingNotify makes it stale.
  if (g->numlock_known) return mask;
  g->numlock_known = true;
  mask = 0;
  XModifierKeymap* mm = XGetModifierMapping(g->c.dpy);
  KeyCode nl = XKeysymToKeycode(g->c.dpy, XK_Num_Lock);
  // The table has 8 rows, one for each modifier bit: Num Lock found in row 4 gives 1 << 4 = 0x10.
  // Unused slots hold 0, so a keyboard without the key (nl is 0) must not be compared.
  for (int m = 0; m < 8 && mm; ++m)
    for (int k = 0; k < mm->max_keypermod; ++k)
      if (nl && mm->modifiermap[m * mm->max_keypermod + k] == nl) mask = 1u << m;
  if (mm) XFreeModifiermap(mm);
  return mask;
}

// Scroll Lock is read from the keyboard's named indicator instead of a modifier bit; a keyboard
// without that indicator counts as off.
bool scroll_lock_on() {
  unsigned state = 0;
  if (XkbGetIndicatorState(g->c.dpy, XkbUseCoreKbd, &state) != Success) return false;
  Atom name = atom("Scroll Lock");
  int index = -1;
  Bool on = False;
  if (XkbGetNamedIndicator(g->c.dpy, name, &index, &on, nullptr, nullptr)) return on != False;
  return false;
}

// The lock toggles as the keyboard has them now (focus coming in: keys
// may have been pressed while another program had it).
void read_toggles() {
  XkbStateRec st{};
  if (XkbGetState(g->c.dpy, XkbUseCoreKbd, &st) != Success) return;
  // Takes locked modifiers, not held ones, so a key merely held down does not count as toggled.
  input_toggles((st.locked_mods & numlock_mask()) != 0, (st.locked_mods & LockMask) != 0,
                scroll_lock_on());
}

// Turns one X key event into a virtual key with its character, or into a bare character when
// map_key knows no key for it.
void on_key(XKeyEvent& ev, bool down) {
  KeySym effective = 0;
  char buf[8];
  int n = XLookupString(&ev, buf, sizeof buf, &effective, nullptr);
  // The key without modifiers tells which key it is, the effective symbol what it types: Shift+A
  // gives base 'a' and effective 'A'.
  KeySym base = XLookupKeysym(&ev, 0);
  // Above 0 it is the character, 0 means none, and -1 leaves it to the layer. Bytes 0x80 to 0x9F
  // are control codes in Latin-1 but mostly printable in 1252, so those go through keysym_to_ansi
  // instead.
  int ch = 0;
  if (effective >= 0xFF00 && effective <= 0xFFFF)
    ch = -1;  // Enter, Tab, keypad...: the layer's own rules
  else if (n == 1 && !(static_cast<unsigned char>(buf[0]) >= 0x80 &&
                       static_cast<unsigned char>(buf[0]) < 0xA0))
    ch = static_cast<unsigned char>(buf[0]);
  else if (int a = keysym_to_ansi(static_cast<uint32_t>(effective)); a > 0)
    ch = a;
  KeyMapping k;
  if (!map_key(static_cast<uint32_t>(base), static_cast<uint32_t>(effective), ev.keycode, g->evdev,
               k)) {
    // A key the desktop has no virtual key for still types its character.
    if (down && ch > 0) input_char(static_cast<BYTE>(ch));
    return;
  }
  // The state in the event is from just before this key, so the layer's toggles are brought up to
  // date before the key itself acts on them.
  if (down) input_toggles((ev.state & numlock_mask()) != 0, (ev.state & LockMask) != 0,
                          k.vk == VK_SCROLL ? false : scroll_lock_on());
  bool altgr = base == XK_ISO_Level3_Shift || base == XK_Mode_switch;
  if (altgr) {
    // AltGr is Ctrl+Alt on the desktop.
    if (down && !g->altgr_down) input_key_char(VK_CONTROL, 0x1D, false, true, 0);
    input_key_char(VK_MENU, 0x38, true, down, 0);
    if (!down) input_key_char(VK_CONTROL, 0x1D, false, false, 0);
    // While AltGr is held, repeated presses send Alt again but not Control, so one Control press
    // is matched by one release.
    g->altgr_down = down;
    return;
  }
  input_key_char(k.vk, k.scan, k.extended, down, down ? ch : 0);
}

// X numbers left, middle, right as 1, 2, 3; the layer wants 1, 3, 2. Other buttons, the wheel's 4
// and 5 among them, give 0 and are dropped by handle.
int button_of(unsigned b) {
  switch (b) {
    case Button1: return 1;
    case Button2: return 3;
    case Button3: return 2;
  }
  return 0;
}

void on_configure(HWND hwnd, Top& t, const XConfigureEvent& ev) {
  if (!g->wm) return;  // only we move our windows
  int x = ev.x, y = ev.y;
  // A real event gives the position relative to the parent, which may be the window manager's
  // frame, so it is translated to the root. One sent by the window manager already holds root
  // coordinates.
  if (!ev.send_event) {
    Window child;
    XTranslateCoordinates(g->c.dpy, t.xw, g->c.root, 0, 0, &x, &y, &child);
  }
  if (x == t.x && y == t.y && ev.width == t.w && ev.height == t.h) return;
  t.x = x;
  t.y = y;
  t.w = ev.width;
  t.h = ev.height;
  // Undoes the insets to give the layer the whole window: 292 by 173 at (104, 73) with insets 4,
  // 23, 4, 4 becomes (100, 50)-(400, 250). As t is already updated, a window_changed for this same
  // rectangle sends no further request.
  RECT r{x - t.inset_l, y - t.inset_t, x + ev.width + t.inset_r, y + ev.height + t.inset_b};
  input_window_moved(hwnd, r);
}

// WM_STATE as the window manager set it (WithdrawnState when none).
long wm_state(Window xw) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  // Format 32 items come back as longs, whatever the size of long. The buffer has to be freed even
  // when the items were not usable.
  unsigned char* data = nullptr;
  long state = WithdrawnState;
  Atom a = atom("WM_STATE");
  if (XGetWindowProperty(g->c.dpy, xw, a, 0, 2, False, a, &type, &format, &items, &after, &data) ==
          Success &&
      data && format == 32 && items >= 1)
    state = reinterpret_cast<long*>(data)[0];
  if (data) XFree(data);
  return state;
}

void handle(XEvent& ev) {
  Conn& c = g->c;
  if (ev.type == MappingNotify) {
    // Another layout (setxkbmap, a layout switch): look keys up anew.
    XRefreshKeyboardMapping(&ev.xmapping);
    g->numlock_known = false;
    return;
  }
  // Comes before the window look-up because selection traffic also concerns windows that are not
  // in by_x.
  if (selection_event(ev) || dnd_event(ev)) return;
  auto it = g->by_x.find(ev.xany.window);
  if (it == g->by_x.end()) return;
  HWND hwnd = it->second;
  Top* t = top_of(hwnd);
  if (!t) return;
  switch (ev.type) {
    case Expose: {
      // The event is in X window coordinates; present wants surface coordinates.
      RECT r{ev.xexpose.x + t->inset_l, ev.xexpose.y + t->inset_t,
             ev.xexpose.x + ev.xexpose.width + t->inset_l,
             ev.xexpose.y + ev.xexpose.height + t->inset_t};
      present(hwnd, r);
      break;
    }
    case KeyPress:
    case KeyRelease:
      c.last_time = ev.xkey.time;
      on_key(ev.xkey, ev.type == KeyPress);
      break;
    case ButtonPress:
    case ButtonRelease: {
      c.last_time = ev.xbutton.time;
      int b = button_of(ev.xbutton.button);
      if (b) input_mouse(ev.xbutton.x_root, ev.xbutton.y_root, b, ev.type == ButtonPress);
      break;
    }
    case MotionNotify:
      c.last_time = ev.xmotion.time;
      input_mouse(ev.xmotion.x_root, ev.xmotion.y_root, 0, false);
      break;
    case ConfigureNotify: on_configure(hwnd, *t, ev.xconfigure); break;
    case MapNotify:
      // The layer still thinks the window is an icon, so the restore came from outside. After a
      // restore of our own the style is already changed and nothing is reported.
      if (IsIconic(hwnd) && g->wm) {
        t->iconic = false;
        input_iconified(hwnd, false);
      }
      break;
    case UnmapNotify:
      // Not asked for, and the window manager says it is an icon now.
      if (t->mapped && !t->iconic && g->wm && wm_state(t->xw) == IconicState) {
        t->iconic = true;
        input_iconified(hwnd, true);
      }
      break;
    case FocusIn:
      // A keyboard grab starting or ending moves the focus for a moment, and the details below
      // concern the pointer or a child window; neither changes the active window.
      if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab) break;
      if (ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior) break;
      // When the focus goes from one of our windows to another, this cancels the FocusOut before
      // pump acts on it, so the program is not deactivated in between.
      g->focus_left = false;
      read_toggles();
      input_activate(hwnd);
      break;
    case FocusOut:
      if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab) break;
      if (ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior) break;
      g->focus_left = true;
      break;
    case ClientMessage:
      if (ev.xclient.message_type == atom("WM_PROTOCOLS") &&
          static_cast<Atom>(ev.xclient.data.l[0]) == atom("WM_DELETE_WINDOW"))
        input_close(hwnd);
      break;
  }
}

void pump() {
  if (!g) return;
  Display* d = g->c.dpy;
  if (g->bridge_pending) {
    // Cleared first, so that a pump run from inside the call does not start it again.
    g->bridge_pending = false;
    xsel::bridge_clipboard();
  }
  while (XPending(d)) {
    XEvent ev;
    XNextEvent(d, &ev);
    handle(ev);
  }
  // Checked after the queue is drained, when a FocusIn of ours would have cleared it. The server
  // is asked as well, since that event may still be on its way; input_activate(0) follows only if
  // the focus is on no window of ours.
  if (g->focus_left) {
    // The focus went to another program's window.
    g->focus_left = false;
    Window f = 0;
    int revert = 0;
    XGetInputFocus(d, &f, &revert);
    if (!hwnd_of(f)) input_activate(0);
  }
  XFlush(d);
}

}  // namespace

// Before the display is open callers get an empty connection instead of a null reference.
Conn& conn() {
  static Conn none;
  return g ? g->c : none;
}

// Asking the server costs a round trip, so the answer is kept by name. Atoms stay valid for the
// life of the connection.
Atom atom(const char* name) {
  auto it = g->atoms.find(name);
  if (it != g->atoms.end()) return it->second;
  Atom a = XInternAtom(g->c.dpy, name, False);
  g->atoms[name] = a;
  return a;
}

// 0 for a window that is not one of our top-level windows; pump and wait_for use that to tell
// foreign windows and the helper apart.
HWND hwnd_of(Window xw) {
  if (!g) return 0;
  auto it = g->by_x.find(xw);
  return it == g->by_x.end() ? 0 : it->second;
}

Window xwin_of(HWND hwnd) {
  if (!g) return 0;
  Top* t = top_of(hwnd);
  return t ? t->xw : 0;
}

// Waits up to ms for an event that pred accepts and hands it over in out. pred sees an event
// before anyone else does. Even with ms of 0 what is already queued is looked through once.
bool wait_for(const std::function<bool(const XEvent&)>& pred, XEvent& out, int ms) {
  Display* d = g->c.dpy;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // XPutBackEvent puts an event at the head of the queue, so the list is returned backwards: of A
  // and B, B goes first, then A, and they are read as A, B.
  std::vector<XEvent> later;
  bool found = false;
  for (;;) {
    XFlush(d);
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (pred(ev)) {
        out = ev;
        found = true;
        break;
      }
      // Served at once rather than put off, because another program may be waiting for our answer
      // while we wait for its own.
      if (ev.type == SelectionRequest || ev.type == SelectionClear ||
          (ev.type == PropertyNotify && !hwnd_of(ev.xany.window)))
        selection_event(ev);
      else
        later.push_back(ev);
    }
    if (found) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) break;
    // Sleeps at most 50 ms at a time and then looks at the queue and the deadline again.
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
  }
  // What else came waits for the message loop, in its order.
  for (auto it = later.rbegin(); it != later.rend(); ++it) XPutBackEvent(d, &*it);
  return found;
}

}  // namespace nbwin::desktop::x11

namespace nbwin::desktop {

// Connects and fills in the backend's table; a null display means the one named by DISPLAY. A
// later call returns the same table and ignores its argument. Null means no server, or one whose
// pixels differ from ours.
const Backend* open_x11(const char* display) {
  using namespace x11;
  if (g) return &g->table;
  Display* d = XOpenDisplay(display);
  if (!d) return nullptr;
  int screen = DefaultScreen(d);
  Visual* v = DefaultVisual(d, screen);
  int depth = DefaultDepth(d, screen);
  // The surfaces are 32-bit xRGB in the machine's order; the server must
  // take them as they are.
  int order = 1;
  // The first byte of the integer 1 is 1 just on a little-endian machine.
  bool little = *reinterpret_cast<char*>(&order) == 1;
  bool fits = depth == 24 && v->c_class == TrueColor && v->red_mask == 0xFF0000 &&
              v->green_mask == 0xFF00 && v->blue_mask == 0xFF &&
              ImageByteOrder(d) == (little ? LSBFirst : MSBFirst);
  if (!fits) {
    std::fprintf(stderr, "nbwin: the X display's visual is not 24-bit true colour\n");
    XCloseDisplay(d);
    return nullptr;
  }
  g = new State;
  g->c.dpy = d;
  g->c.screen = screen;
  g->c.root = RootWindow(d, screen);
  g->visual = v;
  g->depth = depth;
  XSetErrorHandler(&on_error);
  g->shm = XShmQueryExtension(d) && !std::getenv("NB400_NO_SHM");
  // Tells the keyboard's keycode numbering by where Escape lies; map_key needs it along with the
  // raw keycode.
  g->evdev = XKeysymToKeycode(d, XK_Escape) == 9;
  Bool detectable = False;
  // A held key then repeats as presses alone, without a false release before each one.
  XkbSetDetectableAutoRepeat(d, True, &detectable);
  // A window manager announces itself on the root window.
  Atom check = atom("_NET_SUPPORTING_WM_CHECK");
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, g->c.root, check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                         &after, &data) == Success &&
      data && items == 1)
    g->wm = true;
  if (data) XFree(data);
  // Overrides what was found, so that the platform draws its own frames even under a window
  // manager.
  if (std::getenv("NB400_X11_NO_WM")) g->wm = false;
  g->gc = XCreateGC(d, g->c.root, 0, nullptr);
  XSetWindowAttributes a{};
  a.event_mask = PropertyChangeMask;
  a.override_redirect = True;
  // An invisible window off the screen, never in by_x, so its property changes count as selection
  // traffic in wait_for.
  g->c.helper = XCreateWindow(d, g->c.root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                              CWEventMask | CWOverrideRedirect, &a);
  Backend& b = g->table;
  b.name = "x11";
  b.screen_width = DisplayWidth(d, screen);
  b.screen_height = DisplayHeight(d, screen);
  b.create_surface = &create_surface;
  b.destroy_surface = &destroy_surface;
  b.window_changed = &window_changed;
  b.flush = &flush;
  b.event_fd = &event_fd;
  b.pump = &pump;
  b.beep = &beep;
  b.cursor_changed = &cursor_changed;
  b.events_queued = &events_queued;
  b.attributes_changed = &attributes_changed;
  b.window_destroyed = &window_destroyed;
  b.capture_changed = &capture_changed;
  b.warp_pointer = &warp_pointer;
  b.confine_pointer = &confine_pointer;
  b.activated = &activated;
  b.accept_files = &accept_files;
  XFlush(d);
  // The desktop's clipboard meets CLIPBOARD once this backend is the one.
  g->bridge_pending = true;
  return &b;
}

}  // namespace nbwin::desktop
