// The file transfer program's shell: texts and boxes, path routines, the
// host list, the main window (its fields, drops, the commands of this
// program's first part), the language library and the program's start.
#include <cstdio>
#include <cstring>

#include "ftconnect.h"
#include "ftengine.h"
#include "ftio.h"
#include "ftprogram.h"
#include "ftrun.h"
#include "ftstate.h"
#include "ftutil.h"
#include "ftwindow.h"
#include "statements.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/file.h"
#include "win/help.h"
#include "win/memory.h"
#include "win/menu.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/resource.h"
#include "win/shell.h"
#include "win/text.h"
#include "win/user.h"

namespace ft {

namespace {

// The one shell state of the program: the window procedure, the commands and start-up read and
// write it directly, and shell() hands out a reference to this same object.
ShellState g_shell;

// The router's entries take the window as a pointer-sized value.
void* WindowPointer(HWND w) { return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); }
// True while RefreshWindowFields writes the controls. Setting a control's text makes it send
// change notifications at once, and the command handlers must not take those for the user's
// typing.
bool g_refreshing = false;

// Main window controls.
enum : int {
  kIdPcFile = 102, kIdFileType = 104, kIdHost = 110, kIdFileList = 112, kIdFileCopy = 119,
  kIdRun = 120, kIdReceiveRadio = 124, kIdSendRadio = 125, kIdImportList = 207,
};
// Commands.
enum : int {
  kCmdNew = 140, kCmdOpen = 141, kCmdSave = 142, kCmdSaveAs = 143, kCmdExit = 146,
  kCmdConnections = 149, kCmdImport = 167, kCmdSaveButton = 122, kCmdRunMenu = 154,
};

// Replaces the first occurrence only, and returns the text unchanged when the field isn't there.
std::string ReplaceFirst(std::string fmt, const char* field, const std::string& value) {
  size_t at = fmt.find(field);
  if (at != std::string::npos) fmt.replace(at, std::strlen(field), value);
  return fmt;
}

// The texts are our own, but a "%" of another kind must not read
// arguments that were never passed: only %s, %d and %x are filled in.
std::string Fill(std::string fmt, const std::string* s, const int* n) {
  if (s) fmt = ReplaceFirst(fmt, "%s", *s);
  if (n) {
    char num[16];
    if (fmt.find("%x") != std::string::npos) {
      // Masked to 16 bits, so that a negative number doesn't print as eight digits: -1 gives
      // "ffff".
      std::snprintf(num, sizeof num, "%x", static_cast<unsigned>(*n) & 0xFFFFu);
      fmt = ReplaceFirst(fmt, "%x", num);
    } else {
      std::snprintf(num, sizeof num, "%d", *n);
      fmt = ReplaceFirst(fmt, "%d", num);
    }
  }
  return fmt;
}

// Answers 1 for OK and 0 for anything else. In a batch, an OK/Cancel question is answered 0, and a
// message with a single button counts as acknowledged with 1.
int CoreMessage(MsgOwner, MsgIcon icon, MsgButtons buttons, const std::string& text) {
  // An unattended batch waits for nobody: the message goes to the log and
  // a question takes its cautious answer.
  if (g_shell.BatchOption) {
    g_shell.batchLog.push_back(text);
    std::fprintf(stderr, "nb400ft: %s\n", text.c_str());
    return buttons == MsgButtons::OkCancel ? 0 : 1;
  }
  UINT flags = (icon == MsgIcon::Error ? MB_ICONHAND : MB_ICONEXCLAMATION) |
               (buttons == MsgButtons::OkCancel ? MB_OKCANCEL : MB_OK);
  int a = MessageBox(g_shell.mainWindow, text.c_str(), g_shell.caption.c_str(), flags);
  return a == IDOK ? 1 : 0;
}

// Posted and not sent, so the program doesn't wait for other windows to handle it. Nothing goes
// out until WM_CREATE has registered the message number.
void BroadcastHostMessage() {
  // The host message IWS9812 under "-e": the failure is told, not shown.
  if (g_shell.fileStatusMessage)
    PostMessage(HWND_BROADCAST, g_shell.fileStatusMessage, 0, 9812);
}

// A null list leaves the entries alone and sets just the text. The text comes last because
// CB_RESETCONTENT also clears the edit field. The entries go in list order, since OnCommand uses
// the selected index as an index into hostList.
void SetCombo(HWND combo, const std::vector<std::string>* list, const std::string& text) {
  if (!combo) return;
  if (list) {
    SendMessage(combo, CB_RESETCONTENT, 0, 0);
    for (const std::string& s : *list)
      SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  }
  SetWindowText(combo, text.c_str());
}

// The limit counts characters without the terminator, hence the extra byte. The string is then cut
// to the length that was really copied, and is empty when there is no text.
std::string WindowText(HWND w, size_t limit) {
  std::string s(limit + 1, '\0');
  int n = GetWindowText(w, s.data(), static_cast<int>(s.size()));
  s.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return s;
}

// A refusal from AskToSaveProfile leaves the window open. Otherwise DestroyWindow leads to
// WM_DESTROY, which clears sh.mainWindow and posts the quit message that ends the main loop.
void CloseMainWindow() {
  if (!AskToSaveProfile(2411)) return;
  DestroyWindow(g_shell.mainWindow);
}

void OnRun() {
  ShellState& sh = g_shell;
  int ok = RunProfileTransfer();
  // A run that didn't succeed keeps the window open and leaves the pending close in place for a
  // later run.
  if (!ok) return;
  // A pending close decides before CLOSEWHENDONE does, and it serves one run: its flags and the
  // batch options are cleared here, so the next run follows the ordinary settings.
  if (sh.PendingCloseSet) {
    bool close = sh.PendingCloseAfterRun;
    sh.PendingCloseSet = sh.PendingCloseAfterRun = false;
    sh.BatchOption = sh.NoNotifyOption = sh.MinimizeOption = sh.HostMessageOption = false;
    // Posted, so that this command returns before the window goes. IDCANCEL takes the same way as
    // a close by the user, including the question about saving.
    if (close) PostMessage(sh.mainWindow, WM_COMMAND, IDCANCEL, 0);
  } else if (sh.CLOSEWHENDONE) {
    PostMessage(sh.mainWindow, WM_COMMAND, IDCANCEL, 0);
  }
}

// Ends with 1 when a kind was chosen and with 0 on cancel or close; OnCommand imports only on 1.
// The choice itself is passed on in g_shell.importKind.
BOOL CALLBACK ImportBoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      HWND list = GetDlgItem(dlg, kIdImportList);
      // Five texts, added in id order, so the list index 0 to 4 is the import kind: text 2440
      // stands at index 2.
      for (UINT id = 2438; id <= 2442; ++id) {
        std::string t = LoadText(id);
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
      }
      SendMessage(list, LB_SETCURSEL, 0, 0);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = wParam;
      bool dbl = id == kIdImportList && HIWORD(lParam) == LBN_DBLCLK;
      if (id == IDOK || dbl) {
        LRESULT sel = SendDlgItemMessage(dlg, kIdImportList, LB_GETCURSEL, 0, 0);
        // LB_GETCURSEL gives a negative value when nothing is selected; kind 0 is then used.
        g_shell.importKind = sel >= 0 && sel <= 4 ? static_cast<int>(sel) : 0;
        EndDialog(dlg, 1);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      if (id == 123) {
        // There is one help file per language, with the language code as part of its name.
        std::string help = "QUILN" + g_shell.languageCode + ".HLP";
        WinHelp(dlg, help.c_str(), HELP_CONTEXT, 297);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      EndDialog(dlg, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

void OnCommand(HWND hwnd, int id, int code) {
  ShellState& sh = g_shell;
  ProgramState& ps = program();
  // The order matters: help mode sees each command first and may take it, then OnWindowCommand,
  // and only what both leave reaches the switch. During a refresh OnWindowCommand is passed over.
  if (HelpModeCommand(hwnd, id, code)) return;
  if (!g_refreshing && OnWindowCommand(hwnd, id, code)) return;
  switch (id) {
    case kIdPcFile:
      if (code == EN_CHANGE && !g_refreshing) {
        sh.pcFileText = WindowText(GetDlgItem(hwnd, kIdPcFile), 255);
        sh.ProfileChanged = true;
        ps.PcFileNameEdited = true;
      }
      break;
    case kIdFileList:
      if (code == CBN_EDITCHANGE && !g_refreshing) {
        // The same limit as the one InitControls sets on the field, so no typed text is cut here.
        sh.fileText = WindowText(GetDlgItem(hwnd, kIdFileList), 4095);
        sh.ProfileChanged = true;
      }
      break;
    case kIdHost:
      if ((code == CBN_SELCHANGE || code == CBN_EDITCHANGE) && !g_refreshing) {
        HWND combo = GetDlgItem(hwnd, kIdHost);
        LRESULT sel = SendMessage(combo, CB_GETCURSEL, 0, 0);
        // At CBN_SELCHANGE the edit field still holds the old text, so the name is taken from
        // hostList by index. For typed text, or an index outside the list, the field itself is
        // read.
        if (code == CBN_SELCHANGE && sel >= 0 && static_cast<size_t>(sel) < sh.hostList.size())
          sh.hostText = sh.hostList[static_cast<size_t>(sel)];
        else
          sh.hostText = WindowText(combo, 10);
        ps.profile.AS4SYSNAME = sh.hostText;
      }
      break;
    case kIdFileType:
      if (code == CBN_SELCHANGE && !g_refreshing) {
        LRESULT sel = SendDlgItemMessage(hwnd, kIdFileType, CB_GETCURSEL, 0, 0);
        sh.typeIndex = static_cast<int>(sel);
        // With no selection the index is -1: the profile then keeps the type it had.
        if (sel >= 0) ps.profile.PCFILETYPE = static_cast<int16_t>(sel);
      }
      break;
    case kIdRun:
    case kCmdRunMenu:
      OnRun();
      break;
    case kCmdNew:
      sh.ForeignProfile = false;
      NewProfileWithPrompt();
      break;
    case kCmdOpen: OpenProfile(); break;
    case kCmdSave:
    case kCmdSaveButton: SaveProfile(); break;
    case kCmdSaveAs: SaveProfileAs(); break;
    case kCmdImport:
      // The import runs only after the box was confirmed, because ImportBoxProc sets importKind on
      // that path alone.
      if (DialogBox(sh.language, "IMPORTBOXDLG", hwnd, ImportBoxProc) == 1) ImportProfile();
      break;
    case kCmdConnections:
      RunConnectionsDialog(hwnd);
      // The dialog may have changed the systems, so they are asked for again, with the current
      // host kept in front. The profile then follows the field.
      RebuildHostList(sh.hostText, false);
      ps.profile.AS4SYSNAME = sh.hostText;
      break;
    case kIdReceiveRadio:
    case kIdSendRadio: {
      bool send = id == kIdSendRadio;
      // A click on the direction already set must stop here, or it would drop the profile's path
      // for no change.
      if (send == ps.SendDirection) break;
      // The two flags are set together and are opposites after each switch of direction.
      ps.SendDirection = send;
      ps.ReceiveDirection = !send;
      // A direction change keeps the settings but not the file.
      sh.profilePath.clear();
      sh.ProfileHasFile = false;
      // The title is the bare direction text, since the path has just been cleared and there is no
      // file name to add.
      sh.title = LoadText(send ? 1451 : 1450);
      RefreshWindowFields();
      break;
    }
    case kCmdExit:
    // Comes from the Esc key by way of IsDialogMessage, and from OnRun when it closes the window
    // after a transfer.
    case IDCANCEL:
      CloseMainWindow();
      break;
    default:
      break;
  }
}

void OnDropFiles(HDROP drop) {
  // Index 0xFFFF asks for the number of dropped files instead of a name.
  UINT count = DragQueryFile(drop, 0xFFFF, nullptr, 0);
  std::vector<std::string> files;
  for (UINT i = 0; i < count; ++i) {
    // Starts as an empty string, so a query that copies nothing gives an empty name and not stray
    // bytes.
    char name[260] = "";
    DragQueryFile(drop, i, name, sizeof name);
    files.emplace_back(name);
  }
  DropProfiles(files);
  // Frees the drop handle. The names were copied into strings before this, so the handle is no
  // longer needed.
  DragFinish(drop);
}

// Reached through WM_USER + 1, which StartUpFromCommandLine sends. It adds the file types without
// emptying the list first, so a second call on the same window would list them twice.
void InitControls(HWND hwnd) {
  HWND type = GetDlgItem(hwnd, kIdFileType);
  // The position in this list is the value stored in PCFILETYPE: text 1424 is type 0 and text 1428
  // is type 4.
  for (UINT id = 1424; id <= 1428; ++id) {
    std::string t = LoadText(id);
    SendMessage(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
  }
  SendMessage(type, CB_SETCURSEL, 0, 0);
  for (int id : {117, 107}) {
    ShowWindow(GetDlgItem(hwnd, id), SW_HIDE);
    EnableWindow(GetDlgItem(hwnd, id), FALSE);
  }
  // Ten characters is also the size of a system name in the router's answer, see QueryHostSystems.
  SendDlgItemMessage(hwnd, kIdHost, CB_LIMITTEXT, 10, 0);
  SendDlgItemMessage(hwnd, kIdFileList, CB_LIMITTEXT, 4095, 0);
  ShowWindow(GetDlgItem(hwnd, kIdFileCopy), SW_HIDE);
}

}  // namespace

LRESULT CALLBACK MAINWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ShellState& sh = g_shell;
  // These numbers are given out at run time and can't be case labels. They are 0 until registered,
  // so the first test keeps message 0 from matching them.
  if (msg != 0 && (msg == sh.taskStatusMessage || msg == sh.protectedMessage)) {
    if (msg == sh.protectedMessage) DrawLockIndicator(hwnd);
    return TRUE;
  }
  // MainWindowMessage may settle a message completely; its result is then returned and the switch
  // below doesn't see the message.
  if (LRESULT r = 0; MainWindowMessage(hwnd, msg, wParam, lParam, r)) return r;
  switch (msg) {
    // Runs twice for the main window, once from its creation and once from CreateMainWindow, so
    // each step here must bear repeating.
    case WM_CREATE:
      DragAcceptFiles(hwnd, TRUE);
      if (!sh.protectedMessage) sh.protectedMessage = RegisterWindowMessage("PROTECTED");
      if (!sh.fileStatusMessage) sh.fileStatusMessage = RegisterWindowMessage("FILESTATUS");
      if (!sh.taskStatusMessage) sh.taskStatusMessage = RegisterWindowMessage("TASKSTATUS");
      break;
    case WM_USER + 1:
      InitControls(hwnd);
      return 0;
    case WM_COMMAND:
      OnCommand(hwnd, wParam, HIWORD(lParam));
      return 0;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_CLOSE:
      CloseMainWindow();
      return 0;
    case WM_DESTROY:
      DragAcceptFiles(hwnd, FALSE);
      // From here on the main loop and RefreshWindowFields see that there is no window and leave
      // it alone.
      if (sh.mainWindow == hwnd) sh.mainWindow = 0;
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  // The window is made from a dialog template but has its own class, so the default handling must
  // be the dialog's for keys and focus to work.
  return DefDlgProc(hwnd, msg, wParam, lParam);
}

ShellState& shell() { return g_shell; }

void reset_shell() {
  // Assigns into the existing object, so references obtained from shell() stay valid and see the
  // new values.
  g_shell = ShellState{};
  reset_program();
  reset_statement_state();
  reset_run_state();
  reset_engine();
  InitClauseTexts();
}

// Gives an empty string when there is no language library or no such text; callers test for that.
// A text longer than 1023 characters is cut.
std::string LoadText(UINT id) {
  if (!g_shell.language) return {};
  char buf[1024];
  int n = LoadString(g_shell.language, id, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string FormatText(UINT id, const std::string& arg) { return Fill(LoadText(id), &arg, nullptr); }

std::string FormatText(UINT id, const std::string& arg, int number) {
  return Fill(LoadText(id), &arg, &number);
}

// An empty text shows no box and counts as cancelled, so a text missing from the language library
// doesn't produce a blank message.
int ShowBox(const std::string& text, UINT flags) {
  if (text.empty()) return IDCANCEL;
  return MessageBox(g_shell.mainWindow, text.c_str(), g_shell.caption.c_str(), flags);
}

int ShowErrorById(UINT id) { return ShowBox(LoadText(id), MB_OK | MB_ICONHAND); }

void InstallProgramServices() {
  // Starts from the default services and replaces only the message function, so the others keep
  // their default behaviour.
  Services s = default_services();
  s.message = CoreMessage;
  set_services(s);
  engine().broadcast_host_message = BroadcastHostMessage;
}

// Gives "C:\A" for "C:\A\B.TXT", "C:" for "C:B.TXT" and an empty string for a bare "B.TXT".
std::string PathDirectory(const std::string& path) {
  size_t at = path.rfind('\\');
  if (at == std::string::npos) {
    size_t colon = path.find(':');
    return colon == std::string::npos ? std::string() : path.substr(0, colon + 1);
  }
  // A drive's root keeps its backslash: "C:\B.TXT" gives "C:\", because "C:" alone would mean the
  // current directory of that drive.
  if (at > 0 && path[at - 1] == ':') return path.substr(0, at + 1);
  return path.substr(0, at);
}

std::string PathJoin(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  // After a bare drive no backslash is added: "C:" and "B.TXT" give "C:B.TXT", which stays
  // relative to the drive's current directory. This matches what PathDirectory returns.
  if (dir.back() == '\\' || (dir.size() == 2 && dir[1] == ':')) return dir + name;
  return dir + "\\" + name;
}

std::string UpperText(std::string s) {
  if (!s.empty()) AnsiUpper(s.data());
  return s;
}

// Names with wildcards are refused, since the search would accept any file that fits them.
// Attribute 0 leaves directories out of the search.
bool DosFileExists(const std::string& path) {
  find_t f;
  return !path.empty() && path.find_first_of("*?") == std::string::npos &&
         _dos_findfirst(path.c_str(), 0, &f) == 0;
}

// Falls back to the path as given when it can't be resolved or doesn't fit the buffer.
std::string DosFullPath(const std::string& path) {
  char buf[260];
  return _fullpath(buf, path.c_str(), sizeof buf) ? std::string(buf) : path;
}

// Trailing backslashes are dropped, but a directory of three characters is left alone, so the root
// "C:\" stays a root.
std::string ConfigDirectory() {
  std::string dir = services().win_ini_get("Nimbo!AS400", "ConfigDir", "");
  while (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  return dir;
}

// On failure the names are left untouched and code holds the router's answer, which
// StartUpFromCommandLine puts into its warning.
bool QueryHostSystems(std::vector<std::string>& names, int& code) {
  // Room for 33 entries of 10 bytes each; entry 2 starts at byte 20.
  char buf[33 * 10] = {};
  uint16_t count = 0;
  code = transfer_library().RTRAPPC_QUERYSYSTEMS(WindowPointer(g_shell.mainWindow), &count, buf);
  if (code != 0) return false;
  names.clear();
  // Stops at 33 whatever count says, so nothing is read past the buffer. A name of full length has
  // no terminator, hence the bounded length.
  for (uint16_t i = 0; i < count && i < 33; ++i) {
    std::string n(buf + i * 10, strnlen(buf + i * 10, 10));
    names.push_back(n);
  }
  return true;
}

// Puts first in front and the other systems after it without a second copy: B with the systems A,
// B, C gives B, A, C, and B becomes the host shown. With always set, even an empty name takes the
// front place.
void RebuildHostList(const std::string& first, bool always) {
  ShellState& sh = g_shell;
  std::vector<std::string> systems;
  int code = 0;
  bool listed = QueryHostSystems(systems, code);
  bool addFirst = always || !first.empty();
  // With neither a system list nor a name there is nothing to build from, so the present list
  // stays.
  if (!listed && !addFirst) return;
  std::vector<std::string> list;
  if (addFirst) list.push_back(first);
  if (listed) {
    for (const std::string& s : systems)
      if (!addFirst || !SameDosName(s, first)) list.push_back(s);
  } else if (!sh.hostList.empty()) {
    // The router cannot list them: the entries stay, the profile's first.
    for (const std::string& s : sh.hostList)
      if (!SameDosName(s, first)) list.push_back(s);
  }
  // Assigned only after the new list is complete: first may refer to sh.hostText itself, and the
  // old hostList is read above.
  sh.hostList = list;
  sh.hostText = list.empty() ? std::string() : list.front();
  RefreshWindowFields();
}

// Builds the direction text, followed by " - " and the file name when the profile has a path. The
// title is kept in sh.title, from where the refresh puts it on the window.
void SetProfileTitle() {
  ShellState& sh = g_shell;
  std::string t = LoadText(program().SendDirection ? 1451 : 1450);
  if (!sh.profilePath.empty()) t += " - " + std::string(PathNamePart(sh.profilePath));
  sh.title = t;
  RefreshWindowFields();
}

// Copies the state to the controls, never the other way; code that changes a field in the state
// calls this to show it. Without a main window it does nothing.
void RefreshWindowFields() {
  ShellState& sh = g_shell;
  HWND w = sh.mainWindow;
  if (!w) return;
  g_refreshing = true;
  SetCombo(GetDlgItem(w, kIdHost), &sh.hostList, sh.hostText);
  SetCombo(GetDlgItem(w, kIdFileList), nullptr, sh.fileText);
  SetWindowText(GetDlgItem(w, kIdPcFile), sh.pcFileText.c_str());
  SendDlgItemMessage(w, kIdFileType, CB_SETCURSEL, static_cast<WPARAM>(sh.typeIndex), 0);
  CheckRadioButton(w, kIdReceiveRadio, kIdSendRadio,
                   program().SendDirection ? kIdSendRadio : kIdReceiveRadio);
  if (!sh.title.empty()) SetWindowText(w, sh.title.c_str());
  // Still under the flag, so notifications caused by this call are ignored as well.
  UpdateDirectionControls();
  g_refreshing = false;
}

// Tries the library named in DEFAULT.INI. If that fails, another one from the program directory is
// loaded, mainly to tell the failure in readable text. Returns 0 when the program can't go on.
HINSTANCE ChooseLanguageLibrary() {
  ShellState& sh = g_shell;
  char exe[260] = "";
  GetModuleFileName(sh.instance, exe, sizeof exe);
  std::string dir = PathDirectory(exe);
  std::string defaults = PathJoin(dir, "DEFAULT.INI");
  // 1 means no DEFAULT.INI, 2 no language in it, 3 no such library and 4 a library that didn't
  // load. The number also selects the message.
  int failure = 0;
  std::string failedName = "DEFAULT.INI";
  HINSTANCE lib = 0;
  if (!DosFileExists(defaults)) {
    failure = 1;
  } else {
    char code[3] = "";
    GetPrivateProfileString("Configuration", "DistLanguage", "", code, sizeof code,
                            defaults.c_str());
    if (!code[0]) {
      failure = 2;
    } else {
      std::string name = "nb400ft." + std::string(code);
      std::string path = PathJoin(dir, name);
      failedName = name;
      if (!DosFileExists(path)) {
        failure = 3;
      } else {
        lib = LoadLibrary(name.c_str());
        // Values below 32 are error codes, not handles, so they must not be kept or freed.
        if (lib < 32) {
          lib = 0;
          failure = 4;
        }
      }
    }
  }
  if (failure) {
    // The first language library of the program directory; only names
    // with a two-letter extension are language libraries (the program and
    // its help share the base name).
    find_t f;
    std::string pattern = PathJoin(dir, "NB400FT.*");
    unsigned rc = _dos_findfirst(pattern.c_str(), 0, &f);
    std::string found;
    for (; rc == 0; rc = _dos_findnext(&f)) {
      const char* dot = std::strrchr(f.name, '.');
      // Two letters after the dot are required, so NB400FT.EXE is passed over.
      if (dot && std::strlen(dot + 1) == 2) {
        found = f.name;
        break;
      }
    }
    if (found.empty()) {
      // No texts can be loaded at this point, so two beeps are the only notice.
      MessageBeep(0);
      MessageBeep(0);
      return 0;
    }
    lib = LoadLibrary(found.c_str());
    if (lib < 32) {
      MessageBeep(0);
      MessageBeep(0);
      return 0;
    }
    failedName = failure <= 2 ? "DEFAULT.INI" : failedName;
    // The language code comes from the extension of the library actually loaded, not from
    // DEFAULT.INI.
    sh.languageCode = UpperText(std::strrchr(found.c_str(), '.') + 1);
  } else {
    std::string name = exe;
    sh.languageCode.clear();
    char code[3] = "";
    GetPrivateProfileString("Configuration", "DistLanguage", "", code, sizeof code,
                            defaults.c_str());
    sh.languageCode = UpperText(code);
  }
  // Must be set before the texts below are loaded, because LoadText reads from this handle.
  sh.language = lib;
  if (failure) {
    // Failures 1 to 4 use the texts 2100 to 2103; a missing library is failure 3 and gives text
    // 2102 with the library's name.
    std::string text = FormatText(static_cast<UINT>(2099 + failure), failedName);
    std::string caption = LoadText(2104);
    // Once the failure has been told, the program gives up and the substitute library is released.
    // Only when it lacks one of the two texts does the program carry on with it.
    if (!text.empty() && !caption.empty()) {
      MessageBox(0, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
      FreeLibrary(lib);
      sh.language = 0;
      return 0;
    }
  }
  return lib;
}

int StartUpFromCommandLine(const char* cmdLine) {
  ShellState& sh = g_shell;
  // Loaded first, because the boxes below take their caption from it.
  sh.caption = LoadText(1470);
  // A batch started to run unattended must not stop at a start-up warning.
  bool batch = ParseCommandLine(cmdLine ? cmdLine : "").batch;
  // Shows a warning, or logs it in a batch. ShowBox skips empty texts by itself; the batch branch
  // has to test for them.
  auto warn = [&](const std::string& text) {
    if (!batch) {
      ShowBox(text, MB_OK | MB_ICONEXCLAMATION);
    } else if (!text.empty()) {
      sh.batchLog.push_back(text);
      std::fprintf(stderr, "nb400ft: %s\n", text.c_str());
    }
  };
  if (!transfer_library().RTRAPPC_ISROUTERLOADED(WindowPointer(sh.mainWindow)))
    warn(LoadText(2312));
  std::vector<std::string> systems;
  int code = 0;
  if (!QueryHostSystems(systems, code)) {
    warn(FormatText(1530, "", code));
  } else {
    sh.hostList = systems;
    // The first system listed becomes the default host, in the window and in the profile, before
    // the command line is processed.
    sh.hostText = systems.empty() ? std::string() : systems.front();
    program().profile.AS4SYSNAME = sh.hostText;
  }
  // Sent before the refresh, since the file type list must have its entries before one can be
  // selected.
  if (sh.mainWindow) SendMessage(sh.mainWindow, WM_USER + 1, 0, 0);
  RefreshWindowFields();
  sh.lastDirectory.clear();
  // The result steers RunFileTransferProgram: 1 opens the window, any other value ends the
  // program.
  return ProcessCommandLine(cmdLine ? cmdLine : "");
}

namespace {

// The transfer library and the router's API, when the program directory
// has them; without them every entry answers "not available". Entries the
// program has bound already (a host in the same process) stay.
void BindTransferLibrary() {
  TransferLibrary lib = transfer_library();
  const TransferLibrary& none = unbound_transfer_library();
  // An entry equal to the unbound one has not been bound yet. The library stays loaded afterwards,
  // because the stored pointer leads into it.
  if (lib.EHNTF_STF == none.EHNTF_STF) {
    if (HINSTANCE tf = LoadLibrary("EHNTFW.DLL"); tf >= 32) {
      if (auto f = GetProcAddress(tf, "EHNTF_STF"))
        lib.EHNTF_STF = reinterpret_cast<decltype(lib.EHNTF_STF)>(reinterpret_cast<void*>(f));
    }
  }
  // The two router entries are bound as a pair: if either was set already, both are left as they
  // are.
  if (lib.RTRAPPC_ISROUTERLOADED == none.RTRAPPC_ISROUTERLOADED &&
      lib.RTRAPPC_QUERYSYSTEMS == none.RTRAPPC_QUERYSYSTEMS) {
    if (HINSTANCE rt = LoadLibrary("RTRAPPC.DLL"); rt >= 32) {
      if (auto f = GetProcAddress(rt, "RTRAPPC_ISROUTERLOADED"))
        lib.RTRAPPC_ISROUTERLOADED =
            reinterpret_cast<decltype(lib.RTRAPPC_ISROUTERLOADED)>(reinterpret_cast<void*>(f));
      if (auto f = GetProcAddress(rt, "RTRAPPC_QUERYSYSTEMS"))
        lib.RTRAPPC_QUERYSYSTEMS =
            reinterpret_cast<decltype(lib.RTRAPPC_QUERYSYSTEMS)>(reinterpret_cast<void*>(f));
    }
  }
  set_transfer_library(lib);
}

}  // namespace

// Returns 0 on any failure, and the language library is released again if it was loaded. The
// library has to come before everything else, since the version check, the dialog and the menu are
// read from it.
HWND CreateMainWindow(HINSTANCE instance) {
  ShellState& sh = g_shell;
  sh.instance = instance;
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MAINWNDPROC;
  // DefDlgProc keeps its own data in these extra bytes; a class used for dialogs must reserve
  // them.
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "VLMFT";
  // Registering the same class twice fails, so a class left from an earlier call in this process
  // is used as it is.
  if (!GetClassInfo(instance, "VLMFT", &wc) && !RegisterClass(&wc)) return 0;
  if (!ChooseLanguageLibrary()) return 0;
  std::string version = LoadText(991);
  if (version.empty()) {
    FreeLibrary(sh.language);
    sh.language = 0;
    return 0;
  }
  size_t dot = version.find('.');
  if (dot != std::string::npos) {
    int major = std::atoi(version.substr(0, dot).c_str());
    int minor = std::atoi(version.substr(dot + 1).c_str());
    // Versions from 1.7 on are accepted. The parts are compared as numbers, so 1.10 passes and 1.6
    // doesn't; the minor part counts only when the major one is 1. A version text without a dot
    // isn't checked.
    if (major < 1 || (major == 1 && minor < 7)) {
      MessageBox(0, "The current DLL version is too old.  Please contact Velmora customer support.",
                 LoadText(1470).c_str(), MB_OK | MB_ICONHAND);
      FreeLibrary(sh.language);
      sh.language = 0;
      return 0;
    }
  }
  InstallProgramServices();
  // Window classes must exist before a dialog that uses them is created, or its creation fails.
  RegisterWindowClasses(instance);
  InstallRunWindows();
  BindTransferLibrary();

  HRSRC res = FindResource(sh.language, "MainDlg", RT_DIALOG);
  HGLOBAL tmpl = res ? LoadResource(sh.language, res) : 0;
  const void* bytes = tmpl ? LockResource(tmpl) : nullptr;
  // The template comes from the language library but the instance is the program's, where the
  // class was registered. No dialog procedure is needed, since the class has MAINWNDPROC.
  sh.mainWindow = bytes ? CreateDialogIndirect(instance, bytes, 0, nullptr) : 0;
  if (!sh.mainWindow) {
    FreeLibrary(sh.language);
    sh.language = 0;
    return 0;
  }
  if (HMENU menu = LoadMenu(sh.language, "VLMFT")) {
    std::string dir = PathDirectory([&] {
      char exe[260] = "";
      GetModuleFileName(instance, exe, sizeof exe);
      return std::string(exe);
    }());
    // The connections command is offered only when one of these two libraries lies in the program
    // directory.
    if (DosFileExists(PathJoin(dir, "QUILNZGC.DLL")) || DosFileExists(PathJoin(dir, "QUILNNTC.DLL"))) {
      HMENU options = GetSubMenu(menu, 1);
      std::string item = LoadText(2322);
      // Both items go in at position 0, so the separator is inserted first and the command then
      // lands above it.
      InsertMenu(options, 0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
      InsertMenu(options, 0, MF_BYPOSITION | MF_STRING, kCmdConnections, item.c_str());
    }
    SetMenu(sh.mainWindow, menu);
  }
  // The WM_CREATE of the creation itself came before sh.mainWindow was assigned; this one is
  // handled with the handle in place.
  SendMessage(sh.mainWindow, WM_CREATE, 0, 0);
  return sh.mainWindow;
}

// Returns the exit code. The window is created hidden from the user's point of view until start-up
// has answered 1, so a batch can finish without showing it.
int RunFileTransferProgram(HINSTANCE instance, const char* cmdLine, int cmdShow) {
  ShellState& sh = g_shell;
  if (!CreateMainWindow(instance)) return 0;
  int start = StartUpFromCommandLine(cmdLine);
  if (start != 1) {
    if (start == 0) ShowBox(LoadText(1848), MB_OK | MB_ICONEXCLAMATION);
    HWND w = sh.mainWindow;
    // Cleared before the window is destroyed, so that nothing run by the destruction uses it
    // through the state.
    sh.mainWindow = 0;
    DestroyWindow(w);
    MSG m;
    // Takes the remaining messages off the queue, among them the quit message posted by
    // WM_DESTROY, which would otherwise end a later message loop on this thread.
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    }
    FreeLibrary(sh.language);
    sh.language = 0;
    // Exit code 1 is given only for a start result of -1 with failures counted in the batch.
    return start == -1 && sh.batchFailures ? 1 : 0;
  }
  ShowWindow(sh.mainWindow, cmdShow);
  UpdateWindow(sh.mainWindow);
  HACCEL accel = LoadAccelerators(sh.language, MAKEINTRESOURCE(2000));
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    // Accelerators go first, before IsDialogMessage can use the key for moving around the dialog.
    // The window is tested each time, because messages can still arrive between its destruction
    // and the quit message.
    if (accel && sh.mainWindow && TranslateAccelerator(sh.mainWindow, accel, &m)) continue;
    if (sh.mainWindow && IsDialogMessage(sh.mainWindow, &m)) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  FreeLibrary(sh.language);
  sh.language = 0;
  return static_cast<int>(m.wParam);
}

}  // namespace ft
