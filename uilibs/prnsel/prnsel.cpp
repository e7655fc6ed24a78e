// PRNSEL: the Print Setup dialog over WIN.INI [devices], the default
// printer of [windows] device=, and the printer driver's own set-up.
#include "prnsel.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sharedhelpers.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/memory.h"
#include "win/module.h"
#include "win/print.h"
#include "win/profile.h"
#include "win/user.h"

namespace {

// Lets the user pick a printer from WIN.INI and hands it back as driver, device and port.
// PRINTSELPRNDIALOG puts the caller's names, joined into one hand-over text, in a local memory
// block and passes its handle to the dialog, which keeps it as a window property. fill_lists loads
// two list boxes in step, a visible line and at the same index its hand-over text, so neither list
// may be sorted on its own. choose writes the picked hand-over text into the block, and
// PRINTSELPRNDIALOG splits it into the caller's buffers. LibMain must have stored the module
// handle first, since the texts and the dialog template are loaded through it.
constexpr UINT kNone = 1000, kNoPrinters = 1001, kCaption = 1002, kNoDriver = 1003, kListLine = 1004,
               kHandOver = 1005;
constexpr char kPropBlock[] = "printer";
constexpr char kPropList[] = "list";
constexpr char kPropHidden[] = "hidden";
// Room for three full names and their commas.
constexpr int kBlockSize = 3 * PRNSEL_NAMEMAX;

HINSTANCE g_self = 0;

std::string text(UINT id) { return lang_text(g_self, id); }

// A text of the string table with %s filled from three names, cut at
// `size` - 1 characters.
std::string fill(UINT id, const std::string& a, const std::string& b, const std::string& c) {
  // Inserted names go straight to the output and are not scanned again, so a "%s" inside a printer
  // name stays as it is. A lone '%' or a fourth "%s" is copied unchanged. With "%s,%s,%s" and the
  // names A, B, C the result is "A,B,C", at full length; set_block cuts it when it is stored.
  std::string f = text(id);
  std::string out;
  const std::string* args[3] = {&a, &b, &c};
  int next = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 's' && next < 3) {
      out += *args[next++];
      ++i;
    } else {
      out += f[i];
    }
  }
  return out;
}

// Empty fields are kept: "a,,b" gives "a", "" and "b". Even an empty text gives one empty part, so
// callers may read p[0] without checking the size.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    size_t comma = s.find(',', at);
    parts.push_back(s.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) return parts;
    at = comma + 1;
  }
}

// Writes at most PRNSEL_NAMEMAX bytes with the NUL, so 255 characters of a longer name survive. A
// null buffer is skipped, which lets a caller leave out a name it does not want.
void put(LPSTR to, const std::string& s) {
  if (!to) return;
  size_t n = std::min<size_t>(s.size(), PRNSEL_NAMEMAX - 1);
  std::memcpy(to, s.data(), n);
  to[n] = '\0';
}

std::string get(LPCSTR from) {
  if (!from) return {};
  return std::string(from, strnlen(from, PRNSEL_NAMEMAX - 1));
}

// The driver, device and port of a hand-over text; false when one is missing.
bool three(const std::string& s, std::string& driver, std::string& device, std::string& port) {
  // Parts after the third are ignored, and the three outputs stay untouched when the answer is
  // false.
  std::vector<std::string> p = split(s);
  if (p.size() < 3 || p[0].empty() || p[1].empty() || p[2].empty()) return false;
  driver = p[0];
  device = p[1];
  port = p[2];
  return true;
}

// The [windows] device= value is ordered device, driver, port, unlike the hand-over text, which
// starts with the driver. "Laser,PSCRIPT,LPT1:" therefore puts "Laser" in device and "PSCRIPT" in
// driver. If one of the three is missing the answer is -1 and the caller's buffers keep what they
// had.
int read_default(LPSTR driver, LPSTR device, LPSTR port) {
  char buf[224] = "";
  GetProfileString("windows", "device", "", buf, sizeof buf);
  std::vector<std::string> p = split(buf);
  if (p.size() < 3 || p[0].empty() || p[1].empty() || p[2].empty()) return -1;
  put(device, p[0]);
  put(driver, p[1]);
  put(port, p[2]);
  return 1;
}

HWND prop_window(HWND dlg, const char* name) { return static_cast<HWND>(GetProp(dlg, name)); }

// The block is moveable, so its address holds only between lock and unlock; the text is copied out
// before the unlock. A failed lock gives the empty text.
std::string block_text(HLOCAL block) {
  std::string s;
  if (auto* p = static_cast<const char*>(LocalLock(block))) {
    s.assign(p, strnlen(p, kBlockSize - 1));
    LocalUnlock(block);
  }
  return s;
}

void set_block(HLOCAL block, const std::string& s) {
  if (auto* p = static_cast<char*>(LocalLock(block))) {
    size_t n = std::min<size_t>(s.size(), kBlockSize - 1);
    std::memcpy(p, s.data(), n);
    p[n] = '\0';
    LocalUnlock(block);
  }
}

