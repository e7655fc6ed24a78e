// The receiving side of drag and drop from file managers: a top-level
// window that takes files is XdndAware; a drop offering text/uri-list is
// read from the XdndSelection and handed to the layer as host paths.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "desktop/backend.h"
#include "desktop/x11/x11_internal.h"

namespace nbwin::desktop::x11 {
namespace {

// Follows one XDND drag at a time through the client messages that reach dnd_event. Enter records
// the source window and whether it offers text/uri-list, Position answers with a status, and Drop
// fetches the list by a selection conversion, decodes it with dnd_paths and passes the paths to
// input_drop. All of this shares the one Dnd behind dn(), and messages from a source other than
// the recorded one are swallowed without effect. A window has to be listed by dnd_set_aware before
// a drop on it is accepted.
constexpr long kVersion = 5;

struct Dnd {
  // Outlives single drags; the other fields describe the current drag and are reset by the next
  // Enter.
  std::set<Window> aware;
  Window source = 0;
  Window target = 0;
  bool uri_list = false;
  long version = 0;
  POINT pt{};
};

Dnd& dn() {
  static Dnd d;
  return d;
}

void send_to_source(Atom type, long l1, long l2, long l3, long l4) {
  Dnd& d = dn();
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = d.source;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  // The first long names our window in both replies, Status and Finished, so callers pass only the
  // remaining four.
  ev.xclient.data.l[0] = static_cast<long>(d.target);
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = l3;
  ev.xclient.data.l[4] = l4;
  XSendEvent(conn().dpy, d.source, False, NoEventMask, &ev);
  // The source waits for this answer, so it must not linger in the output buffer.
  XFlush(conn().dpy);
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool local_host(const std::string& host) {
  if (host.empty() || host == "localhost") return true;
  char name[256] = {};
  // The length leaves out the last byte of the zeroed buffer, so a truncated name still ends in a
  // null.
  return gethostname(name, sizeof name - 1) == 0 && host == name;
}

// Only ever sets uri_list, so the flag must have been cleared by the Enter handling first.
void read_types(Window source, long first_three[3], bool more) {
  Dnd& d = dn();
  Atom want = atom("text/uri-list");
  for (int i = 0; i < 3; ++i)
    if (static_cast<Atom>(first_three[i]) == want) d.uri_list = true;
  if (!more) return;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(conn().dpy, source, atom("XdndTypeList"), 0, 1024, False, XA_ATOM, &type,
                         &format, &items, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands out format 32 items as longs, also where long has 64 bits, so the array can be
    // read as Atoms.
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < items; ++i)
      if (atoms[i] == want) d.uri_list = true;
  }
  if (data) XFree(data);
}

bool accepts() {
  Dnd& d = dn();
  return d.uri_list && d.aware.count(d.target);
}

void on_drop(Time time) {
  Dnd& d = dn();
  Conn& c = conn();
  std::vector<std::string> paths;
  bool ok = false;
  if (accepts()) {
    Atom prop = atom("NB400_DROP"), sel = atom("XdndSelection");
    // Removes what an earlier drop may have left, so that only this conversion's data can be read
    // below.
    XDeleteProperty(c.dpy, c.helper, prop);
    XConvertSelection(c.dpy, sel, atom("text/uri-list"), prop, c.helper, time);
    XEvent ev;
    bool got = wait_for(
        [&](const XEvent& e) {
          return e.type == SelectionNotify && e.xselection.requestor == c.helper &&
                 e.xselection.selection == sel;
        },
        ev, 2000);
    // A property of None is the source's refusal to convert.
    if (got && ev.xselection.property != None) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(c.dpy, c.helper, prop, 0, 1 << 20, True, AnyPropertyType, &type,
                             &format, &items, &after, &data) == Success &&
          data && format == 8)
        paths = dnd_paths(std::string(reinterpret_cast<char*>(data), items));
      if (data) XFree(data);
    }
    HWND top = hwnd_of(d.target);
    if (top && !paths.empty()) ok = input_drop(top, d.pt, paths);
  }
  // Sent after a refusal or timeout too, so the source can end its drag; protocol versions below 2
  // have no such message.
  if (d.version >= 2)
    send_to_source(atom("XdndFinished"), ok ? 1 : 0,
                   ok ? static_cast<long>(atom("XdndActionCopy")) : 0, 0, 0);
  // Must come after the reply, which is addressed to d.source.
  d.source = 0;
  d.uri_list = false;
}

}  // namespace

