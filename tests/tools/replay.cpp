// replay: drives one display session from a script with no window system.
//
//   replay [--appc] [--ini FILE --device N] SCRIPT
//
// Script lines: R <hex> a whole host record; C <row> <col> put the cursor;
// A <aid> press an AID key and let the session answer; K <text> type text
// and P <key> press a PC key (Shift+, Ctrl+, Alt+ before its name), both
// through the compiled default keyboard map kb101.us; D dump the session;
// W <file.png> write the painted session window as PNG;
// '#' comment. Output: the dump (SCREEN, one |row| per row, CURSOR, FIELDS),
// S <hex> for each record the session sends, E <text> for errors it reports.
// --ini FILE --device N reads the session profile of device N from FILE
// (the file's directory is the configuration directory) before the script
// runs; its messages come out as E lines. A record that leaves a PC file
// request on the screen is served as the session's idle work serves it, on
// the drives of the per-user folder (NB400_WINDIR), and the read reply of
// the service's Enter comes out as an S line.
// --appc: the records are an APPC conversation's, the start-up response
// first. Exit 0 when the script ran, 2 when it (or the profile) cannot be read.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "replay_res.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "s5250view.h"
#include "screendump.h"
#include "sessionkeys.h"
#include "s5250kbd.h"
#include "s5250pcf.h"
#include "s5250pnt.h"
#include "profile.h"
#include "win/module.h"
#include "win/user.h"

namespace {

std::vector<uint8_t> g_error_table;

bool parse_hex(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  int hi = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c == ' ' || c == '\t' || c == '\r') continue;
    else return false;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi << 4 | v));
      hi = -1;
    }
  }
  return hi < 0 && !out.empty();
}

void print_s(const uint8_t* p, uint32_t n) {
  static const char* d = "0123456789abcdef";
  std::string s = "S ";
  for (uint32_t i = 0; i < n; ++i) {
    s.push_back(d[p[i] >> 4]);
    s.push_back(d[p[i] & 15]);
  }
  std::cout << s << "\n";
}

// What the conversation driver sends after a record, in its order: the
// pending response, a pending save or read-screen reply, then the read reply
// when an AID is queued (the PC command trigger queues Enter) and the host
// invited input.
void send_after_record() {
  S5250Model& m = s5250_model();
  if (m.pending_response_len) {
    print_s(m.pending_response.data(), m.pending_response_len);
    m.pending_response_len = 0;
  }
  if (uint32_t n = s5250_build_pending_reply()) print_s(m.send.data(), n);
  if (uint32_t n = s5250_build_read_reply()) print_s(m.send.data(), n);
}

// The idle work after a record: the PC file service's passes until the
// request on the screen is answered (its Enter makes the read reply) or
// the service has nothing more to do. A request needs one pass; the bound
// only keeps a screen the service cannot serve from looping.
void serve_file_requests() {
  S5250Model& m = s5250_model();
  for (int pass = 0; pass < 4; ++pass) {
    if (!pcf_running() && m.ps[kPcfMarkerCell] != kPcfMarker) return;
    // A host that writes request screens is there.
    m.session_available = true;
    const uint8_t state = m.ps[kPcfStateCell];
    pcf_idle();
    if (uint32_t n = s5250_build_read_reply()) {
      print_s(m.send.data(), n);
      return;
    }
    if (state == kPcfAnswered || m.ps[kPcfStateCell] != kPcfWaiting) return;
  }
}

bool aid_value(const std::string& name, uint8_t& aid) {
  static const std::map<std::string, uint8_t> names = {
      {"ENTER", 0xF1}, {"HELP", 0xF3},    {"PAGEUP", 0xF4},  {"PAGEDOWN", 0xF5},
      {"PRINT", 0xF6}, {"RECBKSP", 0xF8}, {"CLEAR", 0xBD},
  };
  auto it = names.find(name);
  if (it != names.end()) {
    aid = it->second;
    return true;
  }
  if (name.size() >= 2 && name[0] == 'F') {
    int n = std::atoi(name.c_str() + 1);
    if (n >= 1 && n <= 24 && std::to_string(n) == name.substr(1)) {
      aid = static_cast<uint8_t>(n <= 12 ? 0x30 + n : 0xB0 + (n - 12));
      return true;
    }
  }
  std::vector<uint8_t> b;
  std::string h = name;
  if (h.size() > 2 && h[0] == '0' && (h[1] == 'x' || h[1] == 'X')) h = h.substr(2);
  if (h.size() == 2 && parse_hex(h, b)) {
    aid = b[0];
    return true;
  }
  return false;
}

int fail(int line, const std::string& why) {
  std::cerr << "replay: line " << line << ": " << why << "\n";
  return 2;
}

// ---- Keyboard lines: keys go to a session window through the platform's
// input queue and message loop, and from there through the compiled map.

struct Keyboard {
  bool tried = false, ready = false;
  std::string why;
};
Keyboard g_keyboard;

