// CLIPBOARD ownership and transfers. Large answers go out in INCR steps so
// no single request exceeds what the server takes; large replies from other
// owners are read the same way.
#include "desktop/x11/selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>

#include "desktop/backend.h"
#include "desktop/x11/x11_internal.h"
#include "kernel/codepage.h"

namespace nbwin::desktop::x11 {
namespace {

// The most another program's answer may bring, and how many of our INCR
// answers may be under way (a requestor that never reads lets one go).
constexpr size_t kMaxReply = 64u << 20;
constexpr size_t kMaxOutgoing = 8;

// A reply being handed over in steps.
struct Outgoing {
  // Requestor and property together identify a transfer when the requestor deletes the property to
  // ask for the next step.
  Window requestor = 0;
  Atom property = 0;
  Atom type = 0;
  std::string data;
  // Bytes already sent; it never passes data.size(), so the remainder computed from it cannot
  // wrap.
  size_t pos = 0;
};

// The one selection state of the process, reached through ss(). `content` is served only while
// `owned` is true, and `since` is the server time at which we took the selection.
struct SelState {
  bool owned = false;
  Time since = CurrentTime;
  xsel::Content content;
  void (*lost)() = nullptr;
  std::vector<Outgoing> outgoing;
};

SelState& ss() {
  static SelState s;
  return s;
}

size_t chunk_limit() {
  Display* d = conn().dpy;
  long max = XExtendedMaxRequestSize(d);
  if (max == 0) max = XMaxRequestSize(d);
  // Request size is in 4-byte units; a quarter of it leaves ample room.
  size_t bytes = static_cast<size_t>(max);
  // The unit count is used directly as a byte count: a maximum of 65535 units (262140 bytes) gives
  // steps of 65535 bytes. The result stays between 4 KB and 256 KB.
  return std::clamp<size_t>(bytes, 4096, 256 * 1024);
}

// Only a CR directly before an LF is dropped, so "a\r\nb\rc" becomes "a\nb\rc".
std::string crlf_to_lf(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out.push_back(s[i]);
  }
  return out;
}

// An LF that already follows a CR is left alone, so "a\nb\r\n" becomes "a\r\nb\r\n" and no CR is
// doubled.
std::string lf_to_crlf(const std::string& s) {
  std::string out;
  out.reserve(s.size() + s.size() / 16);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out.push_back('\r');
    out.push_back(s[i]);
  }
  return out;
}

// STRING can hold Latin-1 only. The euro sign, 0x80 in 1252, maps to U+20AC, which is above 0xFF
// and so becomes '?'.
std::string latin1_of(const std::string& ansi) {
  std::string out;
  for (unsigned char ch : ansi) {
    char32_t u = cp::ansi_to_unicode(ch);
    out.push_back(u <= 0xFF ? static_cast<char>(u) : '?');
  }
  return out;
}

// A character without an ANSI code becomes '?', so the result is as long as the input.
std::string ansi_of_latin1(const std::string& l1) {
  std::string out;
  for (unsigned char ch : l1) {
    int a = cp::unicode_to_ansi(ch);
    out.push_back(a < 0 ? '?' : static_cast<char>(a));
  }
  return out;
}

