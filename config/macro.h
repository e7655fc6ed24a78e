// Keystroke macros of a display session: playback of ".rcd" files one token
// per idle pass, recording of the user's key actions into a temporary file
// saved under a chosen name, pause, AutoPlay, and the macro menu commands
// the session window routes here (menu items 51-55).
//
// DESIGN: one instance of the display program serves one session, so the
// macro state is module state of this library. The program connects it
// once (macro_connect) with what it needs of the program: the session
// window, the configuration directory, the language library and a status
// repaint; macro_connect also installs the keyboard's and the painter's
// macro hooks, so recording and the macro box follow this state. The
// commands return what happened so that callers (menu, status boxes, button
// pad) can tell a refusal from a start; none of them needs the result.
#pragma once

#include <cstdio>
#include <string>

#include <windows.h>

#include "s5250kbd.h"

// Menu items of the macro popup.
constexpr UINT kMenuMacroPlay = 51, kMenuMacroRecord = 52, kMenuMacroPause = 53,
               kMenuMacroStop = 54, kMenuMacroAutoPlay = 55;

// Results of the commands.
enum MacroResult : int {
  kMacroDone = 0,          // the command did what it was asked
  kMacroNotDone = 1,       // refused or cancelled (a warning may have been shown)
  kMacroNotAvailable = 2,  // the macro services are not connected to a session
};

// The macro state as the status line shows it.
enum MacroState : int {
  kMacroIdle = 0,
  kMacroPlaying = 1,
  kMacroPlayingPaused = 2,
  kMacroRecording = 3,
  kMacroRecordingPaused = 4,
};

// Language texts of the macro services.
enum : UINT {
  kTxtMacroNoHeader = 37, kTxtMacroLineTooLong = 38, kTxtMacroUnknownWord = 39,
  kTxtMacroOpen = 40, kTxtMacroRead = 41, kTxtMacroWrite = 44, kTxtMacroReplace = 45,
  kTxtMacroCreate = 46, kTxtMacroActive = 47, kTxtMacroBusy = 48, kTxtMacroUnknownName = 49,
  kTxtMacroUnknownToken = 50, kTxtPlayCaption = 64, kTxtPlayOk = 65, kTxtAutoPlayCaption = 66,
  kTxtAutoPlayOk = 67, kTxtNoMacroFile = 91, kTxtDefaultDescription = 995,
  kTxtShiftWord = 1402, kTxtControlWord = 1403,
};

constexpr int kMacroLineMax = 199;       // characters of a macro line
constexpr int kMacroHeaderMax = 195;     // characters of the header, line end included
constexpr int kMacroElementMax = 14;     // characters of a key-combination element
constexpr size_t kMacroNameMax = 128;    // a macro file name from an atom

// What the macro services need of the program.
struct MacroHost {
  HWND (*session)() = nullptr;                 // the session window: owner of boxes and dialogs
  std::string (*config_dir)() = nullptr;       // DOS path ending in a backslash
  HINSTANCE (*language)() = nullptr;           // the templates FILEOPEN and FILESAVE
  std::string (*text)(UINT id) = nullptr;      // "" when missing
  void (*repaint_status)() = nullptr;
};
// Installs the host, resets the state and installs the keyboard's and the
// painter's macro hooks.
void macro_connect(const MacroHost& host);
void macro_disconnect();
// Back to idle with nothing open (files closed, the temporary file removed).
void macro_reset();

// ---- The macro menu's commands ----------------------------------------------
// Play (51): when no macro plays, the play dialog; a chosen macro starts.
int StartMacroPlayback();
// Record (52): when not recording, recording starts into a temporary file.
int BeginMacroRecording();
// Pause (53): while a macro plays or records, pauses or resumes it.
int ToggleMacroPause();
// Stop (54): ends playback and recording (recording through its save dialog).
int StopMacro();
// AutoPlay (55): chooses or clears the session's AutoPlay macro.
int ChooseAutoPlayMacro();

// ---- State ------------------------------------------------------------------
MacroState CurrentMacroState();
bool MacroPlaying();
bool MacroRecording();
bool MacroPaused();
// Checks and greys of the macro popup's items 51-55 for the current state;
// `typeahead_waiting` greys Pause while recording.
void SetMacroMenuStates(HMENU menu, bool typeahead_waiting);

// ---- Playback ---------------------------------------------------------------
// Stops any macro, then starts playing `name` (a name without a directory is
// taken from the configuration directory). The whole file is checked first:
// a missing header, a line longer than 199 characters or an unknown key
// word shows its text and nothing is played. kMacroDone or kMacroNotDone.
int PlayMacroFile(const char* name);
// The play dialog; kMacroDone when a file was chosen and checked (playback
// is then set up but not yet marked playing).
int ChooseAndPlayMacro();
// The message-waiting box: plays "dspmsg.rcd" of the configuration
// directory when it is there and valid; silently nothing otherwise.
int PlayMessageMacro();
// One token of playback.
void PlayMacroStep();
// The idle work's macro part: AutoPlay once when the session is first ready
// for input, then one playback step while playing, unpaused, with no key
// action pending.
void MacroIdle(bool ready_for_input);
// The AutoPlay macro name (full path or empty); the profile's AutoPlay.
std::string& AutoPlayName();

// ---- Recording --------------------------------------------------------------
int StartRecording();
// 1 when recording goes on (the save was cancelled), 0 when it ended.
int SaveRecording();
// Kinds 1-6: up, down, right, fast right, left, fast left.
void RecordCursorToken(int kind);

// ---- The file format --------------------------------------------------------
// 0, or the text of the failure: 41 read error, 37 no macro header.
UINT ReadMacroHeader(FILE* file, std::string* description);
// The header test on a line as read (its line end included).
UINT CheckMacroHeaderLine(const std::string& line, std::string* description);
// A key combination from the text after "(": the key (character or PC key
// code with kKrVirtual), its condition bits and second key. false when the
// combination is abandoned (an element too long, an unknown modifier or
// key name, no closing parenthesis); `end` receives the offset just past
// the ")" (or the text's end).
bool ParseKeyCombination(const std::string& text, KeyRecord& out, size_t* end = nullptr);
// The line a recording writes for a file header.
std::string MacroHeaderLine(const std::string& description);
