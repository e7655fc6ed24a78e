// The session profile reader: NB400.INI's keys for one display device, the
// translation and attribute files they name, the adapter binding, the
// typeahead buffer, the administrator restrictions and the menu-bar wrap
// measurement.
#include "profile.h"

#include <cctype>
#include <cstring>

#include "bindcomm.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "s5250kbd.h"
#include "s5250pcf.h"
#include "s5250pnt.h"
#include "scramble.h"
#include "sharedhelpers.h"
#include "toolbar.h"
#include "win/dialog.h"

namespace {

// Loads one display session's settings from the INI file and hands them to the emulator's other
// modules. ReadSessionProfile drives the work: global keys, adapter binding, translation, mono and
// colour files, then the device section, with each step filling g_state.profile and returning 0 on
// a fatal error. The order matters: binding sets tn5250 and loads the adapter that later steps
// consult, and the device step decodes the adapter's system name with the translation table. After
// the last step ApplySessionProfile copies the profile into the data stream, conversation and
// painting modules. The menu and toolbar functions share g_state but are called separately.
ProfileState g_state;

// Numbers of the language texts, looked up with lang_text and also stored in g_state.messages, so
// they must match the numbering of the language file.
enum : UINT {
  kTxtBadKey = 53, kTxtXlateRow = 54, kTxtTypeahead = 55, kTxtMonoFile = 61, kTxtColourFile = 62,
  kTxtNotDisplay = 83, kTxtConvBuffSize = 84, kTxtNoVDevMemory = 85, kTxtTcpBufSize = 1487,
  kTxtTcpBufNum = 1488, kTxtNoAdapter = 1541,
};
// Menu command ids greyed by the restriction functions. kSysShowMenuBar is looked up in the
// window's system menu, the others in the menu bar.
enum : UINT {
  kCmdKeyRemap = 31, kCmdTransferReceive = 45, kCmdShowToolbar = 47, kCmdTransferSend = 59,
  kCmdColour = 68, kCmdCustomise = 152, kSysShowMenuBar = 30,
};
// The session window's toolbar and the twins of the locked commands on it.
enum : int {
  kToolbarId = 101, kBtnTransferSend = 143, kBtnTransferReceive = 144, kBtnColour = 145,
};

// Limits of our own where the file gives counts that size memory.
constexpr int kTcpMaxBuffers = 1024;
constexpr int kConvBuffMin = 271, kConvBuffMax = 6192;

// Asks for the path on each read, so a change of g_state.ini_file or config_dir takes effect at
// the next key.
std::string ini() { return profile_ini_path(); }

// Keyword values are compared after this, which makes them case-insensitive. The cast to unsigned
// char is needed because toupper is undefined for negative char values.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A value of at most max_chars characters (the reader's buffer).
std::string read_string(const std::string& file, const char* section, const char* key,
                        const char* def, int max_chars) {
  // One extra byte holds the terminating NUL. A longer value is cut by the API without notice, so
  // callers that must detect an overlong value ask for more characters than they accept.
  std::vector<char> buf(static_cast<size_t>(max_chars) + 1);
  GetPrivateProfileString(section, key, def, buf.data(), static_cast<int>(buf.size()), file.c_str());
  return buf.data();
}
std::string read_string(const char* section, const char* key, const char* def, int max_chars) {
  return read_string(ini(), section, key, def, max_chars);
}
// Missing and present-but-empty told apart.
bool read_present(const char* section, const char* key, int max_chars, std::string& out) {
  // The default "\x01" acts as a marker: getting it back means the key is missing, while a key
  // with nothing after the equals sign gives an empty string and true.
  out = read_string(section, key, "\x01", max_chars);
  if (out == "\x01") {
    out.clear();
    return false;
  }
  return true;
}
// The cast to 16 bits makes large values negative: 40000 in the file comes back as -25536. Range
// checks on the result therefore have to test the lower bound too.
int read_int16(const char* section, const char* key, int def) {
  return static_cast<int16_t>(GetPrivateProfileInt(section, key, def, ini().c_str()));
}
// True when the value starts with Y or y, so "Yes" and "y" both count. A missing key takes def,
// which is empty unless given and then means off.
bool yes_flag(const char* section, const char* key, const char* def = "", int max_chars = 4) {
  std::string v = read_string(section, key, def, max_chars);
  return !v.empty() && std::toupper(static_cast<unsigned char>(v[0])) == 'Y';
}
// True unless the value starts with N or n, so a missing or empty key leaves the option on. The
// result is the state of the option, not whether "no" was found.
bool no_flag(const char* section, const char* key) {
  std::string v = read_string(section, key, "", 4);
  return !(v.size() && (v[0] == 'N' || v[0] == 'n'));
}

void close_logo() {
  if (g_state.hooks.close_start_logo) g_state.hooks.close_start_logo();
}

// Language text `id`, formatted with `arg` when given, as a warning box
// with the program caption; kept in the state whether or not it loads.
void show_text(UINT id, const char* arg = nullptr, bool warning_only = false) {
  std::string format = lang_text(g_state.language, id);
  std::string text = format;
  if (arg && !format.empty()) {
    // wsprintf writes at most 1024 characters including the NUL, so this buffer holds the longest
    // result it can produce.
    char buf[1100];
    wsprintf(buf, format.c_str(), arg);
    text = buf;
  }
  g_state.messages.push_back({id, text, warning_only});
  if (text.empty()) return;
  close_logo();
  MessageBox(0, text.c_str(), g_state.caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// Reports the text and returns 0, the failure value of the reading steps, so that a step can
// report and stop in one return statement.
int fail(UINT id, const char* arg = nullptr) {
  show_text(id, arg);
  return 0;
}

// Converts a copy in place; the result has as many bytes as the input, with no terminator.
std::vector<uint8_t> to_ebcdic(const std::string& pc) {
  std::string buf = pc;
  ConvertToEbcdic(buf.data());
  return std::vector<uint8_t>(buf.begin(), buf.end());
}

// Blank-padded to n (or cut), optionally converted to EBCDIC.
template <size_t N>
std::array<uint8_t, N> padded(std::string value, bool ebcdic) {
  // Cutting has to come first, because PadWithBlanks only lengthens. After both steps the string
  // is exactly N long, which the memcpy below relies on. Padding before the conversion turns the
  // blanks into EBCDIC as well.
  if (value.size() > N) value.resize(N);
  PadWithBlanks(value, N);
  if (ebcdic) ConvertToEbcdic(value.data());
  std::array<uint8_t, N> out{};
  std::memcpy(out.data(), value.data(), N);
  return out;
}

// Returns -1 for anything that is not a hex digit, the terminating NUL included, so the row
// parsers reject text with a bad or missing digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the leading decimal digits (blanks first skipped), 0 when
// there are none; at most 9 digits are read.
int leading_decimal(const std::string& v) {
  // Stopping at 9 digits keeps the result at or below 999999999, which fits an int. "037" gives
  // 37, "12ab" gives 12, and "abc" gives 0, the same as an empty value.
  size_t i = 0;
  while (i < v.size() && v[i] == ' ') ++i;
  int n = 0;
  for (int k = 0; i < v.size() && k < 9 && std::isdigit(static_cast<unsigned char>(v[i])); ++i, ++k)
    n = n * 10 + (v[i] - '0');
  return n;
}

// Works together with a read of kProfilePathMax + 1 characters: an overlong path arrives one
// character too long and is refused here, instead of being cut to the name of another file.
bool is_path_value_ok(const std::string& v) { return !v.empty() && v.size() <= kProfilePathMax; }

// With no directory configured the name is used as it stands. AppendPathPart changes its first
// argument, which is why dir is taken by value.
std::string join_dir(std::string dir, const std::string& name) {
  if (dir.empty()) return name;
  AppendPathPart(dir, name.c_str());
  return dir;
}

// A directory set in the state takes precedence over the one the host module reports.
std::string program_dir() {
  return g_state.program_dir.empty() ? host_program_dir() : g_state.program_dir;
}

// Builds keys with a two-digit upper-case hex number: "ATTX" with 37 gives "ATTX25". The buffer
// leaves room for short prefixes only.
std::string key_name(const char* prefix, int n) {
  char buf[16];
  wsprintf(buf, "%s%02X", prefix, n);
  return buf;
}

// ---- the tables --------------------------------------------------------------

int read_translation(SessionProfile& p) {
  std::string name;
  // The key literally called Xlate0x holds the name of the translation file; the rows themselves
  // are read from that file below.
  if (!read_present("Display", "Xlate0x", kProfilePathMax + 1, name) || !is_path_value_ok(name))
    return fail(kTxtBadKey, "Xlate0x");
  p.translation_file = join_dir(program_dir(), name);
  std::array<uint8_t, 256> table{};
  for (int r = 0; r < 16; ++r) {
    // Row r supplies the 16 table entries starting at r * 16. For r = 12 the key is Xlate0C and
    // its second pair lands in table[0xC1].
    std::string v = read_string(p.translation_file, "Display", key_name("Xlate", r).c_str(), "", 80);
    std::array<uint8_t, 16> row{};
    // One missing or malformed row ends the session start. The shared model is not touched until
    // all 16 rows have parsed, so a bad file leaves its tables as they were.
    if (!parse_xlate_row(v.c_str(), row)) return fail(kTxtXlateRow, upper(p.translation_file).c_str());
    std::memcpy(table.data() + r * 16, row.data(), 16);
  }
  // The model is set first and both directions are then copied back from it, so the profile holds
  // the tables in the form the model uses. The file itself supplies just the host-to-PC direction.
  // tn5250 must already have been set by BindCommAdapter.
  s5250_set_host_to_pc(table, p.tn5250);
  p.host_to_pc = s5250_model().host_to_pc;
  p.pc_to_host = s5250_model().pc_to_host;
  return 1;
}

// Row a comes from key ATTX followed by 0x20 + a in hex, so row 5 is ATTX25. Reading stops at the
// first bad row, leaving the earlier ones filled; the caller treats that as fatal.
bool read_attr_rows(const std::string& file, AttrRows& rows) {
  for (int a = 0; a < kAttrRows; ++a) {
    std::string v = read_string(file, "AttrTab", key_name("ATTX", 0x20 + a).c_str(), "", 40);
    if (!parse_attr_row(v.c_str(), rows[a])) return false;
  }
  return true;
}

// Reads entries CLRX00 upwards from the given section. A missing key reaches parse_colour as an
// empty string.
bool read_palette(const std::string& file, const char* section, Palette& out) {
  for (int i = 0; i < kPaletteSize; ++i) {
    std::string v = read_string(file, section, key_name("CLRX", i).c_str(), "", 40);
    if (!parse_colour(v.c_str(), out[i])) return false;
  }
  return true;
}

int read_mono(SessionProfile& p) {
  std::string name;
  if (!read_present("Display", "MonoAtts", kProfilePathMax + 1, name) || !is_path_value_ok(name))
    return fail(kTxtBadKey, "MonoAtts");
  p.mono_file = join_dir(g_state.config_dir, name);
  // Attribute rows and colours share one error text, so the message does not tell which part of
  // the file was bad.
  if (!read_attr_rows(p.mono_file, p.mono_rows) || !read_palette(p.mono_file, "FgndClr", p.mono_fg))
    return fail(kTxtMonoFile);
  // The mono file supplies one palette, used for foreground and background alike.
  p.mono_bg = p.mono_fg;
  return 1;
}

int read_colour(SessionProfile& p, const std::string& device_section) {
  std::string name;
  if (!read_present("Display", "ColrAtts", kProfilePathMax + 1, name) || !is_path_value_ok(name))
    return fail(kTxtBadKey, "ColrAtts");
  p.colour_file = join_dir(g_state.config_dir, name);
  // The device's ColorTable value is the name of a section in the colour file, so two devices can
  // share the file and still show different colours.
  if (!read_present(device_section.c_str(), "ColorTable", 19, p.colour_table)) {
    // This failure has no language text: the fixed string is recorded with id 0 and shown under
    // the system's default caption.
    g_state.messages.push_back({0, "ColorTable!!", false});
    close_logo();
    MessageBox(0, "ColorTable!!", nullptr, MB_OK);
    return 0;
  }
  if (!read_attr_rows(p.colour_file, p.colour_rows) ||
      !read_palette(p.colour_file, p.colour_table.c_str(), p.colour_fg) ||
      !read_palette(p.colour_file, p.colour_table.c_str(), p.colour_bg))
    return fail(kTxtColourFile);
  return 1;
}

// ---- [Common] and [Display] ----------------------------------------------

int read_global(SessionProfile& p) {
  // Compared after upper-casing; any value other than PASSTHRU, a missing key included, leaves
  // passthru off.
  p.passthru = upper(read_string("Common", "Interface", "WSF", 9)) == "PASSTHRU";

  p.tcp_cnv_buf_size = read_int16("Display", "TCPCnvBufSize", 1024);
  if (p.tcp_cnv_buf_size < 512 || p.tcp_cnv_buf_size > 4096) return fail(kTxtTcpBufSize);
  // The defaults satisfy the check below: 27 - 12 = 15, and at least 12 is required. With the
  // other limits this puts TCPCnvBufNum between 13 and 1024 and TCPMaxBufNum between 1 and 1012.
  p.tcp_cnv_buf_num = read_int16("Display", "TCPCnvBufNum", 27);
  p.tcp_max_buf_num = read_int16("Display", "TCPMaxBufNum", 12);
  // Counts that size memory are checked on their own too, not only their
  // difference: a negative or huge pair would pass that test.
  if (p.tcp_max_buf_num < 1) return fail(kTxtBadKey, "TCPMaxBufNum");
  if (p.tcp_cnv_buf_num > kTcpMaxBuffers) return fail(kTxtBadKey, "TCPCnvBufNum");
  if (p.tcp_cnv_buf_num - p.tcp_max_buf_num < 12) return fail(kTxtTcpBufNum);
  p.tcp_timeout = read_int16("Display", "TCPTimeOut", 200);
  if (p.tcp_timeout < 0) return fail(kTxtBadKey, "TCPTimeOut");

  const auto conv = static_cast<uint16_t>(GetPrivateProfileInt("Display", "ConvBuffSize", 1968, ini().c_str()));
  p.conv_buff_size = conv;
  if (conv < kConvBuffMin || conv > kConvBuffMax) {
    // The conversation buffers are sized from this value; one outside the
    // range the driver handles is brought to the nearest limit.
    show_text(kTxtConvBuffSize, nullptr, true);
    // A setting of 100 becomes 271 and one of 9000 becomes 6192. The user is warned, but the
    // session goes on.
    p.conv_buff_size = conv < kConvBuffMin ? kConvBuffMin : kConvBuffMax;
  }
  // A delay above 1000 is lowered to 1000 without a message.
  const auto delay = static_cast<uint16_t>(GetPrivateProfileInt("Display", "APPCDelay", 0, ini().c_str()));
  p.appc_delay = delay > 1000 ? 1000 : delay;

  // Only a missing KeyBoardType stops the session; its decimal value goes
  // into the one byte of the query reply.
  std::string v;
  // "300" passes here but is stored as 300 & 0xFF = 44. A value without leading digits is stored
  // as 0.
  if (!read_present("Display", "KeyBoardType", 8, v)) return fail(kTxtBadKey, "KeyBoardType");
  p.keyboard_type = leading_decimal(v) & 0xFF;

  p.host_kbid = upper(read_string("Display", "HostKBID", "USB", 4));
  if (p.host_kbid.empty()) p.host_kbid = "USB";
  {
    std::vector<uint8_t> e = to_ebcdic(p.host_kbid);
    // 0x40 is the EBCDIC blank, so an id shorter than the field is padded on the right.
    p.host_kbid_ebcdic.fill(0x40);
    std::memcpy(p.host_kbid_ebcdic.data(), e.data(), e.size());
  }
  {
    const int sep = read_int16("Display", "ColumnSepChar", 183);
    // A character code: one beyond a byte would be cut to another character.
    if (sep < 0 || sep > 0xFF) show_text(kTxtBadKey, "ColumnSepChar", true);
    // Out-of-range values fall back to 183, the same character a missing key gives.
    p.column_sep_char = static_cast<uint8_t>(sep < 0 || sep > 0xFF ? 183 : sep);
  }

  // ChrID: two tokens of exactly three digits.
  {
    std::string c = read_string("Display", "ChrID", "697 037", 20);
    size_t i = 0;
    // Skips blanks, then takes everything up to the next blank. At the end of the text it yields
    // an empty token, which the length check below rejects.
    auto token = [&](std::string& out) {
      while (i < c.size() && c[i] == ' ') ++i;
      size_t start = i;
      while (i < c.size() && c[i] != ' ') ++i;
      out = c.substr(start, i - start);
    };
    // Two tokens of three characters; what follows them is not read. The
    // numbers are their leading digits.
    std::string a, b;
    token(a);
    token(b);
    // The length check also protects the two copies below, which take exactly three bytes each.
    // The default "697 037" gives character set 697 and code page 37.
    if (a.size() != 3 || b.size() != 3) return fail(kTxtBadKey, "ChrID");
    p.chrid_charset = leading_decimal(a);
    p.chrid_codepage = leading_decimal(b);
    if (p.chrid_codepage == 0) return fail(kTxtBadKey, "ChrID");
    std::vector<uint8_t> ea = to_ebcdic(a), eb = to_ebcdic(b);
    std::memcpy(p.chrid_charset_ebcdic.data(), ea.data(), 3);
    std::memcpy(p.chrid_codepage_ebcdic.data(), eb.data(), 3);
  }

  if (!read_present("Display", "KeyboardProfile", kProfilePathMax + 1, v) || !is_path_value_ok(v))
    return fail(kTxtBadKey, "KeyboardProfile");
  // A value with a drive colon or a leading backslash is taken as a full path; anything else is
  // relative to the configuration directory. Reading v[0] relies on the check above having refused
  // an empty value.
  p.keyboard_profile = (v.find(':') != std::string::npos || v[0] == '\\') ? v : join_dir(g_state.config_dir, v);
  // The drives a host program may reach with PC file requests; the user
  // widens it, the program and Windows directories stay out of reach.
  p.pcfile_drives = read_string("Display", "PCFileDrives", kPcfDefaultDrives, 52);
  return 1;
}

// ---- [Device<n>] -----------------------------------------------------------

int display_colours() {
  if (g_state.hooks.display_colours) return g_state.hooks.display_colours();
  HDC dc = GetDC(0);
  // Without a device context the answer is 2, which the automatic colour choice in read_device
  // treats as a display without colour.
  const int n = dc ? GetDeviceCaps(dc, NUMCOLORS) : 2;
  if (dc) ReleaseDC(0, dc);
  return n;
}

// Asks the loaded adapter for its system list and returns the first name, or an empty string when
// the adapter has no such entry or reports an error. It needs BindCommAdapter and read_translation
// to have run: the first supplies the entry point, the second the table that decodes the name.
std::string first_system() {
  const BindState& b = bind_state();
  if (!b.entries.syslist) return {};
  std::array<uint8_t, kAdapterSysListSize> list{};
  if (b.entries.syslist(0, list.data()) != 0) return {};
  std::string name;
  // The name takes up at most 8 bytes in host code and may end early with a zero byte or be filled
  // up with blanks, which are trimmed afterwards.
  for (int i = 0; i < 8; ++i) {
    const uint8_t h = list[i];
    if (h == 0) break;
    name.push_back(static_cast<char>(s5250_model().host_to_pc[h]));
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

int read_vdevs(SessionProfile& p, const char* sec) {
  p.vdevs.clear();
  for (int i = 1; i <= kVDevEntries; ++i) {
    char key[8];
    wsprintf(key, "VDev%d", i);
    std::string v = read_string(sec, key, "", 10);
    // Empty entries are left out and the rest close up: with VDev1 and VDev3 set, the second
    // record of the block holds VDev3.
    if (!v.empty()) p.vdevs.push_back(v);
  }
  // GlobalFree returns 0 on success, so the assignment also clears the handle. Dropping the old
  // block here keeps a second profile read from leaking it.
  if (g_state.vdev_block) g_state.vdev_block = GlobalFree(g_state.vdev_block);
  g_state.vdev_block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kVDevBlockSize);
  auto* block = g_state.vdev_block ? static_cast<uint8_t*>(GlobalLock(g_state.vdev_block)) : nullptr;
  if (!block) {
    if (g_state.vdev_block) g_state.vdev_block = GlobalFree(g_state.vdev_block);
    return fail(kTxtNoVDevMemory);
  }
  for (size_t i = 0; i < p.vdevs.size(); ++i) {
    // Each name is a fixed 10-byte EBCDIC record without a terminator, so entry i starts at i *
    // 10. The unused rest of the block stays zero from GMEM_ZEROINIT.
    std::array<uint8_t, 10> e = padded<10>(p.vdevs[i], true);
    std::memcpy(block + i * 10, e.data(), 10);
  }
  GlobalUnlock(g_state.vdev_block);
  // With no names to offer, the configuration type becomes Automatic whatever CfgType asked for.
  // This is why read_device calls here after it has read CfgType.
  if (p.vdevs.empty()) p.cfg_type = CfgType::Automatic;
  return 1;
}

// Reads the device's own section. Most odd values fall back to a default, some with a warning; a
// wrong DevType, or a failed allocation for the device list or the typeahead, returns 0. It relies
// on tn5250 and passthru from the earlier steps.
int read_device(SessionProfile& p, const std::string& section) {
  const char* sec = section.c_str();
  // Session defaults before the device keys.
  p.active = false;
  p.device_caps = 0;
  p.has_window_rect = false;
  p.use_color = false;
  p.show_attr = p.blink = false;
  p.show_type = 1;
  p.save_settings = p.auto_size = p.auto_select = true;
  p.pos_display_mouse = false;

  // DevType has no default, so a device section that does not exist also ends here.
  if (upper(read_string(sec, "DevType", "", 10)) != "DISPLAY") return fail(kTxtNotDisplay);
  p.active = yes_flag(sec, "Active");
  p.title = read_string(sec, "Title", "", kProfilePathMax);
  if (upper(read_string(sec, "ScreenSize", "80X24", 7)) == "132X27") p.device_caps |= kCapWide;
  {
    std::string v = upper(read_string(sec, "TextEditor", "", 12));
    p.other_editor = !v.empty() && v != "TEXTASSIST";
  }
  // A missing key gives 4000 entries, whereas a value outside 50 to 5000 is reported and replaced
  // by 500. The result must be in the profile before AllocTypeahead runs, since that sizes the
  // buffer from it.
  p.key_buff_size = read_int16(sec, "KeyBuffSize", 4000);
  if (p.key_buff_size < 50 || p.key_buff_size > 5000) {
    show_text(kTxtBadKey, "KeyBuffSize", true);
    p.key_buff_size = 500;
  }
  {
    std::string v = read_string(sec, "Window", "", 40);
    int x, y, w, h;
    // All four numbers must parse, otherwise has_window_rect stays false and the rectangle is
    // ignored. They are stored in the order in which the file gives them.
    if (std::sscanf(v.c_str(), "%d %d %d %d", &x, &y, &w, &h) == 4) {
      p.has_window_rect = true;
      p.window_rect = RECT{x, y, w, h};
    }
    v = read_string(sec, "FontSize", "", 20);
    if (std::sscanf(v.c_str(), "%d %d", &w, &h) == 2 && w > 0 && h > 0) {
      p.font_w = w;
      p.font_h = h;
    } else {
      // Zero for both sizes stands for no stored font; a zero or negative number in the file has
      // the same effect.
      p.font_w = p.font_h = 0;
    }
  }
  p.show_attr = yes_flag(sec, "ShowAttr");
  p.blink = yes_flag(sec, "Blink");
  if (upper(read_string(sec, "ColorCap", "MONO", 6)) == "COLOR") p.device_caps |= kCapColour;
  {
    std::string v = upper(read_string(sec, "UseColor", "A", 4));
    // The key is reduced to Y, A or N. Y forces colour, while A, the default, needs both
    // ColorCap=COLOR and a display reporting more than two colours. ColorCap must therefore be
    // read first.
    p.use_color_key = v.empty() ? 'N' : v[0] == 'Y' || v[0] == 'A' ? v[0] : 'N';
    if (!v.empty() && v[0] == 'Y') p.use_color = true;
    else if (!v.empty() && v[0] == 'A') p.use_color = (p.device_caps & kCapColour) && display_colours() > 2;
  }
  p.show_type = read_int16(sec, "ShowType", 1);
  if (p.show_type == 0) p.show_type = 1;
  p.save_settings = no_flag(sec, "SaveSettings");
  p.show_menu = no_flag(sec, "ShowMenu");
  p.show_toolbar = no_flag(sec, "ShowToolbar");
  p.auto_select = no_flag(sec, "AutoSelect");
  p.auto_size = no_flag(sec, "AutoSize");
  p.pos_display_mouse = upper(read_string(sec, "PosDisplay", "", 8)) == "MOUSE";
  p.autoplay = read_string(sec, "AutoPlay", "", 255);
  // The read allows 255 characters, more than is accepted, so that an overlong name can be noticed
  // here.
  if (p.autoplay.size() > kProfilePathMax) {
    // A cut name would play another file: none is played.
    show_text(kTxtBadKey, "AutoPlay", true);
    p.autoplay.clear();
  }
  {
    const int n = g_state.device;
    // The default short name follows the device number: device 1 gets A, device 3 gets C. Above 26
    // there is no default.
    char def[2] = {n >= 1 && n <= 26 ? static_cast<char>('A' + n - 1) : '\0', '\0'};
    std::string v = read_string(sec, "EHLLAPISName", def, 1);
    const char c = v.empty() ? 0 : v[0];
    // Only an ASCII letter is accepted, in the case written; anything else is stored as 0. The
    // test below 0x80 excludes accented letters that isalpha may accept in some locales.
    p.hllapi_name = std::isalpha(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80 ? c : 0;
  }
  p.copy_prompt = upper(read_string(sec, "CopyPrompt", "No", 4)) == "YES";
  p.paste_prompt = upper(read_string(sec, "PastePrompt", "No", 4)) == "YES";
  {
    std::string v = upper(read_string(sec, "CopyType", "Both", 8));
    // A present but empty value selects nothing, and an unknown word selects both formats. The two
    // keys below differ: an unknown CopyOpt gives 0, an unknown PasteOpt gives field exit.
    p.copy_type = v.empty() ? 0 : v == "TEXT" ? kCopyText : v == "BITMAP" ? kCopyBitmap : (kCopyText | kCopyBitmap);
    v = upper(read_string(sec, "CopyOpt", "CR", 8));
    p.copy_opt = v == "CR" ? kCopyOptCr : v == "TAB" ? kCopyOptTab : v == "BOTH" ? (kCopyOptCr | kCopyOptTab) : 0;
    v = upper(read_string(sec, "PasteOpt", "FldExit", 10));
    p.paste_opt = v.empty()          ? 0
                  : v == "NEWLINE"   ? kPasteNewLine
                  : v == "SPACE"     ? kPasteSpace
                  : v == "TAB"       ? kPasteTab
                  : v == "POSITION"  ? kPastePosition
                                     : kPasteFldExit;
  }
  p.trace = yes_flag(sec, "Trace", "", 7);
  p.hotspots_defined = no_flag(sec, "HotspotsDefined");
  p.hotspots_undefined = no_flag(sec, "HotspotsUnDefined");
  p.hotspots_dblclicks = no_flag(sec, "HotspotsDblClicks");
  {
    std::string v = upper(read_string(sec, "HotspotsTableType", "G", 4));
    // HotspotsFile is read only for a table type starting with I; for other types the name is
    // cleared.
    p.hotspot_mode = !v.empty() && v[0] == 'I' ? 3 : 2;
    p.hotspots_file = p.hotspot_mode == 3 ? read_string(sec, "HotspotsFile", "", 127) : std::string();
  }
  // The transport decides which host name is read, so the member of the other transport stays
  // empty after the reset in ReadSessionProfile.
  if (p.tn5250) {
    p.tcp_host = upper(read_string(sec, "TCPHost", "", 127));
    // The word *DEFAULT is stored as an empty host name.
    if (p.tcp_host == "*DEFAULT") p.tcp_host.clear();
  } else {
    p.system = upper(read_string(sec, "System", "*Default", 9));
    // *DEFAULT, also the value for a missing key, is replaced by the first system the adapter
    // reports. That can be an empty string.
    if (p.system == "*DEFAULT") p.system = first_system();
    p.system_ebcdic = to_ebcdic(p.system);
  }
  {
    // Written for every device, used by TN5250 only: a value that names no
    // port is the Telnet port rather than a reason to stop the session.
    const int port = leading_decimal(read_string(sec, "TCPPort", "23", 4));
    p.tcp_port = static_cast<uint16_t>(port > 0 ? port : 23);
  }
  {
    std::string v = upper(read_string(sec, "CfgType", "Auto", 12));
    // Unknown words count as Automatic.
    p.cfg_type = v == "VCONTROLLER" ? CfgType::VController : v == "VDEVLIST" ? CfgType::VDevList : CfgType::Automatic;
  }
  if (p.cfg_type == CfgType::VController) {
    p.virt_ctrlr = read_string(sec, "VirtCtrlr", "QPACTL00", 10);
    // The default in the read covers a missing key; this covers one that is present but empty.
    if (p.virt_ctrlr.empty()) p.virt_ctrlr = "QPACTL00";
    p.virt_ctrlr_ebcdic = to_ebcdic(p.virt_ctrlr);
  }
  // The device list is also read whenever the interface is not pass-through, whatever the
  // configuration type.
  if (p.cfg_type == CfgType::VDevList || !p.passthru) {
    if (!read_vdevs(p, sec)) return 0;
  }
  // AllocTypeahead returns 0 for success, the reverse of the reading steps here.
  if (AllocTypeahead() != 0) return fail(kTxtTypeahead);

  p.lu_alias_text = read_string(sec, "APPCLUAlias", "", 8);
  // The two aliases stay in the PC character set, while the transaction program, mode and user id
  // are converted to EBCDIC. Each keeps its plain text next to the padded form, and
  // ApplySessionProfile passes on the text.
  p.lu_alias = padded<8>(p.lu_alias_text, false);
  p.local_tp_text = read_string(sec, "APPCLocalTPName", "QUILN", 8);
  p.local_tp = padded<8>(p.local_tp_text, true);
  p.user_id_text = read_string(sec, "APPCUserID", "", 10);
  p.user_id = padded<10>(p.user_id_text, true);
  {
    // Read whole, so a value longer than the stored form holds is seen as
    // unreadable rather than cut into another password.
    p.password_stored = read_string(sec, "APPCPassword", "", 64);
    std::string clear;
    // A value that does not decode, or decodes to more than the field holds, counts as unreadable.
    // It is then replaced by blanks, and the logon prompt is switched on below.
    p.password_unreadable = unscramble_value(p.password_stored, clear) != ScrambleStatus::Ok ||
                            clear.size() > p.password.size();
    if (p.password_unreadable) clear.clear();
    p.password = padded<10>(clear, true);
  }
  p.prompt_logon = yes_flag(sec, "APPCPromptLogon", "Yes");
  // Without a readable stored password the user is asked at sign-on.
  if (p.password_unreadable) p.prompt_logon = true;
  p.plu_alias_text = read_string(sec, "APPCPLUAlias", "", 8);
  p.plu_alias = padded<8>(p.plu_alias_text, false);
  p.mode_text = read_string(sec, "APPCMode", "QPCSUPP", 8);
  p.mode = padded<8>(p.mode_text, true);
  {
    std::string v;
    if (read_present(sec, "APPCRmtTPName", 8, v)) {
      // A name from the file is copied without conversion and filled up with zero bytes. The
      // default below is already in host form, with 0x40 blanks. The read limit of 8 characters
      // bounds the copy.
      p.remote_tp.fill(0);
      std::memcpy(p.remote_tp.data(), v.data(), v.size());
    } else {
      p.remote_tp = {0x30, 0xF0, 0xF0, 0xF5, 0x40, 0x40, 0x40, 0x40};
      v.assign(p.remote_tp.begin(), p.remote_tp.end());
    }
    p.remote_tp_text = v;
  }
  // Read by the conversation (receive buffer, auto sign-on).
  p.rcv_buff_size = static_cast<int>(static_cast<uint16_t>(
      GetPrivateProfileInt("Display", "APPCRcvBuffSize", 6144, ini().c_str())));
  p.auto_signon = yes_flag(sec, "AutoSignOn");
  p.signon_user = read_string(sec, "UserID", "", 10);
  p.signon_menu = read_string(sec, "Menu", "", 10);
  p.signon_program = read_string(sec, "Program", "", 10);
  p.signon_library = read_string(sec, "Library", "", 10);
  return 1;
}

}  // namespace

// Gives other modules the live state rather than a copy; changes through the reference are seen by
// the functions here.
ProfileState& profile_state() { return g_state; }

// Releases the two global memory blocks before the state is overwritten, since the handles would
// otherwise be lost. The hooks, directories and language in the state are cleared too and have to
// be set again before another read.
void profile_reset() {
  if (g_state.typeahead) GlobalFree(g_state.typeahead);
  if (g_state.vdev_block) GlobalFree(g_state.vdev_block);
  g_state = ProfileState{};
}

// An explicitly set INI file wins; otherwise NB400.INI in the configuration directory is used.
std::string profile_ini_path() {
  return g_state.ini_file.empty() ? join_dir(g_state.config_dir, "NB400.INI") : g_state.ini_file;
}

// Returns 1 when the whole profile was read and applied, otherwise 0. The messages shown on the
// way, warnings included, stay in g_state.messages until the next call.
int ReadSessionProfile() {
  g_state.messages.clear();
  char section[16];
  // The section name is built before the range check because the error text quotes it. The 16-bit
  // cast limits the number to six characters, so the result fits the buffer.
  wsprintf(section, "Device%d", static_cast<int>(static_cast<int16_t>(g_state.device)));
  // The device number indexes the in-use table and names the section.
  if (g_state.device < 1 || g_state.device > kProfileMaxDevice) return fail(kTxtBadKey, section);
  SessionProfile& p = g_state.profile;
  // Starting from an empty profile keeps values of a previously read device from surviving where
  // this one sets none.
  p = SessionProfile{};

  if (!read_global(p)) return 0;
  if (!BindCommAdapter(section)) return 0;
  if (!read_translation(p)) return 0;
  if (!read_mono(p)) return 0;
  if (!read_colour(p, section)) return 0;
  p.off_screen_grey = upper(read_string("Display", "OffScrnClr", "", 8)) == "GRAY";
  if (!read_device(p, section)) return 0;

  // Reached only when every step succeeded. After a failure the conversation and painting settings
  // keep their earlier values, though the adapter and the translation tables may already have
  // changed.
  ApplySessionProfile();
  return 1;
}

// Copies the finished profile into the other modules' settings. It neither reads the INI file nor
// checks ranges, so the narrowing casts below depend on the limits applied by read_global.
void ApplySessionProfile() {
  const SessionProfile& p = g_state.profile;
  S5250Config& c = s5250_model().config;
  c.appc = !p.tn5250;
  c.text_assist_form = !p.other_editor;
  c.device_caps = p.device_caps;
  c.keyboard_type = static_cast<uint8_t>(p.keyboard_type);
  c.passthru = p.passthru;

  ConvSettings& s = conv_settings();
  s.appc_delay = p.appc_delay;
  s.conv_buff_size = p.conv_buff_size;
  s.rcv_buff_size = p.rcv_buff_size;
  s.trace = p.trace;
  s.prompt_logon = p.prompt_logon;
  s.plu_alias = p.plu_alias_text;
  s.lu_alias = p.lu_alias_text;
  s.mode = p.mode_text;
  s.remote_tp = p.remote_tp_text;
  s.stored_user_id = p.user_id_text;
  // The password is handed over in its stored, scrambled form, or as an empty string when it could
  // not be decoded.
  s.stored_password = p.password_unreadable ? std::string() : p.password_stored;
  s.system = p.system;
  s.tcp_host = p.tcp_host;
  s.tcp_port = p.tcp_port;
  s.tcp_cnv_buf_size = static_cast<uint16_t>(p.tcp_cnv_buf_size);
  s.tcp_cnv_buf_num = static_cast<uint16_t>(p.tcp_cnv_buf_num);
  s.tcp_max_buf_num = static_cast<uint16_t>(p.tcp_max_buf_num);
  s.tcp_timeout = static_cast<uint16_t>(p.tcp_timeout);
  s.template_form = !p.other_editor;
  s.passthru = p.passthru;
  s.cfg_vdevlist = p.cfg_type == CfgType::VDevList;
  s.cfg_automatic = p.cfg_type == CfgType::Automatic;
  s.virt_ctrlr = p.virt_ctrlr;
  s.vdev_list = p.vdevs;
  s.host_kbid = p.host_kbid;
  s.chrid_charset = p.chrid_charset;
  s.chrid_codepage = p.chrid_codepage;
  s.auto_signon = p.auto_signon;
  s.signon_user = p.signon_user;
  s.signon_menu = p.signon_menu;
  s.signon_program = p.signon_program;
  s.signon_library = p.signon_library;

  pcf_set_drives(p.pcfile_drives);

  PaintProfile& d = paint_profile();
  d.mono_rows = p.mono_rows;
  d.colour_rows = p.colour_rows;
  d.mono_fg = p.mono_fg;
  d.mono_bg = p.mono_bg;
  d.colour_fg = p.colour_fg;
  d.colour_bg = p.colour_bg;
  d.column_sep_char = p.column_sep_char;
  d.show_attr = p.show_attr;
  d.use_color = p.use_color;
  d.auto_size = p.auto_size;
  d.auto_select = p.auto_select;
  d.pos_display_mouse = p.pos_display_mouse;
  d.blink_pref = p.blink;
  d.off_screen_grey = p.off_screen_grey;
}

// Selects the adapter named by the section's CommBindingID and loads its library. It sets tn5250,
// which the translation, the host name and the appc setting depend on. It returns 0 when the id
// has no table entry, otherwise the result of the loader or its hook.
int BindCommAdapter(const char* section) {
  SessionProfile& p = g_state.profile;
  const int id = static_cast<int16_t>(GetPrivateProfileInt(section, "CommBindingID", kDefaultBindingId, ini().c_str()));
  // A negative id cannot be in the table. Because of the 16-bit read, a setting of 40000 also
  // arrives negative and is reported as unknown.
  const int row = id < 0 || id > 0xFFFF ? -1 : FindAdapterEntry(static_cast<uint16_t>(id));
  if (row < 0) {
    std::string format = lang_text(g_state.language, kTxtNoAdapter);
    // Formatted here instead of through show_text, because this text takes a number where
    // show_text passes a string.
    char text[1100] = {};
    if (!format.empty()) wsprintf(text, format.c_str(), id);
    g_state.messages.push_back({kTxtNoAdapter, text, false});
    if (text[0]) {
      close_logo();
      MessageBox(0, text, g_state.caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
    return 0;
  }
  const AdapterRow& r = adapter_table()[row];
  p.comm_binding_id = static_cast<uint16_t>(id);
  p.comm_type = r.comm_type;
  p.companion = r.gateway;
  p.tn5250 = r.comm_type == eCOMM_TYP_TN5250;
  p.adapter_work.fill(0);
  // An already set host language is kept, whereas a program directory from the state replaces the
  // host's. Both are passed on before the library is loaded.
  if (!host_context().language) host_context().language = g_state.language;
  if (!g_state.program_dir.empty()) host_context().program_dir = g_state.program_dir;
  // The previous library is released first, so rebinding does not leave two adapters loaded.
  UnloadAdapterLibrary();
  if (g_state.hooks.load_adapter) return g_state.hooks.load_adapter(static_cast<uint16_t>(id));
  return LoadAdapterLibrary(static_cast<uint16_t>(id));
}

// Returns 1 as soon as a listed device uses an adapter marked for early loading, otherwise 0. It
// leaves the profile alone and shows no message, so a bad binding id is simply passed over.
int ProbeEarlyLoadAdapter() {
  // DevList is a list of device numbers: each configured device is looked
  // at (the first with an early-load adapter decides).
  const std::string list = read_string("Common", "DevList", "", 200);
  for (int n : parse_dev_list(list)) {
    char section[16];
    wsprintf(section, "Device%d", n);
    // A listed number whose section is missing or has no DevType is not a configured device.
    if (read_string(section, "DevType", "", 10).empty()) continue;
    const int id = static_cast<int16_t>(GetPrivateProfileInt(section, "CommBindingID", kDefaultBindingId, ini().c_str()));
    const int row = id < 0 ? -1 : FindAdapterEntry(static_cast<uint16_t>(id));
    if (row >= 0 && adapter_table()[row].early_load != 0) return 1;
  }
  return 0;
}

// Replaces the typeahead buffer with an empty one sized from key_buff_size. Returns 0 on success
// and 1 on failure, and a failure leaves no buffer allocated.
int AllocTypeahead() {
  const int entries = g_state.profile.key_buff_size;
  if (g_state.typeahead) g_state.typeahead = GlobalFree(g_state.typeahead);
  // Six bytes per entry plus six in front: 4000 entries take 24006 bytes. The casts make the
  // product a DWORD, since it can exceed 16 bits.
  g_state.typeahead = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(entries) * 6 + 6);
  if (!g_state.typeahead) return 1;
  if (auto* b = static_cast<uint8_t*>(GlobalLock(g_state.typeahead))) {
    b[0] = b[1] = b[2] = b[3] = 0;  // in and out index
    GlobalUnlock(g_state.typeahead);
  } else {
    g_state.typeahead = GlobalFree(g_state.typeahead);
    return 1;
  }
  // The hook, when set, takes the place of the keyboard module's own sizing and can refuse the
  // size, in which case the buffer is given back.
  if (g_state.hooks.typeahead_sized) {
    if (!g_state.hooks.typeahead_sized(entries)) {
      g_state.typeahead = GlobalFree(g_state.typeahead);
      return 1;
    }
  } else {
    kbd_set_typeahead_size(entries);
  }
  // A key action still pending would refer to the old buffer's contents, so it is cleared along
  // with it.
  kbd_state().vKEY = KeyAction{};
  // Macro playback, pause and recording state belong to the macro code.
  if (g_state.hooks.clear_key_state) g_state.hooks.clear_key_state();
  return 0;
}

// The session window's toolbar: its child with the toolbar's control id.
HWND session_toolbar(HWND window) {
  // The class name is checked as well, because a child with this id need not be a toolbar, and the
  // toolbar messages suit that class alone.
  HWND toolbar = GetDlgItem(window, kToolbarId);
  char cls[40] = {};
  if (!toolbar || !GetClassName(toolbar, cls, sizeof cls)) return 0;
  return std::strcmp(cls, TB_CLASS_NAME) == 0 ? toolbar : 0;
}

// Object3 selects the kind of lock: 1 greys single commands according to the bits in Object2, 2
// takes the whole menu bar away, and other values do nothing. Object2 = 9, for example, is 1 + 8
// and locks transfer receive and colour.
void ApplyMenuRestrictions(HWND window) {
  const int object2 = read_int16("Common", "Object2", 0);
  const int object3 = read_int16("Common", "Object3", 0);
  if (object3 == 1) {
    if (HWND toolbar = session_toolbar(window)) {
      if (object2 & 1) TB_MODIFYBUTTON(toolbar, kBtnTransferReceive, TBM_SETENABLED, 0);
      if (object2 & 2) TB_MODIFYBUTTON(toolbar, kBtnTransferSend, TBM_SETENABLED, 0);
      if (object2 & 8) TB_MODIFYBUTTON(toolbar, kBtnColour, TBM_SETENABLED, 0);
    }
    // While the bar is removed, GetMenu has nothing to return, so the kept handle is used. The
    // toolbar buttons were handled above and stay locked even when there is no menu.
    HMENU menu = g_state.menu_removed ? g_state.kept_menu : GetMenu(window);
    if (!menu) return;
    const UINT grey = MF_BYCOMMAND | MF_GRAYED;
    if (object2 & 1) EnableMenuItem(menu, kCmdTransferReceive, grey);
    if (object2 & 2) EnableMenuItem(menu, kCmdTransferSend, grey);
    if (object2 & 4) EnableMenuItem(menu, kCmdKeyRemap, grey);
    if (object2 & 8) EnableMenuItem(menu, kCmdColour, grey);
  } else if (object3 == 2) {
    // The flag keeps a second call from overwriting kept_menu with 0. SetMenu does not destroy the
    // old menu, so the handle remains usable.
    if (!g_state.menu_removed) {
      g_state.kept_menu = GetMenu(window);
      SetMenu(window, 0);
      g_state.menu_removed = true;
    }
    if (HMENU sys = GetSystemMenu(window, FALSE)) EnableMenuItem(sys, kSysShowMenuBar, MF_BYCOMMAND | MF_GRAYED);
  }
}

// Bit 1 of Object4 greys the customise command and bit 2 hides the toolbar. The result reports bit
// 1 alone, so a hidden toolbar by itself still returns Applied.
RestrictionResult ApplyToolbarRestrictions(HWND window) {
  const int object4 = read_int16("Common", "Object4", 0);
  HMENU menu = g_state.menu_removed ? g_state.kept_menu : GetMenu(window);
  if ((object4 & 1) && menu) EnableMenuItem(menu, kCmdCustomise, MF_BYCOMMAND | MF_GRAYED);
  if (object4 & 2) {
    if (HWND toolbar = session_toolbar(window)) {
      TB_SHOW(toolbar, FALSE);
      // Greyed together with hiding, since the command could otherwise bring the toolbar back.
      // Without a toolbar nothing is changed.
      if (menu) EnableMenuItem(menu, kCmdShowToolbar, MF_BYCOMMAND | MF_GRAYED);
    }
  }
  // Toolbar editing is locked by the caller, in the toolbar schemes.
  return object4 & 1 ? RestrictionResult::ToolbarNotAvailable : RestrictionResult::Applied;
}

// The buffer must have room for length + 1 characters, because the terminator is written at
// text[length]. Text already long enough is left as it is and not cut.
void PadWithBlanks(char* text, int length) {
  const int n = static_cast<int>(std::strlen(text));
  if (n >= length) return;
  std::memset(text + n, ' ', static_cast<size_t>(length - n));
  text[length] = '\0';
}

void PadWithBlanks(std::string& text, size_t length) {
  if (text.size() < length) text.append(length - text.size(), ' ');
}

void MeasureMenuTitle(HMENU menu, HDC dc, int position, int* width) {
  char buf[64] = {};
  // The limit of 30 includes the NUL, so at most 29 characters are measured. The ampersands
  // marking the access keys are dropped: "&File" is measured as "File".
  GetMenuString(menu, static_cast<UINT>(position), buf, 30, MF_BYPOSITION);
  std::string text;
  for (const char* p = buf; *p; ++p)
    if (*p != '&') text.push_back(*p);
  if (text.size() > 29) text.resize(29);
  *width = text.empty() ? 0 : LOWORD(GetTextExtent(dc, text.c_str(), static_cast<int>(text.size())));
}

// Works out at which window widths the menu bar wraps. It starts with all items in one row and
// repeatedly pushes the last item of the widest row into the next. With three items of widths 10,
// 20 and 30, s = 4 and b = 8, the entries are 119, 73 and 0.
std::array<uint16_t, kMenuWrapEntries> menu_wrap_table(std::span<const int> widths, int s, int b) {
  constexpr int N = kMenuWrapEntries;
  std::array<int, N> w{};
  for (int i = 0; i < N && i < static_cast<int>(widths.size()); ++i) w[i] = widths[i];
  std::array<uint16_t, N> entry{};
  int sum = 0;
  // Each item takes its text width plus b on both sides. Items beyond the given widths count with
  // text width 0 but still add 2 * b.
  for (int i = 0; i < N; ++i) sum += 2 * b + w[i];
  entry[0] = static_cast<uint16_t>(s + b - 1 + sum);
  std::array<int, N> count{}, width{};
  count[0] = N;
  width[0] = entry[0] + 1;
  for (int guard = 0; guard < N * N; ++guard) {
    int j = -1, m = 0, last = 0;
    for (int l = 0; l < N && count[l] > 0; ++l) {
      last = l;
      // Rows with a single item are skipped because they cannot be split; when only such rows
      // remain, m stays 0 and the loop ends.
      if (count[l] > 1 && width[l] > m) {
        m = width[l];
        j = l;
      }
    }
    if (m == 0 || j < 0 || j + 1 >= N) break;
    // Entry index is the number of rows minus one. In the example the split 2 + 1 has its widest
    // row at 74, so entry[1] becomes 73; the later split 1 + 2 needs 94 and leaves it alone.
    if (entry[last] == 0 || entry[last] > m) entry[last] = static_cast<uint16_t>(m - 1);
    --count[j];
    ++count[j + 1];
    // Items keep their order, so the row widths are rebuilt from the counts by handing out the
    // items from the first row on.
    int item = 0;
    for (int l = 0; l < N; ++l) {
      width[l] = 0;
      if (count[l] == 0) continue;
      width[l] = s + b;
      for (int k = 0; k < count[l]; ++k) width[l] += 2 * b + w[item++];
    }
  }
  return entry;
}

// Measures the current titles and stores the table in g_state.menu_wrap. Without a device context
// the old table stays.
void MeasureMenuWrap(HWND window) {
  HDC dc = GetDC(window);
  if (!dc) return;
  // The old font is put back before the device context is released, as GDI expects.
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  const int b = LOWORD(GetDialogBaseUnits());
  const int s = LOWORD(GetTextExtent(dc, " ", 1));
  // A bar taken away by ApplyMenuRestrictions can still be measured through the kept handle.
  HMENU menu = g_state.menu_removed ? g_state.kept_menu : GetMenu(window);
  std::array<int, kMenuWrapEntries> w{};
  const int items = menu ? GetMenuItemCount(menu) : 0;
  for (int i = 0; i < kMenuWrapEntries && i < items; ++i) MeasureMenuTitle(menu, dc, i, &w[i]);
  g_state.menu_wrap = menu_wrap_table(w, s, b);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
}

// Splits at blanks, commas and line breaks and keeps valid device numbers in file order, each
// once. "1,2 2 300 x 4" gives 1 and 2: the repeat and the 300 are passed over, and the x ends the
// scan before the 4.
std::vector<int> parse_dev_list(const std::string& text) {
  std::vector<int> out;
  size_t i = 0;
  while (i < text.size() && out.size() < static_cast<size_t>(kProfileMaxDevice)) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    size_t start = i;
    while (i < text.size() && !(text[i] == ' ' || text[i] == ',' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    if (i == start) break;
    const std::string tok = text.substr(start, i - start);
    bool number = true;
    for (char ch : tok) number = number && std::isdigit(static_cast<unsigned char>(ch));
    if (!number) break;  // a scan stops at a non-number
    // Longer tokens become 0 and are dropped by the range check; this also keeps stoi from meeting
    // a number too large for an int.
    const int n = tok.size() > 2 ? 0 : std::stoi(tok);
    if (n < 1 || n > kProfileMaxDevice) continue;
    bool seen = false;
    for (int d : out) seen = seen || d == n;
    if (!seen) out.push_back(n);
  }
  return out;
}

// Expects 16 two-digit hex values with one separator between them, at least 47 characters; text
// after the last pair is ignored. On failure out may be partly filled.
bool parse_xlate_row(const char* text, std::array<uint8_t, 16>& out) {
  if (!text || std::strlen(text) < 16 * 3 - 1) return false;
  for (int i = 0; i < 16; ++i) {
    const int hi = hex_digit(text[i * 3]), lo = hex_digit(text[i * 3 + 1]);
    if (hi < 0 || lo < 0) return false;
    if (i < 15 && text[i * 3 + 2] != ' ' && text[i * 3 + 2] != ',' && text[i * 3 + 2] != '\t') return false;
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

// Expects five single hex digits with one separator between them, at least 9 characters: "0 1 2 3
// F" gives 0, 1, 2, 3 and 15. As above, a failure can leave out partly filled.
bool parse_attr_row(const char* text, AttrRow& out) {
  if (!text || std::strlen(text) < 5 * 2 - 1) return false;
  for (int i = 0; i < 5; ++i) {
    const int v = hex_digit(text[i * 2]);
    if (v < 0) return false;
    if (i < 4 && text[i * 2 + 1] != ' ' && text[i * 2 + 1] != ',' && text[i * 2 + 1] != '\t') return false;
    out[i] = static_cast<uint8_t>(v);
  }
  // The font index picks one of the session's four fonts.
  return out[0] < 4;
}

// The same "RR GG BB" form as the attribute files' colour values.
bool parse_colour(const char* text, COLORREF& out) { return paint_parse_colour_value(text, out); }
