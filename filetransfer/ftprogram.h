// The file transfer program around the core: its shell state (flags, the
// main window's fields, the profile's file), the transfer profile files
// (.ATO) and the readers of other products' profiles, the command line with
// its batch runs, file drops, the connection table and the program start.
//
// The main window mirrors `ShellState`'s window fields; everything here
// works on those fields, so the profile and batch logic runs the same with
// the window shown, hidden or absent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/types.h"

namespace ft {

// Import kinds of the Import dialog (list order).
enum ImportKind : int { kImportTto, kImportTfr, kImportA2p, kImportP2a, kImportRto };

struct ShellState {
  HINSTANCE instance = 0;
  HWND mainWindow = 0;
  HINSTANCE language = 0;     // the language library, 0 when none is loaded
  std::string languageCode;   // its file name's extension ("US")
  std::string caption;        // text 1470, the caption of every box
  // The profile's file (upper-cased; empty while never saved or loaded),
  // the last directory of the profile dialogs and of Import.
  std::string profilePath;
  std::string lastDirectory;
  std::string importDirectory;
  int importKind = kImportTto;
  UINT taskStatusMessage = 0, protectedMessage = 0, fileStatusMessage = 0;

  // The main window's fields.
  std::vector<std::string> hostList;  // host combo's list, first selected
  std::string hostText;               // host combo's text (up to 10)
  std::string fileText;               // Lib/File(Member) combo's text (up to 4095)
  std::string pcFileText;             // PC file edit (up to 255)
  int typeIndex = 0;                  // file type list selection, -1 none
  std::string title;                  // the window title

  // Flags of the profile saved with it (the others are in the core).
  bool AUTORUN = true;
  bool DGNOTIFYDONE = true;
  bool CLOSEWHENDONE = false;
  // State flags.
  bool ProfileChanged = false;
  bool ProfileHasFile = false;
  bool ForeignProfile = false;
  bool HelpMode = false;
  bool DropActive = false;
  // Command-line options.
  bool BatchOption = false;
  bool CloseOption = false;
  bool RunOption = false;
  bool NoNotifyOption = false;
  bool MinimizeOption = false;
  bool HostMessageOption = false;
  bool PendingCloseSet = false;
  bool PendingCloseAfterRun = false;
  // Messages of an unattended (batch) run that would have been boxes.
  std::vector<std::string> batchLog;
  // Names of the command line that matched nothing, failed to load or
  // failed to run: a batch that closes the program ends with 1 then.
  int batchFailures = 0;
};

ShellState& shell();
// Fresh shell, core and engine state (the program's start, and tests).
void reset_shell();

// ---- Texts and boxes ----

// A text of the language library; empty when it does not exist.
std::string LoadText(UINT id);
// The text as a printf format with one string or one number.
std::string FormatText(UINT id, const std::string& arg);
std::string FormatText(UINT id, const std::string& arg, int number);
// A box with the caption over the main window; IDCANCEL (and nothing
// shown) when the text is empty. MB_ flags as MessageBox takes them.
int ShowBox(const std::string& text, UINT flags);
int ShowErrorById(UINT id);
// Binds the core's boxes and the engine's options to this program.
void InstallProgramServices();

// ---- Path routines ----

// The directory of a path (at the last "\"; a "\" right after a drive's
// colon stays).
std::string PathDirectory(const std::string& path);
// The directory and the name with one "\" between.
std::string PathJoin(const std::string& dir, const std::string& name);
std::string UpperText(std::string s);
// Whether the DOS file exists (a normal file).
bool DosFileExists(const std::string& path);
// The fully qualified form of a DOS path, or the path when it has none.
std::string DosFullPath(const std::string& path);
// The configuration directory (WIN.INI [Nimbo!AS400] ConfigDir) without a
// trailing "\", empty when not set.
std::string ConfigDirectory();

// ---- The main window's fields ----

// Fills the host list with `first` (when not empty, or `always`) and the
// configured systems whose names differ from it; the first is selected.
// The list stays as it was when the systems cannot be listed and `first`
// adds nothing.
void RebuildHostList(const std::string& first, bool always);
// The configured systems (the router's list); false when it failed.
bool QueryHostSystems(std::vector<std::string>& names, int& code);
// Pushes the fields and the title into the main window when it exists.
void RefreshWindowFields();
// "<product> - <direction> File Transfer - NAME".
void SetProfileTitle();

// ---- Profiles (.ATO) ----

int ReadProfile(const std::string& path);
int WriteProfile(const std::string& path);
void NewProfile();
int NewProfileWithPrompt();
int OpenProfile();
int SaveProfile();
int SaveProfileAs();
int TakeProfileFromWindow();
int LoadAnyProfile(const std::string& path);
// Save question `textId` (Yes/No/Cancel) when the profile was changed: 0
// when the user cancelled or the save failed.
int AskToSaveProfile(UINT textId);

// ---- Other products' profiles ----

// The rest of an open PC Support file after its first line, as lines.
int ImportTtoProfile(const std::string& path, const std::vector<std::string>& lines);
int ImportTfrProfile(const std::string& path, const std::vector<std::string>& lines);
int ImportA2pProfile(const std::string& path);
int ImportP2aProfile(const std::string& path);
int ImportRtoReceive(const std::string& path);
int ImportRtoSend(const std::string& path);
// The Import command after its dialog: file dialog, load, title.
int ImportProfile();

// ---- Command line, batch, drops ----

struct CommandLine {
  bool receive = false, send = false;  // "-r" / "-s": a new profile, names ignored
  bool batch = false, noNotify = false, minimize = false, hostMessage = false;
  enum class Run { None, All, LoadOnly } run = Run::None;
  enum class Close { None, Close, StayOpen } close = Close::None;
  std::vector<std::string> names;
};
// Options are the tokens before the first profile name, so a "-" inside a
// name is never read as an option.
CommandLine ParseCommandLine(const std::string& line);
// The start-up's command-line step: 1 show the window, -1 end quietly.
int ProcessCommandLine(const std::string& line);
// Runs the profile by its direction: 1 succeeded.
int RunProfileTransfer();
void BroadcastTaskStatus(int status);
// Dropped files, in drop order (WM_DROPFILES gives them).
void DropProfiles(const std::vector<std::string>& files);

// ---- Program ----

// The language library: the one DEFAULT.INI names, else the first
// "nb400ft.??" of the program directory (after its warning the program
// ends). 0 when the program must end.
HINSTANCE ChooseLanguageLibrary();
// The main window from the language library's template, with its menu:
// the program's classes, language library and services set up first.
// 0 when the program must end.
HWND CreateMainWindow(HINSTANCE instance);
// The whole program: WinMain's body. The exit code.
int RunFileTransferProgram(HINSTANCE instance, const char* cmdLine, int cmdShow);
// Start-up after the window exists: 1 show, -1 end quietly, 0 failed.
int StartUpFromCommandLine(const char* cmdLine);

}  // namespace ft
