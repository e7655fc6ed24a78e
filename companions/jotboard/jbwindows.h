// The button pad program: start-up, the run cycle with its polling message
// loop and idle step, the pad window with its owner-drawn buttons and
// information strip, and edit mode with the button properties window.
#pragma once

#include "jbpad.h"
#include "windows.h"

namespace jotboard {

// Start-up and the first run cycle. -1 while the pad runs; otherwise the
// program has ended, with this exit code.
int start(const char* command_line);
// One pass of the message loop (a message, or the idle step when none
// waits). False once the program has ended.
bool step();
// The idle step of view mode alone.
void idle();
// Runs the loop until the program ends.
int run();
// Ends a running pad as quitting would, writing nothing (tests).
void abandon();

// What tests look at.
HWND pad_window();
HWND properties_window();
HWND strip_window();
HWND button_window(int slot);
bool edit_mode();
int selected_button();
Pad& model();
const FunctionTable& functions();
const PadPalette& palette();
HPALETTE pad_palette();       // the palette pictures are drawn with
HPALETTE system_palette();    // the copy taken at start, 0 on a true-colour display
HWND vlm_dialog_window();     // the hidden VLMDIALOG window

// The pad's file dialog (FILEOPEN of the program's resources), run modally
// with 1 for pictures or 0 for macro files: 100 chosen, 101 cancelled.
BOOL CALLBACK FDLGGETFILENAME(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
std::string pad_file_path();  // DOS path of Jotboard.INI

}  // namespace jotboard
