// The configuration program's decisions: the device list and records, list
// lines and button rules, the adapters a device may use, the device values
// and what storing them writes, global settings and the lock's OK.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "bindcomm.h"
#include "cfglock.h"
#include "colour.h"
#include "cfgprogram.h"
#include "s5250host.h"
#include "scramble.h"
#include "sharedhelpers.h"
#include "win/file.h"

namespace {

// Single state record of a run, shared by every function below and by callers through
// cfg_program(). cfg_program_reset assigns over it in place, so a reference to the record stays
// valid, but iterators into its list do not.
CfgProgramState g_cfg;

const std::string& ini() { return g_cfg.ini_file; }

std::string dev_get(int n, const char* key, int limit, const char* def = "") {
  return cfg_get(ini(), cfg_device_section(n).c_str(), key, limit, def);
}

// OF_EXIST opens and closes the file again, so there is no handle to release. The name is appended
// to program_dir without a separator, so program_dir must already end in one.
bool exists_in_program_dir(const std::string& name) {
  OFSTRUCT of{};
  return OpenFile((g_cfg.program_dir + name).c_str(), &of, OF_EXIST) != HFILE_ERROR;
}

// Expects `type` in upper case. An unknown type leaves kind at kCfgKindNone, and `running` is left
// false for the caller to set.
CfgRecord read_record(int n, const std::string& type) {
  CfgRecord r;
  if (type == "DISPLAY") {
    r.kind = kCfgKindDisplay;
    r.columns = cfg_upper(dev_get(n, "ScreenSize", 6)) == "132X27" ? 132 : 80;
    r.colour = cfg_upper(dev_get(n, "ColorCap", 5)) == "COLOR";
  } else if (type == "PRINTER") {
    r.kind = kCfgKindPrinter;
    const std::string p = cfg_upper(dev_get(n, "PrtType", 10));
    // A missing or unknown printer type counts as 0, dot matrix.
    r.printer_type = p == "DAISYWHEEL" ? 1 : p == "LASER" ? 2 : 0;
  }
  return r;
}

// The host system names an adapter lists, through its own entry points.
std::vector<std::string> adapter_systems(int binding) {
  const int row = FindAdapterEntry(static_cast<uint16_t>(binding));
  // These tests come before any load, so a binding without a row, a library file or a system list
  // costs nothing but the checks.
  if (row < 0 || !cfg_adapter_present(row) || !cfg_adapter_lists_systems(binding)) return {};
  // Binding 3 also needs this second library next to its own; either spelling of the file will do.
  if (binding == 3 && !exists_in_program_dir("RTRAPPC.DLL") && !exists_in_program_dir("rtrappc.so")) return {};
  if (bind_state().ghinstCOMMDLL) return {};  // a session's adapter is bound: leave it alone
  // Filled only when empty, so a directory already set there stays in force.
  if (host_context().program_dir.empty()) host_context().program_dir = g_cfg.program_dir;
  if (!LoadAdapterLibrary(static_cast<uint16_t>(binding))) return {};
  std::vector<std::string> names;
  std::array<uint8_t, kAdapterSysListSize> list{};
  std::array<uint8_t, kAdapterXlatSize> xlat{};
  const AdapterEntries& e = bind_state().entries;
  // Both entry points must exist and return 0 before the list is used. On failure `names` stays
  // empty, but control still reaches the unload below.
  if (e.syslist && e.getxlat && e.syslist(0, list.data()) == 0 && e.getxlat(kXlatHostToPc, xlat.data()) == 0) {
    // Up to 32 names of 8 bytes: a full list has no room for its end byte.
    for (size_t at = 0; at + 8 <= list.size() && list[at] != 0; at += 8) {
      std::string name;
      for (size_t k = 0; k < 8; ++k) {
        // Each byte is a host character and serves as the index into the translate table. The end
        // of the list is tested on the raw byte above, the end of a name on the translated one: a
        // name padded with blanks to 8 loses its padding, and a full 8-character name ends with
        // the loop.
        const char c = static_cast<char>(xlat[list[at + k]]);
        if (c == ' ' || c == 0) break;
        name += c;
      }
      if (!name.empty()) names.push_back(name);
    }
  }
  UnloadAdapterLibrary();
  return names;
}

}  // namespace

