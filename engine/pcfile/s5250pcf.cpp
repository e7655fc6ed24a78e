// The host-driven PC file service: the request poll, the decoding of
// request screens and encoding of answers, and the file operations on the
// platform's DOS file functions.
#include "s5250pcf.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "s5250.h"
#include "s5250kbd.h"
#include "s5250sts.h"
#include "win/dirs.h"
#include "win/dospath.h"
#include "win/file.h"
#include "win/text.h"
#include "win/time.h"

namespace {

PcfState g_pcf;
std::string g_drives = kPcfDefaultDrives;

bool pcf_drive_given(char letter) {
  return letter >= 'A' && letter <= 'Z' && g_drives.find(letter) != std::string::npos;
}

S5250Model& M() { return s5250_model(); }
DWORD now() { return GetTickCount(); }
bool iconic() { return s5250_iconic(); }

void show_blocks() {
  ++M().status_changes;
  if (!iconic()) s5250_events().status_changed();
}

// The size header: "DOS " in EBCDIC, then in ASCII.
constexpr uint8_t kSignature[8] = {0xC4, 0xD6, 0xE2, 0x40, 0x44, 0x4F, 0x53, 0x20};
constexpr uint8_t kInitAnswer[10] = {0x51, 0x50, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x04, 0x00};
constexpr uint32_t kMaxReportedSize = 0xFFFFFF;

// The answer: `length` bytes of the request buffer, written coded at `at`.
uint8_t* answer(int length, int at) {
  PcfState& s = g_pcf;
  std::fill(s.request.begin(), s.request.begin() + length, 0);
  s.answer_length = length;
  s.answer_at = at;
  return s.request.data();
}
void answer_status(int length, int at, uint8_t status) { answer(length, at)[1] = status; }

void close_file() {
  PcfState& s = g_pcf;
  if (s.file_open) _lclose(s.file);
  s.file = HFILE_ERROR;
  s.file_open = false;
}

// The real path of `host`, which may not exist yet (its directory must).
bool real_path(const std::string& host, std::string& out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p(host);
  fs::path r = fs::canonical(p, ec);
  if (ec) {
    if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) return false;
    r = fs::canonical(p.parent_path(), ec);
    if (ec) return false;
    r /= p.filename();
  }
  out = r.string();
  return true;
}

