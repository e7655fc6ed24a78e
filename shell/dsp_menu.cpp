// The session window's commands: the command table (menu bar, hot keys,
// system menu and toolbar, whose twins and user buttons share the ids), the
// configuration lock, help mode, the menu states set each time the menu
// opens, and the Window menu over the sessions of every instance.
#include <algorithm>
#include <cstring>

#include "dsp.h"
#include "profile.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250kbd.h"
#include "s5250pnt.h"
#include "bindcomm.h"
#include "cfgprogram.h"
#include "cfgsession.h"
#include "colour.h"
#include "dsp_clip.h"
#include "hotspot.h"
#include "macro.h"
#include "scheme.h"
#include "sharedhelpers.h"
#include "toolbar.h"
#include "win/clipboard.h"
#include "win/file.h"
#include "win/help.h"
#include "win/process.h"

namespace {

// Turns a command id from menu, key or toolbar into an action, and fits the menu to the session
// when it opens. OnMenuCommand takes an id through fixed stages: help mode shows its context,
// window items and user buttons are picked out by range, a twin becomes its command, the
// configuration lock may refuse it, and the switch runs what is left. OnInitMenu rebuilds the
// Window popup from the slot table and then sets the grey and check states. That table is gathered
// afresh for each use, so no window handles are kept between calls.
DspServices g_services;

// The command table. Twins (139-151) carry the help context of their own;
// every id not listed shows 100 in help mode.
constexpr MenuCommand kCommands[] = {
    {1, 0, 5105, 0, 0},    {2, 0, 100, 0, 0},     {3, 0, 100, 0, 0},      {4, 0, 100, 0, 0},
    {10, 0, 130, 0, 0},    {11, 0, 125, 0, 0},    {12, 148, 430, 0, 0},   {13, 0, 120, 0, 0},
    {14, 0, 100, 0, 0},    {15, 140, 135, 0, 0},  {16, 0, 100, 0, 0},     {17, 0, 145, 0, 0},
    {18, 139, 115, 0, 0},  {19, 0, 140, 0, 0},    {20, 0, 150, 0, 0},     {21, 0, 215, 0, 0},
    {22, 141, 220, 0, 0},  {23, 142, 225, 0, 0},  {24, 0, 235, 0, 0},     {25, 0, 240, 0, 0},
    {26, 0, 335, 0, 0},    {27, 0, 340, 0, 0},    {28, 0, 110, 0, 0},     {29, 0, 230, 0, 0},
    {30, 0, 345, 0, 0},    {31, 0, 932, 4, 1553}, {41, 147, 310, 0, 0},   {42, 146, 315, 0, 0},
    {45, 144, 414, 1, 1551}, {46, 0, 931, 0, 0},  {47, 0, 933, 0, 0},     {48, 151, 719, 0, 0},
    {51, 0, 510, 0, 0},    {52, 0, 515, 0, 0},    {53, 0, 520, 0, 0},     {54, 0, 525, 0, 0},
    {55, 0, 530, 0, 0},    {56, 0, 415, 0, 0},    {57, 0, 425, 0, 0},     {58, 150, 410, 0, 0},
    {59, 143, 413, 2, 1552}, {60, 149, 615, 0, 0}, {61, 0, 715, 0, 0},    {62, 0, 720, 0, 0},
    {66, 0, 725, 0, 0},    {67, 0, 730, 0, 0},    {68, 145, 330, 8, 1554}, {69, 0, 420, 0, 0},
    {70, 0, 100, 8, 1554}, {138, 0, 976, 0, 0},   {152, 0, 934, 0, 0},
};
constexpr UINT kFirstTwin = 139, kLastTwin = 151;
constexpr UINT kFirstUserButton = 160, kLastUserButton = 185;
constexpr UINT kLastWindowItem = kFirstWindowItem + kWindowSlots - 1;
constexpr UINT kCustomiseToolbar = 152;

// The twins' own help contexts, 139 to 151.
constexpr DWORD kTwinHelp[] = {950, 952, 954, 956, 958, 960, 962, 964, 966, 968, 970, 972, 974};

// A zero-based position in the menu bar, so adding or moving a popup before this one means
// changing the number.
constexpr int kWindowPopup = 6;
constexpr int kFixedWindowItems = 2;
constexpr int kTitleMax = 99;

const MenuCommand* row_of(UINT id) {
  for (const MenuCommand& c : kCommands)
    if (c.id == id) return &c;
  return nullptr;
}

// A twin runs its command.
UINT command_of(UINT id) {
  // Twin 148 is found in the row of command 12 and becomes 12. The range test matters because rows
  // without a twin hold 0 there: without it id 0 would match the first row and run command 1.
  if (id >= kFirstTwin && id <= kLastTwin)
    for (const MenuCommand& c : kCommands)
      if (c.twin == id) return c.id;
  return id;
}

int common_int(const char* key) {
  // The value is cut to a signed 16-bit number, so 65535 reads as -1; a missing key gives 0. The
  // file is asked at each call, nothing is cached here.
  return static_cast<int16_t>(GetPrivateProfileInt("Common", key, 0, dsp_state().config_file.c_str()));
}

// The configuration lock's refusal: its text in a box with no owner.
bool refused(UINT command) {
  const UINT text = MenuLockText(command);
  if (!text) return false;
  const std::string t = dsp_text(text);
  // An empty text only drops the box; the command stays refused.
  if (!t.empty()) MessageBox(0, t.c_str(), dsp_state().caption.c_str(), MB_OK);
  return true;
}

HCURSOR help_cursor() {
  HCURSOR c = LoadCursor(dsp_state().own_res, "HELPCUR");
  return c ? c : LoadCursor(0, IDC_ARROW);
}

void start(const std::string& line) { WinExec(line.c_str(), SW_SHOWNORMAL); }

// Command 18: the executive program when it is installed beside us (never
// through a search path), else our own configuration run.
void configure_through_executive() {
  const std::string wx = dsp_state().program_dir + "nbwx.exe";
  if (FileExists(wx.c_str())) start(wx);
  else start("nb400dsp.exe /N99 /FO /cfg");
}

// A user toolbar button: its command line from [Toolbar] Button<A-Z>. An
// unset button ("none" or nothing) starts nothing; the line starts its
// program from the program directory without a shell.
void run_user_button(UINT id) {
  char key[8];
  // Id 160 reads ButtonA and id 185 ButtonZ; the caller has checked that range.
  wsprintf(key, "Button%c", 'A' + static_cast<int>(id - kFirstUserButton));
  // Holds 79 characters and the terminator; a longer entry is cut there.
  char line[80] = "";
  GetPrivateProfileString("Toolbar", key, "none", line, sizeof line, dsp_state().config_file.c_str());
  std::string l = line;
  while (!l.empty() && l.back() == ' ') l.pop_back();
  // Trailing blanks are gone already, so a line of blanks only is empty by now and ends here like
  // an unset one.
  size_t at = l.find_first_not_of(' ');
  if (at == std::string::npos) return;
  l.erase(0, at);
  if (lstrcmpi(l.c_str(), "none") == 0) return;
  WinExec(l.c_str(), SW_SHOWNORMAL);
}

// The colour editor loads the swatch library itself (text 994 when it
// cannot be had).
void colour_customisation() {
  if (OpenColourEditor(dsp_cfg_session()) == kColourEditorFailed) dsp_not_available();
}

// A macro command of the macro library.
void macro_command(int (*command)()) {
  // Only this one result is reported to the user; whatever else the command returns is dropped.
  if (command() == kMacroNotAvailable) dsp_not_available();
}

// Activation of a window of any instance.
void activate(HWND w) {
  // Empty slots arrive here as null, and a window can close after the table was built.
  if (!w || !IsWindow(w)) return;
  if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
  else BringWindowToTop(w);
}

// While this holds, commands 41 and 42 do nothing: the font is chosen automatically, and a size
// set by hand would compete with that choice.
bool fonts_follow_window() {
  const PaintProfile& p = paint_profile();
  return p.auto_select && !p.auto_size;
}

// The Window menu from the sessions of every instance.
void rebuild_window_menu(HWND window, HMENU bar) {
  // Old entries are deleted at the same position again and again, since the items behind move up
  // each time, until only the two fixed ones at the top remain.
  HMENU popup = GetSubMenu(bar, kWindowPopup);
  if (!popup) return;
  while (GetMenuItemCount(popup) > kFixedWindowItems) DeleteMenu(popup, kFixedWindowItems, MF_BYPOSITION);
  SessionSlotTable table;
  BuildSessionSlotTable(table);
  const std::string prefix = dsp_text(993);
  bool separated = false;
  for (int slot = 0; slot < kWindowSlots; ++slot) {
    HWND w = table[static_cast<size_t>(slot)];
    if (!w) continue;
    // Slots from 32 up hold the KX400PrtClass windows. The separator goes in once, before the
    // first of them that exists, and is left out when there is none.
    if (slot >= 32 && !separated) {
      AppendMenu(popup, MF_SEPARATOR | MF_DISABLED, 0, nullptr);
      separated = true;
    }
    if (prefix.empty()) continue;
    char title[kTitleMax + 1] = "";
    GetWindowText(w, title, sizeof title);
    // Only a prefix that is there is taken off.
    const char* text = title;
    if (std::strncmp(title, prefix.c_str(), prefix.size()) == 0) text += prefix.size();
    // The id carries the slot, not the place in the menu: slot 5 gets kFirstWindowItem + 5 even
    // when slots before it are empty. ActivateSessionSlot subtracts the base again, so both must
    // use the same numbering.
    const UINT id = kFirstWindowItem + static_cast<UINT>(slot);
    AppendMenu(popup, MF_STRING | (w == window ? MF_CHECKED : MF_UNCHECKED), id, text);
  }
}

void set(HMENU m, UINT id, bool enabled) { EnableMenuItem(m, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED)); }
void check(HMENU m, UINT id, bool on) { CheckMenuItem(m, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)); }