CfgProgramState& cfg_program() { return g_cfg; }
// The assignment frees none of the window, bitmap, icon or font handles in the record; whoever
// created them must release them first.
void cfg_program_reset() { g_cfg = CfgProgramState{}; }

std::string cfg_text(UINT id) { return lang_text(g_cfg.language, id); }

// Every kind other than printer takes the display's text. The number follows directly, so any
// blank between them has to come from the text itself.
std::string cfg_default_title(int kind, int device) {
  return cfg_text(kind == kCfgKindPrinter ? 987 : 986) + std::to_string(device);
}

// ---- Devices and the list ----------------------------------------------------

void cfg_load_devices(const uint8_t* in_use) {
  // List, records and titles are rebuilt together because they describe the same devices. Records
  // and titles are indexed by device number, while the list alone holds the order.
  g_cfg.list.clear();
  g_cfg.records.fill(CfgRecord{});
  for (auto& t : g_cfg.titles) t.clear();
  for (int n : cfg_read_dev_list(ini())) {
    const std::string type = cfg_upper(dev_get(n, "DevType", 18));
    if (type.empty()) continue;  // not a device: dropped when DevList is written next
    const bool running = in_use && in_use[n] != 0;
    // The sign carries the running state: devices 3 and 1 with 1 in use give {3, -1}. Code that
    // indexes by an entry must take std::abs first.
    g_cfg.list.push_back(running ? -n : n);
    CfgRecord r = read_record(n, type);
    // A device of unknown kind can be negative in the list, yet its record never says running.
    r.running = running && r.kind != kCfgKindNone;
    g_cfg.records[static_cast<size_t>(n)] = r;
    std::string title = dev_get(n, "Title", kCfgTitleMax);
    if (title.empty()) title = cfg_default_title(r.kind, n);
    g_cfg.titles[static_cast<size_t>(n)] = title;
  }
}

// Accepts a list entry of either sign. The line is built as state, kind, details, then " : " and
// the title.
std::string cfg_list_line(int device) {
  const CfgRecord& r = g_cfg.records[static_cast<size_t>(std::abs(device))];
  std::string line = cfg_text(r.running ? 640 : 641);
  if (r.kind == kCfgKindDisplay) {
    // The extra blank after 80x24 makes both sizes seven characters long, so the colour text
    // starts at the same offset.
    line += cfg_text(642) + (r.columns == 132 ? "132x27 " : "80x24  ") + cfg_text(r.colour ? 645 : 644);
  } else if (r.kind == kCfgKindPrinter) {
    // Texts 646 to 648 match printer types 0 to 2, so the type must stay in that range.
    line += cfg_text(643) + cfg_text(static_cast<UINT>(646 + r.printer_type));
  }
  return line + " : " + g_cfg.titles[static_cast<size_t>(std::abs(device))];
}

// Returns 0 when all numbers are taken. With 1, 2 and 4 in use the result is 3, so gaps left by
// deleted devices are filled first.
int cfg_lowest_free_device() {
  for (int n = 1; n <= kCfgMaxDevices; ++n) {
    if (g_cfg.records[static_cast<size_t>(n)].kind != kCfgKindNone) continue;
    // A listed device of an unknown kind keeps its number.
    if (std::find_if(g_cfg.list.begin(), g_cfg.list.end(), [&](int d) { return std::abs(d) == n; }) !=
        g_cfg.list.end())
      continue;
    return n;
  }
  return 0;
}

// The minus sign of a running device is state of this run only and must not reach DevList, hence
// the plain copy.
bool cfg_store_dev_list() {
  std::vector<int> plain;
  for (int d : g_cfg.list) plain.push_back(std::abs(d));
  return cfg_write_dev_list(ini(), plain);
}

// Compares the written text, not the set of numbers, so the same devices in another order count as
// not stored.
bool cfg_dev_list_stored() {
  std::vector<int> plain;
  for (int d : g_cfg.list) plain.push_back(std::abs(d));
  std::string want = cfg_format_dev_list(plain);
  if (!want.empty()) want.pop_back();  // the profile functions trim the blank behind the last
  return cfg_get(ini(), "Common", "DevList", 199) == want;
}