bool inside(const std::string& path, const std::string& dir, bool strictly = false) {
  if (dir.empty()) return false;
  if (path == dir) return !strictly;
  const std::string prefix = dir == "/" ? dir : dir + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

// The drive map decides first: a path that leaves its drive or names an
// unmapped drive never reaches the file functions. Then the host's file
// must lie (links resolved) in the folder of a drive the user gave the
// service, and never in the program directory (the host would replace the
// program's modules) or the per-user folder (the settings, WIN.INI and the
// drive map), unless the drive's folder is one of its own inside it.
// Directories are not the service's to move (`files_only`: a rename's
// source, a delete).
bool path_allowed(const std::string& oem, bool files_only) {
  namespace fs = std::filesystem;
  std::string full;
  if (nbwin::dos::qualify(oem, full) != 0 || !pcf_drive_given(full[0])) return false;
  std::string host, real, root, real_root, prog, user;
  if (nbwin::dos::to_host(full, host) != 0 || !real_path(host, real)) return false;
  if (!nbwin::dos::drive_root(full[0], root) || !real_path(root, real_root)) return false;
  if (!inside(real, real_root)) return false;  // C:\WINDOWS, which is not C:'s folder
  if (real_path(nbwin::dirs::program_dir(), prog) && inside(real, prog)) return false;
  if (real_path(nbwin::dirs::user_dir(), user) && inside(real, user) &&
      !inside(real_root, user, true))
    return false;
  std::error_code ec;
  if (files_only && fs::is_directory(fs::path(real), ec)) return false;
  return true;
}

bool open_file(const std::string& oem, bool write, bool create) {
  PcfState& s = g_pcf;
  close_file();
  s.parked = false;
  if (!path_allowed(oem, false)) return false;
  const HFILE h = create ? _lcreat(oem.c_str(), 0) : _lopen(oem.c_str(), write ? OF_WRITE : OF_READ);
  if (h == HFILE_ERROR) return false;
  s.file = h;
  s.file_open = true;
  s.name = oem;
  s.reopen_write = write;
  return true;
}


// Host characters up to `max`, ending at the first below '!', as ANSI.
std::string host_text(std::span<const uint8_t> chars, size_t max) {
  std::string text;
  for (size_t i = 0; i < chars.size() && i < max; ++i) {
    const uint8_t c = M().host_to_pc[chars[i]];
    if (c < '!') break;
    text.push_back(static_cast<char>(c));
  }
  return text;
}

std::string to_oem(const std::string& ansi) {
  std::string oem(ansi.size(), '\0');
  if (!ansi.empty()) AnsiToOemBuff(ansi.c_str(), oem.data(), static_cast<UINT>(ansi.size()));
  return oem;
}

// Where a name without a directory goes. The Windows directory is out of
// the service's reach, so it is the root of the first drive the user gave.
std::string home_dir() {
  if (g_drives.empty()) return "";
  return std::string(1, g_drives[0]) + ":\\";
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Request bytes from `from` on: the host characters of a name.
std::span<const uint8_t> request_from(int from) {
  const PcfState& s = g_pcf;
  if (from >= s.request_length) return {};
  return std::span<const uint8_t>(s.request.data() + from, static_cast<size_t>(s.request_length - from));
}

// ---- Operations ---------------------------------------------------------------

void op_initialise() {
  PcfState& s = g_pcf;
  s.transfer = false;
  s.alternate = s.request_length > 11 && s.request[11] == 0xF8;
  CloseHostFile(false);
  s.parked = false;
  std::memcpy(answer(10, 660), kInitAnswer, sizeof kInitAnswer);
  s.closed = false;
  s.blocks = 0;
  show_blocks();
}

void op_create(const std::string* oem, bool size_header, int length, int at) {
  PcfState& s = g_pcf;
  s.size_header = false;
  s.first_block_done = false;
  s.remaining = 0;
  answer(length, at);
  if (!oem || !open_file(*oem, true, true)) {
    s.request[1] = kPcfFailed;
    return;
  }
  s.size_header = size_header;
}

void op_open_read(const std::string* oem, bool size_header, int at) {
  PcfState& s = g_pcf;
  s.size_header = false;
  s.first_block_done = false;
  s.remaining = 0;
  uint8_t* a = answer(10, at);
  if (!oem || !open_file(*oem, false, false)) {
    a[1] = kPcfFailed;
    return;
  }
  const LONG end = _llseek(s.file, 0, 2);
  if (end < 0 || _llseek(s.file, 0, 0) != 0) {
    close_file();
    a[1] = kPcfFailed;
    return;
  }
  uint32_t size = static_cast<uint32_t>(end);
  if (size_header) size = (size & ~0x3FFu) + 2048;
  // The answer holds 24 bits; a larger file is refused rather than
  // reported with a wrong size.
  if (static_cast<uint32_t>(end) > kMaxReportedSize || size > kMaxReportedSize) {
    close_file();
    a[1] = kPcfFailed;
    return;
  }
  s.size_header = size_header;
  a[3] = static_cast<uint8_t>(size >> 16);
  a[4] = static_cast<uint8_t>(size >> 8);
  a[5] = static_cast<uint8_t>(size);
}

void op_read() {
  PcfState& s = g_pcf;
  ++s.blocks;
  show_blocks();
  s.transfer = true;
  uint8_t* a = answer(4 + kPcfBlock, 645);
  if (!s.file_open) {
    a[1] = kPcfFailed;
    return;
  }
  uint8_t* data = a + 4;
  if (s.size_header && !s.first_block_done) {
    s.first_block_done = true;
    const LONG end = _llseek(s.file, 0, 2);
    if (end < 0 || _llseek(s.file, 0, 0) != 0) {
      a[1] = kPcfFailed;
      return;
    }
    const uint32_t size = static_cast<uint32_t>(end);
    std::memset(data, 0x20, kPcfBlock);
    std::memcpy(data, kSignature, sizeof kSignature);
    data[23] = static_cast<uint8_t>(size >> 16);
    data[24] = static_cast<uint8_t>(size >> 24);
    data[25] = static_cast<uint8_t>(size);
    data[26] = static_cast<uint8_t>(size >> 8);
    a[2] = kPcfBlock >> 8;
    a[3] = kPcfBlock & 0xFF;
    return;
  }
  const UINT n = _lread(s.file, data, kPcfBlock);
  if (n == static_cast<UINT>(HFILE_ERROR)) {
    a[1] = kPcfFailed;
    return;
  }
  int count = static_cast<int>(n);
  if (count == kPcfBlock) {
    a[1] = kPcfOk;
  } else {
    a[1] = count ? kPcfLast : kPcfEof;
    if (s.size_header) {
      close_file();
      if (count) {
        std::memset(data + count, 0xFE, static_cast<size_t>(kPcfBlock - count));
        count = kPcfBlock;
      }
    }
  }
  a[2] = static_cast<uint8_t>(count >> 8);
  a[3] = static_cast<uint8_t>(count);
}

void op_write() {
  PcfState& s = g_pcf;
  ++s.blocks;
  show_blocks();
  s.transfer = true;
  // The count is the host's: it must lie within the data the request
  // carried (at most one block), or nothing is written.
  int count = s.request_length >= 5 ? (s.request[3] << 8 | s.request[4]) : -1;
  const int carried = s.request_length - 5;
  const uint8_t* data = s.request.data() + 5;
  std::array<uint8_t, kPcfBlock> block{};
  const bool fits = count >= 0 && count <= carried && count <= kPcfBlock;
  if (fits) std::memcpy(block.data(), data, static_cast<size_t>(count));
  if (!s.file_open || !fits) {
    answer_status(2, 1817, kPcfFailed);
    return;
  }
  answer(2, 1817);
  if (!s.first_block_done) {
    s.first_block_done = true;
    const bool header = count >= 27 && std::memcmp(block.data(), kSignature, sizeof kSignature) == 0;
    if (header) {
      s.remaining = static_cast<uint32_t>(block[23] | block[24] << 8) << 16 |
                    static_cast<uint32_t>(block[25] | block[26] << 8);
      s.size_header = true;
      return;
    }
    // Size-header mode asked for, but the host sent no header: the data
    // is written as a plain file rather than cut to a size never given.
    s.size_header = false;
  }
  if (s.size_header) count = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(count), s.remaining));
  if (count > 0) {
    const UINT n = _lwrite(s.file, reinterpret_cast<const char*>(block.data()), static_cast<UINT>(count));
    if (n != static_cast<UINT>(count)) {
      s.request[1] = kPcfFailed;
      return;
    }
  }
  if (s.size_header) s.remaining -= static_cast<uint32_t>(count);
}

