// The session's DDE server: topics and items, their answers, the
// conversation windows and their messages, the updates after host records,
// and the end of the conversations.
//
// DESIGN: each conversation is a hidden window owned by the control window
// (class KX400DDE.5250); its words hold the client, the condition atom and
// the condition's row and column, and the advise links live in a list of
// the program's own beside it. Nothing waits in a loop while the session
// runs: data sent with an acknowledgement request holds that link's next
// update until the acknowledgement comes (or 5 s pass), and a conversation
// the server ends waits for the client's terminate on a timer. Only the
// program's end waits, once for all its conversations together.
#include "dsp_dde.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "dsp.h"
#include "dsp_clip.h"
#include "profile.h"
#include "s5250.h"
#include "s5250kbd.h"
#include "s5250pnt.h"
#include "win/dde.h"

namespace {

constexpr const char* kService = "nb400dsp";
constexpr const char* kConversationClass = "KX400DDE.5250";
constexpr const char* kSessionClass = "KX400DSP5250";
// The same five seconds bound three waits: how long a link holds back updates for an
// acknowledgement, how long a closing conversation waits on its timer, and how long
// ShutdownDdeServer waits for all clients together.
constexpr DWORD kAnswerWaitMs = 5000;
constexpr UINT kCloseTimer = 1;
constexpr UINT kTextStartSession = 1740;
constexpr DWORD kAskAgainMs = 10000;
// 3564 is 27 rows of 132 columns, the largest position ParseDdeTopic accepts. A smaller screen
// limits an item further through the size check in ParseDdeItem.
constexpr int kMaxTextItem = 3564;
constexpr int kMaxDigits = 21;

// Defer and acknowledgement request sit at the same bits as in the client's options block, so
// on_advise can mask them straight out of the flags it received.
enum : WORD { kAdviseRelease = 0x2000, kAdviseDefer = 0x4000, kAdviseAckReq = 0x8000 };
// Byte offsets of the window words, two bytes each, so they fill bytes 0 to 9 of the extra bytes
// register_class asks for. open_conversation writes them; the handlers here work from the
// Conversation record instead.
enum : int { kWordClient = 0, kWordAdvise = 2, kWordCondition = 4, kWordRow = 6, kWordColumn = 8 };

struct AdviseLink {
  ATOM item = 0;            // the link's own reference to the item name
  std::string name;
  WORD flags = 0;
  bool awaiting = false;    // data went out with an acknowledgement request
  // Tick count of the send that asked for the acknowledgement. It has a meaning only while
  // awaiting is set.
  DWORD since = 0;
  bool dirty = false;       // an update was held back meanwhile
};

// Lives in g_server.conversations under its window's handle, from open_conversation until
// WM_DESTROY erases it. The condition atom and each link's item atom are references this record
// owns, and they are given back at that point.
struct Conversation {
  HWND client = 0;
  std::vector<AdviseLink> links;
  ATOM condition = 0;
  std::string condition_text;
  int row = 0, column = 0;
  bool closing = false;     // our terminate went out; the client's is awaited
};

struct Server {
  std::map<HWND, Conversation> conversations;
  int count = 0;
  // First characters of the user's number separators, read by InitDdeSupport. A NUL means there is
  // no such separator, and number_text then skips the comparison.
  char thousands = ',', decimal = '.';
  // Set while the question box of initiate_other_device is open. The box runs its own message
  // loop, so another initiate can arrive before the first is answered.
  bool asking = false;
  int asked_device = 0;
  DWORD asked_at = 0;
  bool subscribed = false;
} g_server;

// Gives an empty string for atom 0 and for a failed lookup; the item parser refuses that like any
// other bad name.
std::string atom_text(ATOM atom) {
  char buf[256] = "";
  if (!atom || !GlobalGetAtomName(atom, buf, sizeof buf)) return {};
  return buf;
}

bool session_runs() {
  const DspState& d = dsp_state();
  return d.session && d.session_running;
}

// The screen's rows and columns as DDE names them (the message row is not
// part of it).
int screen_rows() { return std::max(0, s5250_model().rows - 1); }
int screen_columns() { return s5250_model().columns; }

// All three low attribute bits set means non-display: 0x27 & 7 is 7, while 0x20 & 7 is 0. Without
// an attribute plane no cell counts as hidden.
bool non_display(const S5250Model& m, int cell) {
  return m.attribute_plane && (m.attribute_plane[cell] & 7) == 7;
}

// Gives exactly one character per cell, so offsets in an answer match offsets on the screen.
// Control codes and hidden cells come out as blanks, which keeps non-display text such as
// passwords out of the answers.
char cell_text(const S5250Model& m, int cell) {
  const uint8_t c = m.host_to_pc[m.ps[static_cast<size_t>(cell)]];
  return c < 0x20 || non_display(m, cell) ? ' ' : static_cast<char>(c);
}

// Digits from `p` up to one of the characters `stops` (nullptr: the end of
// the text); their count must lie in 1..max.
bool digits_until(const char*& p, const char* stops, int max, int& value) {
  // On success `p` rests on the stop character, not behind it, and the caller steps over it. On
  // failure `p` may already have moved, so a caller has to give up or keep its own start.
  const char* start = p;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
  const int n = static_cast<int>(p - start);
  if (n < 1 || n > max) return false;
  // The end of the text is no stop character (strchr would find its NUL).
  if (stops && (!*p || !std::strchr(stops, *p))) return false;
  if (!stops && *p) return false;
  value = ParseDdeNumber(start, static_cast<size_t>(n));
  // ParseDdeNumber gives 0 both for a bad number and for zero itself, so a row, column or length
  // of 0 is refused here.
  return value != 0;
}

// "R<r>C<c>:" at the start of `p`, the letters in either case.
bool row_column(const char*& p, int& row, int& column) {
  // "R05C012:T10" gives row 5 and column 12 and leaves `p` on the T. Rows have at most two digits
  // and columns three; whether they lie on the screen is for the caller to check.
  if (*p != 'R' && *p != 'r') return false;
  ++p;
  if (!digits_until(p, "Cc", 2, row)) return false;
  ++p;
  if (!digits_until(p, ":", 3, column)) return false;
  ++p;
  return true;
}

// Reads the cells from right to left, then writes the digits out from left to right. Going
// backwards lets the decimals be counted as the digits already taken when the point is met.
std::string number_text(const DdeItem& item) {
  const S5250Model& m = s5250_model();
  const Server& s = g_server;
  const int size = s5250_screen_size(m);
  std::string digits;  // rightmost first
  bool negative = false;
  int screen_decimals = -1;
  auto take = [&](uint8_t ch) {
    if (ch < 0x20) ch = ' ';
    // Blanks count as zeros, so an empty field reads as 0. The thousands separator is tested
    // before the decimal one and is dropped without being counted.
    if (ch == ' ') ch = '0';
    if (s.thousands && ch == static_cast<uint8_t>(s.thousands)) return;
    if (s.decimal && ch == static_cast<uint8_t>(s.decimal)) {
      screen_decimals = static_cast<int>(digits.size());
      return;
    }
    if (digits.size() < kMaxDigits) digits += static_cast<char>(ch);
  };
  int last = item.offset + item.length - 1;
  // An 'S' item has its sign in the cell after its last digit, outside the item's own length. That
  // cell is compared with the screen size first, because an item may end on the last cell.
  if (item.kind == 'S') {
    const int sign = item.offset + item.length;
    negative = sign < size && cell_text(m, sign) == '-';
  } else {
    uint8_t code = m.ps[static_cast<size_t>(last)];
    if (non_display(m, last)) code = 0x40;
    // In an 'N' item the last digit can carry the sign: host codes D0 to D9 are the digits 0 to 9
    // of a negative number. 0xD5 becomes 0xF5, a 5, and the result gets a minus. This needs the
    // raw host code, so the last cell is taken before the loop over the others.
    if (code >= 0xD0 && code <= 0xD9) {
      negative = true;
      code = static_cast<uint8_t>(0xF0 + (code - 0xD0));
    }
    take(m.host_to_pc[code]);
    --last;
  }
  for (int cell = last; cell >= item.offset; --cell) take(static_cast<uint8_t>(cell_text(m, cell)));
  const int n = static_cast<int>(digits.size());
  // A decimal point found on the screen outranks the decimals named in the item.
  const int d = screen_decimals >= 0 ? screen_decimals : item.decimals;
  // With digits 12345 and two decimals, n is 5 and whole is 3, which gives 123.45. If there are
  // more decimals than digits, no separator is written.
  const bool separator = d > 0 && d <= n;
  const int whole = separator ? n - d : n;
  std::string out = negative ? "-" : "";
  bool started = false;
  for (int pos = 0; pos < n; ++pos) {
    const char digit = digits[static_cast<size_t>(n - 1 - pos)];
    if (separator && pos == whole) out += s.decimal ? s.decimal : '.';
    // Leading zeros are dropped, but the last digit before the separator stays: 00045 with two
    // decimals gives 0.45, not .45.
    if (pos < whole && !started && digit == '0' && pos < whole - 1) continue;
    started = true;
    out += digit;
  }
  return out;
}

// ---- Conversations ----------------------------------------------------------

Conversation* conversation(HWND window) {
  // Null for a window without an entry, which includes the time CreateWindow is still running, as
  // the entry is made afterwards. The pointer stays good while other entries come and go, but not
  // past the DestroyWindow of its own window.
  auto it = g_server.conversations.find(window);
  return it == g_server.conversations.end() ? nullptr : &it->second;
}

bool condition_holds(const Conversation& c) {
  return !c.condition || ScreenTextMatches(c.condition_text.c_str(), c.row, c.column);
}

bool post(HWND to, UINT msg, HWND from, LPARAM lp) { return PostMessage(to, msg, static_cast<WPARAM>(from), lp); }

// The atom travels with the acknowledgement and then belongs to the client. Only when the post
// fails does the reference remain here to be deleted.
void ack(HWND window, HWND client, WORD status, ATOM item) {
  if (!post(client, WM_DDE_ACK, window, MAKELONG(status, item)) && item) GlobalDeleteAtom(item);
}

// A negative acknowledgement; when it cannot go, what it would have handed
// back is freed here.
void RejectDdeMessage(HWND window, HWND client, HGLOBAL data, ATOM item) {
  // When the post succeeds, the block and the atom stay with the client, which frees them on a
  // negative answer. Freeing them here as well would release them twice.
  if (!post(client, WM_DDE_ACK, window, MAKELONG(0, item))) {
    if (data) GlobalFree(data);
    if (item) GlobalDeleteAtom(item);
  }
}

// A client whose window is gone ends its conversation.
void drop_if_client_gone(HWND window, const Conversation& c) {
  // DestroyWindow runs WM_DESTROY before it returns, and that erases the Conversation. After this
  // call a caller must return without touching `c`, its links or any reference into them.
  if (!IsWindow(c.client)) DestroyWindow(window);
}

// WM_DDE_DATA with the item's answer; false when it could not go (the atom
// and block are freed then).
bool SendDdeData(HWND window, HWND client, ATOM item, const std::string& name, bool empty, bool defer,
                 bool ackreq, bool response) {
  // A deferred link gets a null block: the client learns that the item changed and asks for the
  // value with a request.
  HGLOBAL data = 0;
  if (!defer) {
    DdeItem parsed;
    // The name is parsed again at each send because the screen size may have changed since the
    // link was made. An item that no longer fits is answered as empty.
    const bool valid = ParseDdeItem(name.c_str(), parsed);
    const std::string text = DdeItemText(parsed, empty || !valid);
    data = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, static_cast<DWORD>(DDE_BLOCK_VALUE + text.size() + 1));
    void* p = data ? GlobalLock(data) : nullptr;
    if (!p) {
      if (data) GlobalFree(data);
      GlobalDeleteAtom(item);
      return false;
    }
    // DDE_FRELEASE hands the block to the client, so it is not freed here once the post succeeds.
    // The response bit distinguishes the answer to a request from an advise update.
    DdeSetBlockHeader(p, static_cast<WORD>((response ? DDE_FRESPONSE : 0) | DDE_FRELEASE | (ackreq ? DDE_FACKREQ : 0)),
                      CF_TEXT);
    std::memcpy(DdeBlockValue(p), text.c_str(), text.size() + 1);
    GlobalUnlock(data);
  }
  if (!post(client, WM_DDE_DATA, window, MAKELONG(data, item))) {
    if (data) GlobalFree(data);
    GlobalDeleteAtom(item);
    return false;
  }
  return true;
}