// A position outside the list, such as -1, leaves open, modify and delete off; the other two
// buttons depend on the whole list.
CfgButtons cfg_button_states(int selected) {
  CfgButtons b;
  if (selected >= 0 && selected < static_cast<int>(g_cfg.list.size())) {
    const CfgRecord& r = g_cfg.records[static_cast<size_t>(std::abs(g_cfg.list[static_cast<size_t>(selected)]))];
    b.open = b.modify = b.del = r.kind != kCfgKindNone && !r.running;
  }
  for (int d : g_cfg.list) {
    // One idle device is enough for start all, and one running device blocks the global settings.
    // {3, -1} gives start_all true and global false; an empty list gives the reverse.
    const bool running = d < 0;
    b.start_all = b.start_all || !running;
    if (running) b.global = false;
  }
  return b;
}

// `to` is the position in the finished list, counted after the removal: moving 0 to 2 in {1, 2, 3}
// leaves {2, 3} and then {2, 3, 1}. The entry keeps its sign.
void cfg_move_position(int from, int to) {
  const int size = static_cast<int>(g_cfg.list.size());
  if (from < 0 || from >= size || to < 0 || to >= size || from == to) return;
  const int d = g_cfg.list[static_cast<size_t>(from)];
  g_cfg.list.erase(g_cfg.list.begin() + from);
  g_cfg.list.insert(g_cfg.list.begin() + to, d);
}

// Takes the plain device number. A running device is listed as its negative, so it is not found
// and the call returns false with nothing changed.
bool cfg_delete_device(int device) {
  auto it = std::find(g_cfg.list.begin(), g_cfg.list.end(), device);
  if (it == g_cfg.list.end()) return false;
  g_cfg.list.erase(it);
  g_cfg.records[static_cast<size_t>(device)] = CfgRecord{};
  g_cfg.titles[static_cast<size_t>(device)].clear();
  // The section goes first; DevList is rewritten only when that succeeded.
  return cfg_delete_section(ini(), cfg_device_section(device).c_str()) && cfg_store_dev_list();
}

// ---- The adapters ---------------------------------------------------------------

bool cfg_adapter_present(int row) {
  // Rejecting a negative row lets callers pass the result of FindAdapterEntry straight in.
  if (row < 0 || row >= kAdapterRows) return false;
  std::string name = adapter_table()[static_cast<size_t>(row)].library;
  if (exists_in_program_dir(name)) return true;
  // The second try is the lower-case shared object name: "ABC.DLL" becomes "abc.so".
  if (name.size() > 4) name.replace(name.size() - 4, 4, ".so");
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return exists_in_program_dir(name);
}

// The ids stand in order of preference and the first one present wins. When none is present the
// result is still 3, so callers get an id whose library may be absent.
int cfg_default_binding(bool printer) {
  for (int id : {3, 1, 8, 4, 50, 99}) {
    if (printer && id == 50) continue;
    if (cfg_adapter_present(FindAdapterEntry(static_cast<uint16_t>(id)))) return id;
  }
  return 3;
}

// The current binding keeps its row even when it is unlisted or its library is gone, so the stored
// choice can still be shown. For a printer the not_for_printers test comes first and drops even
// the current one.
std::vector<int> cfg_adapter_rows(int current_binding, bool printer) {
  std::vector<int> rows;
  for (int r = 0; r < kAdapterRows; ++r) {
    const AdapterRow& a = adapter_table()[static_cast<size_t>(r)];
    if (printer && a.not_for_printers) continue;
    if ((a.listed && cfg_adapter_present(r)) || a.binding_id == current_binding) rows.push_back(r);
  }
  return rows;
}

bool cfg_adapter_lists_systems(int binding) {
  for (int id : {5, 10, 1, 7, 3, 99})
    if (id == binding) return true;
  return false;
}

// Without a row the answer is -1, because 0 already stands for TCP/IP here; cfg_adapter_panel can
// use 0 for that.
int cfg_adapter_signon_kind(int binding) {
  const int row = FindAdapterEntry(static_cast<uint16_t>(binding));
  return row < 0 ? -1 : adapter_table()[static_cast<size_t>(row)].gateway;
}

