// The 3-D control library as programs call it: register, ask for the 3-D
// look of every dialog, unregister. The platform's controls have one look;
// the calls keep the registration and answer as the library did.
#pragma once

#include "win/types.h"

#ifdef __cplusplus
extern "C" {
#endif

BOOL Ctl3dRegister(HINSTANCE instance);
BOOL Ctl3dUnregister(HINSTANCE instance);
BOOL Ctl3dAutoSubclass(HINSTANCE instance);
BOOL Ctl3dSubclassDlg(HWND dlg, WORD what);
BOOL Ctl3dSubclassCtl(HWND ctl);
BOOL Ctl3dColorChange(void);
// Registered and not yet unregistered.
BOOL Ctl3dEnabled(void);
WORD Ctl3dGetVer(void);

#ifdef __cplusplus
}
#endif
