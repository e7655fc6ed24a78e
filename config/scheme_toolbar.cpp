// The session's toolbar: made from the device's scheme, shown and hidden,
// customised in the toolbar library's editor, and the editor's requests.
#include <cstring>

#include "scheme.h"
#include "sharedhelpers.h"
#include "toolbar.h"
#include "win/help.h"
#include "win/memory.h"
#include "win/profile.h"

namespace {

constexpr int kTextEditorTitle = 128, kTextDefaultScheme = 130, kTextCustomiseLocked = 1550;
constexpr UINT kGlyphStrip = 1000;
constexpr int kGlyphs = 256;
constexpr int kHelpEditor = 5105;
constexpr int kCmdFontWidth = 146, kCmdFontHeight = 147;

ToolbarState g_state;
// Nonzero only while CustomizeToolbar has the editor open. The filter function hands its address
// to DefHookProc, so it has to stay at file scope rather than inside CustomizeToolbar.
HHOOK g_filter = 0;

std::string text(int id) { return lang_text(g_state.session.language, static_cast<UINT>(id)); }

std::string device_section() { return "Device" + std::to_string(cfg_session_device(g_state.session)); }

// The buffer starts zeroed and is cut at its first NUL, so size counts the terminator: a size of 8
// yields at most 7 characters. def comes back when the key is missing.
std::string ini_read(const char* section, const char* key, const char* def, int size) {
  const std::string ini = cfg_session_ini(g_state.session);
  std::string buf(static_cast<size_t>(size), '\0');
  GetPrivateProfileString(section, key, def, buf.data(), size, ini.c_str());
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// The hook, when set, wins over the session window's own menu. The result can be null, and
// check_menu then does nothing.
HMENU session_menu() {
  if (g_state.hooks.menu) return g_state.hooks.menu();
  return g_state.session.session ? GetMenu(g_state.session.session) : 0;
}

void check_menu(bool on) {
  if (HMENU m = session_menu()) CheckMenuItem(m, kMenuShowToolbar, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

int toolbar_height() {
  if (!g_state.toolbar) return 0;
  RECT r{};
  GetWindowRect(g_state.toolbar, &r);
  return r.bottom - r.top;
}

void note_height(int h) {
  // Stored before the hook runs, so a listener that looks at toolbar_state() already finds the new
  // height.
  g_state.height = h;
  if (g_state.hooks.layout_changed) g_state.hooks.layout_changed(h);
}

}  // namespace

ToolbarState& toolbar_state() { return g_state; }

void toolbar_reset() {
  if (g_filter) UnhookWindowsHook(WH_MSGFILTER, TE_MSGFILTERHOOKFUNC);
  g_filter = 0;
  g_state = ToolbarState{};
}

void toolbar_setup(const CfgSession& session, bool show_toolbar, bool auto_select, bool auto_size,
                   const ToolbarHooks& hooks) {
  g_state.session = session;
  g_state.show_toolbar = show_toolbar;
  // shown starts from the configured value and then goes its own way: toggling, customising and
  // failed creation change it, while show_toolbar keeps what was passed in.
  g_state.shown = show_toolbar;
  g_state.auto_select = auto_select;
  g_state.auto_size = auto_size;
  g_state.hooks = hooks;
}

void ReadToolbarSettings() {
  const std::string sec = device_section();
  // Cut to kSchemeNameSize - 1 characters so that the name and its terminator fit the fixed buffer
  // CustomizeToolbar gives the editor.
  g_state.scheme = ini_read(sec.c_str(), "ToolbarScheme", text(kTextDefaultScheme).c_str(), 256)
                       .substr(0, kSchemeNameSize - 1);
  const std::string stat = ini_read(sec.c_str(), "ToolbarStatWin", "YES", 8);
  // Only the first letter counts: "Y" and "yes" turn it on, "NO" or an empty value turns it off. A
  // missing key reads as "YES".
  g_state.description_window = !stat.empty() && (stat[0] == 'Y' || stat[0] == 'y');
  g_state.title = text(kTextEditorTitle);
}

void WriteToolbarSettings() {
  const std::string ini = cfg_session_ini(g_state.session);
  const std::string sec = device_section();
  WritePrivateProfileString(sec.c_str(), "ToolbarScheme", g_state.scheme.c_str(), ini.c_str());
  WritePrivateProfileString(sec.c_str(), "ToolbarStatWin", g_state.description_window ? "YES" : "NO", ini.c_str());
}

// Fallback for a scheme that cannot be loaded. The default name is written back at once, so the
// next ReadToolbarSettings does not bring the failing one back.
void ResetToolbarScheme() {
  g_state.scheme = text(kTextDefaultScheme).substr(0, kSchemeNameSize - 1);
  g_state.shown = true;
  g_state.description_window = true;
  WriteToolbarSettings();
}

// Does nothing once a toolbar exists. force creates it even while shown is false; it then stays
// hidden and no height is reported. A null session keeps the window already stored.
void CreateToolbar(HWND session, bool force) {
  if (g_state.toolbar) return;
  if (session) g_state.session.session = session;
  ReadToolbarSettings();
  if (!force && !g_state.shown) return;
  HGLOBAL block = LoadSchemeFile(GetSchemeRecord(g_state.scheme));
  if (!block) {
    ResetToolbarScheme();
    block = LoadSchemeFile(GetSchemeRecord(g_state.scheme));
  }
  const int flags = TBF_EDITABLE | (g_state.description_window ? TBF_TOOLTIPS : 0);
  g_state.toolbar = TB_CREATE(g_state.session.session, kToolbarControlId, WM_COMMAND, 0, 0, 1, 24, 22, 10, 0, flags);
  if (!g_state.toolbar) {
    // The block still belongs to this function here, because TB_SETSCHEME has not taken it over
    // yet.
    if (block) GlobalFree(block);
    g_state.shown = false;
    check_menu(false);
    return;
  }
  TB_ADDBITMAP(g_state.toolbar, g_state.session.language, kGlyphStrip, kGlyphs);
  if (block) TB_SETSCHEME(g_state.toolbar, block);  // the toolbar frees the block
  UpdateToolbarButtons();
  if (g_state.shown) {
    TB_SHOW(g_state.toolbar, TRUE);
    check_menu(true);
    note_height(toolbar_height());
  }
}

void UpdateToolbarButtons() {
  if (!g_state.toolbar) return;
  // 0 only when auto_select is on and auto_size is off; with both on, or auto_select off, the
  // value is 1. The two font buttons change together.
  const int value = g_state.auto_select && !g_state.auto_size ? 0 : 1;
  TB_MODIFYBUTTON(g_state.toolbar, kCmdFontWidth, TBM_SETENABLED, value);
  TB_MODIFYBUTTON(g_state.toolbar, kCmdFontHeight, TBM_SETENABLED, value);
}

void ShowToolbarState() {
  check_menu(g_state.shown);
  if (g_state.toolbar) TB_SHOW(g_state.toolbar, g_state.shown);
  // A hidden toolbar reports height 0, so the layout can give its strip back to the session.
  note_height(g_state.shown ? toolbar_height() : 0);
  if (g_state.session.session) InvalidateRect(g_state.session.session, nullptr, TRUE);
}

void LockToolbarEditing() { g_state.editing_locked = true; }

void ToggleToolbar() {
  // Flipped before creation because CreateToolbar sets shown back to false when it fails, and
  // ShowToolbarState must show that final value.
  g_state.shown = !g_state.shown;
  if (!g_state.toolbar) CreateToolbar(g_state.session.session, true);
  ShowToolbarState();
}

int CustomizeToolbar() {
  if (g_state.editing_locked) return kToolbarLocked;
  // The editor works on a live toolbar, so a hidden or absent one is brought up first. It stays
  // shown even if the edit is then not applied.
  if (!g_state.shown || !g_state.toolbar) {
    g_state.shown = true;
    CreateToolbar(g_state.session.session, true);
    ShowToolbarState();
  }
  if (!g_state.toolbar) return kToolbarMissing;
  // The edit starts from the profile's values; a scheme name held only in memory is replaced here.
  ReadToolbarSettings();
  SetCursor(LoadCursor(0, IDC_WAIT));
  for (const SchemeRecord& r : FillSchemeList()) TB_ADDSCHEME(g_state.toolbar, r.name.c_str(), 0);
  // The catalogue: the built-in buttons, then the user's own.
  std::vector<SchemeItem> items = BuildDefaultScheme(false).items;
  for (const SchemeItem& u : UserButtonItems()) items.push_back(u);
  // Items are packed without gaps, item i at kSchemeItemSize * i. The block is freed here only if
  // it cannot be locked; after TB_SETEDITORITEMS this function leaves it alone. If allocation
  // fails, the editor still opens, without this catalogue.
  if (HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(kSchemeItemSize * items.size()))) {
    if (auto* p = static_cast<uint8_t*>(GlobalLock(h))) {
      for (size_t i = 0; i < items.size(); ++i) std::memcpy(p + kSchemeItemSize * i, items[i].data(), kSchemeItemSize);
      GlobalUnlock(h);
      TB_SETEDITORITEMS(g_state.toolbar, h, static_cast<int>(items.size()));
    } else {
      GlobalFree(h);
    }
  }
  char title[64] = {};
  std::strncpy(title, g_state.title.c_str(), sizeof title - 1);
  // Goes in as the current scheme name and is read back after TB_EDIT as the chosen one.
  char scheme[kSchemeNameSize] = {};
  std::strncpy(scheme, g_state.scheme.c_str(), kSchemeNameSize - 1);
  // Installed just around TB_EDIT, so that F1 in the editor's dialogs reaches
  // TE_MSGFILTERHOOKFUNC.
  g_filter = SetWindowsHook(WH_MSGFILTER, TE_MSGFILTERHOOKFUNC);
  const int applied = TB_EDIT(g_state.toolbar, title, scheme);
  UnhookWindowsHook(WH_MSGFILTER, TE_MSGFILTERHOOKFUNC);
  g_filter = 0;
  SetCursor(LoadCursor(0, IDC_ARROW));
  if (applied <= 0) return kToolbarNotApplied;
  g_state.description_window = TB_GETFLAGSTATE(g_state.toolbar, TBF_TOOLTIPS) != 0;
  g_state.scheme = std::string(scheme, strnlen(scheme, kSchemeNameSize - 1));
  WriteToolbarSettings();
  return kToolbarApplied;
}

int CustomizeToolbarCommand() {
  const std::string ini = cfg_session_ini(g_state.session);
  // Only the lowest bit matters: 3 locks customising, 2 does not. The command is refused even when
  // the message text is empty and no box appears.
  if (GetPrivateProfileInt("Common", "Object4", 0, ini.c_str()) & 1) {
    const std::string msg = text(kTextCustomiseLocked);
    if (!msg.empty()) MessageBox(g_state.session.session, msg.c_str(), g_state.session.caption.c_str(), MB_OK);
    return kToolbarLocked;
  }
  return CustomizeToolbar();
}

HGLOBAL LoadToolbarScheme(const char* name) {
  if (!name) return 0;
  // Reads at most kSchemeNameSize - 1 characters, so a name filling its field without a terminator
  // is not overrun.
  return LoadSchemeFile(GetSchemeRecord(std::string(name, strnlen(name, kSchemeNameSize - 1))));
}

// What lParam holds depends on the request: a scheme name for load and delete, a global memory
// handle for save. Unknown requests answer 0.
LRESULT OnToolbarRequest(WPARAM request, LPARAM lParam) {
  switch (request) {
    case TBN_DBLCLK: CustomizeToolbar(); return 0;
    case TBN_LOADSCHEME: return static_cast<LRESULT>(LoadToolbarScheme(reinterpret_cast<const char*>(lParam)));
    case TBN_SAVESCHEME: return SaveToolbarScheme(static_cast<HGLOBAL>(lParam));
    case TBN_DELETESCHEME: return DeleteToolbarScheme(reinterpret_cast<const char*>(lParam));
    default: return 0;
  }
}

LRESULT TE_MSGFILTERHOOKFUNC(int code, WPARAM wParam, LPARAM lParam) {
  // Windows requires negative codes to be passed along the hook chain unprocessed.
  if (code < 0) return DefHookProc(code, wParam, lParam, &g_filter);
  const MSG* m = reinterpret_cast<const MSG*>(lParam);
  // Plain F1 opens the editor's help; with Ctrl held the message goes on to the dialog. The high
  // bit of GetKeyState means the key is down.
  if (code == MSGF_DIALOGBOX && m && m->message == WM_KEYDOWN && m->wParam == VK_F1 &&
      !(GetKeyState(VK_CONTROL) & 0x8000)) {
    std::string lang = ini_read("Common", "Language", g_state.session.language_code.c_str(), 8);
    std::string file = g_state.session.program_dir + "quiln??.hlp";
    std::vector<char> buf(file.begin(), file.end());
    // The range copied from the string has no terminator, and both FillNamePattern and WinHelp
    // take a plain char pointer.
    buf.push_back('\0');
    FillNamePattern(buf.data(), lang.c_str());
    WinHelp(g_state.session.session, buf.data(), HELP_CONTEXT, kHelpEditor);
    // Nonzero tells Windows the key was handled, so the dialog does not process it as well.
    return 1;
  }
  return 0;
}
