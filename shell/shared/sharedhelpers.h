// SharedHelpers: small services the suite's programs share: language texts
// by number, path and file-name helpers, the program and configuration
// directory dialogs, window centring, message pumping, closing all session
// windows and the About box.
//
// DESIGN: stateless apart from what the dialogs need (the language library,
// the program caption, the device number and the ABOUT bitmap), which each
// program sets once at start through shared_helpers_state(). Paths are DOS
// paths in the ANSI code page, in caller buffers as the callers keep them.
#pragma once

#include <string>

#include <windows.h>

// Results of CheckConfigDirectory.
enum : int {
  kCfgDirUnusable = 3,    // message shown
  kCfgDirMissing = 4,     // message shown
  kCfgDirWritable = 5,
  kCfgDirReadOnly = 7,
};
constexpr int kSessionSlots = 34;        // the window table CloseAllSessions walks
constexpr int kLangTextMax = 255;
constexpr int kConfigPathMax = 256;

struct SharedHelpersState {
  HINSTANCE language = 0;     // the language library
  std::string caption;        // the program caption
  int device_number = 0;      // 0: none (the About box leaves control 1494 alone)
  HBITMAP about_bitmap = 0;   // the ABOUT bitmap, 0 when not loaded
};
SharedHelpersState& shared_helpers_state();
void shared_helpers_reset();

// ---- Language texts ---------------------------------------------------------
// A locked, separately allocated copy of the text (at most 255 characters);
// NULL when the text is missing or empty or memory fails. Free it with
// FreeLangString.
char* LoadLangString(HINSTANCE language, UINT id);
// 1 when the block was unlocked and freed, else 0.
int FreeLangString(char* text);
// The same text as a string ("" when missing), for callers that format it.
std::string lang_text(HINSTANCE language, UINT id);
// Error box (stop icon) with caption text 904, shown only when both texts load.
void ShowErrorById(HINSTANCE language, HWND owner, UINT id);

// ---- Paths and files --------------------------------------------------------
int FileExists(const char* name);
// Appends a backslash unless the path already ends in one, then the part.
void AppendPathPart(std::string& path, const char* part);
void AppendPathPart(char* path, int size, const char* part);
// Cuts at the last backslash (kept after ':', so "C:\x" becomes "C:\").
void StripFileName(std::string& path);
void StripFileName(char* path);
// The part after the later of the last ':' and the last '\'.
const char* GetFileNamePart(const char* path);
// Each '?' from the left becomes the next character of the code, until the
// code runs out. Returns 0.
int FillNamePattern(char* pattern, const char* code);
// 0 found (attribute byte stored when attr is not NULL) / -1 not found.
int QueryPathAttributes(const char* path, BYTE* attr);
// 3, 4, 5 or 7; the path (a buffer of kConfigPathMax + 1) is rewritten as
// the directory found.
int CheckConfigDirectory(HINSTANCE language, HWND owner, char* path);

// ---- Windows and messages ---------------------------------------------------
void CenterWindow(HWND window);
int PumpMessages();
// Asks every other enabled window of the table to close ("VLMQUERYCLOSE",
// wParam -1); stops at a disabled (busy) one: warning 946 with its title,
// the window comes to the top, result 0. Else 1.
int CloseAllSessions(HWND own, const HWND* table);
void ShowAboutBox(HINSTANCE instance, HWND owner);

// Dialog procedures: the About box ("AboutDlg"), the configuration
// directory dialog ("GetConfigPath", lParam: a buffer of at least 256
// characters) and the program directory dialog ("GetNimboPath", lParam: an
// optional buffer of at least 256 characters that receives the directory).
extern "C" BOOL ABOUTPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
extern "C" BOOL GETCONFIGPATHPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
extern "C" BOOL GETNIMBOPATHPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