bool keyboard_ready() {
  Keyboard& k = g_keyboard;
  if (k.tried) return k.ready;
  k.tried = true;
  static constexpr KbdPorts kPrintedErrors = {
      .ask_cancel = [](void*, const std::string& text) -> std::optional<bool> {
        std::string t = text;
        for (char& c : t) if (c == '\n') c = ' ';
        std::cout << "E " << t << "\n";
        return false;
      }};
  kbd_connect_ports(&kPrintedErrors, nullptr);
  k.ready = session_keys_open(k.why);
  return k.ready;
}

// What the keys made the session report and send, in the driver's order.
void keyboard_results(uint16_t error_before) {
  S5250Model& m = s5250_model();
  const bool error = (s5250_state_word(m) & kStOperatorError) != 0;
  if (error && kbd_state().shown_error != error_before) {
    char buf[48];
    snprintf(buf, sizeof buf, "E operator error %04X\n", kbd_state().shown_error);
    std::cout << buf;
  }
  if (OperatorRecordPending()) {
    print_s(OperatorRecord().data(), static_cast<uint32_t>(OperatorRecord().size()));
    OperatorRecordSent();
    if (m.keyboard_inhibited && !(s5250_state_word(m) & kStLocked)) m.keyboard_inhibited = false;
  }
  if (uint32_t n = s5250_build_read_reply()) print_s(m.send.data(), n);
}

// The profile functions read DOS paths: the INI file's directory becomes
// drive D: of a private per-user folder, so no user's settings are touched.
bool profile_drive(const std::string& ini) {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(ini, ec);
  if (ec || !std::filesystem::is_regular_file(file)) {
    std::cerr << "replay: cannot read " << ini << "\n";
    return false;
  }
  char folder[] = "/tmp/replay-ini-XXXXXX";
  if (!mkdtemp(folder)) return false;
  std::ofstream(std::string(folder) + "/drives.ini") << "[Drives]\r\nD=" << file.parent_path().string() << "\r\n";
  setenv("NB400_WINDIR", folder, 1);
  std::atexit([] {
    std::error_code e;
    if (const char* w = std::getenv("NB400_WINDIR")) std::filesystem::remove_all(w, e);
  });
  return true;
}

// The session profile through the reader; no adapter is bound (the script
// is the host). False when the read failed.
bool read_profile(const std::string& ini, const std::string& device) {
  ProfileState& p = profile_state();
  p.device = std::atoi(device.c_str());
  p.config_dir = "D:\\";
  p.ini_file = "D:\\" + std::filesystem::path(ini).filename().string();
  p.language = LoadLibrary("nb400lng.us");
  if (p.language < 32) p.language = 0;
  p.hooks.load_adapter = [](uint16_t) { return 1; };
  p.hooks.typeahead_sized = [](int entries) {
    kbd_set_typeahead_size(entries);
    return true;
  };
  const int ok = ReadSessionProfile();
  for (const ProfileMessage& m : p.messages)
    std::cout << "E profile: " << (m.text.empty() ? "text " + std::to_string(m.text_id) : m.text) << "\n";
  return ok == 1;
}

// An APPC conversation's first record: the start-up response, taken as
// the session start-up takes it. The error, if any, in the session's words.
void startup_response(const std::vector<uint8_t>& b) {
  HostContext& ctx = host_context();
  if (!ctx.tables) ctx.tables = LoadLibrary("nb400comm.res");
  if (ctx.tables < 32) ctx.tables = 0;
  if (!conv_state().receive.size() && !AllocReceiveBuffers()) {
    std::cout << "E no receive buffer for the start-up response\n";
    return;
  }
  ConvState& c = conv_state();
  const size_t n = std::min(b.size(), c.receive.size());
  std::copy(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n), c.receive.begin());
  const int r = ParseStartupResponse(static_cast<uint32_t>(b.size()));
  if (r == 0) return;
  char text[256] = {};
  HINSTANCE lang = LoadLibrary("nb400lng.us");
  if (lang >= 32 && LoadString(lang, static_cast<UINT>(r), text, sizeof text) > 0)
    std::cout << "E " << text << "\n";
  else
    std::cout << "E start-up response refused (text " << r << ")\n";
  if (lang >= 32) FreeLibrary(lang);
}

}  // namespace