// Expects the bar of the session window; the items are found by command id, so their place in the
// popups does not matter. Cut and copy need a mark, paste needs clipboard text and no mark, and
// all three are greyed while a macro plays unpaused.
void set_menu_states(HMENU m) {
  const bool connected = conv_state().connected;
  set(m, 10, connected);
  set(m, 11, !connected);
  const int macro = dsp_macro_state();
  const bool playing = macro == kMacroPlaying || macro == kMacroPlayingPaused;
  const bool recording = macro == kMacroRecording || macro == kMacroRecordingPaused;
  const bool paused = macro == kMacroPlayingPaused || macro == kMacroRecordingPaused;
  const bool plays_unpaused = playing && !paused;
  const bool mark = paint_state().mark_shown;
  set(m, 21, mark && !plays_unpaused);
  set(m, 22, mark && !plays_unpaused);
  set(m, 23, IsClipboardFormatAvailable(CF_TEXT) && !mark && !plays_unpaused);
  if (bind_state().tn5250 || profile_state().profile.tn5250) {
    set(m, 59, false);
    set(m, 45, false);
    set(m, 138, false);
  }
  const SessionProfile& p = profile_state().profile;
  check(m, 27, paint_profile().show_attr);
  check(m, 26, paint_profile().blink_pref);
  // The toolbar's live state counts once it has a session; until then the saved preference is
  // shown.
  check(m, 47, toolbar_state().session.session ? toolbar_state().shown : p.show_toolbar);
  check(m, 16, p.save_settings);
  check(m, 56, FindWindow("Jotboard", nullptr) != 0);
  // The macro items, in this order: later rules win over earlier ones.
  if (playing) {
    check(m, 51, true);
    set(m, 51, false);
    set(m, 52, false);
    set(m, 53, true);
    set(m, 54, true);
    set(m, 55, false);
  } else {
    check(m, 51, false);
    // This also enables 52, which the recording rules below settle again. With no macro active
    // both 51 and 52 end up enabled.
    if (!recording && !paused) {
      set(m, 51, true);
      set(m, 52, true);
    }
  }
  if (recording) {
    check(m, 52, true);
    set(m, 52, false);
    set(m, 51, false);
    set(m, 53, true);
    set(m, 54, true);
    const KbdState& ks = kbd_state();
    // Keys still waiting in the ring keep the pause item grey, overriding the line that enabled it
    // just before.
    if (ks.ring_in != ks.ring_out) set(m, 53, false);
    set(m, 55, false);
  } else {
    check(m, 52, false);
    if (!playing && !paused) {
      set(m, 52, true);
      set(m, 51, true);
    }
  }
  check(m, 53, paused);
  // With no macro active there is nothing to pause or stop, and this is the only state in which
  // item 55 can be chosen.
  if (!playing && !recording) {
    EnableMenuItem(m, 53, MF_BYCOMMAND | MF_DISABLED | MF_GRAYED);
    set(m, 54, false);
    set(m, 55, true);
  }
}

}  // namespace

