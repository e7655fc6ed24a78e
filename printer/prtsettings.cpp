// The printer program's command line, its [DEVICE<n>] settings, the
// translation files, the device list scan and the printer matching.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "prtshell.h"
#include "win/dospath.h"
#include "win/profile.h"

namespace {

// Each character goes through unsigned char first, because std::toupper is undefined for the
// negative values a plain char can hold.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Reads at most max characters; the buffer has one more for the terminator. A missing key gives
// def.
std::string ini(const std::string& file, const std::string& section, const char* key, const char* def, int max) {
  std::vector<char> buf(static_cast<size_t>(max) + 1, '\0');
  GetPrivateProfileString(section.c_str(), key, def, buf.data(), max + 1, file.c_str());
  return buf.data();
}

// The default travels as text, so a missing key takes the same path as a present one. Only the
// first letter counts: "yes" and "Y" are true, while "1" or "True" reads as false even where def
// is true.
bool yes(const std::string& file, const std::string& section, const char* key, bool def) {
  const std::string v = ini(file, section, key, def ? "Yes" : "No", 8);
  return !v.empty() && (v[0] == 'Y' || v[0] == 'y');
}

// The value is narrowed to 16 bits with its sign, so a stored 65535 comes back as -1. Callers that
// need a range clamp the result themselves.
int number(const std::string& file, const std::string& section, const char* key, int def) {
  return static_cast<int>(static_cast<int16_t>(GetPrivateProfileInt(section.c_str(), key, def, file.c_str())));
}

std::string section_of(int device) { return "DEVICE" + std::to_string(device); }

}  // namespace

// Words are split at white space, and quotes have no special meaning. Switches match in either
// case; unknown ones are skipped without an error, and a later switch overrides an earlier one of
// its kind.
PrtCmdLine prt_parse_command_line(const std::string& line) {
  PrtCmdLine c;
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string w = upper(words[i]);
    if (w.size() < 2 || w[0] != '/') continue;
    // Takes the text from words[i] and not from the uppercased w, so a path keeps its case. Using
    // the next word also advances i, so the loop doesn't read that word again as a switch.
    auto rest = [&](size_t skip) {
      // The path follows the switch, in the same word or the next.
      if (words[i].size() > skip) return words[i].substr(skip);
      return i + 1 < words.size() ? words[++i] : std::string();
    };
    if (w == "/CFG" || w == "/C") c.config = true;
    else if (w == "/FN") c.fn = true;
    else if (w == "/FO") c.fo = true;
    else if (w[1] == 'N') {
      std::string n = rest(2);
      // The empty test is needed because all_of is true for an empty string. "/N12" and "/N 12"
      // both give 12, "/N300" is capped to 255, and "/N5x" leaves the device as it was.
      if (!n.empty() && std::all_of(n.begin(), n.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }))
        c.device = std::min(std::atoi(n.c_str()), 255);
    } else if (w[1] == 'I') {
      c.ini_path = rest(2);
    } else if (w[1] == 'D') {
      c.capture = rest(2);
    }
  }
  return c;
}

// Returns 0 for no configuration, 1 for plain /CFG and 2 when /FO comes with it. /FN wins over
// both.
int prt_config_mode(const PrtCmdLine& c) {
  if (!c.config || c.fn) return 0;
  return c.fo ? 2 : 1;
}

// Looks for the name anywhere in the text, with case significant. When nothing matches, out is
// left untouched, so the caller keeps its default model.
bool prt_model_of(const std::string& t, scs::Model& out) {
  if (t.find("DotMatrix") != std::string::npos) out = scs::kModel5224;
  else if (t.find("DaisyWheel") != std::string::npos) out = scs::kModel5219;
  else if (t.find("Laser") != std::string::npos) out = scs::kModel3812;
  else return false;
  return true;
}