void op_rename(const std::string* from, const std::string* to, int at) {
  uint8_t* a = answer(2, at);
  if (!from || !to || !path_allowed(*from, true) || !path_allowed(*to, false) ||
      _dos_rename(from->c_str(), to->c_str()) != 0) {
    a[1] = kPcfFailed;
  }
}

void op_delete(const std::string* oem, int at) {
  uint8_t* a = answer(2, at);
  if (!oem || !path_allowed(*oem, true) || _dos_remove(oem->c_str()) != 0) a[1] = kPcfFailed;
}

// The answer of an operation while the service is closed: 0x0D 0x00 (a
// close 0x00 0xFF) in its usual length and place; false for codes that
// have no answer.
bool closed_answer(uint8_t op, uint8_t sub) {
  auto closed = [](int length, int at) { answer(length, at)[0] = kPcfServiceClosed; };
  switch (op) {
    case kPcfRename: closed(2, 671); return true;
    case kPcfCreate: case kPcfDelete: closed(2, 659); return true;
    case kPcfOpen:
      if (sub != 1 && sub != 2) return false;
      closed(10, 660);
      return true;
    case kPcfClose: answer_status(2, 647, kPcfFailed); return true;
    case kPcfRead: closed(4 + kPcfBlock, 645); return true;
    case kPcfWrite: closed(2, 1817); return true;
    case kPcfRenameLong: closed(2, 938); return true;
    case kPcfCreateLong: case kPcfDeleteLong: closed(2, 792); return true;
    case kPcfOpenLong:
      if (sub != 1 && sub != 17 && sub != 2 && sub != 18) return false;
      closed(10, 793);
      return true;
    default: return false;
  }
}

