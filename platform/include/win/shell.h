// Files dragged from a file manager and dropped on a window: a window that
// accepts files gets WM_DROPFILES with a drop handle, reads the names with
// DragQueryFile and the point with DragQueryPoint, and frees the handle
// with DragFinish.
#pragma once

#include "win/types.h"

typedef HANDLE HDROP;

#ifdef __cplusplus
extern "C" {
#endif

// Sets or clears WS_EX_ACCEPTFILES: drops on the window (or on a child of
// it that does not accept files itself) come to it.
void DragAcceptFiles(HWND hwnd, BOOL accept);
// `index` 0xFFFF (or 0xFFFFFFFF): the number of files. Otherwise copies the
// index-th DOS path, truncated to `size` - 1 characters and NUL-ended, and
// returns the characters copied; with no buffer, the path's length. 0 for
// a bad handle or index.
UINT DragQueryFile(HDROP drop, UINT index, LPSTR buffer, UINT size);
// The drop point in the receiving window's client coordinates; TRUE when it
// lies in the client area.
BOOL DragQueryPoint(HDROP drop, LPPOINT pt);
void DragFinish(HDROP drop);

#ifdef __cplusplus
}
#endif