void enable_choice(HWND dlg, bool on) {
  EnableWindow(GetDlgItem(dlg, IDOK), on);
  EnableWindow(GetDlgItem(dlg, IDC_PRNSEL_SETUP), on);
}

// Windows expects a window's properties to be removed before it is destroyed, so this runs ahead
// of each EndDialog. With the list property gone, a late WM_WININICHANGE no longer refills the
// lists.
void remove_props(HWND dlg) {
  RemoveProp(dlg, kPropBlock);
  RemoveProp(dlg, kPropList);
  RemoveProp(dlg, kPropHidden);
}

// Both lists from [devices]: one line per port that is not "None". False
// (and the dialog ended with -1) when there is no printer at all.
bool fill_lists(HWND dlg) {
  HWND list = prop_window(dlg, kPropList), hidden = prop_window(dlg, kPropHidden);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  SendMessage(hidden, LB_RESETCONTENT, 0, 0);
  std::vector<char> keys(1440);
  // With a null key GetProfileString returns the names of the keys in the section, each ended by a
  // NUL and the last followed by a second one. The loop below steps from name to name until it
  // meets that empty one.
  int n = GetProfileString("devices", nullptr, "", keys.data(), static_cast<int>(keys.size()));
  if (n <= 0 || keys[0] == '\0') {
    MessageBox(dlg, text(kNoPrinters).c_str(), text(kCaption).c_str(), MB_OK | MB_ICONEXCLAMATION);
    remove_props(dlg);
    EndDialog(dlg, -1);
    return false;
  }
  const std::string none = text(kNone);
  for (const char* key = keys.data(); *key && key < keys.data() + n; key += std::strlen(key) + 1) {
    char value[256] = "";
    GetProfileString("devices", key, "", value, sizeof value);
    std::vector<std::string> p = split(value);
    if (p[0].empty()) break;  // a value without a driver ends the walk
    // Part 0 is the driver and the rest are ports. For key "Laser" the value
    // "PSCRIPT,LPT1:,None,COM1:" gives two lines, for LPT1: and COM1:, when the "none" text is
    // "None".
    for (size_t i = 1; i < p.size(); ++i) {
      if (p[i].empty() || strcasecmp(p[i].c_str(), none.c_str()) == 0) continue;
      std::string line = fill(kListLine, key, p[0], p[i]);
      // Added in the same pass as the visible line so that both get the same index. The names swap
      // places: the visible line takes device, driver, port, the hand-over text driver, device,
      // port.
      std::string hand = fill(kHandOver, p[0], key, p[i]);
      SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
      SendMessage(hidden, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(hand.c_str()));
    }
  }
  // The printer handed in, by its whole line (a prefix could pick another).
  std::string driver, device, port;
  bool found = false;
  if (three(block_text(static_cast<HLOCAL>(GetProp(dlg, kPropBlock))), driver, device, port)) {
    std::string line = fill(kListLine, device, driver, port);
    LRESULT at = SendMessage(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>(line.c_str()));
    if (at != LB_ERR) found = SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0) != LB_ERR;
  }
  // Without a preselected line OK and Setup stay disabled until a line is picked, because both
  // need a selection.
  enable_choice(dlg, found);
  return true;
}

std::string hidden_entry(HWND dlg, bool& have) {
  HWND list = prop_window(dlg, kPropList), hidden = prop_window(dlg, kPropHidden);
  LRESULT sel = SendMessage(list, LB_GETCURSEL, 0, 0);
  have = sel != LB_ERR;
  if (!have) return {};
  LRESULT len = SendMessage(hidden, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0);
  if (len == LB_ERR) {
    have = false;
    return {};
  }
  // One byte more than the reported length, for the NUL that LB_GETTEXT writes; the resize
  // afterwards drops it again.
  std::string s(static_cast<size_t>(len) + 1, '\0');
  SendMessage(hidden, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(s.data()));
  s.resize(std::strlen(s.c_str()));
  return s;
}

void choose(HWND dlg) {
  bool have = false;
  std::string entry = hidden_entry(dlg, have);
  if (!have) {
    MessageBeep(0);
    return;
  }
  // The block handle is itself a property, so it must be read and filled before remove_props.
  set_block(static_cast<HLOCAL>(GetProp(dlg, kPropBlock)), entry);
  remove_props(dlg);
  EndDialog(dlg, 1);
}