int main(int argc, char** argv) {
  std::string script, ini, device;
  bool appc = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--appc") {
      appc = true;
    } else if ((a == "--ini" || a == "--device") && i + 1 < argc) {
      (a == "--ini" ? ini : device) = argv[++i];
    } else if (script.empty()) {
      script = a;
    } else {
      std::cerr << "usage: replay [--appc] SCRIPT\n";
      return 2;
    }
  }
  if (script.empty() || ini.empty() != device.empty()) {
    std::cerr << "usage: replay [--appc] [--ini FILE --device N] SCRIPT\n";
    return 2;
  }
  if (!ini.empty() && !profile_drive(ini)) return 2;
  std::ifstream in(script);
  if (!in) {
    std::cerr << "replay: cannot read " << script << "\n";
    return 2;
  }
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);

  // The program's own sense-code table, when its resource file is at hand.
  g_error_table = replay_load_rcdata("nb400dsp.res", "ERROR");
  static constexpr S5250Ports kReplayPorts = {
      .is_iconic = [](void*) { return paint_window_iconic(); },
      .has_window = [](void*) { return paint_has_window(); },
      .operator_record_queued = [](void*) { return OperatorRecordPending(); },
      .repaint_held = [](void*) { return pcf_repaint_hold(); },
      .load_rcdata = [](void*, const char*) { return std::span<const uint8_t>(g_error_table); },
  };
  s5250_connect_ports(&kReplayPorts, nullptr);
  s5250_events().fault.subscribe([](void*, int kind, int text) {
    std::cout << "E communication error " << kind << ": record header not valid (text " << text
              << ")\n";
  });
  s5250_model().config.appc = appc;
  s5250_reset_model();
  ResetPresentationSpace();
  pcf_reset();
  pcf_install_hooks();

  // Check the whole script first, so a bad line runs nothing.
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& l = lines[n];
    std::string t = l;
    while (!t.empty() && (t.back() == '\r' || t.back() == ' ')) t.pop_back();
    if (t.empty() || t[0] == '#') continue;
    const char k = t[0];
    if (t.size() > 1 && t[1] != ' ') return fail(static_cast<int>(n + 1), "unknown line");
    std::string arg = t.size() > 2 ? t.substr(2) : "";
    std::vector<uint8_t> b;
    uint8_t aid;
    int row, col;
    char extra;
    switch (k) {
      case 'R':
        if (!parse_hex(arg, b)) return fail(static_cast<int>(n + 1), "bad hex");
        break;
      case 'C':
        if (sscanf(arg.c_str(), "%d %d %c", &row, &col, &extra) != 2 || row < 1 || col < 1) {
          return fail(static_cast<int>(n + 1), "C needs a row and a column");
        }
        break;
      case 'A':
        if (!aid_value(arg, aid)) return fail(static_cast<int>(n + 1), "unknown AID " + arg);
        break;
      case 'D':
        if (!arg.empty()) return fail(static_cast<int>(n + 1), "D takes nothing");
        break;
      case 'K':
      case 'P': {
        if (arg.empty()) return fail(static_cast<int>(n + 1), "a keyboard line needs its keys");
        if (!keyboard_ready()) return fail(static_cast<int>(n + 1), g_keyboard.why);
        unsigned mods;
        uint16_t code;
        if (k == 'P' && !session_key_parse(arg, mods, code)) {
          return fail(static_cast<int>(n + 1), "unknown key " + arg);
        }
        break;
      }
      case 'W':
        if (arg.empty()) return fail(static_cast<int>(n + 1), "W needs a file name");
        break;
      default:
        return fail(static_cast<int>(n + 1), "unknown line");
    }
  }

  if (!ini.empty()) {
    if (!read_profile(ini, device)) return 2;
    if (appc) s5250_model().config.appc = true;
  }

  bool seen_record = false;
  for (const std::string& l : lines) {
    std::string t = l;
    while (!t.empty() && (t.back() == '\r' || t.back() == ' ')) t.pop_back();
    if (t.empty() || t[0] == '#') continue;
    std::string arg = t.size() > 2 ? t.substr(2) : "";
    S5250Model& m = s5250_model();
    switch (t[0]) {
      case 'R': {
        std::vector<uint8_t> b;
        parse_hex(arg, b);
        int r = CheckRecordHeader(b.data(), static_cast<uint32_t>(b.size()));
        if (appc && !seen_record) {
          startup_response(b);
        } else if (r == -2) {
          std::cout << "E record length does not match its length field\n";
        } else if (r == -1) {
          std::cout << "E not a 5250 data stream record\n";
        } else {
          InterpretRecord(b);
          send_after_record();
          serve_file_requests();
        }
        seen_record = true;
        break;
      }
      case 'C': {
        int row = 0, col = 0;
        sscanf(arg.c_str(), "%d %d", &row, &col);
        if (row > m.rows || col > m.columns) {
          std::cout << "E cursor position outside the screen\n";
        } else {
          m.cursor = static_cast<uint16_t>((row - 1) * m.columns + (col - 1));
        }
        break;
      }
      case 'A': {
        uint8_t aid = 0;
        aid_value(arg, aid);
        // An AID key locks the keyboard and then holds its AID byte.
        s5250_lock_keyboard(m);
        m.aid = aid;
        if (uint32_t n = s5250_build_read_reply()) print_s(m.send.data(), n);
        break;
      }
      case 'K':
      case 'P': {
        // The host session is there once the script drives it.
        m.session_available = true;
        const uint16_t before = (s5250_state_word(m) & kStOperatorError) ? kbd_state().shown_error : 0;
        if (t[0] == 'K') {
          session_key_type(arg);
        } else {
          unsigned mods = 0;
          uint16_t code = 0;
          session_key_parse(arg, mods, code);
          session_key_press(mods, code);
        }
        session_keys_run();
        keyboard_results(before);
        break;
      }
      case 'D': dump_screen(std::cout); break;
      case 'W':
        // A fresh view each time follows the screen's geometry.
        if (!paint_view_open(PaintViewOptions{}) || !paint_view_png(arg))
          std::cout << "E cannot write " << arg << "\n";
        break;
      default: break;
    }
    std::cout.flush();
  }
  return 0;
}
