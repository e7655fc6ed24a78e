// placeholder
#include "user/dlg_internal.h"
extern "C" HACCEL LoadAccelerators(HINSTANCE, LPCSTR) { return 0; }
extern "C" BOOL DestroyAcceleratorTable(HACCEL) { return FALSE; }
extern "C" int TranslateAccelerator(HWND, HACCEL, LPMSG) { return 0; }