// One advise link's data. While an acknowledgement is awaited the update
// waits (and goes when it comes); after 5 s the wait is given up.
bool send_link(HWND window, Conversation& c, AdviseLink& link, bool empty) {
  const DWORD now = GetTickCount();
  if (link.awaiting) {
    // The unsigned subtraction gives the right elapsed time even when the tick count wraps to 0
    // between the two readings.
    if (now - link.since < kAnswerWaitMs) {
      // One flag is enough for any number of held updates, since the text is read from the screen
      // at sending. Holding counts as success; false is kept for a send that failed.
      link.dirty = true;
      return true;
    }
    link.awaiting = false;
  }
  link.dirty = false;
  const bool ackreq = link.flags & kAdviseAckReq;
  // Each message takes a new reference to the item atom, because the receiver deletes the one it
  // gets. Sending link.item itself would use up the link's own reference.
  if (!SendDdeData(window, c.client, GlobalAddAtom(link.name.c_str()), link.name, empty,
                   link.flags & kAdviseDefer, ackreq, false))
    return false;
  if (ackreq) {
    link.awaiting = true;
    link.since = now;
  }
  return true;
}

void send_links(HWND window) {
  Conversation* c = conversation(window);
  // While the condition does not hold nothing is sent, so the client keeps the last value it
  // received.
  if (!c || c->closing || !condition_holds(*c)) return;
  for (size_t i = 0; i < c->links.size(); ++i) {
    if (!send_link(window, *c, c->links[i], false)) {
      // The loop must end here: if the client is gone, this call has destroyed the conversation
      // together with the vector being walked.
      drop_if_client_gone(window, *c);
      return;
    }
  }
}

