// The operator information area and field functions, the queries, Reset
// System, Convert and the window services: their request routines (in the
// caller's program) and executors (in the session's program).
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include <windows.h>

#include "hllcall.h"
#include "hllevents.h"
#include "hllfields.h"
#include "whllapi.h"

namespace hll {

namespace {

// Only the ASCII ranges count, so a zero or blank letter fails this test. Callers that take those
// as a default must replace them first, as SessionOfLetter does.
bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Copies a value out through entry i of the session's pointer table; a null entry gives a zero
// value instead of a fault. The pointer belongs to the session's program, so this works only while
// running there. memcpy puts no alignment demand on the address.
template <typename T>
T read_at(const Session& x, int i) {
  T v{};
  if (const void* p = reinterpret_cast<const void*>(x.pointers[static_cast<size_t>(i)])) std::memcpy(&v, p, sizeof v);
  return v;
}
// Hands out the stored pointer itself, which may be null. Writes through it change the session's
// live data, unlike the copies that read_at returns.
template <typename T>
T* ptr_at(const Session& x, int i) {
  return reinterpret_cast<T*>(x.pointers[static_cast<size_t>(i)]);
}

// The planes and tables stay pointers into the session's own data, while the field count and first
// field are copied as they are now. Build a fresh one for each request, since a kept one would go
// stale when the session reformats its screen.
FieldSession fields_of(const Session& x) {
  FieldSession f;
  f.v = ViewOf(x);
  f.ps = ptr_at<uint8_t>(x, kHllPs);
  f.table = ptr_at<uint8_t>(x, kHllFieldTable);
  f.count = read_at<uint16_t>(x, kHllFieldCount);
  f.first = read_at<uint16_t>(x, kHllFirstField);
  f.modified = ptr_at<uint8_t>(x, kHllFieldsModified);
  f.pc_to_host = ptr_at<const uint8_t>(x, kHllPcToHost);
  return f;
}

// Returns a copy made under the lock, so the caller can go on using it after the lock is gone. An
// unknown application gets the default options.
Options options_of(uint16_t app_h) {
  Lock l;
  App* a = app_rec(app_h);
  return a ? a->opt : Options{};
}

// This only marks the whole window as needing a repaint, without erasing the background; the
// drawing itself happens when the window handles its paint message.
void repaint(const Session& x) { InvalidateRect(static_cast<HWND>(x.window), nullptr, FALSE); }

// A request on a session: made, run, read; 9 when it could not be run.
uint16_t run_request(uint16_t app_h, uint16_t session_h, uint16_t fn, uint16_t klass, uint16_t reg_h,
                     const std::function<void(Request&)>& fill, const std::function<void(Request&)>& read) {
  // From here until CallEndRequest the handle rh keeps the request in use, so each path after a
  // successful make must reach that call.
  const uint16_t rh = CallMakeRequest(app_h, session_h, fn, klass, 1);
  if (!rh) return 9;
  Request* r;
  {
    // The lock covers only the lookup and the registration handle. It is dropped before fill and
    // CallExecute, so the session's program is not kept waiting on it while it runs the request.
    Lock l;
    r = req_rec(rh);
    r->reg = reg_h;
  }
  fill(*r);
  uint16_t rc = 9;
  // read runs whenever the request was executed, even if the executor set an error code, so a
  // callback that cares must test r.rc itself. It has to run before CallEndRequest, because the
  // results live in the request. If execution failed, read is skipped and the result stays 9.
  if (CallExecute(rh)) {
    rc = r->rc;
    read(*r);
  }
  CallEndRequest(rh);
  return rc;
}

// A function on the connected session after the connection check.
uint16_t on_connected(uint16_t app_h, uint16_t fn, bool writes, const std::function<void(Request&)>& fill,
                      const std::function<void(Request&)>& read) {
  // CallConnection returns a session handle that must be given back with CallRelease, or 0, which
  // becomes return code 1. The handle is held across the whole request, so the release comes last.
  const uint16_t sh = CallConnection(app_h, writes);
  if (!sh) return 1;
  const uint16_t rc = run_request(app_h, sh, fn, 1, 0, fill, read);
  CallRelease(sh);
  return rc;
}

// The caller's string into the request.
void put_text(Request& r, const std::string& text, uint16_t position) {
  // Copies without a bounds check of its own: the text must already have passed FetchDataString
  // with the kPsMax limit, as it has in both callers.
  std::memcpy(r.data, text.data(), text.size());
  r.length = static_cast<int32_t>(text.size());
  r.position = position;
}
// The length comes out of the shared request, so it is clamped to 0..kPsMax before it sizes the
// string.
std::string text_of(const Request& r) {
  return std::string(reinterpret_cast<const char*>(r.data), static_cast<size_t>(std::clamp(r.length, 0, kPsMax)));
}

// The caller's buffer must have room for 103 bytes, the size of the image that the executor builds
// with BuildOia. With a null buffer the request still runs and only the copy is skipped.
uint16_t copy_oia(uint16_t app_h, char* data) {
  return on_connected(
      app_h, 13, false, [](Request&) {},
      [&](Request& r) {
        if (data) std::memcpy(data, r.data, 103);
      });
}

// Serves functions 15 and 33, which differ only in the executor. The connection is tested before
// the string, so an unconnected caller gets 1 even when its string is bad too; a bad string alone
// gives 2 and no request is made. rcw carries the target position in.
uint16_t write_function(uint16_t app_h, uint16_t fn, const char* data, uint16_t* length, uint16_t* rcw) {
  const Options opt = options_of(app_h);
  const uint16_t sh = CallConnection(app_h, true);
  if (!sh) return 1;
  std::string text;
  uint16_t rc = 2;
  if (FetchDataString(data, length ? *length : 0, opt, kPsMax, text) == 0)
    rc = run_request(app_h, sh, fn, 1, 0, [&](Request& r) { put_text(r, text, rcw ? *rcw : 0); }, [](Request&) {});
  CallRelease(sh);
  return rc;
}

uint16_t search_field(uint16_t app_h, const char* data, uint16_t* length, uint16_t* rcw) {
  const Options opt = options_of(app_h);
  const uint16_t given = length ? *length : 0;
  // length is both input and output: the string length is saved in given first, then the caller's
  // word is zeroed so that an early return reports no position.
  if (length) *length = 0;
  const uint16_t sh = CallConnection(app_h, false);
  if (!sh) return 1;
  std::string text;
  uint16_t rc = 2;
  if (FetchDataString(data, given, opt, kPsMax, text) == 0)
    rc = run_request(
        app_h, sh, 30, 1, 0, [&](Request& r) { put_text(r, text, rcw ? *rcw : 0); },
        [&](Request& r) {
          if (length) *length = static_cast<uint16_t>(r.position);
        });
  CallRelease(sh);
  return rc;
}

// The first two characters choose where to look and which kind of field. A blank in either place
// means the default, so two blanks act as "TA", while a null pointer acts as "T" with a blank,
// which also ends as "TA".
uint16_t find_field(uint16_t app_h, uint16_t fn, const char* data, uint16_t* length, uint16_t* rcw) {
  char where = data ? data[0] : 'T', kind = data ? data[1] : ' ';
  if (where == ' ') where = 'T';
  if (kind == ' ') kind = 'A';
  if (length) *length = 0;
  // Bad codes still go through the connection check, so that 1 for an unconnected caller takes
  // precedence over 2 for a bad argument, as in the other functions here.
  if ((where != 'T' && where != 'P' && where != 'N') || (kind != 'A' && kind != 'P' && kind != 'U')) {
    const uint16_t sh = CallConnection(app_h, false);
    if (!sh) return 1;
    CallRelease(sh);
    return 2;
  }
  return on_connected(
      app_h, fn, false,
      [&](Request& r) {
        r.data[0] = static_cast<uint8_t>(where);
        r.data[1] = static_cast<uint8_t>(kind);
        r.position = rcw ? *rcw : 0;
      },
      [&](Request& r) {
        if (length) *length = static_cast<uint16_t>(r.length);
      });
}

uint16_t copy_field_to_string(uint16_t app_h, char* data, uint16_t* length, uint16_t* rcw) {
  // The length word is the size of the caller's buffer. It goes into the request as the wanted
  // count, and the executor later overwrites r.length with the count produced, so the original is
  // kept here to bound the copy.
  const uint16_t wanted = length ? *length : 0;
  return on_connected(
      app_h, 34, false,
      [&](Request& r) {
        r.position = rcw ? *rcw : 0;
        r.length = wanted;
      },
      [&](Request& r) {
        // Codes 0 and 6 both come with data. The count is clamped to what the caller asked for: if
        // 80 bytes were wanted and r.length said 100, 80 would be copied.
        if (data && (r.rc == 0 || r.rc == 6))
          std::memcpy(data, r.data, static_cast<size_t>(std::clamp(r.length, 0, static_cast<int32_t>(wanted))));
      });
}

// ---- queries ----------------------------------------------------------------

uint16_t query_system(char* data) {
  // The block must have room for 35 bytes. Bytes 9 to 11 and 18 to 34 stay zero; VBQUERYSYSTEM
  // picks its pieces out by these same offsets, so the two must change together.
  if (!data) return 0;
  std::memset(data, 0, 35);
  std::memcpy(data, "105030193", 9);
  std::memcpy(data + 12, "UE0116", 6);
  return 0;
}

uint16_t reset_system(uint16_t app_h) {
  CleanupWork work;
  {
    Lock l;
    App* a = app_rec(app_h);
    if (!l.ok() || !a) return 0;
    // The filter selects the registrations of this task. Cleanup collects them under the lock, and
    // FinishCleanup does the remaining work after the lock is released, so keep that split.
    CleanupFilter f;
    f.task = a->task;
    f.regs = true;
    Cleanup(f, work);
    a->opt = Options{};
  }
  FinishCleanup(work);
  // 21 is the number of TROFF in the keyword list of SetSessionParameters, so a reset also
  // switches tracing off.
  CallSwitchTrace(21);
  return 0;
}

// The session's geometry and code page, read in its program.
struct Geometry {
  uint16_t rows = 0, columns = 0, code_page = 0;
  uint8_t screen_flags = 0;
  // Bit 0 of the screen flags tells whether the last row belongs to the presentation space. With
  // 25 rows and the bit clear, 24 remain; with 0 rows the result is -1, which users must clamp or
  // compare.
  int usable_rows() const { return (screen_flags & 1) ? rows : rows - 1; }
  // 25 rows of 80 columns with the bit clear give 24 * 80 = 1920 positions. The clamp turns the
  // negative product of an empty screen into 0. This must agree with ps_size.
  int size() const { return std::clamp(usable_rows() * columns, 0, kPsMax); }
};

// The executor for function 22 copies a Geometry into r.data byte for byte and this copies it
// back, so both programs must share one layout of the struct. No application connection is needed,
// only a held session handle.
uint16_t geometry(uint16_t app_h, uint16_t sh, Geometry& g) {
  return run_request(app_h, sh, 22, 0, 0, [](Request&) {},
                     [&](Request& r) { std::memcpy(&g, r.data, sizeof g); });
}

// Needs a block of at least 18 bytes whose first byte names the session; zero or blank picks the
// application's own letter. The results go in only after the request has succeeded, so a failure
// leaves the block as it was.
uint16_t query_session_status(uint16_t app_h, char* data, uint16_t* length) {
  if (!length || *length < 18) return 2;
  if (!data) return 2;
  const uint16_t sh = SessionOfLetter(app_h, static_cast<uint8_t>(data[0]));
  if (!sh) return 1;
  Geometry g;
  const uint16_t rc = geometry(app_h, sh, g);
  CallRelease(sh);
  if (rc != 0) return 9;
  const auto rows = static_cast<uint16_t>(std::max(g.usable_rows(), 0));
  data[1] = data[0];
  std::memset(data + 2, ' ', 7);
  data[9] = 'F';
  data[10] = 0;
  // The words sit at the odd offsets 11, 13 and 15, hence memcpy rather than a cast pointer.
  std::memcpy(data + 11, &rows, 2);
  std::memcpy(data + 13, &g.columns, 2);
  std::memcpy(data + 15, &g.code_page, 2);
  data[17] = 0;
  return 0;
}

// Errors come back as 9999 for a bad request and 9998 for a bad or unreachable session, because
// the normal return value is itself a column or a position. The letter must be given: this path
// uses FindSession directly, without the default letter.
uint16_t convert(uint16_t app_h, const char* data, uint16_t* length, uint16_t* rcw) {
  if (!data || (data[1] != 'P' && data[1] != 'R')) return 9999;
  const auto letter = static_cast<uint8_t>(data[0]);
  if (!is_letter(letter)) return 9998;
  uint16_t sh = 0;
  {
    Lock l;
    sh = l.ok() ? FindSession(letter) : 0;
  }
  if (!sh) return 9998;
  Geometry g;
  const uint16_t rc = geometry(app_h, sh, g);
  CallRelease(sh);
  if (rc != 0) return 9998;
  // Position to row and column: the row goes out in length and the column is the return value.
  // With 80 columns, position 161 gives row 160 / 80 + 1 = 3 and column 161 - 160 = 1. A position
  // outside the screen gives 0 for both.
  if (data[1] == 'P') {
    const int pos = rcw ? *rcw : 0;
    int row = 0, column = 0;
    if (pos >= 1 && pos <= g.size() && g.columns) {
      row = (pos - 1) / g.columns + 1;
      column = pos - (row - 1) * g.columns;
    }
    if (length) *length = static_cast<uint16_t>(row);
    return static_cast<uint16_t>(column);
  }
  // The reverse case takes the row from the low byte of length and the column from the low byte of
  // rcw. Row 3, column 1 on 80 columns gives 2 * 80 + 1 = 161; a value off the screen gives 0.
  const int row = length ? (*length & 0xFF) : 0, column = rcw ? (*rcw & 0xFF) : 0;
  int pos = 0;
  if (row >= 1 && row <= g.usable_rows() && column >= 1 && column <= g.columns) pos = (row - 1) * g.columns + column;
  if (length) *length = static_cast<uint16_t>(pos);
  return static_cast<uint16_t>(pos);
}

// ---- window services --------------------------------------------------------

// The session window of a letter whose window services the caller holds; 0
// when the session or the services are missing.
HWND serviced_window(uint16_t app_h, uint8_t letter, uint16_t* session_out = nullptr) {
  const uint16_t sh = SessionOfLetter(app_h, letter);
  if (!sh) return 0;
  HWND w = 0;
  {
    Lock l;
    Session* x = session_rec(sh);
    App* a = app_rec(app_h);
    if (x && a) {
      // A registration for function 101 under this task is the proof that the services are held.
      // FindRegistration returns it with a hold, which is released at once because only its
      // existence matters.
      if (const uint16_t rh = FindRegistration(101, a->task, x->letter, 0)) {
        w = static_cast<HWND>(x->window);
        ReleaseRecord(rh);
      }
    }
  }
  // Ownership of the session handle moves to the caller only when a window was found and
  // session_out was given; then the caller must CallRelease it. Otherwise it is released here,
  // also on failure.
  if (w && session_out) *session_out = sh;
  else CallRelease(sh);
  return w;
}

// The lock is held to the end, so the search for an existing registration and the append of a new
// one cannot be split by another program. That is what keeps one letter from being registered
// twice.
uint16_t connect_window_services(uint16_t app_h, const char* data) {
  const auto letter = static_cast<uint8_t>(data ? data[0] : 0);
  if (!is_letter(letter)) return 1;
  Lock l;
  Segment* s = segment();
  App* a = app_rec(app_h);
  if (!l.ok() || !a) return 9;
  const uint16_t sh = FindSession(letter);
  if (!sh) return 1;
  // Task 0 is passed so that a registration held by another task is found too; the comparison then
  // tells own (0 again) from foreign (11).
  if (const uint16_t rh = FindRegistration(101, 0, letter, 0)) {
    const bool own = reg_rec(rh)->task == a->task;
    ReleaseRecord(rh);
    ReleaseRecord(sh);
    if (!own) return 11;
    a->letter = letter;
    return 0;
  }
  const uint16_t rh = new_small(kTagReg);
  Reg* r = reg_rec(rh);
  // If the list cannot take the new record, the record is freed here, as nothing else refers to it
  // yet. The fields are filled in after the append, which is fine only because the lock is still
  // held.
  if (!r || !ListAppend(s->regs, rh)) {
    if (rh) free_record(rh);
    ReleaseRecord(sh);
    return 9;
  }
  r->letter = letter;
  r->session = sh;
  r->task = a->task;
  r->app = app_h;
  r->function = 101;
  ReleaseRecord(sh);
  return 0;
}

uint16_t disconnect_window_services(uint16_t app_h, const char* data) {
  const auto letter = static_cast<uint8_t>(data ? data[0] : 0);
  if (!is_letter(letter)) return 1;
  CleanupWork work;
  {
    Lock l;
    App* a = app_rec(app_h);
    if (!l.ok() || !a) return 9;
    const uint16_t sh = FindSession(letter);
    if (!sh) return 1;
    ReleaseRecord(sh);
    // This lookup names the caller's task, so services held by another application are reported as
    // 8 and left alone. The hold is released before Cleanup removes the registration by the same
    // task, letter and function.
    const uint16_t rh = FindRegistration(101, a->task, letter, 0);
    if (!rh) return 8;
    ReleaseRecord(rh);
    CleanupFilter f;
    f.task = a->task;
    f.letter = letter;
    f.function = 101;
    f.regs = true;
    Cleanup(f, work);
  }
  FinishCleanup(work);
  return 0;
}

void put32(char* p, int32_t v) { std::memcpy(p, &v, 4); }

// Fills 17 bytes: the letter, then four 32-bit values in the order left, bottom, right, top, which
// is not the member order of RECT. A letter of zero or blank means the application's default.
uint16_t query_window_coordinates(uint16_t app_h, char* data) {
  if (!data) return 1;
  HWND w = serviced_window(app_h, static_cast<uint8_t>(data[0]));
  if (!w) return 1;
  RECT rc{};
  GetWindowRect(w, &rc);
  put32(data + 1, rc.left);
  put32(data + 5, rc.bottom);
  put32(data + 9, rc.right);
  put32(data + 13, rc.top);
  return 0;
}

// Bits of the flags word at offset 2 of the window_status block. A set request reads them as
// commands, and a query reports state with the same bits, except size, move, z-order and restore.
enum : uint16_t {
  kWsSize = 0x0001, kWsMove = 0x0002, kWsZorder = 0x0004, kWsShow = 0x0008, kWsHide = 0x0010,
  kWsActivate = 0x0080, kWsDeactivate = 0x0100, kWsMinimize = 0x0400, kWsMaximize = 0x0800, kWsRestore = 0x1000,
};

int16_t get16(const char* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Unlike the coordinates query, this insists on a real letter. Option 1 changes the window and
// option 2 only reads its state back into the flags word.
uint16_t window_status(uint16_t app_h, char* data) {
  if (!data || !is_letter(static_cast<uint8_t>(data[0])) || (data[1] != 1 && data[1] != 2)) return 2;
  HWND w = serviced_window(app_h, static_cast<uint8_t>(data[0]));
  if (!w) return 1;
  if (data[1] == 2) {
    uint16_t flags = IsWindowVisible(w) ? kWsShow : kWsHide;
    flags |= GetActiveWindow() == w ? kWsActivate : kWsDeactivate;
    if (IsIconic(w)) flags |= kWsMinimize;
    if (IsZoomed(w)) flags |= kWsMaximize;
    std::memcpy(data + 2, &flags, 2);
    return 0;
  }
  const auto flags = static_cast<uint16_t>(get16(data + 2));
  const int x = get16(data + 4), y = get16(data + 6), cx = get16(data + 8), cy = get16(data + 10);
  int32_t z;
  std::memcpy(&z, data + 12, 4);
  const int screen_w = GetSystemMetrics(SM_CXSCREEN), screen_h = GetSystemMetrics(SM_CYSCREEN);
  const bool states = flags & (kWsMinimize | kWsMaximize | kWsRestore);
  // The checks from here on all come before the first window call, so a refused request leaves the
  // window untouched. A state change excludes size and move: flags 0x0402, minimize with move,
  // gives 2.
  if ((flags & (kWsSize | kWsMove)) && states) return 2;
  if ((flags & kWsMinimize) && (flags & (kWsMaximize | kWsRestore))) return 2;
  if ((flags & kWsMaximize) && (flags & kWsRestore)) return 2;
  if ((flags & kWsMove) && (x < 0 || y < 0 || x > screen_w || y > screen_h)) return 2;
  if ((flags & kWsSize) && (cx < 0 || cy < 0 || cx > screen_w || cy > screen_h)) return 2;
  if ((flags & kWsZorder) && z != 3 && z != 4) return 2;
  if (flags & kWsShow) ShowWindow(w, SW_SHOW);
  if (flags & kWsHide) ShowWindow(w, SW_HIDE);
  if (flags & kWsActivate) {
    if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
    else BringWindowToTop(w);
  }
  if (flags & kWsDeactivate) {
    ShowWindow(w, SW_HIDE);
    ShowWindow(w, SW_SHOWNOACTIVATE);
  }
  if (flags & kWsMinimize) ShowWindow(w, SW_MINIMIZE);
  if (flags & kWsMaximize) ShowWindow(w, SW_SHOWMAXIMIZED);
  if (flags & kWsRestore) ShowWindow(w, SW_RESTORE);
  // Size, move and z-order go in one call, after the show and hide steps. Parts not requested are
  // masked out with the SWP_NO flags, so their unchecked values in the block have no effect.
  if (flags & (kWsSize | kWsMove | kWsZorder)) {
    UINT how = SWP_NOACTIVATE;
    if (!(flags & kWsMove)) how |= SWP_NOMOVE;
    if (!(flags & kWsSize)) how |= SWP_NOSIZE;
    if (!(flags & kWsZorder)) how |= SWP_NOZORDER;
    SetWindowPos(w, z == 4 ? HWND_BOTTOM : HWND_TOP, x, y, cx, cy, how);
  }
  return 0;
}

uint16_t change_name(uint16_t app_h, const char* data, const uint16_t* length) {
  if (!data || (data[1] != 1 && data[1] != 2)) return 2;
  const int given = length ? *length : 0;
  // Option 1 sets a new title directly from the caller's program; option 2 restores the session's
  // own.
  if (data[1] == 1) {
    // The given length counts the letter and option bytes, so 10 leaves at most 8 characters of
    // name. A length of 0 means the name is zero-terminated, and lengths 1 and 2 leave no name and
    // give 2.
    if (given >= 64) return 2;
    // The name ends at its zero, after 61 characters, or where the length ends.
    const int limit = given == 0 ? 61 : std::min(61, given - 2);
    std::string name;
    for (int i = 0; i < limit && data[2 + i]; ++i) name += data[2 + i];
    if (name.empty()) return 2;
    HWND w = serviced_window(app_h, static_cast<uint8_t>(data[0]));
    if (!w) return 1;
    SetWindowText(w, name.c_str());
    return 0;
  }
  uint16_t sh = 0;
  // Here the session handle is wanted, not the window, so serviced_window passes it on and this
  // function releases it after the request.
  if (!serviced_window(app_h, static_cast<uint8_t>(data[0]), &sh)) return 1;
  // The session's own title lives in its program.
  const uint16_t rc = run_request(app_h, sh, 106, 0, 0, [](Request&) {}, [](Request&) {});
  CallRelease(sh);
  return rc == 0 ? 0 : 9;
}

}  // namespace

// Returns a held session handle, or 0; the caller gives it back with CallRelease. Letter 0 or
// blank is replaced by the letter stored for the application before the test for a real letter.
uint16_t SessionOfLetter(uint16_t app_h, uint8_t letter) {
  Lock l;
  App* a = app_rec(app_h);
  if (!l.ok() || !a) return 0;
  if (letter == 0 || letter == ' ') letter = a->letter;
  if (!is_letter(letter)) return 0;
  return FindSession(letter);
}

// Runs in the caller's program. The return value tells only whether the function number was
// recognised, while the function's own result goes into rc; numbers unknown here are passed on to
// DispatchEvents.
bool DispatchMore(uint16_t app_h, uint16_t fn, char* data, uint16_t* length, uint16_t* rcw, uint16_t& rc) {
  switch (fn) {
    case 13: rc = copy_oia(app_h, data); return true;
    case 14:
      rc = on_connected(
          app_h, 14, false, [&](Request& r) { r.position = rcw ? *rcw : 0; },
          [&](Request& r) {
            if (length && r.rc == 0) *length = static_cast<uint16_t>(r.length);
          });
      return true;
    case 15:
    case 33: rc = write_function(app_h, fn, data, length, rcw); return true;
    case 30: rc = search_field(app_h, data, length, rcw); return true;
    case 31:
    case 32: rc = find_field(app_h, fn, data, length, rcw); return true;
    case 34: rc = copy_field_to_string(app_h, data, length, rcw); return true;
    case 20: rc = query_system(data); return true;
    case 21: rc = reset_system(app_h); return true;
    case 22: rc = query_session_status(app_h, data, length); return true;
    case 99: rc = convert(app_h, data, length, rcw); return true;
    case 101: rc = connect_window_services(app_h, data); return true;
    case 102: rc = disconnect_window_services(app_h, data); return true;
    case 103: rc = query_window_coordinates(app_h, data); return true;
    case 104: rc = window_status(app_h, data); return true;
    case 105:
    case 106: rc = change_name(app_h, data, length); return true;
    default: return DispatchEvents(app_h, fn, data, length, rcw, rc);
  }
}

// Runs in the session's program, where the pointers of the table are valid. Arguments and results
// travel only through the request, and its fields are often reused: position and length hold an
// input first and the result afterwards.
void ExecuteMore(Request& r, const Session& x) {
  switch (r.function) {
    case 13:
      BuildOia(read_at<uint16_t>(x, kHllIndicator1), read_at<uint16_t>(x, kHllInhibited),
               read_at<uint16_t>(x, kHllIndicator3), read_at<uint16_t>(x, kHllIndicator4),
               [&] {
                 // The state index selects one word of the state table; a session without a table
                 // contributes 0.
                 const auto* table = ptr_at<const uint16_t>(x, kHllStateTable);
                 uint16_t w = 0;
                 if (table) std::memcpy(&w, table + read_at<uint8_t>(x, kHllStateIndex), 2);
                 return w;
               }(),
               r.data);
      r.rc = 0;
      break;
    case 14: {
      uint16_t value = 0;
      r.rc = static_cast<uint16_t>(QueryFieldAttribute(fields_of(x), r.position, value));
      r.length = value;
      break;
    }
    case 15:
    case 33: {
      FieldSession f = fields_of(x);
      const std::string text = text_of(r);
      r.rc = static_cast<uint16_t>(r.function == 15 ? CopyStringToPs(f, text, r.position)
                                                    : CopyStringToField(f, text, r.position));
      // Code 6 is treated like 0, as the screen has changed in both cases: the change counter goes
      // up so that watchers can notice it, and the window is repainted.
      if (r.rc == 0 || r.rc == 6) {
        ++*ptr_at<uint32_t>(x, kHllPsChanges);
        repaint(x);
      }
      break;
    }
    case 30: {
      int found = 0;
      r.rc = static_cast<uint16_t>(SearchField(fields_of(x), r.opt, text_of(r), r.position, found));
      r.position = found;
      break;
    }
    case 31:
    case 32: {
      int result = 0;
      r.rc = static_cast<uint16_t>(FindField(fields_of(x), static_cast<char>(r.data[0]), static_cast<char>(r.data[1]),
                                             r.position, r.function == 32, result));
      r.length = result;
      break;
    }
    case 34: {
      int count = 0;
      // Saved before r.length is replaced by the count actually produced.
      const int wanted = r.length;
      r.inhibited = read_at<uint16_t>(x, kHllInhibited);
      r.rc = static_cast<uint16_t>(CopyFieldToString(fields_of(x), r.opt, r.position, wanted, r.data, count));
      r.length = count;
      break;
    }
    case 22: {
      const PsView v = ViewOf(x);
      Geometry g;
      g.rows = v.rows;
      g.columns = v.columns;
      g.screen_flags = v.screen_flags;
      g.code_page = read_at<uint16_t>(x, kHllCodePage);
      std::memcpy(r.data, &g, sizeof g);
      r.rc = 0;
      break;
    }
    case 106:
      // A session without a title of its own keeps the current window text, and the request still
      // succeeds.
      if (const char* title = ptr_at<const char>(x, kHllTitle)) SetWindowText(static_cast<HWND>(x.window), title);
      r.rc = 0;
      break;
    default: ExecuteEvents(r, x); break;
  }
}

}  // namespace hll