DspServices& dsp_services() { return g_services; }

// A macro_state service, when one is set, answers in place of the macro library, and the menu's
// macro items follow it.
int dsp_macro_state() { return g_services.macro_state ? g_services.macro_state() : CurrentMacroState(); }

void dsp_not_available() {
  // Without a language library dsp_text gives an empty string, and the beep is then the only sign.
  const std::string t = dsp_text(1598);
  if (t.empty()) {
    MessageBeep(0);
    return;
  }
  MessageBox(dsp_state().session, t.c_str(), dsp_state().caption.c_str(), MB_OK | MB_ICONINFORMATION);
}

const MenuCommand* FindMenuCommand(UINT id) { return row_of(command_of(id)); }

DWORD MenuHelpContext(UINT id) {
  // Twins are answered by their own table before rows are searched: 148 gives entry 9, context
  // 968, while its command 12 gives 430. The array must keep one entry for each id from 139 to
  // 151, in order.
  if (id >= kFirstTwin && id <= kLastTwin) return kTwinHelp[id - kFirstTwin];
  if (id >= kFirstWindowItem && id <= kLastWindowItem) return 620;
  if (id >= kFirstUserButton && id <= kLastUserButton) return 5110;
  const MenuCommand* c = row_of(id);
  return c ? c->help : 100;
}

