// The macro menu's commands. The macro services are not built yet: every
// command answers "not available" and the state stays idle.
#include "macro.h"

int StartMacroPlayback() { return kMacroNotAvailable; }
int BeginMacroRecording() { return kMacroNotAvailable; }
int ToggleMacroPause() { return kMacroNotAvailable; }
int StopMacro() { return kMacroNotAvailable; }
int ChooseAutoPlayMacro() { return kMacroNotAvailable; }

MacroState CurrentMacroState() { return kMacroIdle; }
bool MacroPlaying() { return false; }
bool MacroRecording() { return false; }
bool MacroPaused() { return false; }

void SetMacroMenuStates(HMENU menu, bool) {
  if (!menu) return;
  // Idle: Play, Record and AutoPlay are offered; Pause and Stop are not.
  for (UINT id : {kMenuMacroPlay, kMenuMacroRecord, kMenuMacroAutoPlay})
    EnableMenuItem(menu, id, MF_BYCOMMAND | MF_ENABLED);
  for (UINT id : {kMenuMacroPause, kMenuMacroStop})
    EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
  CheckMenuItem(menu, kMenuMacroPlay, MF_BYCOMMAND | MF_UNCHECKED);
  CheckMenuItem(menu, kMenuMacroRecord, MF_BYCOMMAND | MF_UNCHECKED);
  CheckMenuItem(menu, kMenuMacroPause, MF_BYCOMMAND | MF_UNCHECKED);
}
