// Text-assist mode, the operator's side: the key and AID handler tables that
// every key runs through while a text screen is shown, the status row and
// scale line that follow the cursor, the host-defined command keys with
// their prompts and marked blocks, and the operator errors of text mode.
//
// DESIGN: built on the state of text.h and the editing engine of
// textedit.h. text_install_handlers() fills both handler tables and the
// status-refresh hook of text.h; what these pieces need of the rest of the
// program (the communication trace, the screen print) goes through
// TextHandlerPorts, a port not available meaning that effect is skipped.
// Handlers take nothing and return nothing: a refusal shows itself as a text
// operator error on the prompt row, which locks the keyboard until Reset.
#pragma once

#include <cstdint>

#include "text.h"
#include "textedit.h"

// ---------------------------------------------------------------------------
// Operator errors of text mode.

// The editor's codes (textedit.h, kTextErr*) and the one of its own: key
// 251 has no command key entry.
enum : int { kTextErrNoCommandKey = 3 };

// Command key ids beyond F1-F24.
enum : int {
  kTextCmdKey251 = 251,        // key function 43
  kTextCmdRowPrompt = 252,     // entering a RowPrompt row
  kTextCmdDelete = 254,        // the delete key
  kTextCmdHome = 255,          // Home on a row without left area
};

constexpr int kTextPromptLength = 79;   // bytes of prompt text used

// ---------------------------------------------------------------------------
// What these pieces need of the program around them.

// Every entry starts as "not available": no trace is written, no print made.
struct TextHandlerPorts {
  // The communication trace: two pieces of text written one after the other.
  void (*trace_text)(void* user, const char* first, const char* second) =
      [](void*, const char*, const char*) {};
  // The screen print (local function 1).
  void (*print_screen)(void* user) = [](void*) {};
};
// `ports` must outlive the connection; nullptr: not available.
void text_handler_connect_ports(const TextHandlerPorts* ports, void* user);
// The screen print through the port.
void text_handler_print_screen();

// Fills both handler tables of text.h, its status-refresh hook and the
// editor's hooks, after the editor's own seams (text_install_edit).
void text_install_handlers();

// ---------------------------------------------------------------------------
// Key handlers with logic of their own (the rest forward to the editing
// engine). Each takes the cursor from TextCursor.

void TextResetKey();                 // Reset
void CharAttrKey(uint8_t value);     // 0x04, 0x02 or 0x00
void WordAttrKey(uint8_t value);     // 0x20 or 0x40
void EndOfWordKey();
void CentreKey();
void RequiredSpaceKey();
void CodeKey0C();
void CodeKey1E();
void FindKey();
void CommandKey251();

// ---------------------------------------------------------------------------
// Status row and scale line.

// The refresh behind UpdateTextStatus (textedit.h), installed as the
// status-refresh hook of text.h.
void text_update_status();
void DrawAuditText(int row);
void DrawLineNumber(int row);
void DrawPitch(int row);
void DrawScaleLine(int row);
bool RowsNeedAutoReply();
// The four characters the line number field shows for a half-line count.
void LineNumberText(uint16_t half_lines, uint8_t out[4], uint8_t half_sign);

// ---------------------------------------------------------------------------
// Command keys, prompts, marked blocks and operator errors.

// 1 when the key had an entry (or was refused with error 77), 0 when none.
int RunCommandKey(int key, uint8_t aid);
// A marked block of kind 3, 4 or 5 begins at the cursor; data is the
// prompt text (kTextPromptLength bytes).
void BeginBlock(uint8_t aid, int kind, const uint8_t* data);
void EndPromptOrBlock();             // Enter
void EndBlock();
void DeleteBlockLocally();
// Puts the block's begin cell back as it was before the marker.
void RestoreBlockStart();
bool TextBlockPending();             // Block3, Block4 or Block5
void ShowOperatorPrompt(const uint8_t* text);   // kTextPromptLength bytes
void ShowTextOperatorError(int n);
// The prompt row given back its saved codes, rebuilt and repainted.
void RestorePromptRow(const uint8_t* saved);