int cfg_adapter_panel(int binding) {
  const int row = FindAdapterEntry(static_cast<uint16_t>(binding));
  return row < 0 ? 0 : adapter_table()[static_cast<size_t>(row)].settings_page;
}

// With current "HOSTA" and adapter names HOSTA and HOSTB the result is HOSTA, *DEFAULT, HOSTB.
// Comparisons ignore case, and an empty current name is not listed.
std::vector<std::string> cfg_system_list(int binding, const std::string& current) {
  std::vector<std::string> out;
  if (!current.empty()) out.push_back(current);
  if (!cfg_iequal(current, "*DEFAULT")) out.push_back("*DEFAULT");
  for (const std::string& name : adapter_systems(binding))
    if (!cfg_iequal(name, current)) out.push_back(name);
  return out;
}

std::vector<std::pair<std::string, std::string>> cfg_colour_tables() {
  std::string file = cfg_get(ini(), "Display", "ColrAtts", 79);
  if (file.empty()) file = "colr.att";
  std::vector<ColourTableName> names;
  std::vector<std::pair<std::string, std::string>> out;
  // The colour file is looked up beside the INI file, not in the program directory. Any result but
  // Ok gives an empty list rather than an error.
  if (colour_table_names(cfg_directory_of(ini()) + file, names) != ColourFileResult::Ok) return out;
  // The first part has the form that the ColorTable key stores, such as "Table1"; the second is
  // for display.
  for (const ColourTableName& n : names) out.emplace_back("Table" + std::to_string(n.number), n.description);
  return out;
}

std::vector<std::string> cfg_key_values(const char* key, bool upper) {
  std::vector<std::string> out;
  for (int d : g_cfg.list) {
    std::string v = dev_get(std::abs(d), key, 127);
    if (upper) v = cfg_upper(v);
    if (v.empty()) continue;
    // Repeats are found without regard to case, and the spelling of the first device in list order
    // is kept.
    if (std::none_of(out.begin(), out.end(), [&](const std::string& o) { return cfg_iequal(o, v); }))
      out.push_back(v);
  }
  return out;
}

// ---- The device being edited ------------------------------------------------------

DeviceEdit device_edit_new(int number, bool printer) {
  DeviceEdit e;
  e.number = number;
  e.printer = printer;
  // Number 0 means no device number yet, so there is no default title either.
  e.title = number ? cfg_default_title(printer ? kCfgKindPrinter : kCfgKindDisplay, number) : "";
  e.binding = cfg_default_binding(printer);
  // Device 1 gets A, 3 gets C and 26 gets Z; the numbers above 26 start without a letter.
  if (number >= 1 && number <= 26) e.letter = std::string(1, static_cast<char>('A' + number - 1));
  return e;
}