// A name of the request, or nullptr when it cannot be formed.
struct Names {
  std::string a, b;
  bool ok_a = false, ok_b = false;
  const std::string* first() const { return ok_a ? &a : nullptr; }
  const std::string* second() const { return ok_b ? &b : nullptr; }
};

bool short_at(int drive_at, int name_at, std::string& out) {
  const PcfState& s = g_pcf;
  if (name_at + 11 > s.request_length) return false;
  return pcf_short_name(s.request[static_cast<size_t>(drive_at)],
                        std::span<const uint8_t>(s.request.data() + name_at, 11), out);
}

void carry_out() {
  PcfState& s = g_pcf;
  const uint8_t op = s.request[2];
  const uint8_t sub = s.request_length > 3 ? s.request[3] : 0;
  s.answer_length = 0;
  if (op == kPcfOpen && sub == 0) {
    op_initialise();
    return;
  }
  if (s.closed) {
    closed_answer(op, sub);
    return;
  }
  Names n;
  switch (op) {
    case kPcfRename:
      n.ok_a = short_at(3, 4, n.a);
      n.ok_b = short_at(3, 15, n.b);
      op_rename(n.first(), n.second(), 671);
      break;
    case kPcfCreate:
      n.ok_a = short_at(3, 4, n.a);
      op_create(n.first(), false, 2, 659);
      break;
    case kPcfOpen:
      n.ok_a = short_at(4, 5, n.a);
      if (sub == 1) op_create(n.first(), false, 10, 660);
      else if (sub == 2) op_open_read(n.first(), false, 660);
      break;
    case kPcfClose: CloseHostFile(true); break;
    case kPcfDelete:
      n.ok_a = short_at(3, 4, n.a);
      op_delete(n.first(), 659);
      break;
    case kPcfRead: op_read(); break;
    case kPcfWrite: op_write(); break;
    case kPcfRenameLong:
      n.ok_a = pcf_long_name(request_from(3), n.a);  // at most 128 characters: bytes 3-130
      n.ok_b = n.ok_a && pcf_rename_target(n.a, request_from(131), n.b);
      op_rename(n.first(), n.second(), 938);
      break;
    case kPcfCreateLong:
      n.ok_a = pcf_long_name(request_from(3), n.a);
      op_create(n.first(), false, 2, 792);
      break;
    case kPcfOpenLong:
      n.ok_a = pcf_long_name(request_from(4), n.a);
      if (sub == 1 || sub == 17) op_create(n.first(), sub == 17, 10, 793);
      else if (sub == 2 || sub == 18) op_open_read(n.first(), sub == 18, 793);
      break;
    case kPcfDeleteLong:
      n.ok_a = pcf_long_name(request_from(3), n.a);
      op_delete(n.first(), 792);
      break;
    default: break;  // no answer; Enter is still pressed
  }
}

void reopen_parked() {
  PcfState& s = g_pcf;
  const std::string name = s.name;
  const uint32_t position = s.parked_position;
  s.parked = false;
  if (!open_file(name, s.reopen_write, false)) return;
  if (_llseek(s.file, static_cast<LONG>(position), 0) != static_cast<LONG>(position)) {
    close_file();
    return;
  }
  s.blocks = static_cast<int>(position / kPcfBlock);
  show_blocks();
}

void press_enter() {
  KbdState& k = kbd_state();
  const KeyAction kept = k.vKEY;
  k.vKEY = KeyAction{kKcAid, 0xF1, 0, 0};
  RunKeyAction();
  k.vKEY = kept;
  g_pcf.last_enter = now();
}

void park() {
  PcfState& s = g_pcf;
  const LONG position = _llseek(s.file, 0, 1);
  const bool write = s.reopen_write;
  CloseHostFile(false);
  if (position < 0) return;  // the position is lost; the next request finds no file
  s.reopen_write = write;
  s.parked_position = static_cast<uint32_t>(position);
  s.parked = true;
}

void stamp() { g_pcf.last_step = now(); }

}  // namespace

PcfState& pcf_state() { return g_pcf; }

void pcf_set_drives(std::string_view letters) {
  std::string d;
  for (char c : letters) {
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u >= 'A' && u <= 'Z' && d.find(u) == std::string::npos) d.push_back(u);
  }
  g_drives = d;
}

std::string pcf_drives() { return g_drives; }

