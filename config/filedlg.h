// The display emulator's own file dialogs: open (FILEOPEN, FDLGOPENFILE)
// and save (FILESAVE, FDLGSAVEFILE) of macro files, with the directory and
// drive list, the file list, and the macro description of the chosen file.
// The hotspot dialog's browse button and the save of the screen text use
// them too.
//
// DESIGN: parameters and results pass through one module-level block;
// callers fill it, run RunFileDialog and read it back. The dialog guard is
// set while a dialog runs, so a second one is refused.
#pragma once

#include <string>

#include <windows.h>

// Controls and results.
enum : int {
  kFileDlgOk = 100, kFileDlgSave = 100, kFileDlgCancel = 101, kFileDlgEdit = 102,
  kFileDlgPath = 103, kFileDlgDirs = 104, kFileDlgFiles = 105, kFileDlgDescription = 106,
  kFileDlgAppend = 107, kFileDlgReplace = 108, kFileDlgDiscard = 109, kFileDlgDescLabel = 110,
  kFileDlgCurrent = 111, kFileDlgNone = 112,
};

struct FileDlgBlock {
  std::string directory;    // where the lists start (DOS path)
  std::string name;         // file name or pattern in the edit
  std::string pattern;      // the default pattern
  std::string path;         // out: the chosen full path
  std::string description;  // save: out, the description typed
  UINT caption = 0, ok_text = 0;  // open: texts of the caption and of OK
  UINT save_caption = 0;    // save: 0 keeps the template's caption and shows the description
  std::string extension;    // save: appended when the name holds no "."
};
FileDlgBlock& file_dialog_block();
bool& file_dialog_guard();

// Runs FILEOPEN or FILESAVE of `language` owned by `owner` with the guard
// set; the dialog's result (kFileDlgCancel when it cannot run or the guard
// is already set).
int RunFileDialog(bool save, HWND owner, HINSTANCE language);
// The session window that the dialogs must belong to.
void file_dialog_set_session(HWND (*session)());

extern "C" BOOL FDLGOPENFILE(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FDLGSAVEFILE(HWND, UINT, WPARAM, LPARAM);

// Cuts after the last ":" or "\" (the directory empty when there is none).
void SplitFilePath(const std::string& path, std::string& dir, std::string& name);
// The path with the extension appended when the whole path holds no ".".
std::string AddDefaultExtension(const std::string& path, const std::string& extension);
// 1 when no window in the chain of parents is the session window.
int NotOwnedBySessionWindow(HWND window);
// The macro description of a file, "" when it has no valid header.
std::string MacroFileDescription(const std::string& path);
bool MacroFileDescriptionValid(const std::string& path);