DeviceEdit device_edit_load(int n, bool printer) {
  DeviceEdit e;
  e.number = n;
  e.printer = printer;
  e.title = dev_get(n, "Title", kCfgTitleMax);
  const std::string id = dev_get(n, "CommBindingID", 6);
  // Only an empty value falls back to an adapter that is present. A stored id is kept even if its
  // library is missing, and text that is no number becomes 0.
  e.binding = id.empty() ? cfg_default_binding(printer) : std::atoi(id.c_str());
  e.system = cfg_upper(dev_get(n, "System", 8, "*Default"));
  // Missing keys take the readers' defaults, so that OK without a change
  // stores what the session already runs with.
  e.tcp_host = dev_get(n, "TCPHost", 127);
  e.tcp_port = dev_get(n, "TCPPort", 4, "23");
  e.plu_alias = cfg_upper(dev_get(n, "APPCPLUAlias", 8));
  e.lu_alias = cfg_upper(dev_get(n, "APPCLUAlias", 8));
  e.auto_open = cfg_yes(dev_get(n, "AutoOpen", 3, "Yes"), true);
  e.active = cfg_yes(dev_get(n, "Active", 3, "Yes"), true);
  e.prompt_logon = cfg_yes(dev_get(n, "APPCPromptLogon", 3, "Yes"), true);
  e.user_id = cfg_upper(dev_get(n, "APPCUserID", 10));
  std::string clear;
  // A stored value that cannot be unscrambled leaves the password empty; loading goes on.
  if (unscramble_value(dev_get(n, "APPCPassword", kScrambleMaxStored), clear) == ScrambleStatus::Ok)
    e.password = cfg_upper(clear);
  const std::string size = dev_get(n, "ScreenSize", 6, "80X24");
  // The first character alone decides: "132X27" is wide, "80X24" is not.
  e.wide = !size.empty() && size[0] == '1';
  const std::string editor = cfg_upper(dev_get(n, "TextEditor", 10, "AS/400AWP"));
  e.text_assist = !editor.empty() && editor[0] == 'T';
  e.msgq = dev_get(n, "MsgQ", 10, "QSYSOPR");
  e.letter = cfg_upper(dev_get(n, "EHLLAPISName", 1));
  const std::string type = cfg_upper(dev_get(n, "PrtType", 10, "DotMatrix"));
  e.printer_type = type == "DOTMATRIX" ? 0 : type == "DAISYWHEEL" ? 1 : 2;
  e.vdev1 = dev_get(n, "VDev1", 10);
  e.colour_table = dev_get(n, "ColorTable", 20);
  return e;
}

// Returns the first refusal found and writes nothing. Call it before device_edit_store, which does
// not repeat these tests.
UINT device_edit_check(const DeviceEdit& e) {
  if (cfg_adapter_signon_kind(e.binding) == 2 && e.plu_alias.empty()) return 969;
  if (!e.printer && e.binding == 50 && e.tcp_host.empty()) return 616;
  std::string stored;
  // A trial run on the same first 10 characters that device_edit_store scrambles. That function
  // ignores the status, so a failure has to be caught here.
  if (scramble_value(e.password.substr(0, 10), stored, -1) != ScrambleStatus::Ok) return 619;
  return 0;
}

// Without a logon prompt the session has nobody to ask, so both user ID and password must be
// filled in.
UINT device_edit_check_advanced(const DeviceEdit& e) {
  return !e.prompt_logon && (e.user_id.empty() || e.password.empty()) ? 14802 : 0;
}