// Each key falls back to a default, so the result is complete even for a section that doesn't
// exist. An unknown printer type sets error to 260 but doesn't stop the reading.
PrtSettings prt_read_settings(const std::string& f, int device, int& error) {
  PrtSettings s;
  error = 0;
  const std::string sec = section_of(device);
  s.timer_tick = std::clamp(number(f, sec, "TimerTick", 5), 0, 255);
  s.save_settings = yes(f, sec, "SaveSettings", true);
  s.prt_type = ini(f, sec, "PrtType", "DotMatrix", 40);
  if (!prt_model_of(s.prt_type, s.model)) error = 260;
  s.active = yes(f, sec, "Active", false);
  s.title = ini(f, sec, "Title", prt_text(293).c_str(), 79);
  s.pc_printer = ini(f, sec, "PCPrinter", "", 127);
  s.show_type = number(f, sec, "ShowType", 1);
  s.toolbar_on = yes(f, sec, "ToolbarOn", true);
  s.menubar_on = yes(f, sec, "MenubarOn", true);
  s.print_status_shown = number(f, sec, "PrintStatusShown", 0);
  if (s.print_status_shown < kPanelSession || s.print_status_shown > kPanelNetwork) s.print_status_shown = 0;
  s.window_state = yes(f, sec, "WindowState", false);
  s.button_focus = number(f, sec, "ButtonFocus", kFocusSession);
  if (s.button_focus != kFocusSession && s.button_focus != kFocusOptions) s.button_focus = kFocusPrinter;
  std::istringstream win(ini(f, sec, "Window", "0 0 0 0", 40));
  // After the first bad number the stream stays failed, so that value and those behind it become
  // 0: "10 20 x 40" gives 10, 20, 0, 0.
  for (int& v : s.window)
    if (!(win >> v)) v = 0;
  s.cpi_override = ini(f, sec, "CPI", "Host", 20).find("OverrideHost") != std::string::npos;
  const std::string rot = upper(ini(f, sec, "PageRotation", "DEFAULT", 20));
  // Anything but the two known words, DEFAULT included, gives 0.
  s.page_rotation = rot == "LANDSCAPE" ? 2 : rot == "PORTRAIT" ? 1 : 0;
  s.hex_dump = yes(f, sec, "HexDumpMode", false);
  s.msgq = ini(f, sec, "MsgQ", "", 21);
  s.paper_size = number(f, sec, "PaperSize", 1);
  s.dm_source = number(f, sec, "DMSource", 1);
  s.trace = yes(f, sec, "Trace", false);
  s.timeout_s = std::max(number(f, sec, "TimeOut", 30), 0);
  s.device_fonts = yes(f, sec, "Devicefonts", false);
  s.system = upper(ini(f, sec, "System", "", 19));
  // Compared after uppercasing, so "*default" in any case ends up the same as a missing System
  // key.
  if (s.system == "*DEFAULT") s.system.clear();
  s.vdev1 = ini(f, sec, "VDev1", "", 10);
  s.autocut = yes(f, sec, "AutoCut", true);
  s.auto_separate = yes(f, sec, "AutoSeparate", true);
  s.timer_separate = yes(f, sec, "TimerSeparate", false);
  s.binding = number(f, sec, "CommBindingID", 3);
  s.lu_alias = ini(f, sec, "APPCLUAlias", "", 8);
  s.local_tp = ini(f, sec, "APPCLocalTPName", "QUILN", 8);
  s.user_id = upper(ini(f, sec, "APPCUserID", "", 10));
  s.password = ini(f, sec, "APPCPassword", "", 11);
  s.prompt_logon = yes(f, sec, "APPCPromptLogon", true);
  s.plu_alias = ini(f, sec, "APPCPLUAlias", "", 8);
  s.mode = ini(f, sec, "APPCMode", "QPCSUPP", 8);
  s.remote_tp = ini(f, sec, "APPCRmtTPName", "", 8);
  return s;
}

// Writes only the keys listed here; others that prt_read_settings reads, such as PrtType, System
// and the APPC keys, keep what the file holds.
bool prt_write_settings(const std::string& f, int device, const PrtSettings& s) {
  const std::string sec = section_of(device);
  bool ok = true;
  auto put = [&](const char* key, const std::string& v) {
    // The write stands before "&& ok" so that one failure doesn't short-circuit the later keys;
    // the result is true only if all writes succeeded.
    ok = WritePrivateProfileString(sec.c_str(), key, v.c_str(), f.c_str()) && ok;
  };
  auto yn = [](bool b) { return std::string(b ? "Yes" : "No"); };
  char win[64];
  std::snprintf(win, sizeof win, "%d %d %d %d", s.window[0], s.window[1], s.window[2], s.window[3]);
  put("TimerTick", std::to_string(s.timer_tick));
  put("Title", s.title);
  put("PCPrinter", s.pc_printer);
  put("CPI", s.cpi_override ? "OverrideHost" : "Host");
  put("PageRotation", s.page_rotation == 2 ? "LANDSCAPE" : "PORTRAIT");
  put("ShowType", std::to_string(s.show_type));
  put("Window", win);
  put("HexDumpMode", yn(s.hex_dump));
  put("PaperSize", std::to_string(s.paper_size));
  put("DMSource", std::to_string(s.dm_source));
  put("Trace", yn(s.trace));
  put("ToolbarOn", yn(s.toolbar_on));
  put("MenubarOn", yn(s.menubar_on));
  put("PrintStatusShown", std::to_string(s.print_status_shown));
  put("WindowState", yn(s.window_state));
  put("ButtonFocus", std::to_string(s.button_focus == kFocusSession || s.button_focus == kFocusOptions
                                        ? s.button_focus
                                        : kFocusPrinter));
  put("AutoCut", yn(s.autocut));
  put("AutoSeparate", yn(s.auto_separate));
  put("TimeOut", std::to_string(s.timeout_s));
  put("TimerSeparate", yn(s.timer_separate));
  return ok;
}