bool pcf_path_reachable(const std::string& oem) { return path_allowed(oem, false); }

void pcf_reset() {
  close_file();
  g_pcf = PcfState{};
}

void pcf_install_hooks() {
  // The marker screen's stamp is the time of the last service step: both
  // hold typed keys for a while.
  s5250_events().marker_screen_seen.subscribe([](void*) { g_pcf.last_step = now(); });
}

// ---- Coding -----------------------------------------------------------------

int pcf_decode(std::span<const uint8_t> cells, int cell_count, std::span<uint8_t> out) {
  int produced = 0;
  for (int g = 0; g * 8 < cell_count; ++g) {
    const size_t base = static_cast<size_t>(g) * 8;
    if (base + 8 > cells.size()) break;
    const uint8_t flags = cells[base];
    for (int k = 0; k < 7; ++k) {
      if (static_cast<size_t>(produced) >= out.size()) return produced;
      const uint8_t c = cells[base + 1 + static_cast<size_t>(k)];
      out[static_cast<size_t>(produced++)] = (flags & (0x40 >> k)) ? c : static_cast<uint8_t>(c + 0x80);
    }
  }
  return produced;
}

int pcf_encode(std::span<const uint8_t> bytes, bool alternate, std::span<uint8_t> cells) {
  const size_t n = bytes.size();
  const size_t need = n + (n + 6) / 7;
  if (need > cells.size()) return 0;
  size_t at = 0;
  for (size_t i = 0; i < n; i += 7) {
    const size_t flags_at = at++;
    unsigned flags = 1;
    for (size_t k = 0; k < 7; ++k) {
      flags <<= 1;
      if (i + k >= n) continue;
      const uint8_t b = bytes[i + k];
      const bool plus = b < 0x40 || (alternate && b == 0xFF);
      if (!plus) flags |= 1;
      cells[at++] = plus ? static_cast<uint8_t>(b + 0x80) : b;
    }
    uint8_t f = static_cast<uint8_t>(flags);
    if (alternate && f == 0xFF) f = 0x7F;
    cells[flags_at] = f;
  }
  return static_cast<int>(at);
}

// ---- Names ------------------------------------------------------------------

bool pcf_short_name(uint8_t drive, std::span<const uint8_t> host_chars, std::string& oem) {
  if (drive < 1 || drive > 26 || host_chars.size() < 11) return false;
  const std::string name = host_text(host_chars.first(8), 8);
  const std::string ext = host_text(host_chars.subspan(8, 3), 3);
  if (name.empty()) return false;
  // Eight and three name characters: nothing in them may reach another
  // directory or drive.
  for (char c : name + ext)
    if (c == '\\' || c == '/' || c == ':' || c == '.') return false;
  const char letter = static_cast<char>('A' + drive - 1);
  oem = to_oem(std::string(1, letter) + ":\\" + name + "." + ext);
  return true;
}

bool pcf_long_name(std::span<const uint8_t> host_chars, std::string& oem) {
  std::string path = host_text(host_chars, kPcfMaxPath);
  if (path.empty()) return false;
  const bool absolute = is_sep(path[0]) || (path.size() >= 2 && path[1] == ':');
  if (!absolute) {
    const std::string dir = home_dir();
    if (dir.empty()) return false;
    path = dir + path;
  }
  // A longer path would have to be cut, which names another file.
  if (path.size() > kPcfMaxPath) return false;
  oem = to_oem(path);
  return true;
}

bool pcf_rename_target(const std::string& old_oem, std::span<const uint8_t> host_chars,
                       std::string& oem) {
  std::string name = host_text(host_chars, kPcfMaxPath);
  if (name.empty()) return false;
  const bool full = is_sep(name[0]) || (name.size() >= 3 && name[1] == ':' && is_sep(name[2]));
  std::string path;
  if (full) {
    path = to_oem(name);
  } else {
    if (name.size() >= 2 && name[1] == ':') name = name.substr(2);
    if (name.empty()) return false;
    const size_t cut = old_oem.find_last_of("\\/:");
    path = (cut == std::string::npos ? std::string() : old_oem.substr(0, cut + 1)) + to_oem(name);
  }
  if (path.size() > kPcfMaxPath) return false;
  oem = path;
  return true;
}

