// SharedHelpers: language texts, path helpers, the configuration and
// program directory checks and dialogs, window helpers, close-all and the
// About box.
#include "sharedhelpers.h"

#include <array>
#include <cstring>

namespace {

// The dialogs, warn() and CloseAllSessions read their language library and caption from here, so
// it must be filled in before they run. LoadLangString, ShowErrorById and CheckConfigDirectory
// take the library as a parameter instead.
SharedHelpersState g_state;

// CheckConfigDirectory creates a file of this name and later looks for the same text in the path
// OpenFile reports.
constexpr const char* kTestFileName = "~H~H~H";
constexpr const char* kProgramFile = "NIMBO!.EXE";

enum : UINT {
  kTxtBadConfigDir = 902, kTxtErrorCaption = 904, kTxtNoConfigDir = 905,
  kTxtConfigPrompt = 921, kTxtNoIniThere = 923, kTxtIniReadOnly = 924,
  kTxtProgramPrompt = 941, kTxtNoProgramThere = 942, kTxtSessionBusy = 946,
  kTxtAboutVersion = 990, kTxtAboutProduct = 1481, kTxtAboutDevice = 1203,
};
// Both directory dialogs must use the same numbers for prompt and path, because init_path_dialog
// and focus_path serve the two of them.
enum : int {
  kIdPrompt = 101, kIdPath = 102,
  kIdAboutBitmap = 1491, kIdAboutVersion = 1492, kIdAboutProduct = 1493, kIdAboutDevice = 1494,
};

// "C:" qualifies, "C:\" does not. The first character is not checked here; CheckConfigDirectory
// tests the letter itself.
bool is_bare_drive(const std::string& p) { return p.size() == 2 && p[1] == ':'; }

void strip_trailing_blanks(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

// The directory part of a full DOS path that OpenFile reported (OEM) in ANSI.
std::string reported_directory(const OFSTRUCT& ofs) {
  // A reported "C:\DATA\~H~H~H" yields "C:\DATA", and "C:\~H~H~H" yields "C:\".
  char ansi[OFS_MAXPATHNAME + 1];
  OemToAnsi(ofs.szPathName, ansi);
  std::string dir = ansi;
  StripFileName(dir);
  return dir;
}

// The target needs kConfigPathMax + 1 bytes even for a short value: strncpy fills up to 256 bytes
// with zeros, and the terminator goes to index 256.
void copy_out(char* path, const std::string& value) {
  std::strncpy(path, value.c_str(), kConfigPathMax);
  path[kConfigPathMax] = '\0';
}

// A directory the file functions can list, whether or not find-first
// reports the directory itself (a drive root has no entry of its own).
bool directory_accessible(const std::string& dir) {
  std::string pattern = dir;
  AppendPathPart(pattern, "*.*");
  find_t info{};
  char oem[300];
  if (pattern.size() >= sizeof oem) return false;
  AnsiToOem(pattern.c_str(), oem);
  unsigned r = _dos_findfirst(oem, _A_SUBDIR | _A_HIDDEN | _A_SYSTEM, &info);
  // A hit is not required: results 2 and 18 count as accessible too, which lets
  // CheckConfigDirectory answer read-only rather than missing.
  return r == 0 || r == 18 || r == 2;
}

// Shows nothing when the text cannot be loaded. Unlike ShowErrorById it uses the program caption.
void warn(HWND owner, UINT id) {
  std::string text = lang_text(g_state.language, id);
  if (!text.empty()) MessageBox(owner, text.c_str(), g_state.caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

void focus_path(HWND dlg) {
  HWND edit = GetDlgItem(dlg, kIdPath);
  SetFocus(edit);
  // Selects the whole entry, so that typing replaces the rejected path.
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
}

void init_path_dialog(HWND dlg, UINT prompt) {
  SetWindowText(dlg, g_state.caption.c_str());
  SetCursor(LoadCursor(0, IDC_ARROW));
  // The limit matches the entry buffers of kConfigPathMax + 1 bytes into which the OK handlers
  // read this control.
  SendDlgItemMessage(dlg, kIdPath, EM_LIMITTEXT, kConfigPathMax, 0);
  SetDlgItemText(dlg, kIdPrompt, lang_text(g_state.language, prompt).c_str());
  // Because the focus is set here, the two dialog procedures return FALSE from WM_INITDIALOG; TRUE
  // would let the dialog manager set the focus itself.
  SetFocus(GetDlgItem(dlg, kIdPath));
  CenterWindow(dlg);
}

}  // namespace

SharedHelpersState& shared_helpers_state() { return g_state; }
// This forgets the library and bitmap handles without freeing them; releasing them remains the
// caller's task.
void shared_helpers_reset() { g_state = SharedHelpersState{}; }

// ---- Language texts ---------------------------------------------------------

char* LoadLangString(HINSTANCE language, UINT id) {
  std::array<char, kLangTextMax + 1> scratch{};
  const int n = LoadString(language, id, scratch.data(), static_cast<int>(scratch.size()));
  if (n <= 0 || scratch[0] == '\0') return nullptr;
  // The length runs to the first NUL, so a text with an embedded NUL is copied only up to it.
  const size_t len = std::strlen(scratch.data());
  // The block stays locked for as long as the caller holds the pointer. FreeLangString gets back
  // from the pointer to the handle, so callers need to keep only the pointer.
  HLOCAL h = LocalAlloc(LMEM_MOVEABLE, static_cast<UINT>(len + 1));
  if (!h) return nullptr;
  auto* p = static_cast<char*>(LocalLock(h));
  if (!p) {
    LocalFree(h);
    return nullptr;
  }
  std::memcpy(p, scratch.data(), len + 1);
  return p;
}

int FreeLangString(char* text) {
  if (!text) return 0;
  HLOCAL h = LocalHandle(text);
  if (!h) return 0;
  // This undoes the lock taken in LoadLangString and has to come before LocalFree, which expects
  // an unlocked block. LocalFree reports success as 0, turned into 1 here.
  LocalUnlock(h);
  return LocalFree(h) == 0 ? 1 : 0;
}

// The local block is copied and released at once, so callers have nothing to free. A failed load
// and an empty text both come back as "".
std::string lang_text(HINSTANCE language, UINT id) {
  char* p = LoadLangString(language, id);
  if (!p) return {};
  std::string s = p;
  FreeLangString(p);
  return s;
}

void ShowErrorById(HINSTANCE language, HWND owner, UINT id) {
  std::string caption = lang_text(language, kTxtErrorCaption);
  std::string text = lang_text(language, id);
  // If either text is missing no box appears, so a caller's result code must not depend on the
  // user having seen one.
  if (caption.empty() || text.empty()) return;
  if (caption.size() > 31) caption.resize(31);
  MessageBox(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);
}

// ---- Paths and files --------------------------------------------------------

int FileExists(const char* name) {
  if (!name || !*name) return 0;
  OFSTRUCT ofs{};
  // OF_EXIST closes the file again after the test, so there is no handle to close.
  return OpenFile(name, &ofs, OF_EXIST) != HFILE_ERROR ? 1 : 0;
}

// An empty path also gets the backslash, so "" and "X" give "\X". A null part adds the backslash
// alone.
void AppendPathPart(std::string& path, const char* part) {
  if (path.empty() || path.back() != '\\') path += '\\';
  path += part ? part : "";
}

void AppendPathPart(char* path, int size, const char* part) {
  std::string s = path;
  AppendPathPart(s, part);
  // With no room at all the buffer is left as it was; otherwise a result that is too long is cut
  // at size - 1 characters without notice.
  if (size <= 0) return;
  std::strncpy(path, s.c_str(), static_cast<size_t>(size - 1));
  path[size - 1] = '\0';
}

void StripFileName(std::string& path) {
  const size_t slash = path.rfind('\\');
  // A name without a backslash, such as "C:X.INI", is left whole. "C:\A\X" becomes "C:\A", and
  // "\X" becomes empty.
  if (slash == std::string::npos) return;
  path.resize(slash > 0 && path[slash - 1] == ':' ? slash + 1 : slash);
}

void StripFileName(char* path) {
  std::string s = path;
  StripFileName(s);
  // The result is never longer than the input, so it fits the caller's buffer.
  std::memcpy(path, s.c_str(), s.size() + 1);
}

// The result points into `path` and lives as long as it does. "C:X.INI" gives "X.INI"; a path
// ending in a backslash gives an empty string.
const char* GetFileNamePart(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == ':' || *p == '\\') name = p + 1;
  return name;
}

int FillNamePattern(char* pattern, const char* code) {
  if (!pattern || !code) return 0;
  for (char* p = pattern; *p && *code; ++p)
    if (*p == '?') *p = *code++;
  return 0;
}

int QueryPathAttributes(const char* path, BYTE* attr) {
  if (!path || !*path) return -1;
  // Paths are kept in ANSI but the DOS search takes OEM names. The conversion is byte for byte, so
  // the same length plus the terminator is enough.
  std::string oem(std::strlen(path) + 1, '\0');
  AnsiToOem(path, oem.data());
  find_t info{};
  if (_dos_findfirst(oem.c_str(), _A_HIDDEN | _A_SYSTEM | _A_SUBDIR, &info) != 0) return -1;
  if (attr) *attr = static_cast<BYTE>(info.attrib);
  return 0;
}

// Decides by trying: if a test file can be created the directory is writable. Otherwise the
// directory's own entry is looked up, and failing that, the full name OpenFile formed tells a
// drive root or a missing directory from an unusable entry.
int CheckConfigDirectory(HINSTANCE language, HWND owner, char* path) {
  std::string dir = path ? path : "";
  if (dir.size() > static_cast<size_t>(kConfigPathMax)) dir.resize(kConfigPathMax);
  // Must precede the drive check below, which accepts only 'A' to 'Z'.
  AnsiUpper(dir.data());
  strip_trailing_blanks(dir);
  if (dir.empty()) {
    ShowErrorById(language, owner, kTxtBadConfigDir);
    return kCfgDirUnusable;
  }
  if (is_bare_drive(dir)) {
    copy_out(path, dir);
    diskfree_t df{};
    const int letter = static_cast<unsigned char>(dir[0]);
    // DOS numbers drives from 1, so 'C' is asked for as 3. A drive that cannot report its free
    // space is turned down before any file is tried on it.
    if (letter < 'A' || letter > 'Z' || _dos_getdiskfree(static_cast<unsigned>(letter - 'A' + 1), &df) != 0) {
      ShowErrorById(language, owner, kTxtBadConfigDir);
      return kCfgDirUnusable;
    }
  }
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  // Tested again after the trailing backslash is gone, so "C:\" and "C:" both give the test name
  // "C:~H~H~H", while "C:\DATA" gives "C:\DATA\~H~H~H".
  const bool bare = is_bare_drive(dir);

  // The test file must not replace a file of the user's: a name already
  // taken is skipped.
  OFSTRUCT ofs{};
  HFILE h = HFILE_ERROR;
  std::string test;
  // Tries the plain name and then the extensions .1 to .9. A taken name leads to the next one, but
  // a failed create ends the loop at once.
  for (int n = 0; n < 10 && h == HFILE_ERROR; ++n) {
    test = bare ? dir + kTestFileName : dir + "\\" + kTestFileName;
    if (n > 0) test += "." + std::to_string(n);
    OFSTRUCT probe{};
    if (OpenFile(test.c_str(), &probe, OF_EXIST) != HFILE_ERROR) continue;
    h = OpenFile(test.c_str(), &ofs, OF_CREATE | OF_WRITE);
    if (h == HFILE_ERROR) break;
  }
  if (h != HFILE_ERROR) {
    // The file must be closed before it is deleted. The path handed back is the one OpenFile
    // resolved when creating it, not the one typed.
    _lclose(h);
    OFSTRUCT del{};
    OpenFile(test.c_str(), &del, OF_DELETE);
    copy_out(path, reported_directory(ofs));
    return kCfgDirWritable;
  }

  copy_out(path, dir);
  BYTE attr = 0;
  // From here on no test file could be made, so an existing directory counts as read-only, while
  // an entry that is an ordinary file is unusable.
  if (QueryPathAttributes(dir.c_str(), &attr) == 0) {
    if (attr & _A_SUBDIR) {
      // The reported name is empty when all ten names were taken, as no create was attempted then;
      // the directory as typed stands in that case.
      if (ofs.szPathName[0]) copy_out(path, reported_directory(ofs));
      return kCfgDirReadOnly;
    }
    ShowErrorById(language, owner, kTxtBadConfigDir);
    return kCfgDirUnusable;
  }
  // The test file's name in the reported path shows that OpenFile got as far as forming a full
  // name, so its directory part can be examined.
  if (std::strstr(ofs.szPathName, kTestFileName)) {
    const std::string formed = reported_directory(ofs);
    if (directory_accessible(formed)) {
      // A drive root: find-first has no entry for it, yet it is there. It
      // could not be written, so it counts as read-only.
      copy_out(path, formed);
      return kCfgDirReadOnly;
    }
    ShowErrorById(language, owner, kTxtNoConfigDir);
    return kCfgDirMissing;
  }
  ShowErrorById(language, owner, kTxtBadConfigDir);
  return kCfgDirUnusable;
}

// ---- Windows and messages ---------------------------------------------------

void CenterWindow(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // A window 200 pixels wide on a 640-pixel screen goes to x = 220. One larger than the screen
  // gets a negative origin and overlaps both edges equally.
  SetWindowPos(window, 0, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
}

// Handles what is waiting and returns without blocking. Dispatching can run any window procedure
// of the program and so destroy windows, which is why CloseAllSessions tests each handle with
// IsWindow just before using it.
int PumpMessages() {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return 1;
}

int CloseAllSessions(HWND own, const HWND* table) {
  if (!table) return 1;
  // Every program that registers this name gets the same message number. On failure the number is
  // 0 and no window is asked to close.
  const UINT query_close = RegisterWindowMessage("VLMQUERYCLOSE");
  HWND busy = 0;
  for (int i = 0; i < kSessionSlots; ++i) {
    HWND w = table[i];
    if (w && IsWindow(w)) {
      // This test comes before the comparison with `own`, so the caller's own window, if listed
      // and disabled, also stops the walk. Windows in earlier slots have been asked by then.
      if (!IsWindowEnabled(w)) {
        busy = w;
        break;
      }
      if (query_close && w != own) SendMessage(w, query_close, static_cast<WPARAM>(-1), 0);
    }
    PumpMessages();
  }
  // Result 1 means that no disabled window was met, not that every window has closed.
  if (!busy) return 1;
  std::string format = lang_text(g_state.language, kTxtSessionBusy);
  if (!format.empty()) {
    char title[80] = {};
    GetWindowText(busy, title, sizeof title);
    // wsprintf produces at most 1024 characters, which this buffer can hold.
    char text[1100];
    wsprintf(text, format.c_str(), title);
    MessageBox(own, text, g_state.caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
  }
  BringWindowToTop(busy);
  return 0;
}

void ShowAboutBox(HINSTANCE, HWND owner) {
  // The template comes from the language library in g_state; the instance passed in is not used.
  DialogBox(g_state.language, "AboutDlg", owner, ABOUTPROC);
}

extern "C" BOOL ABOUTPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      RECT r{};
      GetWindowRect(dlg, &r);
      const int w = r.right - r.left, h = r.bottom - r.top;
      SetWindowPos(dlg, 0, (GetSystemMetrics(SM_CXSCREEN) - w) * 50 / 100,
                   (GetSystemMetrics(SM_CYSCREEN) - h) * 50 / 100, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
      // The texts are set once here rather than on every paint: setting a
      // control's text repaints it, and the result is the same.
      SetDlgItemText(dlg, kIdAboutProduct, lang_text(g_state.language, kTxtAboutProduct).c_str());
      SetDlgItemText(dlg, kIdAboutVersion, lang_text(g_state.language, kTxtAboutVersion).c_str());
      if (g_state.device_number) {
        std::string format = lang_text(g_state.language, kTxtAboutDevice);
        char text[1100];
        wsprintf(text, format.c_str(), g_state.device_number);
        SetDlgItemText(dlg, kIdAboutDevice, text);
      }
      return TRUE;
    }
    case WM_PAINT: {
      // Painting through BeginPaint erases the dialog's background first.
      PAINTSTRUCT ps;
      // BeginPaint also marks the dialog as painted; without it Windows would keep sending
      // WM_PAINT.
      BeginPaint(dlg, &ps);
      EndPaint(dlg, &ps);
      HWND frame = GetDlgItem(dlg, kIdAboutBitmap);
      if (!frame || !g_state.about_bitmap) return TRUE;
      // Makes the frame control paint itself now, before the bitmap is drawn over it. A later
      // paint of its own would cover the picture.
      InvalidateRect(frame, nullptr, TRUE);
      UpdateWindow(frame);
      BITMAP bm{};
      if (!GetObject(g_state.about_bitmap, sizeof bm, &bm)) return TRUE;
      RECT cr{};
      GetClientRect(frame, &cr);
      HDC dc = GetDC(frame);
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, g_state.about_bitmap);
      // A 60-pixel bitmap in a 100-pixel frame starts at 20. A larger one starts at a negative
      // position and is clipped equally on both sides.
      BitBlt(dc, (cr.right - bm.bmWidth) / 2, (cr.bottom - bm.bmHeight) / 2, bm.bmWidth,
             bm.bmHeight, mem, 0, 0, SRCCOPY);
      // The bitmap must leave the memory DC before that is deleted, since the next WM_PAINT
      // selects it again.
      SelectObject(mem, old);
      DeleteDC(mem);
      ReleaseDC(frame, dc);
      return TRUE;
    }
    case WM_COMMAND:
      if (wParam == IDOK || wParam == IDCANCEL) {
        EndDialog(dlg, 1);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

namespace {
// These carry the caller's buffer from WM_INITDIALOG to the OK handler. The buffer must outlive
// the dialog, and each dialog can be open only once at a time.
char* g_config_buffer = nullptr;
char* g_program_buffer = nullptr;
}  // namespace

extern "C" BOOL GETCONFIGPATHPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      g_config_buffer = reinterpret_cast<char*>(lParam);
      init_path_dialog(dlg, kTxtConfigPrompt);
      return FALSE;
    case WM_COMMAND:
      if (wParam == IDOK) {
        char entry[kConfigPathMax + 1] = {};
        GetDlgItemText(dlg, kIdPath, entry, sizeof entry);
        // This rewrites `entry` as the directory found, and that form is what gets tested, stored
        // and returned below.
        const int r = CheckConfigDirectory(g_state.language, dlg, entry);
        if (r == kCfgDirUnusable) {
          focus_path(dlg);
          return TRUE;
        }
        std::string ini = entry;
        AppendPathPart(ini, "nb400.ini");
        if (FileExists(ini.c_str())) {
          // An existing INI file is not enough: the directory must also be writable for the dialog
          // to accept it.
          if (r == kCfgDirReadOnly) {
            warn(dlg, kTxtIniReadOnly);
            focus_path(dlg);
            return TRUE;
          }
          // The directory goes to WIN.INI only after every check has passed, so a rejected entry
          // leaves the earlier setting alone.
          WriteProfileString("Nimbo!AS400", "ConfigDir", entry);
          if (g_config_buffer) copy_out(g_config_buffer, entry);
          EndDialog(dlg, 1);
          return TRUE;
        }
        // For a missing directory CheckConfigDirectory has already shown its own message, so a
        // second box is avoided.
        if (r != kCfgDirMissing) warn(dlg, kTxtNoIniThere);
        focus_path(dlg);
        return TRUE;
      }
      if (wParam == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

extern "C" BOOL GETNIMBOPATHPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      g_program_buffer = reinterpret_cast<char*>(lParam);
      init_path_dialog(dlg, kTxtProgramPrompt);
      return FALSE;
    case WM_COMMAND:
      if (wParam == IDOK) {
        char entry[kConfigPathMax + 1] = {};
        GetDlgItemText(dlg, kIdPath, entry, sizeof entry);
        std::string file = entry;
        strip_trailing_blanks(file);
        // "C:" gives "C:NIMBO!.EXE" and "D:\APPS" gives "D:\APPS\NIMBO!.EXE". An empty entry
        // leaves the bare file name, which OpenFile looks for along its usual search path.
        file += is_bare_drive(file) || file.empty() ? kProgramFile : std::string("\\") + kProgramFile;
        OFSTRUCT ofs{};
        if (OpenFile(file.c_str(), &ofs, OF_EXIST) == HFILE_ERROR) {
          warn(dlg, kTxtNoProgramThere);
          focus_path(dlg);
          return TRUE;
        }
        const std::string dir = reported_directory(ofs);
        char current[kConfigPathMax + 1] = {};
        GetProfileString("Nimbo!", "ProgramDir", "", current, sizeof current);
        std::string known = current;
        if (!known.empty()) AppendPathPart(known, kProgramFile);
        // A recorded directory that still holds the program is kept. The caller receives the
        // directory chosen here in either case.
        if (current[0] == '\0' || !FileExists(known.c_str()))
          WriteProfileString("Nimbo!", "ProgramDir", dir.c_str());
        if (g_program_buffer) copy_out(g_program_buffer, dir);
        EndDialog(dlg, 1);
        return TRUE;
      }
      if (wParam == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}