void remove_link(Conversation& c, size_t i) {
  GlobalDeleteAtom(c.links[i].item);
  c.links.erase(c.links.begin() + static_cast<std::ptrdiff_t>(i));
}

// Comparing atoms is enough: equal names, whatever their case, share one global atom while a
// reference to it exists, and the link's own reference keeps it in existence.
int find_link(const Conversation& c, ATOM item) {
  for (size_t i = 0; i < c.links.size(); ++i)
    if (c.links[i].item == item) return static_cast<int>(i);
  return -1;
}

void on_advise(HWND window, Conversation& c, LPARAM lp) {
  HGLOBAL options = LOWORD(lp);
  const ATOM item = HIWORD(lp);
  WORD flags = 0;
  UINT format = 0;
  // If the block cannot be locked, the format stays 0, which is not CF_TEXT, and the advise is
  // refused below.
  if (const void* p = GlobalLock(options)) {
    flags = DdeBlockFlags(p);
    format = DdeBlockFormat(p);
    GlobalUnlock(options);
  }
  if (format != CF_TEXT) {
    RejectDdeMessage(window, c.client, options, item);
    return;
  }
  // A second advise for the same item changes the flags of the existing link, so one item does not
  // get two links and double updates.
  int i = find_link(c, item);
  if (i < 0) {
    const std::string name = atom_text(item);
    DdeItem parsed;
    if (!item || !ParseDdeItem(name.c_str(), parsed)) {
      RejectDdeMessage(window, c.client, options, item);
      return;
    }
    AdviseLink link;
    // The link needs a reference of its own, as the one in the message goes back to the client
    // with the acknowledgement.
    link.item = GlobalAddAtom(name.c_str());
    link.name = name;
    c.links.push_back(link);
    i = static_cast<int>(c.links.size()) - 1;
  }
  if (!post(c.client, WM_DDE_ACK, window, MAKELONG(DDE_FACK, item))) {
    GlobalFree(options);
    GlobalDeleteAtom(item);
    drop_if_client_gone(window, c);
    return;
  }
  // Taken only now, after push_back, which may move the vector's elements.
  AdviseLink& link = c.links[static_cast<size_t>(i)];
  link.flags = static_cast<WORD>(kAdviseRelease | (flags & (kAdviseDefer | kAdviseAckReq)));
  link.awaiting = false;
  // Accepting the advise makes the options block the server's to free. It has to follow the post
  // above, because a refused advise leaves the block with the client.
  GlobalFree(options);
  // The first data goes at once, and with awaiting just cleared it is not held back. If the
  // condition does not hold it goes out empty, unlike later updates, which are left out.
  if (!send_link(window, c, link, !condition_holds(c))) drop_if_client_gone(window, c);
}

void on_unadvise(HWND window, Conversation& c, LPARAM lp) {
  const UINT format = LOWORD(lp);
  const ATOM item = HIWORD(lp);
  WORD status = 0;
  // Format 0 stands for all formats, and item 0 for all links. A named item without a link leaves
  // status at 0, a negative acknowledgement.
  if (format == 0 || format == CF_TEXT) {
    if (!item) {
      while (!c.links.empty()) remove_link(c, c.links.size() - 1);
      status = DDE_FACK;
    } else if (const int i = find_link(c, item); i >= 0) {
      remove_link(c, static_cast<size_t>(i));
      status = DDE_FACK;
    }
  }
  ack(window, c.client, status, item);
}

void on_request(HWND window, Conversation& c, LPARAM lp) {
  const UINT format = LOWORD(lp);
  const ATOM item = HIWORD(lp);
  const std::string name = atom_text(item);
  DdeItem parsed;
  if (format == CF_TEXT && ParseDdeItem(name.c_str(), parsed)) {
    // SendDdeData takes over the atom of the request and sends or frees it, so no ack follows on
    // this path. No acknowledgement is asked for, so no link starts waiting.
    if (!SendDdeData(window, c.client, item, name, !condition_holds(c), false, false, true))
      drop_if_client_gone(window, c);
    return;
  }
  ack(window, c.client, 0, item);
}