bool device_edit_store(const DeviceEdit& e) {
  const int n = e.number;
  const std::string s = cfg_device_section(n);
  const char* sec = s.c_str();
  const int row = FindAdapterEntry(static_cast<uint16_t>(e.binding));
  std::string password;
  (void)scramble_value(e.password.substr(0, 10), password, -1);
  std::string title = e.title.substr(0, kCfgTitleMax);
  if (title.empty()) title = cfg_default_title(e.printer ? kCfgKindPrinter : kCfgKindDisplay, n);
  // Only a single alphabetic character is stored, in upper case; anything else clears the key.
  std::string letter = e.letter.size() == 1 && std::isalpha(static_cast<unsigned char>(e.letter[0]))
                           ? cfg_upper(e.letter)
                           : std::string();
  // std::abs makes a running device count as listed; otherwise its section would be deleted below
  // as if it were new.
  const bool listed = std::any_of(g_cfg.list.begin(), g_cfg.list.end(), [&](int d) { return std::abs(d) == n; });
  // A new device starts from an empty section: keys a removed device left
  // behind must not become this one's.
  if (!listed && !cfg_delete_section(ini(), sec)) return false;
  // Read after the possible section delete, so a new device finds nothing here and ends up with
  // Table1 unless the dialog chose a table.
  const std::string colour_table = cfg_get(ini(), sec, "ColorTable", 20);
  auto put = [&](const char* key, const std::string& v) { return cfg_put(ini(), sec, key, v); };
  // Values set by hand that the dialog does not show are kept.
  auto keep_or = [&](const char* key, const char* v) {
    // A key that already has a value counts as success without a write.
    return !cfg_get(ini(), sec, key, 20).empty() || put(key, v);
  };
  // The && chain stops at the first failed write; keys written before it stay in the section.
  bool ok = put("CommBindingID", std::to_string(e.binding)) &&
            put("CommBindingDescr", row < 0 ? std::string() : cfg_text(adapter_table()[static_cast<size_t>(row)].description_text)) &&
            put("DevType", e.printer ? "Printer" : "Display") && put("Title", title) &&
            put("System", e.system.empty() ? std::string("*Default") : e.system.substr(0, 8));
  if (!e.printer) ok = ok && put("TCPPort", e.tcp_port.substr(0, 4)) && put("TCPHost", e.tcp_host.substr(0, 127));
  ok = ok && put("APPCPLUAlias", cfg_upper(e.plu_alias.substr(0, 8))) &&
       put("APPCLUAlias", cfg_upper(e.lu_alias.substr(0, 8))) && put("APPCPromptLogon", cfg_yes_no(e.prompt_logon)) &&
       put("APPCUserID", e.user_id.substr(0, 10)) && put("APPCPassword", password) &&
       put("AutoOpen", cfg_yes_no(e.auto_open)) && put("Active", cfg_yes_no(e.active)) && keep_or("CfgType", "Auto") &&
       put("VDev1", e.vdev1.substr(0, 10));
  if (e.printer) {
    static constexpr const char* kTypes[] = {"DotMatrix", "DaisyWheel", "Laser"};
    // The clamp keeps the index inside kTypes whatever the edit record holds.
    ok = ok && put("PrtType", kTypes[std::clamp(e.printer_type, 0, 2)]) &&
         put("MsgQ", e.msgq.empty() ? std::string("QSYSOPR") : e.msgq.substr(0, 10));
  } else {
    // The colour table is the dialog's choice if there is one, else what the section held, else
    // Table1.
    ok = ok && put("ScreenSize", e.wide ? "132X27" : "80x24") &&
         put("TextEditor", e.text_assist ? "TEXTASSIST" : "AS/400AWP") && keep_or("ColorCap", "Color") &&
         put("ColorTable", !e.colour_table.empty() ? e.colour_table : colour_table.empty() ? std::string("Table1") : colour_table) &&
         put("EHLLAPISName", letter);
  }
  // List, record and title change only after all the keys are written, so a failed store leaves
  // the device list in memory as it was.
  if (!ok) return false;
  if (!listed) g_cfg.list.push_back(n);
  // The record is read back from the section instead of copied from `e`, because a ColorCap value
  // kept by keep_or is not part of the edit.
  CfgRecord r = read_record(n, e.printer ? "PRINTER" : "DISPLAY");
  g_cfg.records[static_cast<size_t>(n)] = r;
  g_cfg.titles[static_cast<size_t>(n)] = title;
  return cfg_store_dev_list();
}

// ---- Global settings ------------------------------------------------------------------

std::vector<int> cfg_offered_languages() {
  // Holds indexes into g_cfg.languages, the same numbering that GlobalEdit::language_row uses.
  std::vector<int> rows;
  for (size_t i = 0; i < g_cfg.languages.size(); ++i) {
    const std::string code = g_cfg.languages[i].code;
    // Both spellings of the code are tried, since the file system may tell upper from lower case.
    if (exists_in_program_dir(cfg_fill_pattern("dspxlate.??", code)) ||
        exists_in_program_dir(cfg_fill_pattern("dspxlate.??", cfg_upper(code))))
      rows.push_back(static_cast<int>(i));
  }
  return rows;
}

// For code "US", "KB101GR.KBD" gives "KB101US.KBD", "KB101.GR" gives "KB101.US", and "KB101US.KBD"
// gives "" as it already fits.
std::string cfg_keyboard_map_fix(const std::string& name, const std::string& code) {
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (cfg_iequal(ext, "KBD")) {
    // The two characters before the dot name the language.
    if (dot >= 2 && cfg_iequal(name.substr(dot - 2, 2), code)) return {};
    // Fewer than two characters stand before the dot, so there is no language part to replace and
    // the code goes in front: "K.KBD" becomes "USK.KBD".
    if (dot < 2) return code + name;
    std::string fixed = name;
    fixed.replace(dot - 2, 2, code);
    return fixed;
  }
  if (cfg_iequal(ext, "KBM")) return {};
  if (ext.size() >= 2 && cfg_iequal(ext.substr(0, 2), code)) return {};
  // Any other extension is taken as the language itself and replaced; a name without a dot gets
  // the code appended.
  return (dot == std::string::npos ? name : name.substr(0, dot)) + "." + code;
}