// The driver's own settings dialog for the chosen printer; OK there
// chooses the printer here too.
void setup(HWND dlg) {
  bool have = false;
  std::string entry = hidden_entry(dlg, have);
  if (!have) {
    MessageBeep(0);
    return;
  }
  std::string driver, device, port;
  if (!three(entry, driver, device, port)) return;
  HINSTANCE drv = LoadLibrary((driver + ".DRV").c_str());
  // LoadLibrary reports failure here as a value below 32, not as null; such a handle must not be
  // freed.
  if (drv < 32) {
    MessageBox(dlg, text(kNoDriver).c_str(), text(kCaption).c_str(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  bool ok = false;
  // ExtDeviceMode reports how its dialog ended; the plain DeviceMode entry
  // does not, so with it the operator confirms here.
  if (auto ext = reinterpret_cast<LPFNDEVMODE>(reinterpret_cast<void*>(GetProcAddress(drv, MAKEINTRESOURCE(90))))) {
    ok = ext(dlg, drv, nullptr, device.c_str(), port.c_str(), nullptr, nullptr,
             DM_IN_PROMPT | DM_UPDATE) == IDOK;
  } else if (auto dm = reinterpret_cast<LPFNDEVICEMODE>(reinterpret_cast<void*>(GetProcAddress(drv, MAKEINTRESOURCE(13))))) {
    dm(dlg, drv, device.c_str(), port.c_str());
  }
  // The driver is released once its dialog has returned, whichever entry was called and also when
  // neither was found.
  FreeLibrary(drv);
  // Posted rather than sent, so the dialog closes through the normal IDOK path after this handler
  // has returned.
  if (ok) PostMessage(dlg, WM_COMMAND, IDOK, 0);
}

}  // namespace

extern "C" {

int LibMain(HINSTANCE instance, WORD, WORD, LPSTR) {
  g_self = instance;
  return 1;
}

int WEP(int) { return 1; }


BOOL SELPRINTERDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      // The init parameter carries two words, as packed by PRINTSELPRNDIALOG: the block handle
      // low, the flags high.
      HLOCAL block = LOWORD(lp);
      WORD flags = HIWORD(lp);
      if (!SetProp(dlg, kPropBlock, block) || !SetProp(dlg, kPropList, GetDlgItem(dlg, IDC_PRNSEL_LIST)) ||
          !SetProp(dlg, kPropHidden, GetDlgItem(dlg, IDC_PRNSEL_HIDDEN)))
        return FALSE;
      if (!(flags & PRNSEL_SHOWSETUP)) ShowWindow(GetDlgItem(dlg, IDC_PRNSEL_SETUP), SW_HIDE);
      ShowWindow(GetDlgItem(dlg, IDC_PRNSEL_HIDDEN), SW_HIDE);
      fill_lists(dlg);
      return TRUE;
    }
    case WM_WININICHANGE: {
      auto section = reinterpret_cast<LPCSTR>(lp);
      // A null section means that any section may have changed. The property test skips the refill
      // before the dialog is set up and after it has been ended.
      if ((!section || strcasecmp(section, "devices") == 0) && GetProp(dlg, kPropList)) fill_lists(dlg);
      return TRUE;
    }
    case WM_COMMAND:
      switch (wp) {
        case IDC_PRNSEL_LIST:
          // A line picked (not the list merely getting the focus) makes
          // OK and Setup available.
          if (HIWORD(lp) == LBN_SELCHANGE || HIWORD(lp) == LBN_DBLCLK) enable_choice(dlg, true);
          if (HIWORD(lp) == LBN_DBLCLK) choose(dlg);
          return TRUE;
        case IDOK:
          choose(dlg);
          return TRUE;
        case IDCANCEL:
          remove_props(dlg);
          EndDialog(dlg, 2);
          return TRUE;
        case IDC_PRNSEL_SETUP:
          setup(dlg);
          return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// Returns early when no dialog is wanted: PRNSEL_DEFAULTONLY outranks the other flags, and
// PRNSEL_READDEFAULT without PRNSEL_SHOWDIALOG fills the buffers yet returns 0. With both of the
// latter, the default printer just read becomes the preselected line.
int PRINTSELPRNDIALOG(HWND owner, LPCSTR, LPSTR driver, LPSTR device, LPSTR port, WORD flags) {
  if (flags & PRNSEL_DEFAULTONLY) return read_default(driver, device, port);
  if ((flags & PRNSEL_READDEFAULT) && read_default(driver, device, port) == -1) return -1;
  if (!(flags & PRNSEL_SHOWDIALOG)) return 0;
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, kBlockSize);
  if (!block) return -1;
  set_block(block, fill(kHandOver, get(driver), get(device), get(port)));
  int r = DialogBoxParam(g_self, "SELECTPRINTER", owner, SELPRINTERDLGPROC, MAKELONG(block, flags));
  if (r == 1) {
    std::vector<std::string> p = split(block_text(block));
    // Guarantees that p[0] to p[2] exist even if the text held fewer commas; missing names become
    // empty.
    p.resize(3);
    put(driver, p[0]);
    put(device, p[1]);
    put(port, p[2]);
  }
  LocalFree(block);
  return r;
}

// Callers bind by ordinal, so the numbers must agree with prnsel.h. The null entry ends the table.
extern const WinModuleOrdinal win_module_ordinals[] = {
    {PRNSEL_ORD_PRINTSELPRNDIALOG, "PRINTSELPRNDIALOG"},
    {PRNSEL_ORD_SELPRINTERDLGPROC, "SELPRINTERDLGPROC"},
    {PRNSEL_ORD_WEP, "WEP"},
    {0, nullptr},
};

}  // extern "C"