void on_poke(HWND window, Conversation& c, LPARAM lp) {
  HGLOBAL data = LOWORD(lp);
  const ATOM item = HIWORD(lp);
  WORD flags = 0;
  UINT format = 0;
  std::string text;
  const void* p = data ? GlobalLock(data) : nullptr;
  if (p) {
    const DWORD size = GlobalSize(data);
    flags = DdeBlockFlags(p);
    format = DdeBlockFormat(p);
    // The value is copied out while the block is locked. strnlen is bounded by the block's size,
    // so a value without its NUL does not read past the end; a block with just a header leaves the
    // text empty.
    if (size > DDE_BLOCK_VALUE) {
      const char* value = reinterpret_cast<const char*>(static_cast<const BYTE*>(p) + DDE_BLOCK_VALUE);
      text.assign(value, strnlen(value, size - DDE_BLOCK_VALUE));
    }
    GlobalUnlock(data);
  }
  DdeItem parsed;
  int result = kPokeItem;
  if (p && format == CF_TEXT && ParseDdeItem(atom_text(item).c_str(), parsed))
    result = condition_holds(c) ? RunDdePoke(parsed, text) : kPokeField;
  if (result == kPokeDone) {
    // The text was copied above, so the block can go, but only if the client gave it away with
    // DDE_FRELEASE. After a refusal below it stays with the client, unless the answer cannot be
    // posted.
    if (flags & DDE_FRELEASE) GlobalFree(data);
    ack(window, c.client, DDE_FACK, item);
    return;
  }
  if (!post(c.client, WM_DDE_ACK, window, MAKELONG(result == kPokeLocked ? DDE_FBUSY : 0, item))) {
    if (data) GlobalFree(data);
    if (item) GlobalDeleteAtom(item);
  }
}

void on_execute(HWND window, Conversation& c, LPARAM lp) {
  HGLOBAL commands = HIWORD(lp);
  std::string text;
  if (const char* p = commands ? static_cast<const char*>(GlobalLock(commands)) : nullptr) {
    text.assign(p, strnlen(p, GlobalSize(commands)));
    GlobalUnlock(commands);
  }
  // A failed condition borrows kExecNoSession merely to get status 0. Only a full key queue is
  // reported as busy, which tells the client that it may try again.
  const int result = condition_holds(c) ? RunDdeExecute(text) : kExecNoSession;
  const WORD status = result == kExecDone ? DDE_FACK : result == kExecFull ? DDE_FBUSY : 0;
  // The command block travels back in the acknowledgement for the client to free, whether or not
  // the commands ran.
  if (!post(c.client, WM_DDE_ACK, window, MAKELONG(status, commands)) && commands) GlobalFree(commands);
}

// The acknowledgement of data sent with a request for one.
void on_ack(HWND window, Conversation& c, LPARAM lp) {
  const ATOM item = HIWORD(lp);
  const int i = find_link(c, item);
  if (item) GlobalDeleteAtom(item);
  if (i < 0) return;
  AdviseLink& link = c.links[static_cast<size_t>(i)];
  // The acknowledgement's status is not looked at: a negative one ends the wait too. awaiting has
  // to be cleared before send_link, or the held update would be held again.
  const bool held = link.awaiting && link.dirty;
  link.awaiting = false;
  if (held && condition_holds(c) && !send_link(window, c, link, false)) drop_if_client_gone(window, c);
}

// The server ends the conversation: the client's terminate is awaited on a
// timer, never in a loop.
void begin_close(HWND window, Conversation& c) {
  // A second close request must not send a second terminate or restart the timer.
  if (c.closing) return;
  c.closing = true;
  // Without a posted terminate or a timer nothing would end the wait, so the window goes at once.
  // `c` may therefore be gone when this returns.
  if (!post(c.client, WM_DDE_TERMINATE, window, 0) || !SetTimer(window, kCloseTimer, kAnswerWaitMs, nullptr))
    DestroyWindow(window);
}

// What a closing conversation receives is not acted on; what it carries is
// freed as the receiver would have freed it.
void discard(UINT msg, LPARAM lp) {
  switch (msg) {
    case WM_DDE_ADVISE:
    case WM_DDE_POKE:
      if (LOWORD(lp)) GlobalFree(static_cast<HGLOBAL>(LOWORD(lp)));
      [[fallthrough]];
    case WM_DDE_UNADVISE:
    case WM_DDE_REQUEST:
    case WM_DDE_ACK:
      if (HIWORD(lp)) GlobalDeleteAtom(HIWORD(lp));
      break;
    case WM_DDE_EXECUTE:
      if (HIWORD(lp)) GlobalFree(static_cast<HGLOBAL>(HIWORD(lp)));
      break;
    default:
      break;
  }
}

bool register_class() {
  WNDCLASS probe{};
  // The class is registered with the first conversation and found again by the later ones;
  // registering it twice would fail.
  if (GetClassInfo(dsp_state().instance, kConversationClass, &probe)) return true;
  WNDCLASS wc{};
  wc.lpfnWndProc = &FDDEWNDPROC;
  wc.cbWndExtra = 14;
  wc.hInstance = dsp_state().instance;
  wc.lpszClassName = kConversationClass;
  return RegisterClass(&wc) != 0;
}

