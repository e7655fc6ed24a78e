// The keyboard map editor's picture of the keyboard: one button per key,
// whose id is the key's code with side bits (0x0C00 a key the keyboard has
// once, 0x0400 its left and 0x0800 its right copy), the L-shaped Enter key
// of the 83-key picture, and the composition of key-sequence text from
// clicks on the keys.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kbmapfile.h"
#include "win/user.h"

namespace kbc {

constexpr int kEnterKeyId = 3085;          // 0x0C0D: the Enter key of the 83-key picture
constexpr unsigned kSideLeft = 0x0400, kSideRight = 0x0800, kSideBoth = 0x0C00;
constexpr const char* kEnterKeyClass = "KXEnterKey";
constexpr size_t kMaxPressedKeys = 255;

// Adds the key of button `id` to a key-sequence text: the key's name and a
// blank, "L" or "R" in front for one copy of a key the keyboard has twice
// (not for Shift); a click on the other copy of a key already there leaves
// the name without a side letter, meaning either copy. false when the code
// has no key name.
bool AddKeyToText(const Vocabulary& v, unsigned id, std::string& text);

// Whether a key sequence holds the key `name` (with or without a side
// letter) or the word "[CMD]", as a whole key.
bool SequenceHasKey(const std::string& sequence, const std::string& name);
// The PC map: the record name and sequence of every sequence of a function
// or a macro that holds each key of the filter (at most kPcMapFilterMax).
constexpr size_t kPcMapFilterMax = 10;
struct PcMapLine {
  std::string name, sequence;
};
std::vector<PcMapLine> PcMapEntries(const KeyMapDoc& doc, const std::vector<std::string>& filter);

// The Enter key's window class and procedure (window words: 0 width,
// 2 height, 4 enabled look 5/6, 6 button look 1 focused, 2 pressed,
// 3 released while the mouse is held, 4 normal).
bool RegisterEnterKeyClass(HINSTANCE instance);
LRESULT CALLBACK FENTERKEYPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// What a click on a key goes to: the key-sequence dialog or the PC map
// while one is open (true: the key was taken and is shown pressed); none
// makes the picture beep.
using KeyTarget = std::function<bool(unsigned id)>;
void SetKeyTarget(KeyTarget target);

// The picture KB101, KB83 or KB122 of the language library, a child of
// `parent` centred on `frame` (the parent's client coordinates).
HWND CreateKeyboardPicture(HINSTANCE language, HWND parent, int type, const RECT& frame);
BOOL CALLBACK FKEYBOARDPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
// Keys shown pressed and disabled until released.
void PressKey(HWND picture, unsigned id);
void ReleasePressedKeys(HWND picture);
const std::vector<unsigned>& PressedKeys();

}  // namespace kbc