std::vector<std::string> dnd_paths(const std::string& uri_list) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < uri_list.size()) {
    size_t end = uri_list.find('\n', pos);
    if (end == std::string::npos) end = uri_list.size();
    std::string line = uri_list.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.compare(0, 7, "file://") != 0) continue;
    size_t slash = line.find('/', 7);
    if (slash == std::string::npos) continue;
    if (!local_host(line.substr(7, slash - 7))) continue;
    std::string path;
    bool bad = false;
    for (size_t i = slash; i < line.size(); ++i) {
      if (line[i] != '%') {
        path.push_back(line[i]);
        continue;
      }
      int h = i + 2 < line.size() ? hex(line[i + 1]) : -1;
      int l = h >= 0 ? hex(line[i + 2]) : -1;
      // "%20" gives 2 * 16 + 0 = 32, a space. A broken escape or "%00", which would cut the path
      // short as a C string, discards the whole entry.
      if (h < 0 || l < 0 || (h == 0 && l == 0)) {
        bad = true;
        break;
      }
      path.push_back(static_cast<char>(h * 16 + l));
      i += 2;
    }
    if (!bad) out.push_back(path);
  }
  return out;
}

void dnd_set_aware(Window xw, bool aware) {
  Display* d = conn().dpy;
  if (!d || !xw) return;
  if (aware) {
    // Xlib reads format 32 data from longs, so the value must be a long and not a 32-bit integer.
    long v = kVersion;
    XChangeProperty(d, xw, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&v), 1);
    dn().aware.insert(xw);
  } else {
    XDeleteProperty(d, xw, atom("XdndAware"));
    dn().aware.erase(xw);
  }
}

bool dnd_event(const XEvent& ev) {
  // Falls through to return false, so other handlers still see the event.
  if (ev.type == DestroyNotify) dn().aware.erase(ev.xdestroywindow.window);
  if (ev.type != ClientMessage || !conn().dpy) return false;
  const XClientMessageEvent& m = ev.xclient;
  Dnd& d = dn();
  if (m.message_type == atom("XdndEnter")) {
    d = Dnd{d.aware};
    d.source = static_cast<Window>(m.data.l[0]);
    d.target = m.window;
    // A value of 0x05000001 means version 5, with bit 0 saying that the full type list is in a
    // property.
    d.version = (m.data.l[1] >> 24) & 0xFF;
    long types[3] = {m.data.l[2], m.data.l[3], m.data.l[4]};
    read_types(d.source, types, (m.data.l[1] & 1) != 0);
    return true;
  }
  if (m.message_type == atom("XdndPosition")) {
    if (static_cast<Window>(m.data.l[0]) != d.source) return true;
    d.target = m.window;
    // x is in the high half: 0x01900064 is the point (400, 100).
    d.pt = {static_cast<int>((m.data.l[2] >> 16) & 0xFFFF), static_cast<int>(m.data.l[2] & 0xFFFF)};
    bool ok = accepts();
    // Ask for every move (bit 1) so the point stays current.
    send_to_source(atom("XdndStatus"), (ok ? 1 : 0) | 2, 0, 0,
                   ok ? static_cast<long>(atom("XdndActionCopy")) : 0);
    return true;
  }
  if (m.message_type == atom("XdndLeave")) {
    if (static_cast<Window>(m.data.l[0]) == d.source) {
      d.source = 0;
      d.uri_list = false;
    }
    return true;
  }
  if (m.message_type == atom("XdndDrop")) {
    if (static_cast<Window>(m.data.l[0]) != d.source) return true;
    on_drop(static_cast<Time>(m.data.l[2]));
    return true;
  }
  return false;
}

// Forgets the aware windows as well, but leaves their XdndAware properties in place.
void dnd_reset() { dn() = Dnd{}; }

}  // namespace nbwin::desktop::x11