void open_conversation(HWND client, const std::string& topic, const DdeTopic& t) {
  const DspState& d = dsp_state();
  if (!d.control || !register_class()) return;
  // A hidden window the control window owns: only top-level windows are
  // reachable from other programs of the desktop.
  HWND window = CreateWindow(kConversationClass, "", WS_POPUP, 0, 0, 0, 0, d.control, 0, d.instance, nullptr);
  if (!window) return;
  Conversation c;
  c.client = client;
  if (t.condition) {
    c.condition = GlobalAddAtom(t.text.c_str());
    c.condition_text = t.text;
    c.row = t.row;
    c.column = t.column;
  }
  SetWindowWord(window, kWordClient, static_cast<WORD>(client));
  SetWindowWord(window, kWordAdvise, 0);
  SetWindowWord(window, kWordCondition, c.condition);
  SetWindowWord(window, kWordRow, static_cast<WORD>(c.row));
  SetWindowWord(window, kWordColumn, static_cast<WORD>(c.column));
  // The entry has to exist before the client hears of the window: FDDEWNDPROC discards DDE
  // messages to a window that has no conversation.
  g_server.conversations[window] = c;
  ++g_server.count;
  // An initiate is answered by SendMessage, not by a post. The two atoms are new references which
  // the client deletes.
  SendMessage(client, WM_DDE_ACK, static_cast<WPARAM>(window),
              MAKELONG(GlobalAddAtom(kService), GlobalAddAtom(topic.c_str())));
}

struct SessionWindows {
  int wanted = 0;
  bool found = false;
  int lowest = 0;
};

BOOL CALLBACK find_sessions(HWND window, LPARAM lp) {
  auto* s = reinterpret_cast<SessionWindows*>(lp);
  char cls[41] = "";
  GetClassName(window, cls, sizeof cls);
  // Every path returns TRUE because the enumeration has to see all session windows before lowest
  // can be relied on. Word 0 of such a window is its device number, and values outside 1 to 32 are
  // passed over.
  if (std::strcmp(cls, kSessionClass) != 0) return TRUE;
  const int n = static_cast<int16_t>(GetWindowWord(window, 0));
  if (n < 1 || n > 32) return TRUE;
  if (n == s->wanted) s->found = true;
  if (!s->lowest || n < s->lowest) s->lowest = n;
  return TRUE;
}

// A client asked for a session this instance does not serve: that
// session's instance answers; when it does not run, the instance of the
// lowest running device offers to start it.
void initiate_other_device(int device) {
  const DspState& d = dsp_state();
  SessionWindows s;
  s.wanted = device;
  EnumWindows(&find_sessions, reinterpret_cast<LPARAM>(&s));
  // Each instance reaches this point for the same initiate, and the test lets one of them go on.
  // With devices 2 and 5 running and 7 asked for, device 2 shows the question and 5 stays silent.
  if (s.found || s.lowest != d.device || !session_runs()) return;
  Server& g = g_server;
  // One question at a time, and a client that keeps asking is not asked
  // about again at once.
  const DWORD now = GetTickCount();
  if (g.asking || (g.asked_device == device && now - g.asked_at < kAskAgainMs)) return;
  const std::string text = dsp_text(kTextStartSession);
  if (text.empty()) return;
  g.asking = true;
  const int answer = MessageBox(d.control, text.c_str(), d.caption.c_str(), MB_ICONEXCLAMATION | MB_YESNO);
  g.asking = false;
  g.asked_device = device;
  // Taken after the box closes, so the ten seconds run from the answer and not from the question.
  g.asked_at = GetTickCount();
  if (answer != IDYES) return;
  char command[40];
  std::snprintf(command, sizeof command, "nb400dsp.exe /N%d", device);
  if (WinExec(command, SW_SHOWNORMAL) < 32) MessageBeep(0);
}

void on_record_ended(void*) { DdeScreenUpdated(); }

// ---- Poke and execute -------------------------------------------------------

bool keyboard_locked() {
  const S5250Model& m = s5250_model();
  return s5250_keyboard_locked(m) || m.keyboard_inhibited;
}

// Whether a field of this shift type takes the PC character.
bool shift_takes(int shift, char ch) {
  // The text "12-3" passes for type 3 but fails for types 5 and 7, which take digits alone. Type 1
  // refuses it for its digits.
  const bool digit = ch >= '0' && ch <= '9';
  const bool letter = std::isalpha(static_cast<unsigned char>(ch)) != 0;
  switch (shift) {
    case 1: return letter || ch == ',' || ch == '.' || ch == '-' || ch == ' ';
    case 3: return digit || ch == '+' || ch == ',' || ch == '.' || ch == '-' || ch == ' ';
    case 5:
    case 7: return digit;
    default: return true;
  }
}

int find_function_row(const std::string& name) {
  const KeyTables& t = key_tables();
  for (int row = 1; row < t.function_count; ++row)
    if (lstrcmpi(kbf_name(row).c_str(), name.c_str()) == 0) return row;
  return -1;
}

// `value` depends on `kind`: a PC character code, a row of the function table, or a menu command
// id.
struct ExecStep {
  enum Kind { Character, Function, Command } kind;
  unsigned value;
};

// "Command(n)" or "Command n"; 0 when the name is not a command.
unsigned command_number(const std::string& name) {
  static constexpr char kWord[] = "command";
  // The name must be longer than the seven letters of the word, so `rest` has at least one
  // character and front() and back() are valid. "Command(12)" leaves "(12)" and then "12".
  if (name.size() <= sizeof kWord - 1 || lstrcmpi(name.substr(0, sizeof kWord - 1).c_str(), kWord) != 0) return 0;
  std::string rest = name.substr(sizeof kWord - 1);
  if (rest.front() == '(' && rest.back() == ')') rest = rest.substr(1, rest.size() - 2);
  else if (rest.front() == ' ') rest = rest.substr(1);
  else return 0;
  const int n = ParseDdeNumber(rest.c_str(), rest.size());
  // ParseDdeNumber allows up to 999999, but a menu command id has 16 bits.
  return n > 0 && n <= 0xFFFF ? static_cast<unsigned>(n) : 0;
}

