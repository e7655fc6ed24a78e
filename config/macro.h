// Keystroke macros of a display session: playback of ".rcd" files one token
// per idle pass, recording of the user's key actions into a temporary file
// saved under a chosen name, pause, AutoPlay, and the macro menu commands
// the session window routes here (menu items 51-55).
//
// DESIGN: one instance of the display program serves one session, so the
// macro state is module state of this library. The commands return what
// happened so that callers (menu, status boxes, button pad) can tell a
// refusal from a start; none of them needs the result.
#pragma once

#include <windows.h>

// Menu items of the macro popup.
constexpr UINT kMenuMacroPlay = 51, kMenuMacroRecord = 52, kMenuMacroPause = 53,
               kMenuMacroStop = 54, kMenuMacroAutoPlay = 55;

// Results of the commands.
enum MacroResult : int {
  kMacroDone = 0,          // the command did what it was asked
  kMacroNotDone = 1,       // refused or cancelled (a warning may have been shown)
  kMacroNotAvailable = 2,  // the macro services are not built into this program
};

// The macro state as the status line shows it.
enum MacroState : int {
  kMacroIdle = 0,
  kMacroPlaying = 1,
  kMacroPlayingPaused = 2,
  kMacroRecording = 3,
  kMacroRecordingPaused = 4,
};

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