// Returns 0 or the number of the first problem: 256 and 258 for a missing primary or alternate
// entry, 257 and 259 for a file that can't be read, 298 for the device's own file. Tables read
// before a failure stay loaded.
int prt_load_translation(const std::string& f, int device, const std::string& program_dir,
                         scs::XlateTable& primary, scs::XlateTable& alternate) {
  auto read = [&](const std::string& file, const char* prefix, scs::XlateTable& t) {
    // The file lies in the program directory; only its name is taken.
    const size_t cut = file.find_last_of("\\/:");
    // "C:\DIR\A.TBL" and "C:A.TBL" both give "A.TBL". The name is appended directly, so
    // program_dir must end with its separator.
    const std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
    std::string host;
    if (nbwin::dos::to_host(program_dir + name, host) != 0) return false;
    return scs::read_xlate_file(host, prefix, t) == scs::XlateStatus::Ok;
  };
  const std::string nx = ini(f, "Printer", "NXLate0x", "", 127);
  if (nx.empty()) return 256;
  if (!read(nx, "NXLate", primary)) return 257;
  const std::string mx = ini(f, "Printer", "MXLate0x", "", 127);
  if (mx.empty()) return 258;
  if (!read(mx, "MXLate", alternate)) return 259;
  // The device's own file is optional, and it is read last, into the same primary table as the
  // common one.
  const std::string own = ini(f, section_of(device), "NXLate0x", "", 127);
  if (!own.empty() && !read(own, "NXLate", primary)) return 298;
  return 0;
}

// Returns the first fitting device in list order, not in numeric order, or 0 if there is none. For
// kind, 1 takes displays, 2 printers and 0 either; 255 in only means no particular device.
int prt_next_device(const std::string& f, const InUseMarks& in_use, int kind, int only) {
  const std::string list = ini(f, "Common", "DevList", "", 199);
  size_t i = 0;
  for (;;) {
    while (i < list.size() && static_cast<unsigned char>(list[i]) <= 0x20) ++i;
    if (i >= list.size()) return 0;
    // The cap at 999 in the digit loop keeps a long run of digits from overflowing; such a number
    // is beyond 32 and ends the scan anyway.
    int n = 0;
    while (i < list.size() && std::isdigit(static_cast<unsigned char>(list[i]))) n = std::min(n * 10 + (list[i++] - '0'), 999);
    // A character that is neither a digit nor a blank reads as device 0
    // and ends the list.
    if (n == 0 || n > 32) return 0;
    if (only != 255 && n != only) continue;
    if (in_use[static_cast<size_t>(n)]) continue;
    const std::string type = upper(ini(f, section_of(n), "DevType", "", 18));
    // A listed device without a DevType ends the whole scan, whereas one of another type is just
    // passed over.
    if (type.empty()) return 0;
    if ((kind == 0 || kind == 1) && type == "DISPLAY") return n;
    if ((kind == 0 || kind == 2) && type == "PRINTER") return n;
  }
}

namespace {

// The result has at least one part, so an empty string gives one empty part. Empty fields are
// kept, which holds later ones in position: "a,,b" gives three parts.
std::vector<std::string> split_commas(const std::string& s) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    size_t comma = s.find(',', at);
    std::string p = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    while (!p.empty() && p.front() == ' ') p.erase(p.begin());
    while (!p.empty() && p.back() == ' ') p.pop_back();
    parts.push_back(p);
    if (comma == std::string::npos) return parts;
    at = comma + 1;
  }
}