// Translates the whole string before anything runs; an unknown name or an unclosed bracket refuses
// all of it. "A[[" gives the characters A and [, and a bracketed name gives one function or
// command step.
bool parse_execute(const std::string& s, std::vector<ExecStep>& out) {
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '[') {
      if (i + 1 < s.size() && s[i + 1] == '[') {
        out.push_back({ExecStep::Character, '['});
        i += 2;
        continue;
      }
      const size_t close = s.find(']', i);
      if (close == std::string::npos) return false;
      const std::string name = s.substr(i + 1, close - i - 1);
      if (const unsigned n = command_number(name)) {
        out.push_back({ExecStep::Command, n});
      } else {
        const int row = find_function_row("[" + name + "]");
        if (row < 0) return false;
        out.push_back({ExecStep::Function, static_cast<unsigned>(row)});
      }
      i = close + 1;
      continue;
    }
    // Control characters, such as line ends between commands, are skipped without an error.
    if (static_cast<uint8_t>(c) >= 0x20) out.push_back({ExecStep::Character, static_cast<uint8_t>(c)});
    ++i;
  }
  return true;
}

bool menu_has(unsigned id) {
  const DspState& d = dsp_state();
  HMENU menu = d.session ? GetMenu(d.session) : 0;
  // Falls back to the session's stored menu when the window carries none at the moment. The test
  // is for presence alone, so a greyed entry counts as present.
  if (!menu) menu = d.menu;
  return menu && GetMenuState(menu, id, MF_BYCOMMAND) != static_cast<UINT>(-1);
}

int queue_character(uint8_t ch) {
  for (const KeyRecord& r : kbd_char_records(ch)) {
    const int answer = QueueKeyEntry(r);
    if (answer == 1 || answer == 2) return answer;
  }
  return 0;
}

}  // namespace

// ---- Names and answers ------------------------------------------------------