// A fresh server timestamp: the last event's time may be older than
// another owner's, and owners refuse requests from before they took over.
Time server_time() {
  Conn& c = conn();
  Atom a = atom("NB400_TIME");
  // Appending zero bytes leaves the property as it was but still makes the server send a
  // PropertyNotify, whose time field is the timestamp wanted.
  XChangeProperty(c.dpy, c.helper, a, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent ev;
  bool got = wait_for(
      [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == c.helper && e.xproperty.atom == a;
      },
      ev, 1000);
  return got ? ev.xproperty.time : CurrentTime;
}

// `items` counts units of `format` bits, not bytes. For format 32 Xlib reads an array of long,
// whatever the size of long, so callers must pass longs or Atoms.
void put(Window w, Atom prop, Atom type, int format, const void* data, size_t items) {
  XChangeProperty(conn().dpy, w, prop, type, format, PropModeReplace,
                  static_cast<const unsigned char*>(data), static_cast<int>(items));
}

// Answers one target into `prop` on `requestor`; false when we cannot.
bool answer(Window requestor, Atom target, Atom prop) {
  SelState& s = ss();
  xsel::Content& c = s.content;
  // TARGETS and TIMESTAMP need only the flags and the time, so they do not trigger the rendering.
  // Any other target does, even one refused further down.
  if (c.fill && target != atom("TARGETS") && target != atom("TIMESTAMP")) {
    auto fill = std::move(c.fill);
    // Cleared before the call, so that the content is rendered at most once for each offer.
    c.fill = nullptr;
    fill(c);
  }
  Atom utf8 = atom("UTF8_STRING"), png = atom("image/png");
  Atom text_plain_utf8 = atom("text/plain;charset=utf-8");
  std::string data;
  Atom type = target;
  if (target == atom("TARGETS")) {
    // The list comes from the flags as they stand. Before the first rendering it can name a format
    // that is refused later, when fill clears its flag.
    std::vector<Atom> t = {atom("TARGETS"), atom("TIMESTAMP")};
    if (c.has_text) {
      t.insert(t.end(), {utf8, text_plain_utf8, XA_STRING, atom("TEXT")});
    }
    if (c.has_image) t.push_back(png);
    put(requestor, prop, XA_ATOM, 32, t.data(), t.size());
    return true;
  }
  if (target == atom("TIMESTAMP")) {
    long t = static_cast<long>(s.since);
    put(requestor, prop, XA_INTEGER, 32, &t, 1);
    return true;
  }
  if (c.has_text && (target == utf8 || target == text_plain_utf8 || target == atom("TEXT"))) {
    data = cp::ansi_to_utf8(crlf_to_lf(c.text));
    // TEXT leaves the encoding to the owner, so the property is labelled with the type really
    // sent, UTF8_STRING.
    if (target == atom("TEXT")) type = utf8;
  } else if (c.has_text && target == XA_STRING) {
    data = latin1_of(crlf_to_lf(c.text));
  } else if (c.has_image && target == png) {
    data.assign(c.png.begin(), c.png.end());
  } else {
    return false;
  }
  if (data.size() > chunk_limit()) {
    // INCR: the size first, then a step each time the requestor deletes.
    XSelectInput(conn().dpy, requestor, PropertyChangeMask);
    long size = static_cast<long>(data.size());
    put(requestor, prop, atom("INCR"), 32, &size, 1);
    // At the limit the oldest transfer is dropped to make room; its requestor gets no further
    // steps.
    if (s.outgoing.size() >= kMaxOutgoing) s.outgoing.erase(s.outgoing.begin());
    // No data is sent yet. The first step goes out from on_property_deleted() once the requestor
    // has deleted the INCR property.
    s.outgoing.push_back(Outgoing{requestor, prop, type, std::move(data), 0});
    return true;
  }
  put(requestor, prop, type, 8, data.data(), data.size());
  return true;
}

void on_request(const XSelectionRequestEvent& r) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = r.requestor;
  reply.xselection.selection = r.selection;
  reply.xselection.target = r.target;
  reply.xselection.time = r.time;
  Atom prop = r.property ? r.property : r.target;  // old clients name no property
  // answer() runs only if we own the selection, and it writes the property before the notify is
  // sent, because the requestor reads the property as soon as the notify arrives.
  bool ok = ss().owned && r.selection == atom("CLIPBOARD") && answer(r.requestor, r.target, prop);
  // A property of None tells the requestor that the conversion was refused; without any reply it
  // would wait for its timeout.
  reply.xselection.property = ok ? prop : None;
  XSendEvent(conn().dpy, r.requestor, False, NoEventMask, &reply);
  XFlush(conn().dpy);
}

void on_property_deleted(const XPropertyEvent& p) {
  auto& out = ss().outgoing;
  for (auto it = out.begin(); it != out.end(); ++it) {
    if (it->requestor != p.window || it->property != p.atom) continue;
    // With a limit of 262144, 600000 bytes go out as 262144, 262144, 75712 and then 0. The entry
    // stays in the list after the last data so that the empty step can follow.
    size_t n = std::min(chunk_limit(), it->data.size() - it->pos);
    put(it->requestor, it->property, it->type, 8, it->data.data() + it->pos, n);
    it->pos += n;
    // The zero-length step ends the transfer.
    if (n == 0) out.erase(it);
    XFlush(conn().dpy);
    return;
  }
}