bool no_port(const std::string& value) { return value.find(",None") != std::string::npos; }

}  // namespace

// Exact leaves fixed alone. If only the port differs, fixed gets the corrected entry:
// "Laser,DRV,LPT1:" against an installed "DRV,LPT2:" gives OtherPort and "Laser,DRV,LPT2:".
PrtMatch prt_match_printer(const std::string& pc_printer, const std::vector<PrtInstalled>& installed,
                           std::string& fixed) {
  const auto want = split_commas(pc_printer);
  const std::string device = want.size() > 0 ? want[0] : "";
  const std::string driver = want.size() > 1 ? want[1] : "";
  const std::string port = want.size() > 2 ? want[2] : "";
  std::string other;
  bool found = false;
  for (const PrtInstalled& p : installed) {
    if (no_port(p.value)) continue;
    const auto parts = split_commas(p.value);
    // Whole names: "HP LaserJet" is not "HP LaserJet 4".
    if (p.device != device || parts.empty() || parts[0] != driver) continue;
    // parts[0] is the driver, so ports start at 1. An exact port returns at once, even if an
    // earlier entry was already noted as the other-port candidate.
    for (size_t i = 1; i < parts.size(); ++i)
      if (parts[i] == port) return PrtMatch::Exact;
    // Only the first candidate's first port is remembered; the scan goes on in case an exact match
    // follows.
    if (!found && parts.size() > 1) {
      found = true;
      other = parts[1];
    }
  }
  if (!found) return PrtMatch::None;
  fixed = device + "," + driver + "," + other;
  return PrtMatch::OtherPort;
}

std::vector<PrtInstalled> prt_installed_printers() {
  std::vector<PrtInstalled> out;
  std::vector<char> keys(4096, '\0');
  // With a null key the call returns all key names of the section, each ended by a zero byte, so
  // the loop steps by the name's length plus one.
  const int n = GetProfileString("devices", nullptr, "", keys.data(), static_cast<int>(keys.size()));
  for (int at = 0; at < n && keys[static_cast<size_t>(at)];) {
    const std::string key = &keys[static_cast<size_t>(at)];
    at += static_cast<int>(key.size()) + 1;
    char value[256];
    GetProfileString("devices", key.c_str(), "", value, sizeof value);
    out.push_back({key, value});
  }
  return out;
}

std::string prt_default_printer() {
  char v[256];
  GetProfileString("windows", "device", "", v, sizeof v);
  return v;
}

bool prt_port_is_local(const std::string& port_in) {
  if (port_in.empty()) return true;
  // Cuts at the first comma or colon, so "lpt1:" becomes "LPT1". With neither present both finds
  // give npos and the whole text is kept. The comparison is for whole names, so "LPT10" isn't
  // local.
  std::string p = upper(port_in.substr(0, std::min(port_in.find(','), port_in.find(':'))));
  static const char* const kLocal[] = {"LPT1", "LPT2", "LPT3", "LPT4", "LPT5",     "LPT6",    "LPT7",    "LPT8",
                                       "LPT9", "COM1", "COM2", "COM3", "COM4", "EPT", "LPT1.OS2", "LPT2.OS2"};
  return std::any_of(std::begin(kLocal), std::end(kLocal), [&](const char* l) { return p == l; });
}

// Gives one line per port, not per printer: a value "DRV,LPT1:,LPT2:" makes two lines, and one
// without a port makes none.
std::vector<std::string> prt_selection_lines(const std::vector<PrtInstalled>& installed, const std::string& on) {
  std::vector<std::string> lines;
  for (const PrtInstalled& p : installed) {
    if (no_port(p.value)) continue;
    const auto parts = split_commas(p.value);
    for (size_t i = 1; i < parts.size(); ++i) lines.push_back(p.device + on + parts[i]);
  }
  return lines;
}

PrtLayoutMetrics prt_layout_metrics(int screen_w, int font_line_h) {
  PrtLayoutMetrics m;
  // Half the width from 800 pixels up, two thirds below: 1024 gives 512 and 640 gives 426.
  m.panel_w = screen_w >= 800 ? screen_w / 2 : screen_w * 2 / 3;
  m.line_h = font_line_h;
  m.expanded_h = kCollapsedHeight + 4 * font_line_h + 20;
  return m;
}