int ParseDdeNumber(const char* text, size_t length) {
  // Six digits keep the value at 999999 or less, well inside an int. As 0 also means failure,
  // callers treat it as not valid.
  if (!text || length == 0 || length > 6) return 0;
  int value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool ParseDdeItem(const char* name, DdeItem& out) {
  // The result is filled in only once the whole name has been accepted; a refused name leaves the
  // default item.
  out = DdeItem{};
  if (!name) return false;
  if (lstrcmpi(name, "Cursor") == 0) {
    out.kind = 'C';
    return true;
  }
  static constexpr const char* kSystemItems[] = {"SysItems", "Topics", "Status", "Formats"};
  for (int i = 0; i < 4; ++i) {
    if (lstrcmpi(name, kSystemItems[i]) == 0) {
      // The kinds '1' to '4' follow the order of the table above, and DdeItemText switches on
      // them, so the two must change together.
      out.kind = static_cast<char>('1' + i);
      return true;
    }
  }
  // The shortest screen item is seven characters, as in "R1C1:T1".
  if (std::strlen(name) < 7) return false;
  const char* p = name;
  int row = 0, column = 0;
  if (!row_column(p, row, column)) return false;
  const int rows = screen_rows(), columns = screen_columns();
  if (row > rows || column > columns) return false;
  // Cells count from 0 while DDE positions count from 1: R5C12 on 80 columns is 4 * 80 + 11 = 331.
  const int offset = (row - 1) * columns + column - 1;
  const int size = rows * columns;
  const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  ++p;
  DdeItem item;
  item.kind = kind;
  item.offset = offset;
  switch (kind) {
    case 'T':
      if (!digits_until(p, nullptr, 4, item.length) || item.length > kMaxTextItem) return false;
      break;
    case 'N':
    case 'S':
      if (!digits_until(p, std::strchr(p, '.') ? "." : nullptr, 2, item.length) || item.length > kMaxDigits)
        return false;
      if (*p == '.') {
        ++p;
        // digits_until refuses zero, so a decimals part that begins with 0, as in "N9.0", needs
        // this path of its own.
        if (*p == '0') {
          while (*p == '0') ++p;
          if (*p && !digits_until(p, nullptr, 6, item.decimals)) return false;
          item.decimals = 0;
        } else if (!digits_until(p, nullptr, 6, item.decimals)) {
          return false;
        }
      }
      break;
    case 'R': {
      int row2 = 0, column2 = 0;
      if (!digits_until(p, "Cc", 2, row2)) return false;
      ++p;
      if (!digits_until(p, nullptr, 3, column2)) return false;
      // Both corners on the screen.
      if (row2 < row || column2 < column || row2 > rows || column2 > columns) return false;
      // A rectangle uses the two number fields differently: length holds its rows and decimals its
      // columns. "R2C5:R4C14" gives 3 rows and 10 columns.
      item.length = row2 - row + 1;
      item.decimals = column2 - column + 1;
      if (offset + item.length > size) return false;
      out = item;
      return true;
    }
    default:
      return false;
  }
  // An item may run over the end of a row into the next, but not past the last cell of the screen.
  if (offset + item.length > size) return false;
  out = item;
  return true;
}

std::string DdeItemText(const DdeItem& item, bool empty) {
  const S5250Model& m = s5250_model();
  std::string out;
  switch (item.kind) {
    case '1': out = "SysItems\tTopics\tStatus\tFormats\tCursor"; break;
    case 'C':
      if (!empty && m.columns) {
        char rc[16];
        // The reverse of the offset made in ParseDdeItem: cursor 331 on 80 columns gives R5C12.
        // The test of m.columns above prevents a division by zero.
        std::snprintf(rc, sizeof rc, "R%dC%d", m.cursor / m.columns + 1, m.cursor % m.columns + 1);
        out = rc;
      }
      break;
    case '2':
      out = "System";
      if (session_runs()) {
        char n[8];
        std::snprintf(n, sizeof n, "\t%02d", dsp_state().device);
        out += n;
      }
      break;
    case '3': out = "Ready"; break;
    case '4': out = "TEXT"; break;
    case 'T':
      if (empty) break;
      for (int i = 0; i < item.length; ++i) {
        const int cell = item.offset + i;
        out += cell_text(m, cell);
        // A line end goes in after each last column, except behind the item's last cell, where the
        // return below adds one. 160 cells from column 1 on 80 columns give two lines, each ended
        // once.
        if ((cell + 1) % m.columns == 0 && i != item.length - 1) out += "\r\n";
      }
      break;
    case 'R': {
      if (empty) return {};
      const uint8_t opt = profile_state().profile.copy_opt;
      // Returned directly, without the line end that the other kinds get. The profile's copy
      // options decide how rows and columns are separated.
      return FormatScreenText(item.offset, item.length, item.decimals, opt & kCopyOptCr, opt & kCopyOptTab);
    }
    case 'N':
    case 'S':
      if (!empty) out = number_text(item);
      break;
    default: break;
  }
  return out + "\r\n";
}

// Case matters, and an empty text matches at any position on the screen. A text that would run
// past the last cell does not match.
bool ScreenTextMatches(const char* text, int row, int column) {
  const S5250Model& m = s5250_model();
  const int rows = screen_rows(), columns = screen_columns();
  if (!text || row < 1 || column < 1 || row > rows || column > columns) return false;
  const int start = (row - 1) * columns + column - 1;
  const int n = static_cast<int>(strnlen(text, 254));
  if (start + n > rows * columns) return false;
  for (int i = 0; i < n; ++i) {
    const int cell = start + i;
    uint8_t code = m.ps[static_cast<size_t>(cell)];
    // Hidden cells show nothing to anybody, a condition included.
    if (code < 0x40 || non_display(m, cell)) code = 0x40;
    if (m.host_to_pc[code] != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

DdeTopic ParseDdeTopic(const char* topic) {
  DdeTopic t;
  if (!topic || !*topic || lstrcmpi(topic, "System") == 0) {
    t.kind = DdeTopic::System;
    return t;
  }
  const char* p = topic;
  if (std::isdigit(static_cast<unsigned char>(*p))) {
    const char* start = p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    const int n = ParseDdeNumber(start, static_cast<size_t>(p - start));
    if (n < 1 || n > 32) return t;
    t.device = n;
    // At most two digits belong to the device, so "03R1C2:MENU" goes on at the R with device 3 and
    // a condition.
    p = start + std::min<ptrdiff_t>(2, p - start);
    if (!*p) {
      t.kind = DdeTopic::Device;
      return t;
    }
  }
  int row = 0, column = 0;
  // These are the limits of the largest screen, not of the current one; ScreenTextMatches checks
  // the real size each time the condition is tested.
  if (!row_column(p, row, column) || row > 27 || column > 132 || !*p) return DdeTopic{};
  t.kind = DdeTopic::Device;
  t.condition = true;
  t.row = row;
  t.column = column;
  t.text = p;
  return t;
}

// All checks come before the first write, so a refused poke leaves the screen and the field as
// they were.
int RunDdePoke(const DdeItem& item, const std::string& value) {
  if (!session_runs()) return kPokeNoSession;
  if (item.kind != 'T') return kPokeItem;
  std::string text = value;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (static_cast<int>(text.size()) > item.length) return kPokeField;
  if (keyboard_locked()) return kPokeLocked;
  S5250Model& m = s5250_model();
  int field = -1;
  for (int f = 0; f < m.field_count; ++f)
    if (item.offset >= s5250_field_start(m, f) && item.offset <= s5250_field_end(m, f)) field = f;
  if (field < 0) return kPokeField;
  uint8_t* entry = s5250_field(m, field);
  const int last = item.offset + item.length - 1;
  // The item may start inside the field but must end in it too, or the poke would write over cells
  // that belong to something else.
  if ((entry[kFeFfw1] & kFfwBypass) || last > s5250_field_end(m, field)) return kPokeField;
  const int shift = entry[kFeFfw1] & kFfwShiftMask;
  const bool monocase = (entry[kFeFfw2] & 0x20) && key_tables().loaded;
  std::string host;
  for (const char c : text) {
    if (static_cast<uint8_t>(c) < 0x20 || !shift_takes(shift, c)) return kPokeChars;
    uint8_t code = m.pc_to_host[static_cast<uint8_t>(c)];
    // A zero in the table means that the code has no replacement and stays as it is.
    if (monocase && key_tables().monocase[code]) code = key_tables().monocase[code];
    host += static_cast<char>(code);
  }
  // The value replaces the item's cells: what it does not cover is emptied.
  for (int i = 0; i < item.length; ++i)
    m.ps[static_cast<size_t>(item.offset + i)] = i < static_cast<int>(host.size()) ? static_cast<uint8_t>(host[static_cast<size_t>(i)]) : 0;
  // The modified data tag makes the field count as changed, as typing into it would, so that a
  // host read returns it.
  entry[kFeFfw1] |= kFfwMdt;
  m.fields_modified = true;
  ++m.ps_changes;
  if (dsp_state().session) paint_repaint_cells(item.offset, last);
  return kPokeDone;
}

int RunDdeExecute(const std::string& commands) {
  if (!session_runs()) return kExecNoSession;
  std::vector<ExecStep> steps;
  // Syntax, menu ids and room for the keys are all checked before the first step runs, so a
  // refused string has typed nothing.
  if (!parse_execute(commands, steps)) return kExecSyntax;
  int keys = 0;
  for (const ExecStep& s : steps) {
    if (s.kind == ExecStep::Command) {
      if (!menu_has(s.value)) return kExecNoCommand;
    } else {
      ++keys;
    }
  }
  // With a ring of 32, 4 keys waiting and an action pending, the room is 32 - 1 - 4 + 0 = 27;
  // without the pending action it is 28. Commands do not count, as they go through the window's
  // message queue.
  const KbdState& k = kbd_state();
  // The first key may become the pending action, the rest wait in the ring.
  const int room = k.ring_size - 1 - kbd_typeahead_count() + (k.vKEY.cls ? 0 : 1);
  if (keys > room) return kExecFull;
  for (const ExecStep& s : steps) {
    switch (s.kind) {
      case ExecStep::Character: queue_character(static_cast<uint8_t>(s.value)); break;
      case ExecStep::Function: QueueFunction(s.value); break;
      case ExecStep::Command:
        PostMessage(dsp_state().session, WM_COMMAND, static_cast<WPARAM>(s.value), 0);
        break;
    }
  }
  return kExecDone;
}

// ---- Server -----------------------------------------------------------------

void InitDdeSupport() {
  Server& s = g_server;
  char buf[8];
  GetProfileString("intl", "sThousand", ",", buf, sizeof buf);
  // Only the first character is used. An empty setting leaves a NUL here, which turns that
  // separator off.
  s.thousands = buf[0];
  GetProfileString("intl", "sDecimal", ".", buf, sizeof buf);
  s.decimal = buf[0];
  // Subscribing again is harmless; the session's events may have been
  // cleared since the last start.
  s5250_events().record_ended.subscribe(&on_record_ended);
  s.subscribed = true;
  dsp_state().dde = true;
}

int DdeConversationCount() { return g_server.count; }

void DdeInitiate(HWND client, ATOM application, ATOM topic) {
  if (!dsp_state().dde || !application || !client) return;
  if (lstrcmpi(atom_text(application).c_str(), kService) != 0) return;
  const std::string name = topic ? atom_text(topic) : "System";
  const DdeTopic t = ParseDdeTopic(name.c_str());
  if (t.kind == DdeTopic::Invalid) return;
  // A topic for another device is not served here. Without a condition it may lead to the offer to
  // start that session; with one it is ignored.
  if (t.device && t.device != dsp_state().device) {
    if (!t.condition) initiate_other_device(t.device);
    return;
  }
  if (t.kind == DdeTopic::Device && !session_runs()) return;
  // A condition without a device decides which session answers, so the text must be on the screen
  // now. With a device named the conversation opens anyway and the condition is tested for each
  // message.
  if (t.condition && !t.device && !ScreenTextMatches(t.text.c_str(), t.row, t.column)) return;
  open_conversation(client, name, t);
}

void DdeScreenUpdated() {
  std::vector<HWND> windows;
  // The handles are copied first because an update can destroy its conversation and erase it from
  // the map during the walk. FDDESCRUPD looks each one up again.
  for (const auto& [w, c] : g_server.conversations) windows.push_back(w);
  for (HWND w : windows) FDDESCRUPD(w, 0);
}

void ShutdownDdeServer(HWND) {
  Server& s = g_server;
  std::vector<HWND> windows;
  for (auto& [w, c] : s.conversations) windows.push_back(w);
  for (HWND w : windows)
    if (Conversation* c = conversation(w)) begin_close(w, *c);
  // One wait for all the clients' terminates together.
  const DWORD start = GetTickCount();
  while (!s.conversations.empty() && GetTickCount() - start < kAnswerWaitMs) {
    MSG msg;
    bool any = false;
    // Only terminates are taken from the queue, so the close timers do not fire in here; the
    // loop's own time limit replaces them.
    while (PeekMessage(&msg, 0, WM_DDE_TERMINATE, WM_DDE_TERMINATE, PM_REMOVE)) {
      any = true;
      DispatchMessage(&msg);
    }
    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  windows.clear();
  // Clients that did not answer in time lose their windows now, and WM_DESTROY releases their
  // atoms. This has to come before UnregisterClass, which fails while a window of the class
  // exists.
  for (auto& [w, c] : s.conversations) windows.push_back(w);
  for (HWND w : windows) DestroyWindow(w);
  s.conversations.clear();
  s.count = 0;
  UnregisterClass(kConversationClass, dsp_state().instance);
  if (s.subscribed) s5250_events().record_ended.unsubscribe(&on_record_ended);
  s.subscribed = false;
  dsp_state().dde = false;
}

extern "C" BOOL FDDESCRUPD(HWND window, LPARAM) {
  Conversation* c = conversation(window);
  if (!c) return TRUE;
  if (!session_runs()) {
    // WM_CLOSE starts the terminate exchange and does not destroy the window at once, so the
    // client is told that the session has ended.
    SendMessage(window, WM_CLOSE, 0, 0);
    return TRUE;
  }
  send_links(window);
  return TRUE;
}

extern "C" BOOL FDDECLSPROC(HWND window, LPARAM) {
  SendMessage(window, WM_CLOSE, 0, 0);
  return TRUE;
}

extern "C" LRESULT FDDEWNDPROC(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  Conversation* c = conversation(window);
  const bool dde = msg >= WM_DDE_FIRST && msg <= WM_DDE_LAST;
  // Only the conversation's own client is heard.
  if (dde && (!c || static_cast<HWND>(wParam) != c->client)) {
    // A terminate carries no block or atom, so there is nothing to free for it.
    if (msg != WM_DDE_TERMINATE) discard(msg, lParam);
    return 0;
  }
  if (dde && c->closing) {
    if (msg == WM_DDE_TERMINATE) DestroyWindow(window);
    else discard(msg, lParam);
    return 0;
  }
  // DDE messages without a conversation have returned above, so the DDE cases may use `c`
  // unchecked. The others, which also arrive during creation, must test it.
  switch (msg) {
    case WM_CREATE: return 0;
    case WM_DDE_ADVISE: on_advise(window, *c, lParam); return 0;
    case WM_DDE_UNADVISE: on_unadvise(window, *c, lParam); return 0;
    case WM_DDE_REQUEST: on_request(window, *c, lParam); return 0;
    case WM_DDE_POKE: on_poke(window, *c, lParam); return 0;
    case WM_DDE_EXECUTE: on_execute(window, *c, lParam); return 0;
    case WM_DDE_ACK: on_ack(window, *c, lParam); return 0;
    case WM_DDE_TERMINATE:
      // The client ended the conversation: its terminate is answered with one of ours, and nothing
      // further is awaited.
      post(c->client, WM_DDE_TERMINATE, window, 0);
      DestroyWindow(window);
      return 0;
    case WM_CLOSE:
      if (c) begin_close(window, *c);
      return 0;
    case WM_TIMER:
      if (wParam == kCloseTimer) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      KillTimer(window, kCloseTimer);
      if (c) {
        while (!c->links.empty()) remove_link(*c, c->links.size() - 1);
        if (c->condition) GlobalDeleteAtom(c->condition);
        // The single place where an entry leaves the map one by one, whichever way the window
        // ends, so atoms and count are settled here. `c` is invalid from here on.
        g_server.conversations.erase(window);
        g_server.count = std::max(0, g_server.count - 1);
      }
      return 0;
    default:
      return DefWindowProc(window, msg, wParam, lParam);
  }
}
