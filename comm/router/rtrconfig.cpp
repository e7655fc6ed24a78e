// The router library's configuration side: its settings, the table of
// configured host systems and the default system, the code-page tables,
// the router probe, the system queries and the sign-on dialog.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "rtrinternal.h"
#include "scramble.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/file.h"
#include "win/help.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/sna.h"
#include "win/user.h"

namespace rtr {
namespace {

#include "rtrtables.inc"

// Holds the router's configuration in the one object that state() returns, which the conversation
// calls read as well. LibMain fills it in a fixed order: the settings come first, because
// read_system_table takes the path of the configuration file from them. Slot 0 of the system table
// ends up as the default system, and used slots stay contiguous, so an empty partner marks the end
// of the table. For a sign-on, run_signon opens the dialog, the dialog procedure leaves the typed
// texts in the shared state, and run_signon moves them into the system's slot. The probe and the
// system queries work on the same state.
constexpr const char* kDefaultMode = "QPCSUPP";
constexpr int kSignOnHelpContext = 980;
enum : int { kIdUser = 1000, kIdPassword = 1001, kIdHelp = 1002 };

// `max` counts characters without the end mark, so the buffer is one longer. A missing key and an
// empty value both give an empty string; callers cannot tell them apart.
std::string profile(const char* section, const char* key, size_t max, const std::string& file) {
  std::vector<char> buf(max + 1, 0);
  GetPrivateProfileString(section, key, "", buf.data(), static_cast<int>(buf.size()), file.c_str());
  return buf.data();
}

std::string with_backslash(std::string dir) {
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}

// OF_EXIST opens the file and closes it again, so no handle is left to release.
bool file_exists(const std::string& path) {
  OFSTRUCT ofs{};
  return OpenFile(path.c_str(), &ofs, OF_EXIST) != HFILE_ERROR;
}

// A language outside the table gets 500; "FR" gives 297, for example.
uint16_t ccsid_of(const std::string& language) {
  static const struct {
    const char* language;
    uint16_t ccsid;
  } kTable[] = {{"BG", 500}, {"FR", 297}, {"GR", 273}, {"IT", 280}, {"NW", 277}, {"PT", 37},
                {"SF", 500}, {"SG", 500}, {"SP", 284}, {"SW", 278}, {"UK", 285}, {"US", 37}};
  for (const auto& row : kTable)
    if (language == row.language) return row.ccsid;
  return 500;
}

std::string upper(std::string s) {
  // The cast to unsigned char matters: toupper is undefined for the negative values that accented
  // characters can have.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// PWD<i> and APPCPassword hold the scrambled form (at most 11 characters).
std::string stored_password(const char* section, const char* key, const std::string& file) {
  std::string stored = profile(section, key, 11, file);
  std::vector<char> buf(stored.begin(), stored.end());
  // The buffer gets a fixed size whatever the stored length was, since the unscrambling works in
  // place.
  buf.resize(kScrambleMaxStored + 2, 0);
  // A missing password, or one that does not unscramble to at least one character, becomes an
  // empty string, which pad_credential leaves empty.
  const int n = stored.empty() ? 0 : UnscrambleText(buf.data(), static_cast<int>(stored.size()));
  std::string clear = n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
  std::fill(buf.begin(), buf.end(), '\0');
  wipe(stored);
  std::string padded = pad_credential(clear.substr(0, 10), 10);
  wipe(clear);
  return padded;
}

// Clearing the partner is what frees a slot. User id and password are overwritten as well as
// emptied, so the old text does not stay in the strings' buffers.
void empty_slot(SystemEntry& e) {
  e.partner.clear();
  e.local.clear();
  e.mode.clear();
  wipe(e.user);
  wipe(e.password);
  e.prompt = 1;
}

// Fetches one 256-byte translation table from the stack: type 9 is host to PC, type 8 is PC to
// host, and the two code pages change places accordingly. The content of `table` counts only when
// the result is true.
bool load_code_page_table(uint16_t type, uint8_t* table) {
  if (type != 8 && type != 9) return false;
  const Settings& s = state().settings;
  // Must live until ACSSVC has returned, because the block carries only the token and the
  // destructor releases it.
  FarPtr out(table, 256);
  Block b = make_block(kSnaGetCpConvertTable, 20);
  sna_put16(b.data() + 10, type == 9 ? s.host_ccsid : s.pc_code_page);
  sna_put16(b.data() + 12, type == 9 ? s.pc_code_page : s.host_ccsid);
  sna_put32(b.data() + 14, out.token);
  b[18] = 0;
  b[19] = 0xFF;
  ACSSVC(b.data());
  return primary_of(b) == 0;
}

}  // namespace

// The tables themselves sit in the unnamed namespace above; these pointers make them reachable
// from the conversation side.
const uint8_t* const kHostToPcBuiltin = kBuiltinHostToPc;
const uint8_t* const kPcToHostBuiltin = kBuiltinPcToHost;
const uint8_t* const kEbcdicToAnsiTable = kEbcdicToAnsi;
const uint8_t* const kAnsiToEbcdicTable = kAnsiToEbcdic;

// Built on the first call, so it can be used without regard to the order in which static objects
// are set up.
RouterState& state() {
  static RouterState s;
  return s;
}

std::string pad(const std::string& text, size_t width) {
  // A full-width alias is therefore compared with its case: "abcdefgh" does not match "ABCDEFGH",
  // while "abc" and "ABC" both become "ABC" and five blanks.
  if (text.size() >= width) return text;
  std::string s = upper(text);
  s.resize(width, ' ');
  return s;
}

std::string pad_credential(const std::string& text, size_t width) {
  // Unlike pad, this keeps an empty text empty instead of turning it into blanks. A text longer
  // than the width comes back whole, so callers check or cut the length themselves.
  if (text.empty()) return text;
  std::string s = upper(text);
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

void wipe(std::string& secret) {
  // The characters are overwritten first because clear() only drops the length and leaves them in
  // the buffer.
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

// A null pointer gives token 0, and the destructor then has nothing to release.
FarPtr::FarPtr(const void* p, size_t n) : token(p ? far_ptr_register(const_cast<void*>(p), n) : 0) {}
FarPtr::~FarPtr() {
  if (token) far_ptr_release(token);
}

void read_settings() {
  Settings& s = state().settings;
  // Starts from the defaults, so nothing from an earlier read survives.
  s = Settings{};
  char buf[260] = {};
  GetProfileString("Nimbo!AS400", "ProgramDir", "", buf, sizeof buf);
  s.program_dir = with_backslash(buf);
  GetProfileString("Nimbo!AS400", "ConfigDir", "", buf, sizeof buf);
  s.config_dir = with_backslash(buf);
  s.config_file = s.config_dir + "NB400.INI";
  const std::string xlate = profile("Common", "XlateLanguage", 3, s.config_file);
  s.xlate_language = xlate.empty() ? "US" : xlate;
  // The installed language is named in DEFAULT.INI beside the programs, as
  // every other program of the system reads it; the program directory's
  // NB400.INI is asked only when DEFAULT.INI does not say.
  std::string dist = profile("Configuration", "DistLanguage", 3, s.program_dir + "DEFAULT.INI");
  if (dist.empty()) dist = profile("Configuration", "DistLanguage", 3, s.program_dir + "NB400.INI");
  s.dist_language = dist.empty() ? "US" : dist;
  // With ProgramDir "C:\NB" and language "US" this gives "C:\NB\RTRAPPCR.US", and the help file
  // becomes "C:\NB\QUILNUS.HLP". An empty directory stays empty, which leaves a bare file name.
  s.resource_library = s.program_dir + "RTRAPPCR." + s.dist_language;
  s.help_file = s.program_dir + "QUILN" + s.dist_language + ".HLP";
  s.pc_code_page = static_cast<uint16_t>(GetPrivateProfileInt("boot.description", "codepage", 850, "SYSTEM.INI"));
  s.host_ccsid = ccsid_of(s.xlate_language);
}

int find_system(const std::string& padded) {
  for (int i = 0; i < kRtrMaxSystems; ++i) {
    const std::string& p = state().systems[static_cast<size_t>(i)].partner;
    // Used slots have no gaps, so the first empty one ends the search.
    if (p.empty()) break;
    if (p == padded) return i;
  }
  return -1;
}

// Builds the table in two passes, the numbered entries first and then the display devices, and
// finally moves the default system to slot 0. It runs at load and again for each
// RTRAPPC_QUERYSYSTEMS.
void read_system_table() {
  RouterState& st = state();
  const std::string& file = st.settings.config_file;
  // Without the file, the table and the default stay as they were.
  if (!file_exists(file)) return;
  const std::string host = profile("ZGCFT", "DefaultHostName", 8, file);
  st.default_system = host.empty() ? std::string() : pad(host, 8);
  for (SystemEntry& e : st.systems) empty_slot(e);

  int used = 0;
  for (int i = 0; i < kRtrMaxSystems; ++i) {
    const std::string n = std::to_string(i);
    const std::string plu = profile("ZGCFT", ("PLU" + n).c_str(), 8, file);
    // The numbering must have no gap: with PLU0, PLU1 and PLU3 present, only the first two are
    // read.
    if (plu.empty()) break;
    SystemEntry& e = st.systems[static_cast<size_t>(i)];
    e.partner = pad(plu, 8);
    e.local = pad(profile("ZGCFT", ("LLU" + n).c_str(), 8, file), 8);
    const std::string mode = profile("ZGCFT", ("MOD" + n).c_str(), 8, file);
    e.mode = pad(mode.empty() ? kDefaultMode : mode, 8);
    // Only "N" in either case uses the stored user id and password. A missing value or any other
    // letter means the user is asked.
    if (upper(profile("ZGCFT", ("ASK" + n).c_str(), 1, file)) == "N") {
      e.prompt = e.signon_needed = 0;
      e.user = pad_credential(profile("ZGCFT", ("UID" + n).c_str(), 10, file), 10);
      e.password = stored_password("ZGCFT", ("PWD" + n).c_str(), file);
    } else {
      e.prompt = e.signon_needed = 1;
    }
    used = i + 1;
  }

  // The display devices' systems, unless a device keeps out of transfers.
  std::string devices = profile("Common", "DevList", 127, file);
  for (char& c : devices)
    if (c == ',' || c == '\t' || c == '\r' || c == '\n') c = ' ';
  size_t at = 0;
  while (used < kRtrMaxSystems && at < devices.size()) {
    const size_t start = devices.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    // For the last token find() gives npos, which the minimum turns into the end of the text.
    const size_t end = std::min(devices.find(' ', start), devices.size());
    at = end;
    const std::string token = devices.substr(start, end - start);
    // One or two digits only, so stoi can neither throw nor overflow; "07" names section Device7.
    // Other tokens are skipped.
    if (!std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        token.size() > 2)
      continue;
    const std::string section = "Device" + std::to_string(std::stoi(token));
    if (upper(profile(section.c_str(), "FTIgnore", 1, file)) == "Y") continue;
    const std::string plu = profile(section.c_str(), "APPCPLUAlias", 8, file);
    if (plu.empty()) continue;
    const std::string alias = pad(plu, 8);
    // When the file names no default host, the first device that takes part supplies it.
    if (st.default_system.empty()) st.default_system = alias;
    // A system already listed keeps its first entry, so a numbered entry wins over a device with
    // the same alias.
    if (find_system(alias) >= 0) continue;
    SystemEntry& e = st.systems[static_cast<size_t>(used++)];
    e.partner = alias;
    e.local = pad(profile(section.c_str(), "APPCLUAlias", 8, file), 8);
    const std::string mode = profile(section.c_str(), "APPCMode", 8, file);
    e.mode = pad(mode.empty() ? kDefaultMode : mode, 8);
    if (upper(profile(section.c_str(), "APPCPromptLogon", 1, file)) == "N") {
      e.prompt = e.signon_needed = 0;
      e.user = pad_credential(profile(section.c_str(), "APPCUserID", 10, file), 10);
      e.password = stored_password(section.c_str(), "APPCPassword", file);
    } else {
      e.prompt = 1;
    }
  }

  // The default system goes to slot 0.
  if (used == 0) {
    st.default_system.clear();
    return;
  }
  // An allocation without a system name uses slot 0, so the default has to be there.
  if (st.default_system == st.systems[0].partner) return;
  const int k = find_system(st.default_system);
  // With the default in slot 2, slots 0 and 2 change places whole, credentials and sign-on flags
  // included. A default that is not in the table gives way to the system in slot 0.
  if (k > 0) {
    std::swap(st.systems[0], st.systems[static_cast<size_t>(k)]);
  } else {
    st.default_system = st.systems[0].partner;
  }
}

bool ensure_resource_library() {
  RouterState& st = state();
  // Loading is tried once; a failure is remembered until WEP resets the state.
  if (st.resource_state == ResourceState::NotLoaded) {
    const HINSTANCE h = LoadLibrary(st.settings.resource_library.c_str());
    // Handles below 32 are error codes in the 16-bit Windows convention.
    st.resource_state = h >= 32 ? ResourceState::Loaded : ResourceState::Failed;
    st.resource = h >= 32 ? h : 0;
  }
  return st.resource_state == ResourceState::Loaded;
}

}  // namespace rtr

extern "C" __attribute__((visibility("default"))) BOOL ROUTERSODLGPROC(HWND dlg, UINT msg, WPARAM wParam,
                                                                     LPARAM lParam);

namespace rtr {

bool run_signon(HWND owner, int index) {
  RouterState& st = state();
  if (!ensure_resource_library()) return false;
  SystemEntry& e = st.systems[static_cast<size_t>(index)];
  st.signon_alias = e.partner;
  wipe(st.typed_user);
  wipe(st.typed_password);
  const int r = DialogBoxParam(st.resource, "SIGNON", owner, ROUTERSODLGPROC, 0);
  // Every result but IDOK counts as a cancel, including the 0 that WM_CLOSE gives, and the slot
  // keeps what it had.
  if (r != IDOK) {
    wipe(st.typed_user);
    wipe(st.typed_password);
    return false;
  }
  if (!st.typed_user.empty()) {
    wipe(e.user);
    e.user = pad_credential(st.typed_user, 10);
  }
  if (!st.typed_password.empty()) {
    wipe(e.password);
    e.password = pad_credential(st.typed_password, 10);
  }
  wipe(st.typed_user);
  wipe(st.typed_password);
  return true;
}

}  // namespace rtr

using namespace rtr;

namespace {

std::string dialog_text(HWND dlg, int id) {
  // Ten characters, the limit set on both fields, and the end mark.
  char buf[11] = {};
  GetDlgItemText(dlg, id, buf, sizeof buf);
  std::string s = buf;
  // The text may be the password, so the stack copy is cleared before returning.
  std::fill(std::begin(buf), std::end(buf), '\0');
  return s;
}

bool has_text(HWND dlg, int id) {
  std::string s = dialog_text(dlg, id);
  const bool any = !s.empty();
  wipe(s);
  return any;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL ROUTERSODLGPROC(HWND dlg, UINT msg, WPARAM wParam,
                                                           LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      char title[128] = {};
      GetWindowText(dlg, title, sizeof title);
      const std::string& alias = state().signon_alias;
      // The alias is blank-padded, so the title shows it up to the first blank; an alias of eight
      // characters is shown whole.
      SetWindowText(dlg, (std::string(title) + " - " + alias.substr(0, alias.find(' '))).c_str());
      SendDlgItemMessage(dlg, kIdUser, EM_LIMITTEXT, 10, 0);
      SendDlgItemMessage(dlg, kIdPassword, EM_LIMITTEXT, 10, 0);
      // OK stays disabled until both fields hold text; the EN_CHANGE case below re-checks this on
      // each edit.
      EnableWindow(GetDlgItem(dlg, IDOK), FALSE);
      return TRUE;
    }
    case WM_COMMAND:
      switch (wParam) {
        case IDOK:
          // The texts must be taken before EndDialog, because the controls go away with the
          // dialog; run_signon reads them from the state.
          state().typed_user = dialog_text(dlg, kIdUser);
          state().typed_password = dialog_text(dlg, kIdPassword);
          EndDialog(dlg, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(dlg, IDCANCEL);
          return TRUE;
        case kIdHelp:
          WinHelp(dlg, state().settings.help_file.c_str(), HELP_CONTEXT, kSignOnHelpContext);
          return TRUE;
        case kIdUser:
        case kIdPassword:
          // The notification code is in the high word of lParam, as 16-bit Windows packs
          // WM_COMMAND.
          if (HIWORD(lParam) == EN_CHANGE)
            EnableWindow(GetDlgItem(dlg, IDOK), has_text(dlg, kIdUser) && has_text(dlg, kIdPassword));
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CLOSE:
      EndDialog(dlg, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

__attribute__((visibility("default"))) int LibMain(HINSTANCE, WORD, WORD, LPSTR) {
  RouterState& st = state();
  st = RouterState{};
  reset_conversations();
  // The built-in tables serve until RTRAPPC_ISROUTERLOADED gets the stack's own.
  std::memcpy(st.host_to_pc.data(), kHostToPcBuiltin, 256);
  std::memcpy(st.pc_to_host.data(), kPcToHostBuiltin, 256);
  read_settings();
  for (SystemEntry& e : st.systems) e.signon_needed = 1;
  read_system_table();
  return 1;
}

// Releases the resource library only if it was really loaded, and wipes the credentials in each
// slot.
__attribute__((visibility("default"))) int WEP(int) {
  RouterState& st = state();
  if (st.resource_state == ResourceState::Loaded) FreeLibrary(st.resource);
  st.resource = 0;
  st.resource_state = ResourceState::NotLoaded;
  for (SystemEntry& e : st.systems) {
    wipe(e.user);
    wipe(e.password);
  }
  return 1;
}

__attribute__((visibility("default"))) int RTRAPPC_ISROUTERLOADED(HWND) {
  RouterState& st = state();
  if (st.resource_state == ResourceState::NotLoaded && !ensure_resource_library()) return 0;
  std::array<uint8_t, 256> table{};
  // Each table is replaced only when its own query succeeds; otherwise the one in use stays.
  if (load_code_page_table(9, table.data())) st.host_to_pc = table;
  if (load_code_page_table(8, table.data())) st.pc_to_host = table;
  // A transaction program started and ended at once shows the stack runs.
  Block b = make_block(kSnaTpStarted, 90);
  static const uint8_t kName[] = {0xD5, 0xC2, 0xF4, 0xF0, 0xF0};   // "NB400"
  // The name field is 64 bytes of EBCDIC blanks, with the name then laid over its start.
  std::memset(b.data() + 26, 0x40, 64);
  std::memcpy(b.data() + 26, kName, sizeof kName);
  APPC(b.data());
  if (primary_of(b) != 0) return 0;
  Block e = make_block(kSnaTpEnded, 19);
  // The id of the started program comes back at offset 18 and is passed on at offset 10.
  std::memcpy(e.data() + 10, b.data() + 18, 8);
  e[18] = 1;
  APPC(e.data());
  return 1;
}

// `names` needs room for 32 entries of 10 bytes, 320 in all. The configuration file is read afresh
// first, so the list shows its present content.
__attribute__((visibility("default"))) int RTRAPPC_QUERYSYSTEMS(HWND, uint16_t* count, char* names) {
  if (!count || !names) return kRtrParameterCheck;
  read_system_table();
  const RouterState& st = state();
  uint16_t n = 0;
  auto add = [&](const std::string& alias) {
    char* entry = names + kRtrSystemEntry * n;
    std::memset(entry, 0, kRtrSystemEntry);
    // "S1" padded to eight comes out as "S1" and eight zero bytes. At most eight characters are
    // copied, so each entry ends in at least two zeros.
    for (size_t i = 0; i < alias.size() && i < 8; ++i) entry[i] = alias[i] == ' ' ? '\0' : alias[i];
    ++n;
  };
  if (!st.default_system.empty()) add(st.default_system);
  for (const SystemEntry& e : st.systems) {
    if (e.partner.empty() || n >= kRtrMaxSystems) break;
    // The default was added ahead of the loop and is passed over here, so it is listed once.
    if (e.partner != st.default_system) add(e.partner);
  }
  *count = n;
  return 0;
}

__attribute__((visibility("default"))) uint16_t RTRAPPC_GETDEFAULTSYSTEM(HWND, char* name) {
  if (!name) return kRtrParameterCheck;
  const std::string& d = state().default_system;
  // Copies the padded alias with its end mark, so the caller needs 9 bytes; without a default only
  // the end mark is written.
  std::memcpy(name, d.c_str(), d.size() + 1);
  return 0;
}

}  // extern "C"