// Reads and deletes a property; INCR replies are followed to their end.
bool read_reply(Atom prop, Atom& type, std::string& data, int timeout_ms) {
  Conn& c = conn();
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* raw = nullptr;
  // The True argument deletes the property once it is read whole. For an INCR reply that deletion
  // is the signal for the owner to send its first step.
  if (XGetWindowProperty(c.dpy, c.helper, prop, 0, 0x7FFFFFFF / 4, True, AnyPropertyType, &type,
                         &format, &items, &after, &raw) != Success)
    return false;
  size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
  if (type != atom("INCR")) {
    if (raw) {
      if (format == 32) {
        // Format-32 items are longs on the client side; keep 32-bit values.
        for (unsigned long i = 0; i < items; ++i) {
          uint32_t v = static_cast<uint32_t>(reinterpret_cast<long*>(raw)[i]);
          data.append(reinterpret_cast<const char*>(&v), 4);
        }
      } else {
        data.assign(reinterpret_cast<char*>(raw), items * unit);
      }
      XFree(raw);
    }
    return true;
  }
  if (raw) XFree(raw);
  XFlush(c.dpy);
  for (;;) {
    XEvent ev;
    bool got = wait_for(
        [&](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == c.helper &&
                 e.xproperty.atom == prop && e.xproperty.state == PropertyNewValue;
        },
        ev, timeout_ms);
    if (!got) return false;
    raw = nullptr;
    if (XGetWindowProperty(c.dpy, c.helper, prop, 0, 0x7FFFFFFF / 4, True, AnyPropertyType, &type,
                           &format, &items, &after, &raw) != Success)
      return false;
    size_t n = items * (format == 32 ? sizeof(long) : static_cast<size_t>(format / 8));
    // The block is still freed when the limit is passed; only the append is skipped, and the read
    // then fails as a whole.
    bool too_much = data.size() + n > kMaxReply;  // more than any clipboard we take
    if (raw) {
      if (!too_much) data.append(reinterpret_cast<char*>(raw), n);
      XFree(raw);
    }
    XFlush(c.dpy);
    if (too_much) return false;
    // An empty step marks the end. `type` is overwritten at every step, so the caller sees the
    // type of this last one.
    if (n == 0) return true;
  }
}

bool convert(Atom target, Atom& type, std::string& data, int timeout_ms) {
  Conn& c = conn();
  Atom clip = atom("CLIPBOARD"), prop = atom("NB400_CLIP");
  // With no owner the request could only be refused, so the round trip is saved.
  if (XGetSelectionOwner(c.dpy, clip) == None) return false;
  // Clears what an earlier, abandoned transfer may have left, so that it is not taken for this
  // reply.
  XDeleteProperty(c.dpy, c.helper, prop);
  XConvertSelection(c.dpy, clip, target, prop, c.helper, server_time());
  XEvent ev;
  bool got = wait_for(
      [&](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == c.helper &&
               e.xselection.selection == clip;
      },
      ev, timeout_ms);
  if (!got || ev.xselection.property == None) return false;
  return read_reply(prop, type, data, timeout_ms);
}

}  // namespace

// True means the event was dealt with here. Requests and clears count only when they concern the
// helper window, which is the owner we register.
bool selection_event(const XEvent& ev) {
  if (!conn().dpy) return false;
  switch (ev.type) {
    case SelectionRequest:
      if (ev.xselectionrequest.owner != conn().helper) return false;
      on_request(ev.xselectionrequest);
      return true;
    case SelectionClear:
      if (ev.xselectionclear.window != conn().helper) return false;
      if (ev.xselectionclear.selection == atom("CLIPBOARD")) {
        // Ownership and content are dropped before the callback runs: it may call fetch_targets(),
        // which would otherwise list our old content instead of asking the new owner.
        ss().owned = false;
        ss().content = xsel::Content{};
        if (ss().lost) ss().lost();
      }
      return true;
    case PropertyNotify:
      // A deletion on a window that is neither one of ours nor the helper can only matter to an
      // INCR answer under way.
      if (ev.xproperty.state == PropertyDelete && !hwnd_of(ev.xproperty.window) &&
          ev.xproperty.window != conn().helper) {
        on_property_deleted(ev.xproperty);
        return true;
      }
      return ev.xproperty.window == conn().helper;
  }
  return false;
}

// Also forgets the on_lost() callback and any unfinished transfers, so the callback has to be
// registered again afterwards.
void selection_reset() { ss() = SelState{}; }

}  // namespace nbwin::desktop::x11

