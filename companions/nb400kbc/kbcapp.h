// The keyboard map editor program: start-up (one instance, the language
// and keyboard libraries, the vocabulary), the main window KBCfgClass with
// its menu, context help and the configuration-lock check, the key-sequence
// and macro dialogs, and the message loop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kbedit.h"
#include "kbpicture.h"
#include "win/user.h"

namespace kbc {

constexpr const char* kMainClass = "KBCfgClass";

// Menu commands of the main window.
enum : int {
  kCmdOpen = 0, kCmdSave = 1, kCmdSaveAs = 2, kCmdExit = 3, kCmdUndo = 10, kCmdPcMap = 30,
  kCmdHelpIndex = 39, kCmdHelpTopic = 40, kCmdHelpOnHelp = 44, kCmdAbout = 45, kCmdHelpTopic2 = 50,
  kCmdContextHelp = 51, kCmdEndHelp = 52,
};

// The help topic of a command in context-help mode, 0 for none.
int HelpTopic(int command, int mode, int notification);

// Whether opening a keyboard map must first ask for the configuration-lock
// password. Until the configuration lock is built this answers as for a
// configuration without a lock set: no.
bool KeyboardMapLockSet();

struct AppUi;

struct KbcApp {
  HINSTANCE instance = 0, language = 0, keyboard = 0;
  HINSTANCE own = 0;        // the program's own resources (icon, help cursor)
  HCURSOR help_cursor = 0;
  std::string language_code, keyboard_code, caption, config_dir, remembered_dir;
  Vocabulary vocabulary;
  std::unique_ptr<AppUi> ui;
  std::unique_ptr<KeyMapEditor> editor;
  HWND main = 0, picture = 0, keyseq = 0, pcmap = 0;
  std::vector<std::string> pcmap_filter;
  HMENU menu = 0;
  HACCEL accel = 0;
  HBITMAP about = 0;       // the ABOUT bitmap of the language library
  HWND vlm_dialog = 0;     // hidden child whose procedure erases the background
  WNDPROC vlm_proc = nullptr;
  bool ctl3d = false, lr_slot = false;
  bool help_mode = false, lock_passed = false, keyseq_change = false;
  std::string keyseq_text;   // what the key-sequence dialog holds
};
KbcApp& kbc_app();

// Start-up up to the shown main window: 0 when the editor runs, else the
// exit code (another instance brought to the top also ends with 0 and no
// main window).
int StartKeyboardMapEditor(HINSTANCE instance);
// The message loop, then the release; the exit code.
int RunKeyboardMapEditor();
void ReleaseKeyboardMapEditor();

LRESULT CALLBACK FMAINWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL CALLBACK FADDPCKEYPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL CALLBACK FKBMACROPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL CALLBACK FSHOWMAPPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);

// Opens the key-sequence dialog to add (change false) or change the
// selected sequence.
void OpenKeySequenceDialog(bool change);
// The main window's lists and buttons, the menu and the title after a
// change of the model.
void RefreshMainWindow();
// Opens a keyboard map as File Open does after its dialog.
bool OpenKeyMap(const std::string& path);

}  // namespace kbc
