// NB400.INI: key rules, value helpers, DevList, the language table, the
// defaults writer, auto sign-on keys and the gateway client's Remote value.
#include "cfgfile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "sharedhelpers.h"
#include "win/file.h"

namespace {

// Reads and writes the INI configuration through the Windows profile calls and holds the rules for
// turning its text into values. A key table gives cfg_read its defaults and length limits, while
// cfg_get and cfg_put are the plain layer beneath the other functions. WriteDefaultConfig combines
// the parts: it fills empty keys from the distribution language, that language's table row and the
// keyboard type, then copies the files those keys name. The keyboard type here is the shared
// state; it must be set before that call to count, and 0 means Windows is asked. The gateway
// functions at the end work on strings alone.
int g_keyboard_type = 0;

// Every key of the file with its reader default and limit. Limits are the
// readers' buffers less one; 0 means the reader takes a number.
constexpr CfgKeyRule kSchema[] = {
    {"Common", "DevList", "", 199, false},
    {"Common", "StartAll", "No", 3, false},
    {"Common", "Language", "", 2, false},
    {"Common", "XlateLanguage", "", 2, false},
    {"Common", "LanguageDLL", "nb400lng.??", 12, true},
    {"Common", "Interface", "WSF", 8, false},
    {"Common", "Control", "", 255, false},
    {"Common", "Object1", "0", 0, false},
    {"Common", "Object2", "0", 0, false},
    {"Common", "Object3", "0", 0, false},
    {"Common", "Object4", "0", 0, false},
    {"Common", "ZGCSyncLevel", "1", 0, false},
    {"Display", "KeyboardProfile", "", 79, true},
    {"Display", "Xlate0x", "", 79, true},
    {"Display", "MonoAtts", "", 79, false},
    {"Display", "ColrAtts", "", 79, false},
    {"Display", "AutoOpen", "Yes", 3, false},
    {"Display", "KeyBoardType", "", 2, false},
    {"Display", "ChrID", "697 037", 7, false},
    {"Display", "HostKBID", "USB", 4, false},
    {"Display", "Trace", "No", 3, false},
    {"Display", "ConvBuffSize", "1968", 0, false},
    {"Display", "QPActive", "No", 3, false},
    {"Display", "APPCDelay", "0", 0, false},
    {"Display", "APPCRcvBuffSize", "6144", 0, false},
    {"Display", "TCPCnvBufSize", "1024", 0, false},
    {"Display", "TCPCnvBufNum", "27", 0, false},
    {"Display", "TCPMaxBufNum", "12", 0, false},
    {"Display", "TCPTimeOut", "200", 0, false},
    {"Display", "ColumnSepChar", "183", 0, false},
    {"Display", "OffScrnClr", "", 4, false},
    {"Printer", "TimerTick", "9", 0, false},
    {"Printer", "NXlate0x", "", 79, true},
    {"Printer", "MXlate0x", "", 79, false},
    {"Printer", "ConvBuffSize", "1000", 0, false},
    {"Device", "DevType", "", 18, false},
    {"Device", "Title", "", 63, false},
    {"Device", "CommBindingID", "3", 0, false},
    {"Device", "CommBindingDescr", "", 63, false},
    {"Device", "System", "*Default", 8, false},
    {"Device", "APPCPLUAlias", "", 8, false},
    {"Device", "APPCLUAlias", "", 8, false},
    {"Device", "APPCPromptLogon", "Yes", 3, false},
    {"Device", "APPCUserID", "", 10, false},
    {"Device", "APPCPassword", "", 23, false},
    {"Device", "AutoOpen", "No", 3, false},
    {"Device", "Active", "No", 3, false},
    {"Device", "CfgType", "Auto", 11, false},
    {"Device", "VDev1", "", 10, false},
    {"Device", "ScreenSize", "80X24", 6, false},
    {"Device", "TextEditor", "", 10, false},
    {"Device", "ColorCap", "MONO", 5, false},
    {"Device", "ColorTable", "", 20, false},
    {"Device", "EHLLAPISName", "", 1, false},
    {"Device", "TCPPort", "23", 4, false},
    {"Device", "TCPHost", "", 127, false},
    {"Device", "PrtType", "DotMatrix", 10, false},
    {"Device", "MsgQ", "QSYSOPR", 10, false},
    {"Device", "AutoSignOn", "No", 3, false},
    {"Device", "UserID", "", 10, false},
    {"Device", "Menu", "", 10, false},
    {"Device", "Library", "", 10, false},
    {"Device", "Program", "", 10, false},
    {"Device", "APPCLocalTPName", "QUILN", 8, false},
    {"Device", "APPCMode", "QPCSUPP", 8, false},
    {"Device", "VirtCtrlr", "QPACTL00", 10, false},
};

// Accepts Device1 or device12, but not Device alone or Device1x. The number is not checked against
// the device limit.
bool is_device_section(std::string_view s) {
  if (s.size() < 7 || !cfg_iequal(s.substr(0, 6), "Device")) return false;
  for (char c : s.substr(6))
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Copies a file that the target directory lacks; the copy is made under a
// temporary name and moved into place whole, so a failed copy leaves no
// cut file behind.
bool copy_if_missing(const std::string& from, const std::string& to) {
  // An existing target is left alone, and a missing source is not an error: both count as success
  // because there is nothing to copy.
  if (FileExists(to.c_str()) || !FileExists(from.c_str())) return true;
  const std::string tmp = to + ".$$$";
  OFSTRUCT of{};
  HFILE in = OpenFile(from.c_str(), &of, OF_READ);
  if (in == HFILE_ERROR) return false;
  HFILE out = OpenFile(tmp.c_str(), &of, OF_CREATE | OF_WRITE);
  bool ok = out != HFILE_ERROR;
  char buf[4096];
  // _lread reports failure as HFILE_ERROR, which is a large positive number as a UINT. It
  // therefore passes the loop test and must be caught before it is used as a length. A read of 0
  // bytes is the end of the file, and a short write, as on a full disk, fails the copy.
  for (UINT n; ok && (n = _lread(in, buf, sizeof buf)) > 0;) {
    if (n == static_cast<UINT>(HFILE_ERROR)) ok = false;
    else ok = _lwrite(out, buf, n) == n;
  }
  // Both handles are closed before the temporary file is moved or removed, since an open file can
  // block either step.
  _lclose(in);
  if (out != HFILE_ERROR) _lclose(out);
  if (ok) ok = _dos_replace(tmp.c_str(), to.c_str()) == 0;
  if (!ok) _dos_remove(tmp.c_str());
  return ok;
}

}  // namespace

// ---- Values -------------------------------------------------------------------

std::string cfg_get(const std::string& file, const char* section, const char* key, int limit, const char* def) {
  // One byte more than the limit leaves room for the terminator, so a limit of 2 returns at most
  // two characters and longer values are cut. The string is then shortened to the text actually
  // read.
  std::string buf(static_cast<size_t>(limit) + 1, '\0');
  GetPrivateProfileString(section, key, def, buf.data(), limit + 1, file.c_str());
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

int cfg_get_int(const std::string& file, const char* section, const char* key, int def) {
  return static_cast<int>(GetPrivateProfileInt(section, key, def, file.c_str()));
}

// An empty value leaves the key present with no text; removing it takes cfg_delete_key.
bool cfg_put(const std::string& file, const char* section, const char* key, const std::string& value) {
  return WritePrivateProfileString(section, key, value.c_str(), file.c_str()) != 0;
}

// A null value makes the profile call remove the key.
bool cfg_delete_key(const std::string& file, const char* section, const char* key) {
  return WritePrivateProfileString(section, key, nullptr, file.c_str()) != 0;
}

// A null key makes the profile call remove the whole section with its keys.
bool cfg_delete_section(const std::string& file, const char* section) {
  return WritePrivateProfileString(section, nullptr, nullptr, file.c_str()) != 0;
}

// Only the first letter counts, in either case: "y" and "Yes" give true, "no" gives false. Empty
// text or any other letter gives the caller's default.
bool cfg_yes(std::string_view value, bool def) {
  if (value.empty()) return def;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
  return c == 'Y' ? true : c == 'N' ? false : def;
}

const char* cfg_yes_no(bool yes) { return yes ? "Yes" : "No"; }

std::string cfg_upper(std::string text) {
  // The cast to unsigned char is required, as toupper is undefined for negative char values such
  // as accented letters.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool cfg_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string cfg_device_section(int device) { return "Device" + std::to_string(device); }

std::string cfg_fill_pattern(std::string pattern, std::string_view code) {
  size_t k = 0;
  for (char& c : pattern) {
    if (k >= code.size()) break;
    if (c == '?') c = code[k++];
  }
  return pattern;
}

std::string cfg_directory_of(const std::string& path) {
  std::string dir = path;
  StripFileName(dir);
  // Callers append a file name directly, so the result ends in a separator. A bare drive such as
  // C: gets no backslash, as that would change its meaning from the drive's current directory to
  // its root.
  if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') dir += '\\';
  return dir;
}

// ---- Keys -----------------------------------------------------------------------

std::span<const CfgKeyRule> cfg_schema() { return kSchema; }

// All numbered device sections share the rows listed under Device. The pointer refers to the
// static table and stays valid; unknown keys give null.
const CfgKeyRule* cfg_rule(std::string_view section, std::string_view key) {
  const std::string_view wanted = is_device_section(section) ? std::string_view("Device") : section;
  for (const CfgKeyRule& r : kSchema)
    if (cfg_iequal(r.section, wanted) && cfg_iequal(r.key, key)) return &r;
  return nullptr;
}

std::string cfg_read(const std::string& file, const std::string& section, const char* key, std::string_view code) {
  const CfgKeyRule* r = cfg_rule(section, key);
  // Unknown keys get 255 characters. A limit of 0 in the table marks a number, for which 11
  // characters are enough, the length of -2147483648.
  const int limit = !r ? 255 : r->limit ? r->limit : 11;
  std::string v = cfg_get(file, section.c_str(), key, limit, r ? r->reader_default : "");
  // The pattern is filled after reading, so it applies to a stored value and to the default alike:
  // a missing LanguageDLL with code US gives nb400lng.US.
  if (r && r->pattern && !code.empty()) v = cfg_fill_pattern(v, code);
  return v;
}

// ---- DevList --------------------------------------------------------------------

std::vector<int> cfg_parse_dev_list(std::string_view text) {
  std::vector<int> out;
  size_t i = 0;
  while (i < text.size() && out.size() < static_cast<size_t>(kCfgMaxDevices)) {
    // Any character that is not a digit acts as a separator, so spaces, commas and stray text are
    // all accepted.
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    long n = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // The number stops growing once it reaches 1000, so a long run of digits cannot overflow:
      // 123456 stops at 1234. The remaining digits are still consumed, or they would be taken for
      // another device.
      if (n < 1000) n = n * 10 + (text[i] - '0');
      ++i;
    }
    // Drops zero, numbers above the limit and repeats, keeping the order of first appearance; "1 0
    // 1" gives just 1.
    if (n >= 1 && n <= kCfgMaxDevices && std::find(out.begin(), out.end(), n) == out.end())
      out.push_back(static_cast<int>(n));
  }
  return out;
}

std::string cfg_format_dev_list(std::span<const int> devices) {
  std::string out;
  // The last number is followed by a space too: devices 1 and 2 give "1 2 ". The parser ignores
  // it.
  for (int n : devices) out += std::to_string(n) + " ";
  return out;
}

std::vector<int> cfg_read_dev_list(const std::string& file) {
  return cfg_parse_dev_list(cfg_get(file, "Common", "DevList", 199));
}

bool cfg_write_dev_list(const std::string& file, std::span<const int> devices) {
  return cfg_put(file, "Common", "DevList", cfg_format_dev_list(devices));
}

// ---- Language table ------------------------------------------------------------

std::vector<CfgLangRow> cfg_parse_lang_table(std::span<const uint8_t> data) {
  // Cuts a fixed-width field at its first NUL. A field filled to its full width is safe to measure
  // because the string adds its own terminator.
  auto text = [&](size_t at, size_t size) {
    std::string s(reinterpret_cast<const char*>(data.data() + at), size);
    s.resize(std::strlen(s.c_str()));
    return s;
  };
  std::vector<CfgLangRow> rows;
  // Takes whole rows only, so a shorter tail is ignored. The fields read below reach byte 45 of a
  // row, so the row size must be at least 46.
  for (size_t at = 0; at + kCfgLangRowSize <= data.size(); at += kCfgLangRowSize) {
    CfgLangRow r;
    r.description = text(at, 35);
    r.code = text(at + 35, 3);
    r.host_kbid = text(at + 38, 4);
    // Two bytes, low one first: B9 02 in hexadecimal gives 185 + 2 * 256 = 697.
    r.charset = data[at + 42] | data[at + 43] << 8;
    r.codepage = data[at + 44] | data[at + 45] << 8;
    if (r.code.size() != 2) break;  // the table ends at a row without a code
    rows.push_back(r);
  }
  return rows;
}

std::vector<CfgLangRow> cfg_lang_table(HINSTANCE language) {
  // In 16-bit Windows a library handle below 32 is an error code from LoadLibrary, not a module.
  if (language < 32) return {};
  HRSRC r = FindResource(language, "CfgLang", RT_RCDATA);
  HGLOBAL g = r ? LoadResource(language, r) : 0;
  const void* p = g ? LockResource(g) : nullptr;
  if (!p) return {};
  // The rows hold their own copies of the text, so the resource can be freed once parsing is done.
  std::vector<CfgLangRow> rows = cfg_parse_lang_table({static_cast<const uint8_t*>(p), SizeofResource(language, r)});
  FreeResource(g);
  return rows;
}

// The result points into the caller's vector and is valid only while that vector lives unchanged.
const CfgLangRow* cfg_find_lang(const std::vector<CfgLangRow>& rows, std::string_view code) {
  for (const CfgLangRow& r : rows)
    if (cfg_iequal(r.code, code)) return &r;
  return nullptr;
}

// ---- Defaults writer -----------------------------------------------------------

void cfg_set_keyboard_type(int type) { g_keyboard_type = type; }

// Returns 0 on success and 1 if DEFAULT.INI is missing, its language is not two characters long,
// or a key cannot be written. The program directory must end in a separator, as file names are
// appended to it directly.
int WriteDefaultConfig(const char* program_dir, const char* config_file, HWND, const char*) {
  const std::string dir = program_dir ? program_dir : "";
  const std::string default_ini = dir + "DEFAULT.INI";
  if (!FileExists(default_ini.c_str())) return 1;
  const std::string code = cfg_upper(cfg_get(default_ini, "Configuration", "DistLanguage", 2));
  if (code.size() != 2) return 1;
  const std::string file = config_file;
  // File names are written with the code put in, the form every reader
  // opens as it stands (the global settings dialog writes the same).
  auto put = [&](const char* section, const char* key, const std::string& value) {
    // A key that already has text is kept and counts as success, while an empty one is filled.
    // Running this again therefore fills gaps without undoing the user's settings.
    return !cfg_get(file, section, key, 255).empty() || cfg_put(file, section, key, value);
  };
  const int type = g_keyboard_type ? g_keyboard_type : GetKeyboardType(0);
  // Keyboard types 1, 3 and 5 take the kb83 file and the rest kb101, so type 4 with US gives
  // kb101.US. The same name is used below for the file to copy.
  const std::string kb = cfg_fill_pattern(type == 1 || type == 3 || type == 5 ? "kb83.??" : "kb101.??", code);
  // The chains stop at the first failed write; keys written before it stay in the file.
  bool ok = put("Common", "Language", code) && put("Common", "XlateLanguage", code) &&
            put("Common", "LanguageDLL", cfg_fill_pattern("nb400lng.??", code)) && put("Common", "StartAll", "No");
  ok = ok && put("Display", "KeyboardProfile", kb) &&
       put("Display", "Xlate0x", cfg_fill_pattern("dspxlate.??", code)) && put("Display", "MonoAtts", "mono.att") &&
       put("Display", "AutoOpen", "Yes") && put("Display", "ColrAtts", "colr.att") &&
       put("Display", "KeyBoardType", code == "US" ? "2" : "10");
  // ChrID and HostKBID from the language's row of the language library.
  if (ok) {
    HINSTANCE lang = LoadLibrary(cfg_fill_pattern(dir + "nb400lng.??", code).c_str());
    // A library that does not load, or one without a row for this language, is no failure: the two
    // keys are left unwritten and readers use their defaults.
    if (lang >= 32) {
      const std::vector<CfgLangRow> rows = cfg_lang_table(lang);
      if (const CfgLangRow* row = cfg_find_lang(rows, code)) {
        char chrid[16];
        // Padding to three digits gives the form of the reader default: 697 and 37 become "697
        // 037". Even two five-digit values take 11 characters, which fit the buffer.
        wsprintf(chrid, "%03d %03d", row->charset, row->codepage);
        ok = put("Display", "ChrID", chrid) && put("Display", "HostKBID", row->host_kbid);
      }
      FreeLibrary(lang);
    }
  }
  // The 3800 written here differs from the reader default of 1968, which applies when the key is
  // absent.
  ok = ok && put("Display", "Trace", "No") && put("Display", "ConvBuffSize", "3800");
  ok = ok && put("Printer", "TimerTick", "9") && put("Printer", "NXlate0x", cfg_fill_pattern("prtxlate.??", code)) &&
       put("Printer", "MXlate0x", "prtxlate.mul") && put("Printer", "ConvBuffSize", "1000");
  if (!ok) return 1;
  // The files go beside the configuration file, and only after all keys were written. The return
  // value reports on the keys, not on these copies.
  const std::string cfg_dir = cfg_directory_of(file);
  for (const std::string& name : {std::string("mono.att"), std::string("colr.att"), kb})
    copy_if_missing(dir + name, cfg_dir + name);
  return 0;
}

// ---- Auto sign-on ---------------------------------------------------------------

AutoSignOnValues cfg_read_auto_signon(const std::string& file, int device) {
  const std::string s = cfg_device_section(device);
  AutoSignOnValues v;
  // Needs the whole word Yes in any case; unlike cfg_yes, a lone Y counts as off.
  v.on = cfg_iequal(cfg_get(file, s.c_str(), "AutoSignOn", 3), "Yes");
  v.user = cfg_get(file, s.c_str(), "UserID", 10);
  v.menu = cfg_get(file, s.c_str(), "Menu", 10);
  v.library = cfg_get(file, s.c_str(), "Library", 10);
  v.program = cfg_get(file, s.c_str(), "Program", 10);
  return v;
}

bool cfg_write_auto_signon(const std::string& file, int device, const AutoSignOnValues& v) {
  const std::string s = cfg_device_section(device);
  // Cuts to the 10 characters the reader takes, so what is stored is what will be read back.
  auto cut = [](const std::string& t) { return t.substr(0, 10); };
  return cfg_put(file, s.c_str(), "AutoSignOn", cfg_yes_no(v.on)) && cfg_put(file, s.c_str(), "UserID", cut(v.user)) &&
         cfg_put(file, s.c_str(), "Menu", cut(v.menu)) && cfg_put(file, s.c_str(), "Library", cut(v.library)) &&
         cfg_put(file, s.c_str(), "Program", cut(v.program));
}

// ---- Gateway client ---------------------------------------------------------------

bool wnap_is_server_list(std::string_view remote) {
  if (remote.empty()) return false;
  // The second character decides: \\SRV is a server list and SALES is not. A single backslash
  // counts as a list too.
  return remote.size() == 1 ? remote[0] == '\\' : remote[1] == '\\';
}

void wnap_split_servers(std::string_view remote, std::string& first, std::string& second) {
  // The position is shared by both calls of next, so the second starts where the first stopped.
  // From \\ALPHA \\BETA the first call takes ALPHA and drops the space before the next backslash,
  // and the second takes BETA. Text without backslashes goes wholly into the first name, and the
  // second is left empty.
  size_t i = 0;
  auto next = [&](std::string& out) {
    out.clear();
    while (i < remote.size() && remote[i] == '\\') ++i;
    while (i < remote.size() && remote[i] != '\\') {
      if (remote[i] != ' ') out += remote[i];
      ++i;
    }
  };
  next(first);
  next(second);
}

// Builds the form that wnap_split_servers takes apart. An empty second name is left out with its
// backslashes; an empty first name still leaves its two, so the result is still recognised as a
// server list.
std::string wnap_join_servers(std::string_view first, std::string_view second) {
  std::string out = "\\\\" + std::string(first);
  if (!second.empty()) out += " \\\\" + std::string(second);
  return out;
}