namespace nbwin::desktop::xsel {

using namespace x11;

bool available() { return std::strcmp(backend().name, "x11") == 0 && conn().dpy; }

bool offer(const Content& content) {
  if (!available()) return false;
  SelState& s = ss();
  Conn& c = conn();
  Atom clip = atom("CLIPBOARD");
  if (!content.has_text && !content.has_image) {
    // Released with the time at which it was taken: the server ignores a release older than the
    // last change of owner.
    if (s.owned) XSetSelectionOwner(c.dpy, clip, None, s.since);
    s.owned = false;
    s.content = Content{};
    XFlush(c.dpy);
    return true;
  }
  s.content = content;
  s.since = server_time();
  XSetSelectionOwner(c.dpy, clip, c.helper, s.since);
  // XSetSelectionOwner reports no failure, so the owner is read back. If another program won,
  // `owned` stays false and requests are refused.
  s.owned = XGetSelectionOwner(c.dpy, clip) == c.helper;
  return s.owned;
}

bool owned() { return available() && ss().owned; }

void on_lost(void (*fn)()) { ss().lost = fn; }

// While we own the selection the text comes straight from our content, with no X transfer and its
// line ends untouched. Otherwise UTF8_STRING is tried first and STRING second, and LF becomes
// CRLF. On failure `ansi` is left as it was.
bool fetch_text(std::string& ansi, int timeout_ms) {
  if (!available()) return false;
  if (ss().owned) {
    if (auto fill = std::move(ss().content.fill)) {
      ss().content.fill = nullptr;
      fill(ss().content);
    }
    // Tested after fill, which may have cleared the flag.
    if (!ss().content.has_text) return false;
    ansi = ss().content.text;
    return true;
  }
  Atom type = 0;
  std::string data;
  if (convert(atom("UTF8_STRING"), type, data, timeout_ms) && type == atom("UTF8_STRING")) {
    ansi = lf_to_crlf(cp::utf8_to_ansi(data));
    return true;
  }
  // read_reply() may append to the buffer, so what a failed first attempt left must go.
  data.clear();
  if (convert(XA_STRING, type, data, timeout_ms) && type == XA_STRING) {
    ansi = lf_to_crlf(ansi_of_latin1(data));
    return true;
  }
  return false;
}

bool fetch_png(std::vector<uint8_t>& png, int timeout_ms) {
  if (!available()) return false;
  if (ss().owned) {
    if (auto fill = std::move(ss().content.fill)) {
      ss().content.fill = nullptr;
      fill(ss().content);
    }
    if (!ss().content.has_image) return false;
    png = ss().content.png;
    return true;
  }
  Atom type = 0;
  std::string data;
  if (!convert(atom("image/png"), type, data, timeout_ms) || type != atom("image/png")) return false;
  png.assign(data.begin(), data.end());
  return true;
}

std::vector<std::string> fetch_targets(int timeout_ms) {
  std::vector<std::string> out;
  if (!available()) return out;
  Atom type = 0;
  std::string data;
  if (ss().owned) {
    // Our own list, as another program would read it.
    const Content& c = ss().content;
    out = {"TARGETS", "TIMESTAMP"};
    if (c.has_text) out.insert(out.end(), {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT"});
    if (c.has_image) out.push_back("image/png");
    return out;
  }
  // An owner may answer with some other type, whose bytes must not be read as atoms.
  if (!convert(atom("TARGETS"), type, data, timeout_ms) || type != XA_ATOM) return out;
  // read_reply() packs each format-32 item into 4 bytes, so 12 bytes are three atoms; an
  // incomplete item at the end is ignored.
  for (size_t i = 0; i + 4 <= data.size(); i += 4) {
    uint32_t a;
    std::memcpy(&a, data.data() + i, 4);
    if (char* name = XGetAtomName(conn().dpy, a)) {
      out.emplace_back(name);
      XFree(name);
    }
  }
  return out;
}

namespace {
cairo_status_t to_vector(void* closure, const unsigned char* data, unsigned int length) {
  auto* v = static_cast<std::vector<uint8_t>*>(closure);
  v->insert(v->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

struct Reader {
  const std::vector<uint8_t>* v;
  size_t pos;
};
cairo_status_t from_vector(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  // `pos` never exceeds the size, so the subtraction cannot wrap. A short read is an error, since
  // cairo expects exactly `length` bytes.
  if (r->v->size() - r->pos < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->v->data() + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

// An empty result means failure: bytes written before an error are thrown away, so no cut-off PNG
// is handed on.
std::vector<uint8_t> png_of(cairo_surface_t* surface) {
  std::vector<uint8_t> out;
  if (!surface || cairo_surface_write_to_png_stream(surface, &to_vector, &out) != CAIRO_STATUS_SUCCESS)
    out.clear();
  return out;
}

cairo_surface_t* surface_of_png(const std::vector<uint8_t>& png) {
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || std::memcmp(png.data(), kSig, 8) != 0) return nullptr;
  // A local is enough, as cairo reads the whole stream before the call returns.
  Reader r{&png, 0};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(&from_vector, &r);
  // On failure cairo returns an error surface, not null, and it is released like any other.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // Flatten onto white as RGB24, the desktop's bitmap.
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(out);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // Drawn over the white, so half-transparent black (alpha 128) ends up as mid grey, 127. The
  // flattened surface is the caller's to destroy.
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return out;
}

}  // namespace nbwin::desktop::xsel