// Returns the text id of the refusal, or 0 when the command may run. A twin is mapped to its
// command first, so a toolbar button is locked together with its menu item.
UINT MenuLockText(UINT id) {
  const UINT command = command_of(id);
  // Command 152 has a switch of its own, the lowest bit of Object4, which works whatever Object3
  // says.
  if (command == kCustomiseToolbar) return (common_int("Object4") & 1) ? 1550 : 0;
  const MenuCommand* c = row_of(command);
  if (!c || !c->lock_bit) return 0;
  if (common_int("Object3") != 1) return 0;
  // Object2 is a bit mask that counts only while Object3 is exactly 1. With Object2 at 3, commands
  // 45 (bit 1) and 59 (bit 2) are refused with texts 1551 and 1552, while 31 (bit 4) still runs.
  return (common_int("Object2") & c->lock_bit) ? c->lock_text : 0;
}

std::string HelpFileName() {
  char name[260];
  lstrcpyn(name, (dsp_state().program_dir + "quiln??.hlp").c_str(), sizeof name);
  // The code is the file extension of the language library that was loaded, so the help file
  // follows the language of the texts.
  FillNamePattern(name, dsp_state().language_code.c_str());
  return name;
}

// EnumWindows calls this for each top-level window, with the table's address as its parameter.
// Windows of other classes are passed over, and two windows with the same number share a slot,
// where the later one stays.
extern "C" BOOL FRBLDMENU(HWND window, LPARAM table) {
  auto& t = *reinterpret_cast<SessionSlotTable*>(table);
  char cls[41] = "";
  GetClassName(window, cls, sizeof cls);
  if (std::strcmp(cls, "KX400DSP5250") == 0) {
    const int n = static_cast<int16_t>(GetWindowWord(window, 0));
    // Session numbers start at 1 and slots at 0, so number 1 goes to slot 0 and 32 to slot 31. The
    // range test also keeps a window with no valid number from writing outside the table.
    if (n >= 1 && n <= 32) t[static_cast<size_t>(n - 1)] = window;
  } else if (std::strcmp(cls, "KX400PrtClass") == 0) {
    const int n = static_cast<int16_t>(GetWindowWord(window, 30));
    // The second half of the table: number 1 goes to slot 32 and number 32 to slot 63.
    if (n >= 1 && n <= 32) t[static_cast<size_t>(n + 31)] = window;
  }
  // FALSE would end the enumeration at this window, and the sessions behind it would be missed.
  return TRUE;
}