// ---- The poll ---------------------------------------------------------------

void CloseHostFile(bool with_answer) {
  PcfState& s = g_pcf;
  if (!with_answer) {
    close_file();
    return;
  }
  S5250Model& m = M();
  s.blocks = 0;
  s.transfer = false;
  const bool was_open = s.file_open;
  const bool failed = was_open && _lclose(s.file) != 0;
  s.file = HFILE_ERROR;
  s.file_open = false;
  s.parked = false;
  show_blocks();
  // The repaint held back while the service ran, once a painter is there.
  S5250Events& ev = s5250_events();
  if (m.screen_changed && !iconic() && ev.repaint_due.has_subscribers()) {
    ev.repaint_due(S5250Damage{1, m.rows});
    m.screen_changed = false;
    ev.cursor_moved();
  }
  answer_status(2, 647, failed ? kPcfFailed : kPcfOk);
  s.closed = true;
}

void PollScreenFileRequest() {
  PcfState& s = g_pcf;
  S5250Model& m = M();
  const uint8_t state = m.ps[kPcfStateCell];
  if (m.ps[kPcfMarkerCell] != kPcfMarker || (state != kPcfWaiting && state != kPcfAnswered)) {
    if (s.file_open && nb_tick_elapsed(s.last_step, now()) > kPcfIdleMs) park();
    return;
  }
  if (m.keyboard_inhibited || (m.geometry_flags & 0x01)) return;
  stamp();
  if (state == kPcfAnswered) {
    if (nb_tick_elapsed(s.last_enter, now()) > kPcfIdleMs) press_enter();
    return;
  }
  switch (m.ps[kPcfDecodeCell]) {
    case kPcfDecode: {
      const int cells = m.ps[kPcfOpCell] < 143 ? kPcfShortCells : kPcfLongCells;
      const int bytes = cells == kPcfShortCells ? kPcfShortBytes : kPcfLongBytes;
      s.request.fill(0);
      s.request_length = pcf_decode(std::span<const uint8_t>(m.ps.data() + kPcfRequestCell,
                                                             static_cast<size_t>(kPcfLongCells)),
                                    cells, std::span<uint8_t>(s.request.data(), static_cast<size_t>(bytes)));
      s.answer_length = 0;
      m.ps[kPcfDecodeCell] = kPcfDecoded;
      ++m.ps_changes;
      break;
    }
    case kPcfDecoded:
      m.ps[kPcfDecodeCell] = kPcfDone;
      ++m.ps_changes;
      if (s.request_length < 3) break;
      if (s.parked && s.request[2] != kPcfOpen) reopen_parked();
      carry_out();
      break;
    case kPcfDone: {
      if (s.answer_length > 0) {
        const int display = s5250_display_size(m);
        std::array<uint8_t, kPcfRequestBufferSize + kPcfRequestBufferSize / 7 + 1> cells{};
        const int n = pcf_encode(std::span<const uint8_t>(s.request.data(), static_cast<size_t>(s.answer_length)),
                                 s.alternate, cells);
        if (n > 0 && s.answer_at + n <= display) std::memcpy(m.ps.data() + s.answer_at, cells.data(), static_cast<size_t>(n));
        s.answer_length = 0;
      }
      m.ps[kPcfStateCell] = kPcfAnswered;
      ++m.ps_changes;
      press_enter();
      break;
    }
    default: break;
  }
}

bool pcf_running() { return g_pcf.file_open; }

void pcf_idle() {
  if (!pcf_running() && M().ps[kPcfMarkerCell] != kPcfMarker) return;
  for (int i = 0; i < 3; ++i) PollScreenFileRequest();
}

bool pcf_hold_keys() {
  return g_pcf.file_open || (g_pcf.last_step && nb_tick_elapsed(g_pcf.last_step, now()) < kPcfIdleMs);
}

bool pcf_repaint_hold() {
  return g_pcf.transfer && nb_tick_elapsed(g_pcf.last_step, now()) < kPcfIdleMs;
}

int pcf_transfer_blocks() {
  const PcfState& s = g_pcf;
  if (!s.file_open && !s.parked && !s.transfer) return -1;
  return std::min(s.blocks, 99999);
}

void pcf_suspend() {
  if (g_pcf.file_open) park();
}