bool cfg_store_global(const GlobalEdit& g) {
  // Catches the initial -1, when no language was chosen, before the row is used as an index.
  if (g.language_row < 0 || g.language_row >= static_cast<int>(g_cfg.languages.size())) return false;
  const CfgLangRow& row = g_cfg.languages[static_cast<size_t>(g.language_row)];
  const std::string code = cfg_upper(row.code);
  const bool lang_found = exists_in_program_dir(cfg_fill_pattern("nb400lng.??", code)) ||
                          exists_in_program_dir(cfg_fill_pattern("nb400lng.??", row.code));
  // Only LanguageDLL and Language fall back to US when the language library is missing. The
  // translate tables and the default keyboard map keep the chosen code.
  const std::string lang_code = lang_found ? code : "US";
  char chrid[16];
  // Each number is padded to three digits: 697 and 37 give "697 037". The 16 bytes hold two
  // numbers of up to seven digits, the blank and the end byte.
  wsprintf(chrid, "%03d %03d", row.charset, row.codepage);
  const std::string kb = g.keyboard_map.empty() ? cfg_fill_pattern("kb101.??", code) : g.keyboard_map;
  return cfg_put(ini(), "Common", "XlateLanguage", code) &&
         cfg_put(ini(), "Common", "LanguageDLL", cfg_fill_pattern("nb400lng.??", lang_code)) &&
         cfg_put(ini(), "Common", "Language", lang_code) && cfg_put(ini(), "Display", "KeyboardProfile", kb) &&
         cfg_put(ini(), "Common", "StartAll", cfg_yes_no(g.start_all)) &&
         cfg_put(ini(), "Display", "Xlate0x", cfg_fill_pattern("dspxlate.??", code)) &&
         cfg_put(ini(), "Printer", "NXlate0x", cfg_fill_pattern("prtxlate.??", code)) &&
         cfg_put(ini(), "Display", "ChrID", chrid) && cfg_put(ini(), "Display", "HostKBID", row.host_kbid) &&
         cfg_put(ini(), "Display", "KeyBoardType", code == "US" ? "2" : "10");
}

// ---- The lock --------------------------------------------------------------------------

int cfg_store_lock(const LockEdit& e, UINT& refusal) {
  // All refusals over the password return before the first write, so a mismatch leaves the stored
  // lock untouched.
  refusal = 0;
  // Read before anything is written: the old Control value and Object2 are both needed below.
  const LockKeys before = lock_read(ini());
  std::string stored;
  if (e.password_on) {
    if (e.password != e.repeat) {
      refusal = 624;
      return 0;
    }
    // Both fields empty means keep the present password, which works only if one is stored;
    // otherwise switching the password on is refused with text 624.
    if (e.password.empty()) {
      stored = before.control;  // the password kept as it is
      if (stored.empty()) {
        refusal = 624;
        return 0;
      }
    } else {
      // An empty hash means failure. It must not be stored, since an empty Control is treated
      // above as having no password.
      stored = lock_hash_password(e.password.substr(0, kLockPasswordMax));
      if (stored.empty()) {
        refusal = 618;
        return 0;
      }
    }
  }
  // Object2 is written only when it reads as 0; an existing value is left alone.
  bool ok = (before.object2 != 0 || cfg_put(ini(), "Common", "Object2", "15")) &&
            cfg_put(ini(), "Common", "Object1", std::to_string(e.object1)) &&
            cfg_put(ini(), "Common", "Object3", std::to_string(e.object3)) &&
            cfg_put(ini(), "Common", "Object4", std::to_string(e.object4));
  // Switching the password off deletes the key instead of writing an empty value.
  ok = ok && (e.password_on ? cfg_put(ini(), "Common", "Control", stored) : cfg_delete_key(ini(), "Common", "Control"));
  if (!ok) {
    refusal = 618;
    return 0;
  }
  return e.password_on ? 2 : 1;
}