void BuildSessionSlotTable(SessionSlotTable& table) {
  // The callback writes only the slots it finds, so the rest must be cleared beforehand.
  table.fill(0);
  EnumWindows(&FRBLDMENU, reinterpret_cast<LPARAM>(&table));
}

void ActivateSessionSlot(UINT id) {
  if (id < kFirstWindowItem || id > kLastWindowItem) return;
  SessionSlotTable table;
  BuildSessionSlotTable(table);
  // The table is newer than the menu, so a session closed since the menu opened gives a null slot
  // and nothing happens.
  activate(table[id - kFirstWindowItem]);
}

void NextSessionWindow() {
  SessionSlotTable table;
  BuildSessionSlotTable(table);
  const HWND own = dsp_state().session;
  const auto mine = std::find(table.begin(), table.end(), own);
  if (mine == table.end()) return;
  const size_t at = static_cast<size_t>(mine - table.begin());
  // Starting at 1 and stopping before the table's size visits every other slot once. With windows
  // in slots 0, 2 and 40, a session in slot 2 goes to 40, and one in slot 40 wraps round to 0. A
  // lone session stays as it is.
  for (size_t step = 1; step < table.size(); ++step) {
    HWND w = table[(at + step) % table.size()];
    if (w && w != own) {
      activate(w);
      return;
    }
  }
}

LRESULT OnMenuCommand(HWND window, UINT, WPARAM wParam, LPARAM lParam) {
  DspState& d = dsp_state();
  const UINT id = LOWORD(wParam);
  // Help comes before the lock and before the twin mapping: a locked command can still be
  // explained, and a twin shows its own context.
  if (d.help_mode) {
    ShowHelpContext(MenuHelpContext(id));
    return 0;
  }
  if (id >= kFirstWindowItem && id <= kLastWindowItem) {
    ActivateSessionSlot(id);
    return 0;
  }
  if (id >= kFirstUserButton && id <= kLastUserButton) {
    run_user_button(id);
    return 0;
  }
  const UINT command = command_of(id);
  if (refused(command)) return 0;
  switch (command) {
    case 1:
    case 2:
      // These two hand the toolbar's answer back to the sender, while 3 and 4 always answer 0.
      return OnToolbarRequest(static_cast<WPARAM>(command), lParam);
    case 3:
    case 4:
      OnToolbarRequest(static_cast<WPARAM>(command), lParam);
      return 0;
    case 10: Disconnect(); return 0;
    case 11: ToggleConnection(); return 0;
    case 12: ShowCommStatus(); return 0;
    case 13: StartConfiguration(false); return 0;
    case 14: RunPreferencesDialog(); return 0;
    case 15: PrintScreen(); return 0;
    case 16: ToggleSaveSettings(); return 0;
    case 17: ExitSession(); return 0;
    case 18: configure_through_executive(); return 0;
    case 19: ChoosePrinter(window); return 0;
    case 20: CloseAll(); return 0;
    case 21: CutToClipboard(window); return 0;
    case 22: CopyToClipboard(window); return 0;
    case 23: PasteFromClipboard(); return 0;
    case 24: ShowEditOptions(); return 0;
    case 25: start("clipbrd.exe"); return 0;
    case 26: ToggleBlink(); return 0;
    case 27: ToggleShowAttr(); return 0;
    case 28: StartConfiguration(true); return 0;
    case 29: CopyScreenToClipboard(window); return 0;
    case 30: ToggleMenuBar(); return 0;
    case 31: StartKeyboardRemapper(); return 0;
    case 41: if (!fonts_follow_window()) EnlargeFont(); return 0;
    case 42: if (!fonts_follow_window()) ReduceFont(); return 0;
    case 45: StartFileTransfer(false); return 0;
    case 46: ShowFontSelection(); return 0;
    case 47: ToggleToolbar(); return 0;
    case 48: WinHelp(window, HelpFileName().c_str(), HELP_INDEX, 0); return 0;
    case 51: macro_command(&StartMacroPlayback); return 0;
    case 52: macro_command(&BeginMacroRecording); return 0;
    case 53: macro_command(&ToggleMacroPause); return 0;
    case 54: macro_command(&StopMacro); return 0;
    case 55: macro_command(&ChooseAutoPlayMacro); return 0;
    case 56: StartButtonPad(false); return 0;
    case 57: ConfigureHotspots(); return 0;
    case 58: ShowKeyboardMapDialog(); return 0;
    case 59: StartFileTransfer(true); return 0;
    case 60: NextSessionWindow(); return 0;
    case 61: EnterHelpMode(); return 0;
    case 62: WinHelp(window, HelpFileName().c_str(), HELP_CONTEXT, 280); return 0;
    case 66: WinHelp(window, "VLMHELP.HLP", HELP_INDEX, 0); return 0;
    case 67: ShowAboutBox(d.instance, window); return 0;
    case 68:
    case 70: colour_customisation(); return 0;
    case 69: StartButtonPad(true); return 0;
    case 138: RunAutoSignOn(window, d.language, d.device); return 0;
    case kCustomiseToolbar:
      if (CustomizeToolbarCommand() == kToolbarMissing) dsp_not_available();
      return 0;
    default: return 0;
  }
}

LRESULT OnInitMenu(HWND window, UINT, WPARAM wParam, LPARAM) {
  HMENU bar = static_cast<HMENU>(wParam);
  // The message can also come for a menu other than this window's bar; such a menu is left alone.
  if (!bar || bar != GetMenu(window)) return 0;
  DspState& d = dsp_state();
  d.mark_row = -1;  // the last mouse cell is forgotten
  // Done ahead of the help branch, so the session list is up to date in help mode too.
  rebuild_window_menu(window, bar);
  if (d.help_mode) {
    SetCursor(help_cursor());
    if (HWND toolbar = session_toolbar(window)) SetClassWord(toolbar, GCW_HCURSOR, help_cursor());
    // A greyed item sends no command, so these are enabled to let the user ask for their help;
    // OnMenuCommand runs nothing in this mode. The next opening outside help mode sets the real
    // states again.
    for (UINT id : {11u, 21u, 22u, 23u, 51u, 52u, 54u}) set(bar, id, true);
    set(bar, 53, false);
    return 0;
  }
  set_menu_states(bar);
  DrawMenuBar(window);
  return 0;
}
